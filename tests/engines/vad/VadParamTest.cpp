// The vad_* settings: defaults, every key with its unit rule and range, the
// type and rate values, texts that are refused, and the configuration texts
// that this library's callers pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engines/vad/VadParam.h"

namespace Corvane::Engines {
namespace {

// Supplies the starting state for the tests. Apply parses a text on top of it, and FieldOf or the
// field checks then read what came out. A field that VadParamDefaults left unset would keep the
// 0xAB pattern and show up as a wrong value in the Defaults test.
VadParam Defaults() {
  VadParam p;
  std::memset(&p, 0xAB, sizeof(p));  // the defaults must not depend on what was there
  VadParamDefaults(&p);
  return p;
}

// Applies `text` to the defaults.
struct Applied {
  // 0 means the whole text was accepted, 3 that it was refused. The param next to it is kept in
  // both cases, so tests can also check what a refused text left behind.
  int32_t result;
  VadParam param;
};

// Each call starts from fresh defaults, so no case sees the settings of an earlier one. The item
// array is work space that the caller must supply with kVadParamItems entries; it goes in
// uninitialised.
Applied Apply(const std::string& text) {
  Applied a{0, Defaults()};
  ParamItem items[kVadParamItems];
  a.result = VadParseParamList(&a.param, items, text.c_str());
  return a;
}

// The field each numeric key sets, read independently of the parser's table.
int32_t FieldOf(const VadParam& p, const std::string& key) {
  if (key == "vad_bos_margine") return p.leadingMarginFrames;
  if (key == "vad_eos_margine") return p.trailingMarginFrames;
  if (key == "vad_min_silence_len") return p.minSilenceFrames;
  if (key == "vad_min_speech_len") return p.minSpeechFrames;
  if (key == "vad_gmm_win_size") return p.modelWindowFrames;
  if (key == "vad_response_time_out") return p.responseTimeOutFrames;
  if (key == "vad_silence_wait") return p.silenceWaitFrames;
  if (key == "vad_speech_memory_size") return p.speechMemoryFrames;
  if (key == "vad_silence_memory_size") return p.silenceMemoryFrames;
  if (key == "vad_sensitivity") return p.sensitivity;
  // This marks the test as failed but does not stop it, so a mistyped key in a table cannot pass
  // by matching the 0 returned below.
  ADD_FAILURE() << "no field for " << key;
  return 0;
}

// Compares field by field, not with memcmp, because padding bytes may differ between equal
// settings. A field added to VadParam must be added here too, or a change to it goes unnoticed.
void ExpectSameParam(const VadParam& a, const VadParam& b) {
  EXPECT_EQ(a.leadingMarginFrames, b.leadingMarginFrames);
  EXPECT_EQ(a.trailingMarginFrames, b.trailingMarginFrames);
  EXPECT_EQ(a.minSilenceFrames, b.minSilenceFrames);
  EXPECT_EQ(a.minSpeechFrames, b.minSpeechFrames);
  EXPECT_EQ(a.responseTimeOutFrames, b.responseTimeOutFrames);
  EXPECT_EQ(a.silenceWaitFrames, b.silenceWaitFrames);
  EXPECT_EQ(a.speechMemoryFrames, b.speechMemoryFrames);
  EXPECT_EQ(a.silenceMemoryFrames, b.silenceMemoryFrames);
  EXPECT_EQ(a.modelWindowFrames, b.modelWindowFrames);
  EXPECT_EQ(a.sampleRateHz, b.sampleRateHz);
  EXPECT_EQ(a.detectorType, b.detectorType);
  EXPECT_EQ(a.sensitivity, b.sensitivity);
  EXPECT_EQ(a.windowBytes, b.windowBytes);
  EXPECT_EQ(a.shiftBytes, b.shiftBytes);
  EXPECT_EQ(a.frontEndSlot, b.frontEndSlot);
}

// Lengths are in frames of 10 ms, so 75 is 750 ms of silence. At 8000 Hz a frame step is 80
// samples, which makes the 160-byte shift two bytes a sample and the 400-byte window 25 ms long.
TEST(VadParam, Defaults) {
  const VadParam p = Defaults();
  EXPECT_EQ(p.leadingMarginFrames, 20);
  EXPECT_EQ(p.trailingMarginFrames, 20);
  EXPECT_EQ(p.minSilenceFrames, 75);
  EXPECT_EQ(p.minSpeechFrames, 25);
  EXPECT_EQ(p.responseTimeOutFrames, -1);
  EXPECT_EQ(p.silenceWaitFrames, -1);
  EXPECT_EQ(p.speechMemoryFrames, 4000);
  EXPECT_EQ(p.silenceMemoryFrames, 4000);
  EXPECT_EQ(p.modelWindowFrames, 50);
  EXPECT_EQ(p.sampleRateHz, 8000);
  EXPECT_EQ(p.detectorType, kVadTypeDoubleThreshold);
  EXPECT_EQ(p.sensitivity, 0);
  EXPECT_EQ(p.windowBytes, 400);
  EXPECT_EQ(p.shiftBytes, 160);
  EXPECT_EQ(p.frontEndSlot, nullptr);
}

// frames: the field's value after an accepted pair; a refused pair (3)
// leaves the default.
struct KeyCase {
  const char* key;
  const char* value;
  int32_t result;
  // For vad_sensitivity this is the plain number, not frames. On refused rows it is not read, and
  // the 0 there is only a filler.
  int32_t frames;
};

// The range is checked after the conversion to frames, and the division drops the remainder toward
// zero. So 2009 gives 200 and passes a limit of 200, while 2010 gives 201 and is refused. The same
// rounding turns -15 and -19 into -1, which the signed keys accept, whereas -9 stays -9 frames and
// is refused.
TEST(VadParam, NumericKeysTakeTheUnitRuleAndTheirRanges) {
  // Rows sit in pairs around each limit: the last value that still fits and the first that does
  // not. When a range changes, both rows have to move. -2147483648 has no positive 32-bit
  // counterpart, so that row also covers code that takes an absolute value.
  const std::vector<KeyCase> cases = {
      // The unit rule: |v| <= 9 is frames, |v| >= 10 milliseconds / 10.
      {"vad_bos_margine", "9", 0, 9},
      {"vad_bos_margine", "10", 0, 1},
      {"vad_bos_margine", "19", 0, 1},
      {"vad_bos_margine", "5", 0, 5},
      {"vad_bos_margine", "200", 0, 20},
      {"vad_bos_margine", "0", 0, 0},
      {"vad_bos_margine", "2009", 0, 200},
      {"vad_bos_margine", "2010", 3, 0},  // 201 frames
      {"vad_bos_margine", "-1", 3, 0},
      {"vad_bos_margine", "-10", 3, 0},  // -1 frame
      {"vad_eos_margine", "200", 0, 20},
      {"vad_eos_margine", "2010", 3, 0},
      {"vad_min_silence_len", "50", 0, 5},
      {"vad_min_silence_len", "5009", 0, 500},
      {"vad_min_silence_len", "5010", 3, 0},
      {"vad_min_speech_len", "100", 0, 10},
      {"vad_min_speech_len", "5010", 3, 0},
      // Signed keys: -1 means none.
      {"vad_response_time_out", "-1", 0, -1},
      {"vad_response_time_out", "-9", 3, 0},
      {"vad_response_time_out", "-15", 0, -1},
      {"vad_response_time_out", "-19", 0, -1},
      {"vad_response_time_out", "-25", 3, 0},  // -2 frames
      {"vad_response_time_out", "3000", 0, 300},
      {"vad_response_time_out", "10009", 0, 1000},
      {"vad_response_time_out", "10010", 3, 0},
      {"vad_silence_wait", "-1", 0, -1},
      {"vad_silence_wait", "-15", 0, -1},
      {"vad_silence_wait", "-25", 3, 0},
      {"vad_silence_wait", "10000", 0, 1000},
      {"vad_silence_wait", "10010", 3, 0},
      // The model window has a floor: 30 ms would be 3 frames.
      {"vad_gmm_win_size", "500", 0, 50},
      {"vad_gmm_win_size", "600", 0, 60},
      {"vad_gmm_win_size", "610", 3, 0},
      {"vad_gmm_win_size", "300", 0, 30},
      {"vad_gmm_win_size", "290", 3, 0},
      {"vad_gmm_win_size", "30", 3, 0},
      {"vad_gmm_win_size", "9", 3, 0},
      {"vad_speech_memory_size", "40000", 0, 4000},
      {"vad_speech_memory_size", "60009", 0, 6000},
      {"vad_speech_memory_size", "60010", 3, 0},
      {"vad_silence_memory_size", "10000", 0, 1000},
      {"vad_silence_memory_size", "60010", 3, 0},
      {"vad_silence_memory_size", "0", 0, 0},
      // Sensitivity takes no unit rule.
      {"vad_sensitivity", "10", 0, 10},
      {"vad_sensitivity", "9", 0, 9},
      {"vad_sensitivity", "11", 3, 0},
      {"vad_sensitivity", "-1", 3, 0},
      {"vad_sensitivity", "100", 3, 0},
      // Not integers, and the ends of the 32-bit range.
      {"vad_bos_margine", "2x", 3, 0},
      {"vad_bos_margine", "1.5", 3, 0},
      {"vad_bos_margine", "+5", 3, 0},
      {"vad_bos_margine", "0x10", 3, 0},
      {"vad_min_speech_len", "99999999999", 3, 0},
      {"vad_silence_wait", "-2147483648", 3, 0},
      {"vad_silence_wait", "2147483647", 3, 0},
      {"vad_sensitivity", "x", 3, 0},
      // The integer parser reads an empty value as 0.
      {"vad_bos_margine", "", 0, 0},
  };
  const VadParam defaults = Defaults();
  for (const KeyCase& c : cases) {
    const std::string text = std::string(c.key) + " = " + c.value;
    SCOPED_TRACE(text);
    const Applied a = Apply(text);
    EXPECT_EQ(a.result, c.result);
    // A refused key must still hold its default, for example 20 for vad_bos_margine after "2010".
    // This would catch a parser that stores the value first and checks the range afterwards.
    const int32_t expected = c.result == 0 ? c.frames : FieldOf(defaults, c.key);
    EXPECT_EQ(FieldOf(a.param, c.key), expected);
  }
}

// Names must match whole and in the same case: "Model" and "four_threshold_model2" are refused,
// and so is a number. An empty value is refused as well, unlike for the numeric keys, where it
// reads as 0.
TEST(VadParam, TypeValues) {
  struct Case {
    const char* value;
    int32_t result;
    // Refused rows expect the double threshold type because that is the default the text started
    // from.
    uint8_t type;
  };
  const std::vector<Case> cases = {
      {"double_threshold", 0, kVadTypeDoubleThreshold},
      {"four_threshold", 0, kVadTypeFourThreshold},
      // Accepted here; the detector factory refuses it at the first start.
      {"model", 0, kVadTypeModel},
      {"double_threshold_model", 0, kVadTypeDoubleThresholdModel},
      {"four_threshold_model", 0, kVadTypeFourThresholdModel},
      {"four _threshold_ model", 0, kVadTypeFourThresholdModel},  // the splitter drops spaces
      {"Model", 3, kVadTypeDoubleThreshold},
      {"four_threshold_model2", 3, kVadTypeDoubleThreshold},
      {"triple_threshold", 3, kVadTypeDoubleThreshold},
      {"1", 3, kVadTypeDoubleThreshold},
      {"", 3, kVadTypeDoubleThreshold},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Applied a = Apply(std::string("vad_type = ") + c.value);
    EXPECT_EQ(a.result, c.result);
    EXPECT_EQ(a.param.detectorType, c.type);
  }
}

// Window and shift follow the rate: doubling 8000 to 16000 doubles 400 and 160 to 800 and 320
// bytes, so both keep their length in time. When the key is repeated the later pair wins, and a
// later refusal does not undo an earlier accepted rate.
TEST(VadParam, SampleRateSetsWindowAndShift) {
  struct Case {
    const char* text;
    int32_t result;
    uint16_t rate;
    int16_t window;
    int16_t shift;
  };
  const std::vector<Case> cases = {
      {"vad_sample_rate = sample_rate_16k", 0, 16000, 800, 320},
      {"vad_sample_rate = sample_rate_8k", 0, 8000, 400, 160},
      {"vad_sample_rate = sample_rate_16k,vad_sample_rate = sample_rate_8k", 0, 8000, 400, 160},
      {"vad_sample_rate = sample_rate_44k", 3, 8000, 400, 160},
      {"vad_sample_rate = 16000", 3, 8000, 400, 160},
      // Refused after the window and shift were set again from 16000.
      {"vad_sample_rate = sample_rate_16k,vad_sample_rate = sample_rate_11k", 3, 16000, 800, 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Applied a = Apply(c.text);
    EXPECT_EQ(a.result, c.result);
    EXPECT_EQ(a.param.sampleRateHz, c.rate);
    EXPECT_EQ(a.param.windowBytes, c.window);
    EXPECT_EQ(a.param.shiftBytes, c.shift);
  }
}

// Calls VadParseParam directly with one item, because a text applied to the defaults could not
// start from a window that disagrees with its rate.
TEST(VadParam, UnknownRateResetsAStaleWindowBeforeTheRefusal) {
  VadParam p = Defaults();
  p.sampleRateHz = 16000;
  // 1 and 2 belong to neither rate, so finding 800 and 320 afterwards proves that both sizes were
  // computed again from the 16000 already held, although the new rate was refused.
  p.windowBytes = 1;
  p.shiftBytes = 2;
  ParamItem item{};
  std::strcpy(item.key, "vad_sample_rate");
  std::strcpy(item.value, "sample_rate_22k");
  EXPECT_EQ(VadParseParam(&p, item), 3);
  EXPECT_EQ(p.sampleRateHz, 16000);
  EXPECT_EQ(p.windowBytes, 800);
  EXPECT_EQ(p.shiftBytes, 320);
}

// An unknown key is skipped, not refused, even with an empty value or an empty key name. A comma
// at the end of the text adds no item.
TEST(VadParam, UnknownKeysAreIgnored) {
  for (const char* text : {"vad_foo = 7", "vad_foo = 7,ftr_dimsize = 39,Vad_bos_margine = 5,vad_bos_margine2 = 1",
                           "x=", "vad_type=four_threshold_model,", "=5"}) {
    SCOPED_TRACE(text);
    const Applied a = Apply(text);
    EXPECT_EQ(a.result, 0);
  }
  // The loop checks only the result, so this text is applied again to show that nothing was
  // written. Its near misses carry 5 and 1, not the default 20, so a match that ignored case or
  // accepted a prefix would change leadingMarginFrames.
  const Applied a = Apply("vad_foo = 7,ftr_dimsize = 39,Vad_bos_margine = 5,vad_bos_margine2 = 1");
  ExpectSameParam(a.param, Defaults());
}

TEST(VadParam, TextsWithoutPairsOrBeyondBoundsAreRefused) {
  const std::string longKey(32, 'k');
  const std::string longValue(300, '1');
  std::string items30;
  // The text ends in a comma, which does not count as a further item. That lets the same string
  // serve as the full 30-item text and as the start of the 31-item one.
  for (int32_t i = 0; i < 30; ++i) items30 += "vad_bos_margine = 5,";
  // The last three hold well-formed pairs and are refused for size alone: a key of 32 characters,
  // a value of 300, and one item too many.
  const std::vector<std::string> refused = {
      "",
      "vad_bos_margine",
      "   ",
      longKey + " = 1",
      "vad_bos_margine = " + longValue,
      items30 + "vad_eos_margine = 5",  // 31 items
  };
  for (const std::string& text : refused) {
    // Shortened so that a failure does not print the whole long value or item list.
    SCOPED_TRACE(text.substr(0, 40));
    const Applied a = Apply(text);
    EXPECT_EQ(a.result, 3);
  }
  // 30 items are the most a text may hold.
  EXPECT_EQ(Apply(items30).result, 0);

  // Each of the three pointers is null in turn while the other two are valid, so every refusal has
  // a single cause.
  VadParam p = Defaults();
  ParamItem items[kVadParamItems];
  EXPECT_EQ(VadParseParamList(&p, items, nullptr), 3);
  EXPECT_EQ(VadParseParamList(nullptr, items, "vad_bos_margine = 5"), 3);
  EXPECT_EQ(VadParseParamList(&p, nullptr, "vad_bos_margine = 5"), 3);
}

// Pairs are applied in order with no rollback. The 5 from the first pair stays, the second leaves
// its default of 20, and the third is never reached, since it would have set minSilenceFrames to 5
// instead of 75. A caller that gets 3 therefore holds partly changed settings.
TEST(VadParam, TheFirstRefusalEndsTheText) {
  const Applied a = Apply("vad_bos_margine = 5,vad_eos_margine = 2010,vad_min_silence_len = 50");
  EXPECT_EQ(a.result, 3);
  EXPECT_EQ(a.param.leadingMarginFrames, 5);
  EXPECT_EQ(a.param.trailingMarginFrames, 20);
  EXPECT_EQ(a.param.minSilenceFrames, 75);
}

// The texts that the audio-quality engine, the recorder worker and the file
// segmenter pass, byte for byte, with the frames they give.
TEST(VadParam, CallersTextsGiveTheirFrames) {
  struct Case {
    const char* text;
    uint16_t rate;
    int16_t window;
    int16_t shift;
    // Expected for both the leading and the trailing margin, as each text gives the two keys the
    // same value. The memory field below likewise stands for speech and silence.
    int16_t margin;
    int16_t memory;
  };
  // Each text is built from adjacent literals that are joined without a separator. The breaks fall
  // between "= " and the value, so moving one must keep that space and add no other character.
  const std::vector<Case> cases = {
      {"vad_type = four_threshold_model,vad_sample_rate = sample_rate_16k,vad_bos_margine = 0,vad_eos_margine = "
       "0,vad_min_silence_len = 50,vad_min_speech_len = 100,vad_gmm_win_size = 500,vad_response_time_out = "
       "-1,vad_silence_wait = -1,vad_speech_memory_size = 40000,vad_silence_memory_size = 40000,vad_sensitivity = 0",
       16000, 800, 320, 0, 4000},
      {"vad_type = four_threshold_model,vad_sample_rate = sample_rate_8k,vad_bos_margine = 0,vad_eos_margine = "
       "0,vad_min_silence_len = 50,vad_min_speech_len = 100,vad_gmm_win_size = 500,vad_response_time_out = "
       "-1,vad_silence_wait = -1,vad_speech_memory_size = 10000,vad_silence_memory_size = 10000,vad_sensitivity = 0",
       8000, 400, 160, 0, 1000},
      {"vad_type = four_threshold_model,vad_sample_rate = sample_rate_16k,vad_bos_margine = 200,vad_eos_margine = "
       "200,vad_min_silence_len = 50,vad_min_speech_len = 100,vad_gmm_win_size = 500,vad_response_time_out = "
       "-1,vad_silence_wait = -1,vad_speech_memory_size = 10000,vad_silence_memory_size = 10000,vad_sensitivity = 0",
       16000, 800, 320, 20, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Applied a = Apply(c.text);
    // A refused text would make the field checks below meaningless, so this stops the test at
    // once, and any later texts are not tried.
    ASSERT_EQ(a.result, 0);
    const VadParam& p = a.param;
    EXPECT_EQ(p.detectorType, kVadTypeFourThresholdModel);
    EXPECT_EQ(p.sampleRateHz, c.rate);
    EXPECT_EQ(p.windowBytes, c.window);
    EXPECT_EQ(p.shiftBytes, c.shift);
    EXPECT_EQ(p.leadingMarginFrames, c.margin);
    EXPECT_EQ(p.trailingMarginFrames, c.margin);
    // These are the same in all three texts: 50, 100 and 500 ms become 5, 10 and 50 frames, while
    // -1 is below the millisecond threshold and passes through unchanged.
    EXPECT_EQ(p.minSilenceFrames, 5);
    EXPECT_EQ(p.minSpeechFrames, 10);
    EXPECT_EQ(p.modelWindowFrames, 50);
    EXPECT_EQ(p.responseTimeOutFrames, -1);
    EXPECT_EQ(p.silenceWaitFrames, -1);
    EXPECT_EQ(p.speechMemoryFrames, c.memory);
    EXPECT_EQ(p.silenceMemoryFrames, c.memory);
    EXPECT_EQ(p.sensitivity, 0);
  }
}

}  // namespace
}  // namespace Corvane::Engines
