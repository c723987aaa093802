// Arbitrary bytes as the text front-end's dictionary package: create (the
// version check, the language, main and special sections), one text run
// and destroy. The seeds are dictionary-kit packages, so the mutations stay
// close to packages that create takes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzPackageImage.h"
#include "textfrontend/TfeInstance.h"

using namespace Corvane::TextFrontEnd;

using fuzzimage::Image;
using fuzzimage::ReadImage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Image image{data, size};
  Corvane::SoundUtility::OrvuResource resource{};
  resource.hFile = &image;
  resource.pfnRead = ReadImage;
  std::unique_ptr<uint8_t[]> block(new uint8_t[kTfeBlockBytes]);
  TfeInstance* instance = nullptr;
  if (TfeCreate(&instance, block.get(), &resource) != 0) {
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
