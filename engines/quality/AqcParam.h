// STABLE INTERFACE: the audio-quality API and the module chain are written
// against this header; change it only together with them.
//
// The audio-quality engine's settings: the aqc_* keys, their fields, widths,
// defaults and range rules, the text and single-pair appliers, and the
// names of the chain's modules with the splitter of "aqc_modules".
//
// Widths: a key's number is parsed as a signed 32-bit decimal, its range
// rule is applied to that number, and the result is stored in the field's
// width. The 16-bit fields are unsigned and keep only the low 16 bits
// (70000 is stored as 4464, -1 as 65535 where the rule lets it through);
// the callers that compare a field as signed say so (aqc_min_snr).
//
// Lifetime: the record is plain data. It holds its own copy of the
// "aqc_modules" list (never a pointer to the caller's text, nor into another
// record), so copying the whole record (an instance copies its global's at
// creation) gives an independent record.
#pragma once

#include <cstdint>

#include "engines/runtime/EngineParamText.h"

namespace Corvane::Engines {

struct EngineRuntime;

// Pairs of the last text applied that the record's store holds.
constexpr int32_t kAqcParamItems = 30;

// Room for the "aqc_modules" list: the longest value a parameter text can
// carry (kParamValueChars) and its terminator. A single pair with a longer
// list is refused with 3, as the parser refuses such a value in a text.
constexpr int32_t kAqcModulesTextBytes = kParamValueChars + 1;

struct AqcParam {
  // The instance's runtime, set at its first start; null in a global.
  EngineRuntime* runtime;
  uint16_t sampleRateHz;              // aqc_sample_rate: 16000 or 8000, else 332 [16000]
  uint16_t maxFramesOnceAppend;       // aqc_max_frames_once_append: > 0, else 332 [100];
                                      // largest piece (value / 100) x rate bytes
  uint32_t timeLenMs;                 // aqc_time_len: below 200 becomes 200 [0]; AQCStop puts 0 back
  uint32_t maxFramesTotalAppend;      // aqc_max_frames_total_append: > 0, else 332 [24000]
  uint16_t minEnergy;                 // aqc_min_energy: negative becomes 0 [10]
  uint16_t minSpeechEnergy;           // aqc_min_speech_energy: negative becomes 0 [60]
  uint16_t maxCutRate;                // aqc_max_cut_rate: negative gives 332 [5]
  uint16_t minSnr;                    // aqc_min_snr: any [10]; x 100, compared as int16_t
  uint16_t frontMinFrames;            // aqc_front_min_frames: any [0]
  uint16_t tailMinFrames;             // aqc_tail_min_frames: any [0]
  uint16_t frontCheckFrames;          // aqc_front_check_frames: > 0, else 332 [20]
  uint16_t tailCheckFrames;           // aqc_tail_check_frames: > 0, else 332 [20]
  uint16_t pitchUse;                  // aqc_pitch_use: any [0]; stored only
  uint16_t cutSpeechWeight;           // aqc_cut_speech_weight: > 0, else 332 [5]
  uint16_t frontNonspeechEnergy;      // aqc_front_nonspeech_energy: > 0, else 332 [70]; stored only
  uint16_t tailNonspeechEnergy;       // aqc_tail_nonspeech_energy: > 0, else 332 [75]; stored only
  uint16_t useExternalVad;            // aqc_use_external_vad: any [0]
  uint16_t removeFrontZero;           // aqc_remove_front_zero: any [0]
  uint16_t removeFrontExp;            // aqc_remove_front_exp: any [0]
  uint16_t removeFrontMaxFrameCnt;    // aqc_remove_front_max_frame_cnt: any [10], frames
  uint16_t highPass;                  // aqc_high_pass: any [0]
  uint16_t reserved;                  // no key; never read [0]
  uint16_t calcSnrSvm;                // aqc_calc_snr_svm: any [0]
  uint16_t nonspeechOffline;          // aqc_nonspeech_offline: any [1]
  // aqc_modules: '#'-separated module names, NUL-terminated; empty when the
  // key was never given (no modules) [""].
  char modules[kAqcModulesTextBytes];
  // The pairs of the last parameter text applied (AqcParamApplyText).
  ParamItem items[kAqcParamItems];
};

// Fills every field but the runtime and the store with its default (the
// module list becomes empty). Always 0; 3 for a null record.
int32_t AqcParamDefaults(AqcParam* param);

// Splits `text` into the record's store and applies each pair in text order
// (AqcParamSet); the first non-zero answer ends the walk and is returned.
// Results: 0; 332 for a null text; 3 for a null record or a text beyond the
// splitter's bounds (a key over 31 or a value over 299 characters, more
// than kAqcParamItems pairs); else the answer of the first failing pair.
// Pairs before a failing one stay applied.
int32_t AqcParamApplyText(AqcParam* param, const char* text);

// Applies one pair; the key matches case-sensitively and whole.
//  - "aqc_modules": the value is copied into the record; 0 (3 when it does
//    not fit kAqcModulesTextBytes, the field then unchanged).
//  - any other known key: the value is read as a strict decimal (optional
//    '-', digits only) into a number that starts at 0; a value that is not
//    one leaves 0 and makes the answer 3. The key's range rule then refuses
//    the number (332, field unchanged) or stores it, possibly replaced, in
//    the field's width, and the answer is 0 or that 3.
//  - an unknown key: 332.
// A null record, key or value: 3.
int32_t AqcParamSet(AqcParam* param, const char* key, const char* value);

// The modules of the chain, in the order of the registrar table.
enum AqcModuleKind : int32_t {
  kAqcModVad = 0,        // "AqcVadMod"
  kAqcModVadPro = 1,     // "AqcVadProMod"
  kAqcModPropCalc = 2,   // "AqcPropCalcMod"
  kAqcModSpeechEva = 3,  // "AqcSpeechEvaMod"
  kAqcModRate = 4,       // "AqcRateMod"
  kAqcModMlpFeaEx = 5,   // "AqcMlpFeaModEx"
  kAqcModExpDtct = 6,    // "AqcExpDtctMod"
};
constexpr int32_t kAqcModuleKinds = 7;
inline constexpr const char* kAqcModuleNames[kAqcModuleKinds] = {
    "AqcVadMod", "AqcVadProMod", "AqcPropCalcMod", "AqcSpeechEvaMod", "AqcRateMod", "AqcMlpFeaModEx", "AqcExpDtctMod"};

// At most this many names in "aqc_modules" (a chain holds 10 slots, the
// table 7 modules).
constexpr int32_t kAqcMaxModuleNames = 7;
// A name slot: 31 characters and the terminator.
constexpr int32_t kAqcModuleNameChars = 31;
// The refusal of more names (the engine's code for refused values).
constexpr int32_t kAqcTooManyModules = 332;

struct AqcModuleName {
  // The name as listed, NUL-terminated; a name of 32 or more characters
  // keeps its first 31 here.
  char name[kAqcModuleNameChars + 1];
  // Index into kAqcModuleNames (exact, whole match), or -1 for an unknown
  // name: an empty one, one of 32 or more characters, any other.
  int32_t kind;
};

struct AqcModuleList {
  int32_t count;  // names listed, 0 to kAqcMaxModuleNames, unknown ones included
  AqcModuleName names[kAqcMaxModuleNames];
};

// Cuts `text` at every '#' into names, in list order. An empty or null text
// gives no names; a trailing '#' adds no empty name, but an empty name
// between two '#' (or before a leading one) is listed (unknown). Results: 0;
// 3 for a null `out`; kAqcTooManyModules when there are more than
// kAqcMaxModuleNames names (unknown ones count), `out->count` then 0. The
// chain builds one module per known name, in order, so a name listed twice
// builds its module twice and unknown names are skipped.
int32_t AqcSplitModules(const char* text, AqcModuleList* out);

}  // namespace Corvane::Engines
