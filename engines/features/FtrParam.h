// The parameter record of the feature front-end and its `ftr_*` text.
//
// Every FtrInitialize sets the record to its defaults and then applies the
// caller's text, a comma-separated list of key=value pairs (see
// EngineParamText.h for the splitting). The texts come from model images, so
// every value is bounded here: a bad one refuses the whole text with 3, and
// what was applied before it stays in the record.
#pragma once

#include <cstdint>

#include "engines/runtime/EngineParamText.h"

namespace Corvane::Engines {

constexpr int32_t kFtrListEntries = 44;     // output shifts and scales
constexpr int32_t kFtrCoefficients = 13;    // 12 cepstra and energy or c0
constexpr int32_t kFtrParamItems = 25;      // items of one text
constexpr uint8_t kFtrWarpRows = 25;        // alpha 0.88 ... 1.12

// Band index of `ftr_lohifreq`.
enum FtrBand : uint8_t { kBand0To4000 = 0, kBand300To3400 = 1, kBand0To8000 = 2, kBand60To8000 = 3 };

// Pitch type of `ftr_usepitch`.
enum FtrPitchType : uint8_t { kPitchNone = 0, kPitchFsp = 1, kPitchAtc = 2 };

// The part of the record that the instance's processing reads.
struct FtrChainBlock {
  uint8_t warpIndex;    // ftr_warpalpha - 88, 0..24 [12]
  uint8_t dim39Flag;    // [0]
  uint8_t lifterType;   // 0 or 1 [0]
  uint8_t hasEnergy;    // [0]
  uint8_t usePower;     // [1]
  uint8_t plpFlag;      // [0]
  uint8_t fixedModel;   // [1]
  uint8_t dimension;    // 13 or 39 [13]
  uint8_t pitchSize;    // 0, 2 or 4 [0]
  uint8_t quimbo;       // [0]
  uint8_t bandIndex;    // FtrBand [0]
  uint8_t useCmn;       // only 1 switches it on [0]
  uint8_t qmean;        // [14]
  uint8_t pitchType2;   // [0]
  uint32_t sampleRateHz;     // 8000 or 16000 [8000]
  uint32_t backFrames;       // history frames [200]
  uint32_t cacheFrames;      // feature-ring frames [600]
  uint32_t windowBytes;      // [400]
  uint32_t cmnMinFrames;     // [200]
  uint32_t windowMs;         // [25]
  uint32_t windowSamples;    // [200]
  uint32_t sampleRateHz2;    // [8000]
  uint16_t cmnUpdateCount;   // stored only [1]
  int32_t cmnMean[kFtrCoefficients];       // Q22 cepstra, Q20 13th value
  uint16_t qmeanCoef[kFtrListEntries];     // output shifts
  int32_t meanCoef[kFtrListEntries];       // output scales, Q15
};

// What the pitch glue reads.
struct FtrPitchSettings {
  uint8_t pitchType;     // [0]
  uint8_t pitchSize;     // [0]
  uint8_t fixedModel;    // [1]
  uint32_t sampleRateHz; // [8000]
  uint32_t qmean;        // [14]
  uint32_t ringFrames;   // [200]
  // Where the pitch values' shifts and scales begin: the dimension when a
  // list was last set [13].
  uint32_t listPosition;
};

struct FtrParam {
  uint8_t fixedBytes[5];   // [24, 12, 12, 1, 1], never read
  uint8_t pitchType;       // [0]
  uint32_t fixedWords[3];  // [1250, 100000, 31785], never read
  FtrChainBlock chain;
  FtrPitchSettings pitch;
  ParamItem items[kFtrParamItems];
};

// The record's defaults (8 kHz, 25 ms, 13 dimensions, no normalisation).
void FtrParamSetDefaults(FtrParam* param);

// One key=value. 0, or 3 for an unknown key or a bad value. Keys are
// compared exactly. Besides the listed ranges, this refuses `ftr_warpalpha`
// 113 (the tables have rows for 88 to 112 only), lists longer than their
// arrays (44 shifts or scales, 13 means), and turning pitch on (fsp or atc),
// which this build has no pitch engine for.
int32_t FtrParseParam(FtrParam* param, const char* key, const char* value);

// Splits `text` into the record's items, applies each in order (the first
// non-zero code ends it and is returned) and checks the band against the
// rate: 0 or 1 at 8000 Hz, 2 or 3 at 16000 Hz, else 3. Any refusal of the
// text by the splitter is 3.
int32_t FtrApplyText(FtrParam* param, const char* text);

// The '#'-list reader: every piece closed by a '#' is one entry, a decimal
// integer with an optional leading '-'; text after the last '#' is ignored.
// Writes up to `capacity` values and stores the number of entries in
// `*outCount`. 0, or 3 for a bad entry, an entry outside 32 bits, or more
// entries than `capacity` (values before the fault stay written).
int32_t FtrReadHashList(const char* value, int32_t* outValues, int32_t capacity, int32_t* outCount);

}  // namespace Corvane::Engines
