// The voice-activity engine's settings: the vad_* keys of its text, their
// defaults, the unit rule for times and the ranges.
//
// Times are held in 10-ms frames. A numeric value v of a time key with
// |v| >= 10 is milliseconds and becomes v / 10 (truncated toward zero); a
// value with |v| <= 9 is frames as it stands. The range check applies after
// that. vad_sensitivity takes no unit rule.
#pragma once

#include <cstdint>

#include "engines/runtime/EngineParamText.h"

namespace Corvane::Engines {

struct FtrInstance;

constexpr int32_t kVadParamItems = 30;

// Detector types (vad_type).
constexpr uint8_t kVadTypeDoubleThreshold = 0;
constexpr uint8_t kVadTypeFourThreshold = 1;
constexpr uint8_t kVadTypeModel = 2;  // parsed, refused at the first start
constexpr uint8_t kVadTypeDoubleThresholdModel = 3;
constexpr uint8_t kVadTypeFourThresholdModel = 4;

struct VadParam {
  int16_t leadingMarginFrames;   // vad_bos_margine 0..200 [20]
  int16_t trailingMarginFrames;  // vad_eos_margine 0..200 [20]
  int16_t minSilenceFrames;      // vad_min_silence_len 0..500 [75]
  int16_t minSpeechFrames;       // vad_min_speech_len 0..500 [25]
  int16_t responseTimeOutFrames; // vad_response_time_out -1..1000, -1 none [-1]
  int16_t silenceWaitFrames;     // vad_silence_wait -1..1000, -1 none [-1]
  int16_t speechMemoryFrames;    // vad_speech_memory_size 0..6000 [4000]
  int16_t silenceMemoryFrames;   // vad_silence_memory_size 0..6000 [4000]
  int16_t modelWindowFrames;     // vad_gmm_win_size 30..60 [50]
  uint16_t sampleRateHz;         // vad_sample_rate 8000 or 16000 [8000]
  uint8_t detectorType;          // vad_type [kVadTypeDoubleThreshold]
  uint8_t sensitivity;           // vad_sensitivity 0..10 [0]
  int16_t windowBytes;           // 400 at 8 kHz, 800 at 16 kHz
  int16_t shiftBytes;            // 160 at 8 kHz, 320 at 16 kHz
  // In an instance's copy: the instance's front-end slot; null in a global.
  FtrInstance** frontEndSlot;
};

// The defaults above.
void VadParamDefaults(VadParam* param);

// Splits `text` into `items` (kVadParamItems of them) and applies each pair
// in order; the first non-zero code ends it. 3 for a text without any pair,
// a text beyond the parser's bounds, or a bad value. A null text: 3.
int32_t VadParseParamList(VadParam* param, ParamItem* items, const char* text);

// One pair: 0 (an unknown key included) or 3.
int32_t VadParseParam(VadParam* param, const ParamItem& item);

}  // namespace Corvane::Engines
