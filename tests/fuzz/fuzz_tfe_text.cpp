// Random texts through the whole text front-end: create over a dictionary
// with the code tables and the GBK to Big5 section (generated once from
// iconv), TfeStart and TfeNext to the end, destroy. The first byte chooses the code page, the language,
// pinyin input, markup and the Big5 default code page; the rest is the
// text. Every record must stay inside its arrays, the records must account
// for every input byte, and the text must end within a bound of calls.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzPackageImage.h"
#include "TfeFuzzInstance.h"
#include "textfrontend/TfeCodes.h"
#include "textfrontend/TfeInstance.h"
#include "textfrontend/TfeKeys.h"

using namespace Corvane::TextFrontEnd;

namespace {

using fuzztfe::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4000) {
    return 0;
  }
  const fuzztfe::Instance made(fuzztfe::CodeTablePackage(true));
  TfeInstance* const instance = made.instance;
  const uint8_t choice = data[0];
  std::vector<uint8_t> text(data + 1, data + size);
  Check(TfeSetParam(instance, 256, (choice & 0x8) != 0 ? 1 : 2) == 0);
  if ((choice & 0x10) != 0) {
    TfeNotify(instance->pEnv, &instance->pListeners, kTfeKeyPinyinInput, TfeNumber(0xFFFFFFFFu));
  }
  if ((choice & 0x20) != 0) {
    TfeNotify(instance->pEnv, &instance->pListeners, kTfeKeyMarkup, TfeNumber(0));
  }
  if ((choice & 0x40) != 0) {
    Check(TfeSetInputCodePage(instance, 8194, 4) == 0);
  }
  TfeStartParam start{static_cast<uint16_t>((choice & 0x7) % 5), static_cast<uint8_t>(choice >> 7), 0,
                      text.data(), static_cast<uint16_t>(text.size())};
  fuzztfe::ReadToEnd(instance, &start, text.size());
  Check(TfeDestroy(instance) == 0);
  return 0;
}
