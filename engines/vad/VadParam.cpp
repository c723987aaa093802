#include "engines/vad/VadParam.h"

namespace Corvane::Engines {

namespace {

constexpr int32_t kBad = 3;

// Analysis window and shift in bytes of 16-bit samples: 25 ms and 10 ms.
constexpr int16_t kWindowBytes8k = 400;
constexpr int16_t kShiftBytes8k = 160;
constexpr int16_t kWindowBytes16k = 800;
constexpr int16_t kShiftBytes16k = 320;

bool Is(const char* a, const char* b) { return RtStrCmp(a, b) == 0; }

// The time keys: where the value goes and its range in frames, after the
// unit rule.
struct TimeKey {
  const char* key;
  int16_t VadParam::*field;
  int16_t low;
  int16_t high;
};

constexpr TimeKey kTimeKeys[] = {
    {"vad_bos_margine", &VadParam::leadingMarginFrames, 0, 200},
    {"vad_eos_margine", &VadParam::trailingMarginFrames, 0, 200},
    {"vad_min_silence_len", &VadParam::minSilenceFrames, 0, 500},
    {"vad_min_speech_len", &VadParam::minSpeechFrames, 0, 500},
    {"vad_gmm_win_size", &VadParam::modelWindowFrames, 30, 60},
    {"vad_response_time_out", &VadParam::responseTimeOutFrames, -1, 1000},
    {"vad_silence_wait", &VadParam::silenceWaitFrames, -1, 1000},
    {"vad_speech_memory_size", &VadParam::speechMemoryFrames, 0, 6000},
    {"vad_silence_memory_size", &VadParam::silenceMemoryFrames, 0, 6000},
};

// vad_type values, in the order of their type numbers.
constexpr const char* kTypeNames[] = {"double_threshold", "four_threshold", "model", "double_threshold_model",
                                      "four_threshold_model"};

void SetWindowFromRate(VadParam* param) {
  const bool wide = param->sampleRateHz == 16000;
  param->windowBytes = wide ? kWindowBytes16k : kWindowBytes8k;
  param->shiftBytes = wide ? kShiftBytes16k : kShiftBytes8k;
}

// A value with |v| >= 10 is milliseconds and becomes 10-ms frames
// (truncated toward zero); |v| <= 9 is frames already. The magnitude is
// taken in 64 bits so that the most negative 32-bit value stays defined.
int32_t ApplyUnitRule(int32_t value) {
  const int64_t magnitude = value < 0 ? -int64_t{value} : int64_t{value};
  return magnitude >= 10 ? value / 10 : value;
}

}  // namespace

void VadParamDefaults(VadParam* param) {
  param->leadingMarginFrames = 20;
  param->trailingMarginFrames = 20;
  param->minSilenceFrames = 75;
  param->minSpeechFrames = 25;
  param->responseTimeOutFrames = -1;
  param->silenceWaitFrames = -1;
  param->speechMemoryFrames = 4000;
  param->silenceMemoryFrames = 4000;
  param->modelWindowFrames = 50;
  param->sampleRateHz = 8000;
  param->detectorType = kVadTypeDoubleThreshold;
  param->sensitivity = 0;
  param->windowBytes = kWindowBytes8k;
  param->shiftBytes = kShiftBytes8k;
  param->frontEndSlot = nullptr;
}

int32_t VadParseParamList(VadParam* param, ParamItem* items, const char* text) {
  if (param == nullptr || items == nullptr || text == nullptr) return kBad;
  int32_t count = 0;
  // Every refusal of the splitter (beyond its bounds) is a bad text here.
  if (RtParseParamList(text, items, kVadParamItems, &count) != 0) return kBad;
  if (count == 0) return kBad;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t result = VadParseParam(param, items[i]);
    if (result != 0) return result;
  }
  return 0;
}

int32_t VadParseParam(VadParam* param, const ParamItem& item) {
  if (param == nullptr) return kBad;
  const char* key = item.key;
  const char* value = item.value;

  if (Is(key, "vad_type")) {
    for (uint8_t type = 0; type < sizeof(kTypeNames) / sizeof(kTypeNames[0]); ++type) {
      if (Is(value, kTypeNames[type])) {
        param->detectorType = type;
        return 0;
      }
    }
    return kBad;
  }
  if (Is(key, "vad_sample_rate")) {
    bool known = true;
    if (Is(value, "sample_rate_8k")) {
      param->sampleRateHz = 8000;
    } else if (Is(value, "sample_rate_16k")) {
      param->sampleRateHz = 16000;
    } else {
      known = false;
    }
    // An unknown value still sets the window and shift again from the rate
    // in force before it is refused.
    SetWindowFromRate(param);
    return known ? 0 : kBad;
  }
  if (Is(key, "vad_sensitivity")) {
    int32_t number = 0;
    const int32_t parsed = RtParseInt(value, &number);
    if (parsed != 0) return parsed;
    if (number < 0 || number > 10) return kBad;
    param->sensitivity = static_cast<uint8_t>(number);
    return 0;
  }
  for (const TimeKey& entry : kTimeKeys) {
    if (!Is(key, entry.key)) continue;
    int32_t number = 0;
    const int32_t parsed = RtParseInt(value, &number);
    if (parsed != 0) return parsed;
    number = ApplyUnitRule(number);
    if (number < entry.low || number > entry.high) return kBad;
    param->*entry.field = static_cast<int16_t>(number);
    return 0;
  }
  // Unknown keys are ignored.
  return 0;
}

}  // namespace Corvane::Engines
