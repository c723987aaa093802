#include "engines/quality/AqcParam.h"

#include <cstring>

namespace Corvane::Engines {

namespace {

constexpr int32_t kBad = 3;
constexpr int32_t kRefused = 332;

// What a key's range rule does with its number.
enum class Rule : uint8_t {
  kAny,              // stored as it is
  kRate,             // 16000 or 8000, else refused
  kPositive,         // above 0, else refused
  kNotNegative,      // negative refused
  kNegativeToZero,   // negative becomes 0
  kAtLeast200,       // below 200 becomes 200
};

// A numeric key: its field in one of the two widths (the other member null)
// and its rule.
struct NumericKey {
  const char* key;
  uint16_t AqcParam::*field16;
  uint32_t AqcParam::*field32;
  Rule rule;
};

constexpr NumericKey kNumericKeys[] = {
    {"aqc_sample_rate", &AqcParam::sampleRateHz, nullptr, Rule::kRate},
    {"aqc_max_frames_once_append", &AqcParam::maxFramesOnceAppend, nullptr, Rule::kPositive},
    {"aqc_time_len", nullptr, &AqcParam::timeLenMs, Rule::kAtLeast200},
    {"aqc_max_frames_total_append", nullptr, &AqcParam::maxFramesTotalAppend, Rule::kPositive},
    {"aqc_min_energy", &AqcParam::minEnergy, nullptr, Rule::kNegativeToZero},
    {"aqc_min_speech_energy", &AqcParam::minSpeechEnergy, nullptr, Rule::kNegativeToZero},
    {"aqc_max_cut_rate", &AqcParam::maxCutRate, nullptr, Rule::kNotNegative},
    {"aqc_min_snr", &AqcParam::minSnr, nullptr, Rule::kAny},
    {"aqc_front_min_frames", &AqcParam::frontMinFrames, nullptr, Rule::kAny},
    {"aqc_tail_min_frames", &AqcParam::tailMinFrames, nullptr, Rule::kAny},
    {"aqc_front_check_frames", &AqcParam::frontCheckFrames, nullptr, Rule::kPositive},
    {"aqc_tail_check_frames", &AqcParam::tailCheckFrames, nullptr, Rule::kPositive},
    {"aqc_pitch_use", &AqcParam::pitchUse, nullptr, Rule::kAny},
    {"aqc_cut_speech_weight", &AqcParam::cutSpeechWeight, nullptr, Rule::kPositive},
    {"aqc_front_nonspeech_energy", &AqcParam::frontNonspeechEnergy, nullptr, Rule::kPositive},
    {"aqc_tail_nonspeech_energy", &AqcParam::tailNonspeechEnergy, nullptr, Rule::kPositive},
    {"aqc_use_external_vad", &AqcParam::useExternalVad, nullptr, Rule::kAny},
    {"aqc_remove_front_zero", &AqcParam::removeFrontZero, nullptr, Rule::kAny},
    {"aqc_remove_front_exp", &AqcParam::removeFrontExp, nullptr, Rule::kAny},
    {"aqc_remove_front_max_frame_cnt", &AqcParam::removeFrontMaxFrameCnt, nullptr, Rule::kAny},
    {"aqc_high_pass", &AqcParam::highPass, nullptr, Rule::kAny},
    {"aqc_calc_snr_svm", &AqcParam::calcSnrSvm, nullptr, Rule::kAny},
    {"aqc_nonspeech_offline", &AqcParam::nonspeechOffline, nullptr, Rule::kAny},
};

bool Is(const char* a, const char* b) { return RtStrCmp(a, b) == 0; }

// The rule applied to `number`: false when it refuses, else true with the
// number to store in *stored.
bool ApplyRule(Rule rule, int32_t number, int32_t* stored) {
  switch (rule) {
    case Rule::kAny:
      break;
    case Rule::kRate:
      if (number != 16000 && number != 8000) return false;
      break;
    case Rule::kPositive:
      if (number <= 0) return false;
      break;
    case Rule::kNotNegative:
      if (number < 0) return false;
      break;
    case Rule::kNegativeToZero:
      if (number < 0) number = 0;
      break;
    case Rule::kAtLeast200:
      if (number < 200) number = 200;
      break;
  }
  *stored = number;
  return true;
}

}  // namespace

int32_t AqcParamDefaults(AqcParam* param) {
  if (param == nullptr) return kBad;
  param->sampleRateHz = 16000;
  param->maxFramesOnceAppend = 100;
  param->timeLenMs = 0;
  param->maxFramesTotalAppend = 24000;
  param->minEnergy = 10;
  param->minSpeechEnergy = 60;
  param->maxCutRate = 5;
  param->minSnr = 10;
  param->frontMinFrames = 0;
  param->tailMinFrames = 0;
  param->frontCheckFrames = 20;
  param->tailCheckFrames = 20;
  param->pitchUse = 0;
  param->cutSpeechWeight = 5;
  param->frontNonspeechEnergy = 70;
  param->tailNonspeechEnergy = 75;
  param->useExternalVad = 0;
  param->removeFrontZero = 0;
  param->removeFrontExp = 0;
  param->removeFrontMaxFrameCnt = 10;
  param->highPass = 0;
  param->reserved = 0;
  param->calcSnrSvm = 0;
  param->nonspeechOffline = 1;
  std::memset(param->modules, 0, sizeof(param->modules));
  return 0;
}

int32_t AqcParamApplyText(AqcParam* param, const char* text) {
  if (text == nullptr) return kRtParamNullText;
  if (param == nullptr) return kBad;
  int32_t count = 0;
  const int32_t split = RtParseParamList(text, param->items, kAqcParamItems, &count);
  if (split != 0) return split;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t answer = AqcParamSet(param, param->items[i].key, param->items[i].value);
    if (answer != 0) return answer;
  }
  return 0;
}

