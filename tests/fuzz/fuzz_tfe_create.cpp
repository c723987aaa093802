// Arbitrary bytes as the text front-end's dictionary package: create (the
// version check, the language, main and special sections), one text run
// and destroy. The seeds are dictionary-kit packages, so the mutations stay
// close to packages that create takes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "tests/TfeImageInstance.h"
#include "textfrontend/TfeInstance.h"

using namespace Corvane::TextFrontEnd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tfeimage::Created created(data, size);
  TfeInstance* instance = created.instance;
  if (created.code != 0) {
    if (instance != nullptr) __builtin_trap();
    return 0;
  }
  static const uint8_t kText[] = "Fuzz the dictionary.";
  TfeStartParam start{0, 1, 0, kText, sizeof(kText) - 1};
  TfeSentence record;
  if (TfeStart(instance, &start) == 0) {
    while (TfeNext(instance, &record) == 0) {
    }
  }
  if (TfeDestroy(instance) != 0) __builtin_trap();
  return 0;
}
