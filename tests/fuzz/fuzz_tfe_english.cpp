// English texts of digits, letters and punctuation through the whole text
// front-end with the English normalisation: create over a dictionary with
// the code tables (generated once from iconv), TfeStart and TfeNext to the
// end, destroy. The first byte chooses the number strategy, the zero
// reading and the text range; every later byte that is not already one of
// the text's characters is mapped onto them, so the handlers' forms (times,
// dates, money, ranges, units, abbreviations, web addresses) come up
// often. Every record must stay inside its arrays, the records must account
// for every input byte, and the text must end within a bound of calls.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzPackageImage.h"
#include "TfeFuzzInstance.h"
#include "textfrontend/TfeCodes.h"
#include "textfrontend/TfeInstance.h"
#include "textfrontend/TfeKeys.h"

using namespace Corvane::TextFrontEnd;

namespace {

using fuzztfe::Check;

// The characters of the texts: digits, letters and the punctuation the
// handlers look at.
constexpr char kAlphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ .,:;-/'$~=?!()\n";
constexpr uint32_t kAlphabetSize = sizeof(kAlphabet) - 1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4000) {
    return 0;
  }
  const fuzztfe::Instance made(fuzztfe::CodeTablePackage(false));
  TfeInstance* const instance = made.instance;
  const uint8_t choice = data[0];
  std::vector<uint8_t> text(data + 1, data + size);
  for (uint8_t& c : text) {
    if (c == 0 || std::memchr(kAlphabet, c, kAlphabetSize) == nullptr) {
      c = static_cast<uint8_t>(kAlphabet[c % kAlphabetSize]);
    }
  }
  // Language English only.
  Check(TfeSetParam(instance, 256, 2) == 0);
  TfeNotify(instance->pEnv, &instance->pListeners, kTfeKeyNumberStrategy, TfeNumber((choice & 0x3u) % 3u));
  TfeNotify(instance->pEnv, &instance->pListeners, kTfeKeyEnglishZero, TfeNumber((choice >> 2) & 0x1u));
  static constexpr uint32_t kRanges[4] = {0, 0x10001, 0x10002, 0};
  if (const uint32_t range = kRanges[(choice >> 3) & 0x3u]; range != 0) {
    TfeNotify(instance->pEnv, &instance->pListeners, kTfeKeyTextRange, TfeNumber(range));
  }
  // Selector 1: UTF-8 (the texts are ASCII).
  TfeStartParam start{1, 0, 0, text.data(), static_cast<uint16_t>(text.size())};
  fuzztfe::ReadToEnd(instance, &start, text.size());
  Check(TfeDestroy(instance) == 0);
  return 0;
}
