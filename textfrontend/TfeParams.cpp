// TfeSetParam and TfeSetInputCodePage: settings by numeric id, spread as
// events over the instance's listener chain.
#include <cstdint>

#include "textfrontend/TfeCodes.h"
#include "textfrontend/TfeInstance.h"
#include "textfrontend/TfeKeys.h"

namespace Corvane::TextFrontEnd {

namespace {

// The text ranges that id 259 sends for its values 0 to 3.
constexpr uint32_t kTextRanges[4] = {0, 0x10001, 0x10002, 0x10005};
// Selector of id 8193 (and of TfeStart) to code page.
constexpr uint16_t kSelectCodePages[5] = {936, 65001, 1200, 1201, 950};
// Values 0, 2, 3, 4 of id 8194; value 1 (65001) is never a default.
constexpr uint16_t kDefaultCodePages[5] = {936, 0, 1200, 1201, 950};

bool Busy(const TfeInstance* instance) { return instance->nBusy != 0; }

// The status is read after the listeners have run, so a listener that clears it turns the answer
// into kTfeFailed.
uint16_t Send(TfeInstance* instance, const char* key, TfeEventValue value) {
  TfeNotify(instance->pEnv, &instance->pListeners, key, value);
  return instance->pEnv->status == 0 ? kTfeFailed : kTfeOk;
}

// Only the low 32 bits of the value go out.
uint16_t SendNumber(TfeInstance* instance, const char* key, uintptr_t value) {
  return Send(instance, key, TfeNumber(static_cast<uint32_t>(value)));
}

uint16_t SetLanguage(TfeInstance* instance, uintptr_t value) {
  if (Busy(instance)) {
    return kTfeBusy;
  }
  // Value 3 and the values above it are refused with different codes, and nothing is sent for
  // either.
  if (value == 3) {
    return kTfeValueNotTaken;
  }
  if (value > 3) {
    return kTfeBadValue;
  }
  ResEnv* env = instance->pEnv;
  if (value == 0) {
    // Language 0 goes out with vectors 0 and 1 and answers 0 whatever the
    // listeners did.
    TfeNotify(env, &instance->pListeners, kTfeKeyLanguage, TfePointer(kTfeLanguageVectors[0]));
    TfeNotify(env, &instance->pListeners, kTfeKeyInternalLanguage, TfePointer(kTfeLanguageVectors[1]));
    return kTfeOk;
  }
  // Only 1 and 2 get here, and one vector serves both keys. The status is looked at once, after
  // both events.
  const void* vector = kTfeLanguageVectors[value];
  TfeNotify(env, &instance->pListeners, kTfeKeyLanguage, TfePointer(vector));
  TfeNotify(env, &instance->pListeners, kTfeKeyInternalLanguage, TfePointer(vector));
  return env->status == 0 ? kTfeFailed : kTfeOk;
}

uint16_t SetTextRange(TfeInstance* instance, uintptr_t value) {
  // The event goes out before the busy and value checks, so a refused
  // value 1 to 3 has already reached the listeners.
  if (value <= 3) {
    if (SendNumber(instance, kTfeKeyTextRange, kTextRanges[value]) != kTfeOk) {
      return kTfeFailed;
    }
  }
  if (Busy(instance)) {
    return kTfeBusy;
  }
  if (value == 0) {
    return kTfeOk;
  }
  // Value 2 has sent 0x10002 by now and still answers kTfeBadValue; value 9 gets the same answer
  // with nothing sent.
  return value == 1 ? kTfeNotSupported : kTfeBadValue;
}

uint16_t SetUserMode(TfeInstance* instance, uintptr_t value) {
  if (value > 3) {
    return kTfeBadValue;
  }
  // Mode 3 counts as mode 0.
  const uint32_t bit = value == 3 ? 0 : static_cast<uint32_t>(value);
  // The mask holds one bit per mode: value 2 tests 0x4, and value 3 tests 0x1 as value 0 does. The
  // event still carries the caller's value, so listeners get 3 and not 0.
  if ((instance->allowedUserModes & (1u << bit)) == 0) {
    return kTfeNotSupported;
  }
  return SendNumber(instance, kTfeKeyUserMode, value);
}

// An id that sends its value when it is at most `limit`.
uint16_t SendBounded(TfeInstance* instance, const char* key, uintptr_t value, uintptr_t limit) {
  // The full value is compared before SendNumber narrows it, so a large value cannot wrap into the
  // range.
  return value > limit ? kTfeBadValue : SendNumber(instance, key, value);
}

}  // namespace

uint16_t TfeSetParam(TfeInstance* instance, uint32_t id, uintptr_t value) {
  if (!TfeIsInstance(instance)) {
    return kTfeNotInstance;
  }
  switch (id) {
    case 256:
      return SetLanguage(instance, value);
    case 257:
      if (Busy(instance)) {
        return kTfeBusy;
      }
      // The range is checked before the cast: 66472 would otherwise shrink to 936 and pass for
      // that code page.
      if (value > 0xFFFF || !TfeReaderSwitchSetCodePage(&instance->readerSwitch, static_cast<uint16_t>(value))) {
        return kTfeBadValue;
      }
      return kTfeOk;
    case 258:
      if (value == 2) {
        return kTfeValueNotTaken;
      }
      return SendBounded(instance, kTfeKeyMarkup, value, 1);
    case 259:
      return SetTextRange(instance, value);
    case 513:
      if (Busy(instance)) {
        return kTfeBusy;
      }
      // Only the address is stored, so the caller's text must stay valid for as long as the
      // instance reads it.
      instance->pText = reinterpret_cast<const uint8_t*>(value);
      return kTfeOk;
    case 514:
      if (Busy(instance)) {
        return kTfeBusy;
      }
      instance->nTextBytes = static_cast<uint32_t>(value);
      return kTfeOk;
    // The ids from here to 1793 only send events and have no busy check, so they are accepted
    // while the instance is busy.
    case 769:
      return SendNumber(instance, kTfeKeyNameReading, value);
    case 770:
      return SendBounded(instance, kTfeKeyNumberStrategy, value, 2);
    case 771:
      return SendBounded(instance, kTfeKeyChineseOne, value, 1);
    case 772:
      return SendNumber(instance, kTfeKeyGivenProsody, value);
    case 773:
      return SendBounded(instance, kTfeKeyEnglishZero, value, 1);
    case 774:
      return SendNumber(instance, kTfeKeyWordPronunciation, value);
    case 1281:
      return SendBounded(instance, kTfeKeyStyle, value, 2);
    case 1793:
      return SetUserMode(instance, value);
    default:
      break;
  }
  // These ids are told apart from unknown ones: 518 answers kTfeNotSupported, 519
  // kTfeUnknownParam.
  if ((id >= 515 && id <= 518) || id == 1026 || id == 1027 || (id >= 1282 && id <= 1285) ||
      (id >= 1536 && id <= 1541)) {
    return kTfeNotSupported;
  }
  return kTfeUnknownParam;
}

uint16_t TfeSetInputCodePage(TfeInstance* instance, uint32_t id, uint32_t value) {
  if (!TfeIsInstance(instance)) {
    return kTfeNotInstance;
  }
  switch (id) {
    case 8193:
      // The selector becomes a code page and goes through id 257, whose busy and code page checks
      // then apply: 4 becomes 950.
      return value <= 4 ? TfeSetParam(instance, 257, kSelectCodePages[value]) : kTfeBadValue;
    case 8194:
      // The bound is tested first so that the table is not read past its end; the 0 entry is what
      // refuses value 1.
      if (value > 4 || kDefaultCodePages[value] == 0) {
        return kTfeBadValue;
      }
      // Only the default changes here; the reader switch is not touched.
      instance->nDefaultCodePage = kDefaultCodePages[value];
      return kTfeOk;
    case 8195:
      // Narrower than id 256: value 0, which that id accepts, is refused here.
      return value == 1 || value == 2 ? TfeSetParam(instance, 256, value) : kTfeBadValue;
    default:
      return kTfeBadValue;
  }
}

}  // namespace Corvane::TextFrontEnd