int32_t AqcParamSet(AqcParam* param, const char* key, const char* value) {
  if (param == nullptr || key == nullptr || value == nullptr) return kBad;

  if (Is(key, "aqc_modules")) {
    const uint64_t length = std::strlen(value);
    if (length >= sizeof(param->modules)) return kBad;
    std::memcpy(param->modules, value, length + 1);
    return 0;
  }

  for (const NumericKey& entry : kNumericKeys) {
    if (!Is(key, entry.key)) continue;
    int32_t number = 0;
    // A value that is not a strict decimal leaves the number at 0 and makes
    // the answer 3, unless the rule then refuses that 0.
    const int32_t parsed = RtParseInt(value, &number) == 0 ? 0 : kBad;
    int32_t stored = 0;
    if (!ApplyRule(entry.rule, number, &stored)) return kRefused;
    // Stored in the field's width: only the low bits reach it.
    if (entry.field16 != nullptr) {
      param->*entry.field16 = static_cast<uint16_t>(static_cast<uint32_t>(stored) & 0xFFFFu);
    } else {
      param->*entry.field32 = static_cast<uint32_t>(stored);
    }
    return parsed;
  }
  return kRefused;
}

int32_t AqcSplitModules(const char* text, AqcModuleList* out) {
  if (out == nullptr) return kBad;
  out->count = 0;
  if (text == nullptr) return 0;

  int32_t count = 0;
  const char* at = text;
  while (*at != '\0') {
    // One name: up to the next '#' or the end of the text.
    const char* end = at;
    while (*end != '\0' && *end != '#') ++end;
    if (count == kAqcMaxModuleNames) {
      out->count = 0;
      return kAqcTooManyModules;
    }
    AqcModuleName& slot = out->names[count++];
    const uint64_t length = static_cast<uint64_t>(end - at);
    const uint64_t kept = length < kAqcModuleNameChars ? length : kAqcModuleNameChars;
    std::memset(slot.name, 0, sizeof(slot.name));
    std::memcpy(slot.name, at, kept);
    slot.kind = -1;
    // A name of 32 or more characters fits no name slot and names no module.
    if (length <= kAqcModuleNameChars) {
      for (int32_t kind = 0; kind < kAqcModuleKinds; ++kind) {
        if (Is(slot.name, kAqcModuleNames[kind])) {
          slot.kind = kind;
          break;
        }
      }
    }
    // A '#' at the very end adds no empty name.
    at = *end == '#' ? end + 1 : end;
  }
  out->count = count;
  return 0;
}

}  // namespace Corvane::Engines
