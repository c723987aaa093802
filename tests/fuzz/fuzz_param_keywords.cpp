// Sets and reads parameter keywords of an instance with arbitrary values
// (the texts a host hands to avuSetParam and avuGetParam).
//
// Input: byte 0 chooses the keyword (the 43 of the vocabulary, then a few
// near misses), byte 1 chooses set or get, the rest is the value or request
// as UTF-16LE. The four callback keys are only parsed when set, never
// installed: an arbitrary address as a log hook or event callback would be
// called by the next log line or event (the device monitor raises events of
// its own once "check_hardware" is on).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "api/AvuKitComponents.h"
#include "api/AvuKitImpl.h"
#include "api/ParamKeywords.h"
#include "api/ParamText.h"

using namespace Corvane::SoundUtility;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<AvuKitImpl> instance = AvuKitImpl::Create(std::make_shared<AvuKitComponents>());
  if (size < 2 || !instance) return 0;
  static const std::u16string kNearMisses[] = {u"Wave_num", u"notify ", u"", u"play_param\u0000"};
  const size_t choice = data[0] % (kParamKeywordCount + 4);
  const std::u16string key = choice < kParamKeywordCount ? std::u16string(kParamKeywords[choice])
                                                         : kNearMisses[choice - kParamKeywordCount];
  std::u16string text;
  for (size_t i = 2; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));

  const bool callbackKey = key == Keyword(ParamKey::kWideLogHook) || key == Keyword(ParamKey::kNarrowLogHook) ||
                           key == Keyword(ParamKey::kNotify) || key == Keyword(ParamKey::kDataStream);
  if (callbackKey && (data[1] & 1)) {
    (void)CallbackAddressText(ReadCallbackAddress(text));
    return 0;
  }
  if (data[1] & 1) {
    instance->SetParam(key, text);
  } else {
    instance->GetParam(key, text);
  }
  // Keep the instance's invariants whatever the value was.
  if (instance->WaveStep() * instance->WaveNum() > 3200 || instance->WaveNum() < 2) __builtin_trap();
  return 0;
}
