// The audio-quality engine's aqc_* keys: defaults, every range rule with its
// refusals and replacements, the 16-bit truncations, texts (spaces, a
// trailing comma, the first failing pair, the store's bounds, the checker's
// preset), the module list's own copy, and the splitting of "aqc_modules".
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engines/quality/AqcParam.h"

namespace Corvane::Engines {
namespace {

AqcParam Defaults() {
  AqcParam param;
  std::memset(&param, 0x5C, sizeof(param));
  EXPECT_EQ(AqcParamDefaults(&param), 0);
  return param;
}

// Every numeric field by its key, read back as a 64-bit number.
int64_t Field(const AqcParam& p, const std::string& key) {
  if (key == "aqc_sample_rate") return p.sampleRateHz;
  if (key == "aqc_max_frames_once_append") return p.maxFramesOnceAppend;
  if (key == "aqc_time_len") return p.timeLenMs;
  if (key == "aqc_max_frames_total_append") return p.maxFramesTotalAppend;
  if (key == "aqc_min_energy") return p.minEnergy;
  if (key == "aqc_min_speech_energy") return p.minSpeechEnergy;
  if (key == "aqc_max_cut_rate") return p.maxCutRate;
  if (key == "aqc_min_snr") return p.minSnr;
  if (key == "aqc_front_min_frames") return p.frontMinFrames;
  if (key == "aqc_tail_min_frames") return p.tailMinFrames;
  if (key == "aqc_front_check_frames") return p.frontCheckFrames;
  if (key == "aqc_tail_check_frames") return p.tailCheckFrames;
  if (key == "aqc_pitch_use") return p.pitchUse;
  if (key == "aqc_cut_speech_weight") return p.cutSpeechWeight;
  if (key == "aqc_front_nonspeech_energy") return p.frontNonspeechEnergy;
  if (key == "aqc_tail_nonspeech_energy") return p.tailNonspeechEnergy;
  if (key == "aqc_use_external_vad") return p.useExternalVad;
  if (key == "aqc_remove_front_zero") return p.removeFrontZero;
  if (key == "aqc_remove_front_exp") return p.removeFrontExp;
  if (key == "aqc_remove_front_max_frame_cnt") return p.removeFrontMaxFrameCnt;
  if (key == "aqc_high_pass") return p.highPass;
  if (key == "aqc_calc_snr_svm") return p.calcSnrSvm;
  if (key == "aqc_nonspeech_offline") return p.nonspeechOffline;
  ADD_FAILURE() << "no field for " << key;
  return -1;
}

struct KeyDefault {
  const char* key;
  int64_t value;
};

TEST(AqcParamTest, DefaultsOfEveryKey) {
  const KeyDefault kDefaults[] = {
      {"aqc_sample_rate", 16000},          {"aqc_max_frames_once_append", 100}, {"aqc_time_len", 0},
      {"aqc_max_frames_total_append", 24000}, {"aqc_min_energy", 10},           {"aqc_min_speech_energy", 60},
      {"aqc_max_cut_rate", 5},             {"aqc_min_snr", 10},                 {"aqc_front_min_frames", 0},
      {"aqc_tail_min_frames", 0},          {"aqc_front_check_frames", 20},      {"aqc_tail_check_frames", 20},
      {"aqc_pitch_use", 0},                {"aqc_cut_speech_weight", 5},        {"aqc_front_nonspeech_energy", 70},
      {"aqc_tail_nonspeech_energy", 75},   {"aqc_use_external_vad", 0},         {"aqc_remove_front_zero", 0},
      {"aqc_remove_front_exp", 0},         {"aqc_remove_front_max_frame_cnt", 10}, {"aqc_high_pass", 0},
      {"aqc_calc_snr_svm", 0},             {"aqc_nonspeech_offline", 1},
  };
  const AqcParam param = Defaults();
  for (const KeyDefault& entry : kDefaults) EXPECT_EQ(Field(param, entry.key), entry.value) << entry.key;
  EXPECT_EQ(param.reserved, 0);
  EXPECT_STREQ(param.modules, "");
  EXPECT_EQ(AqcParamDefaults(nullptr), 3);
}

struct PairCase {
  const char* key;
  const char* value;
  int32_t answer;
  int64_t stored;  // the field afterwards (the default when refused)
};

// Each key's rule on its number, the width it is stored in, and what a
// value that is not a decimal does: it leaves 0, which the rule then
// refuses (332) or stores with the answer 3.
TEST(AqcParamTest, SinglePairsFollowTheRangeRules) {
  const PairCase kCases[] = {
      // aqc_time_len: below 200 becomes 200, 0 included; 32 bits wide.
      {"aqc_time_len", "150", 0, 200},
      {"aqc_time_len", "0", 0, 200},
      {"aqc_time_len", "-7", 0, 200},
      {"aqc_time_len", "200", 0, 200},
      {"aqc_time_len", "70000", 0, 70000},
      {"aqc_time_len", "abc", 3, 200},
      // Negative becomes 0.
      {"aqc_min_energy", "-5", 0, 0},
      {"aqc_min_speech_energy", "-1", 0, 0},
      {"aqc_min_speech_energy", "65", 0, 65},
      // Negative refused, 0 accepted.
      {"aqc_max_cut_rate", "-1", 332, 5},
      {"aqc_max_cut_rate", "0", 0, 0},
      {"aqc_max_cut_rate", "x", 3, 0},
      // 16000 or 8000 only, judged on the 32-bit number (16000 + 65536
      // would truncate to 16000 but is refused first).
      {"aqc_sample_rate", "11025", 332, 16000},
      {"aqc_sample_rate", "sixteen", 332, 16000},
      {"aqc_sample_rate", "81536", 332, 16000},
      {"aqc_sample_rate", "8000", 0, 8000},
      {"aqc_sample_rate", "16000", 0, 16000},
      // Any number, low 16 bits: 70000 = 65536 + 4464, -100 = 65436.
      {"aqc_min_snr", "70000", 0, 4464},
      {"aqc_min_snr", "-100", 0, 65436},
      {"aqc_min_snr", "letters", 3, 0},
      {"aqc_min_snr", "", 0, 0},
      {"aqc_min_snr", "-", 0, 0},
      {"aqc_min_snr", "99999999999", 3, 0},
      {"aqc_min_snr", "1 5", 3, 0},
      // Above 0, else refused; a value that is not a decimal is refused too.
      {"aqc_front_check_frames", "letters", 332, 20},
      {"aqc_front_check_frames", "0", 332, 20},
      {"aqc_front_check_frames", "-3", 332, 20},
      {"aqc_front_check_frames", "30", 0, 30},
      // The rule sees 65536 (above 0); the field keeps its low 16 bits.
      {"aqc_front_check_frames", "65536", 0, 0},
      {"aqc_tail_check_frames", "0", 332, 20},
      {"aqc_max_frames_once_append", "0", 332, 100},
      {"aqc_max_frames_once_append", "200", 0, 200},
      {"aqc_max_frames_total_append", "0", 332, 24000},
      {"aqc_max_frames_total_append", "-1", 332, 24000},
      {"aqc_max_frames_total_append", "70000", 0, 70000},
      {"aqc_cut_speech_weight", "0", 332, 5},
      {"aqc_front_nonspeech_energy", "0", 332, 70},
      {"aqc_tail_nonspeech_energy", "-75", 332, 75},
      // Any number.
      {"aqc_front_min_frames", "-1", 0, 65535},
      {"aqc_tail_min_frames", "7", 0, 7},
      {"aqc_pitch_use", "2", 0, 2},
      {"aqc_use_external_vad", "1", 0, 1},
      {"aqc_remove_front_zero", "1", 0, 1},
      {"aqc_remove_front_exp", "1", 0, 1},
      {"aqc_remove_front_max_frame_cnt", "70000", 0, 4464},
      {"aqc_high_pass", "1", 0, 1},
      {"aqc_calc_snr_svm", "1", 0, 1},
      {"aqc_nonspeech_offline", "0", 0, 0},
  };
  for (const PairCase& c : kCases) {
    AqcParam param = Defaults();
    EXPECT_EQ(AqcParamSet(&param, c.key, c.value), c.answer) << c.key << "=" << c.value;
    EXPECT_EQ(Field(param, c.key), c.stored) << c.key << "=" << c.value;
  }
}

TEST(AqcParamTest, UnknownKeysAndNullArgumentsAreRefused) {
  AqcParam param = Defaults();
  const AqcParam before = param;
  // Whole, case-sensitive keys only.
  for (const char* key : {"aqc_foo", "AQC_MIN_SNR", "aqc_min_snr ", " aqc_min_snr", "aqc_min_sn", "aqc_min_snrs",
                          "", "aqc_modules2", "vad_type"}) {
    EXPECT_EQ(AqcParamSet(&param, key, "1"), 332) << "[" << key << "]";
  }
  EXPECT_EQ(std::memcmp(&param, &before, sizeof(param)), 0);
  EXPECT_EQ(AqcParamSet(nullptr, "aqc_min_snr", "1"), 3);
  EXPECT_EQ(AqcParamSet(&param, nullptr, "1"), 3);
  EXPECT_EQ(AqcParamSet(&param, "aqc_min_snr", nullptr), 3);
}

TEST(AqcParamTest, TextsDropSpacesAndMayEndWithAComma) {
  AqcParam param = Defaults();
  EXPECT_EQ(AqcParamApplyText(&param, "aqc_min_snr = 1 5, aqc_time_len=300,"), 0);
  EXPECT_EQ(param.minSnr, 15);
  EXPECT_EQ(param.timeLenMs, 300u);
  EXPECT_EQ(AqcParamApplyText(&param, ""), 0);
  EXPECT_EQ(AqcParamApplyText(&param, nullptr), 332);
  EXPECT_EQ(AqcParamApplyText(nullptr, "aqc_min_snr=1"), 3);
}

TEST(AqcParamTest, TheFirstFailingPairEndsTheText) {
  struct TextCase {
    const char* text;
    int32_t answer;
    uint16_t minSnr;
    uint32_t timeLen;
  };
  const TextCase kCases[] = {
      {"aqc_min_snr=20,aqc_foo=1,aqc_time_len=500", 332, 20, 0},
      {"aqc_min_snr=20,aqc_max_cut_rate=-1,aqc_time_len=500", 332, 20, 0},
      // A value that is not a decimal stops the text with 3 too (after
      // its key stored 0).
      {"aqc_time_len=500,aqc_min_snr=abc,aqc_min_energy=0", 3, 0, 500},
  };
  for (const TextCase& c : kCases) {
    AqcParam param = Defaults();
    EXPECT_EQ(AqcParamApplyText(&param, c.text), c.answer) << c.text;
    EXPECT_EQ(param.minSnr, c.minSnr) << c.text;
    EXPECT_EQ(param.timeLenMs, c.timeLen) << c.text;
    EXPECT_EQ(param.minEnergy, 10) << c.text;
  }
}

TEST(AqcParamTest, TheStoreHoldsThirtyPairs) {
  std::string text;
  for (int32_t i = 0; i < kAqcParamItems; ++i) text += "aqc_min_snr=" + std::to_string(i) + ",";
  AqcParam param = Defaults();
  EXPECT_EQ(AqcParamApplyText(&param, text.c_str()), 0);
  EXPECT_EQ(param.minSnr, kAqcParamItems - 1);
  EXPECT_STREQ(param.items[kAqcParamItems - 1].key, "aqc_min_snr");

  // One more pair is beyond the store: refused before any pair applies.
  param = Defaults();
  text += "aqc_time_len=900";
  EXPECT_EQ(AqcParamApplyText(&param, text.c_str()), 3);
  EXPECT_EQ(param.minSnr, 10);
  EXPECT_EQ(param.timeLenMs, 0u);
}

// The checker's moderate preset (the strict and loose ones differ in three
// values only).
TEST(AqcParamTest, ThePresetTextApplies) {
  const char* kPreset =
      "aqc_sample_rate=16000,aqc_min_energy=10,aqc_min_speech_energy=60,aqc_max_cut_rate=5,aqc_min_snr=150,"
      "aqc_front_min_frames=0,aqc_tail_min_frames=0,aqc_front_check_frames=20,aqc_tail_check_frames=20,"
      "aqc_front_nonspeech_energy=70,aqc_tail_nonspeech_energy=75,aqc_use_external_vad=0,aqc_remove_front_zero=0,"
      "aqc_remove_front_exp=0,aqc_remove_front_max_frame_cnt=10,aqc_high_pass=0,aqc_calc_snr_svm=0,"
      "aqc_modules=AqcVadMod#AqcPropCalcMod#AqcSpeechEvaMod#AqcRateMod#AqcMlpFeaModEx#AqcExpDtctMod";
  AqcParam param = Defaults();
  ASSERT_EQ(AqcParamApplyText(&param, kPreset), 0);
  EXPECT_EQ(param.minSnr, 150);
  EXPECT_EQ(param.maxCutRate, 5);
  EXPECT_EQ(param.frontNonspeechEnergy, 70);
  EXPECT_EQ(param.maxFramesTotalAppend, 24000u);
  EXPECT_STREQ(param.modules, "AqcVadMod#AqcPropCalcMod#AqcSpeechEvaMod#AqcRateMod#AqcMlpFeaModEx#AqcExpDtctMod");
  AqcModuleList list;
  ASSERT_EQ(AqcSplitModules(param.modules, &list), 0);
  ASSERT_EQ(list.count, 6);
  const int32_t kKinds[] = {kAqcModVad, kAqcModPropCalc, kAqcModSpeechEva, kAqcModRate, kAqcModMlpFeaEx,
                            kAqcModExpDtct};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(list.names[i].kind, kKinds[i]) << i;
}

// The list is the record's own: neither the caller's value text, nor the
// store of the text, nor another record's copy changes it.
TEST(AqcParamTest, TheModuleListIsCopiedIntoTheRecord) {
  AqcParam param = Defaults();
  char callers[] = "AqcVadMod#AqcExpDtctMod";
  ASSERT_EQ(AqcParamSet(&param, "aqc_modules", callers), 0);
  std::memset(callers, 'x', sizeof(callers) - 1);
  EXPECT_STREQ(param.modules, "AqcVadMod#AqcExpDtctMod");

  AqcParam global = Defaults();
  ASSERT_EQ(AqcParamApplyText(&global, "aqc_modules=AqcRateMod"), 0);
  AqcParam instance = global;  // as an instance copies its global
  std::memset(global.items, 0, sizeof(global.items));
  ASSERT_EQ(AqcParamSet(&global, "aqc_modules", "AqcVadProMod"), 0);
  EXPECT_STREQ(instance.modules, "AqcRateMod");
  EXPECT_STREQ(global.modules, "AqcVadProMod");

  // The longest value a text can carry fits; a longer single value is
  // refused and changes nothing.
  const std::string longest(kParamValueChars, 'M');
  ASSERT_EQ(AqcParamSet(&param, "aqc_modules", longest.c_str()), 0);
  EXPECT_EQ(std::string(param.modules), longest);
  const std::string tooLong(kParamValueChars + 1, 'N');
  EXPECT_EQ(AqcParamSet(&param, "aqc_modules", tooLong.c_str()), 3);
  EXPECT_EQ(std::string(param.modules), longest);
  ASSERT_EQ(AqcParamSet(&param, "aqc_modules", ""), 0);
  EXPECT_STREQ(param.modules, "");
}

struct SplitCase {
  const char* name;
  std::string text;
  int32_t answer;
  std::vector<int32_t> kinds;  // per listed name, -1 unknown
};

TEST(AqcParamTest, ModuleListsSplitAtEveryHash) {
  const std::string n32 = "AqcVadMod" + std::string(23, 'x');      // 32 characters
  const std::string n31 = "AqcVadMod" + std::string(22, 'x');      // 31 characters
  const std::string n40 = std::string("AqcExpDtctMod") + std::string(27, 'y');
  const std::string eight = "AqcVadMod#AqcVadProMod#AqcPropCalcMod#AqcSpeechEvaMod#AqcRateMod#AqcMlpFeaModEx#"
                            "AqcExpDtctMod#AqcVadMod";
  const std::string seven = "AqcVadMod#AqcVadProMod#AqcPropCalcMod#AqcSpeechEvaMod#AqcRateMod#AqcMlpFeaModEx#"
                            "AqcExpDtctMod";
  const SplitCase kCases[] = {
      {"unknown skipped", "AqcVadMod#NoSuchMod#AqcExpDtctMod", 0, {0, -1, 6}},
      {"duplicate twice", "AqcVadMod#AqcVadMod", 0, {0, 0}},
      {"seven names", seven, 0, {0, 1, 2, 3, 4, 5, 6}},
      {"seven and a trailing hash", seven + "#", 0, {0, 1, 2, 3, 4, 5, 6}},
      {"eight names", eight, 332, {}},
      {"eight with unknown ones", "a#b#c#d#e#f#g#h", 332, {}},
      {"empty", "", 0, {}},
      {"trailing hash", "AqcRateMod#", 0, {4}},
      {"leading hash", "#AqcRateMod", 0, {-1, 4}},
      {"empty inside", "AqcRateMod##AqcVadMod", 0, {4, -1, 0}},
      {"only a hash", "#", 0, {-1}},
      {"case differs", "aqcvadmod#AQCVADMOD", 0, {-1, -1}},
      {"prefix of a name", "AqcVad#AqcVadModX", 0, {-1, -1}},
      {"31 characters", n31, 0, {-1}},
      {"32 characters", n32, 0, {-1}},
      {"40 characters then a module", n40 + "#AqcExpDtctMod", 0, {-1, 6}},
  };
  for (const SplitCase& c : kCases) {
    AqcModuleList list;
    std::memset(&list, 0x3C, sizeof(list));
    EXPECT_EQ(AqcSplitModules(c.text.c_str(), &list), c.answer) << c.name;
    ASSERT_EQ(list.count, static_cast<int32_t>(c.kinds.size())) << c.name;
    for (int32_t i = 0; i < list.count; ++i) {
      EXPECT_EQ(list.names[i].kind, c.kinds[static_cast<uint64_t>(i)]) << c.name << " name " << i;
      EXPECT_LE(std::strlen(list.names[i].name), 31u) << c.name;
      if (list.names[i].kind >= 0) {
        EXPECT_STREQ(list.names[i].name, kAqcModuleNames[list.names[i].kind]);
      }
    }
  }
  // A long name keeps its first 31 characters, which are not a module's.
  AqcModuleList list;
  ASSERT_EQ(AqcSplitModules(n32.c_str(), &list), 0);
  EXPECT_EQ(std::string(list.names[0].name), n32.substr(0, 31));
  ASSERT_EQ(AqcSplitModules(nullptr, &list), 0);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(AqcSplitModules("AqcVadMod", nullptr), 3);
}

}  // namespace
}  // namespace Corvane::Engines
