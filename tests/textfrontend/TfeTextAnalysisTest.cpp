// The text-analysis driver inside a front-end made with its real creation
// over a dictionary with the GBK code tables (from iconv) and a recording
// processing module in the router's list. What the driver does is seen
// from outside: a listener notes the head run of every step (class, text
// and input span) when the step's "内部使用语种" goes out, and the
// recording module sees what reaches the router. Texts are UTF-8 (input
// selector 65001), converted to the expected internal GBK by iconv.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "TfeReaderTestKit.h"
#include "TfeRecordingModule.h"
#include "TfeWholeInstance.h"
#include "textfrontend/TfeCodes.h"
#include "textfrontend/TfeInstanceInternal.h"
#include "textfrontend/TfeKeys.h"
#include "textfrontend/TfeTestSupport.h"
#include "textfrontend/TfeTextAnalysis.h"
#include "tools/dictkit/DictKit.h"
#include "tools/dictkit/TfeCodeTables.h"

namespace Corvane::TextFrontEnd::Testing {
namespace {

constexpr uint16_t kSelectorUtf8 = 1;
constexpr uint16_t kSelectorBig5 = 4;
constexpr uint32_t kOn = 0xFFFFFFFFu;

struct SeenStep {
  uint8_t runClass;
  std::string text;
  uint32_t sourceStart;
  uint32_t sourceEnd;
};

std::string Gbk(const char* utf8) {
  const std::optional<Bytes> out = IconvConvert("GBK", "UTF-8", Utf8(utf8));
  return out ? std::string(out->begin(), out->end()) : std::string("<no iconv>");
}

std::string Repeat(const std::string& s, uint32_t n) {
  std::string out;
  for (uint32_t i = 0; i < n; ++i) out += s;
  return out;
}

class TfeTextAnalysisTest : public TfeWholeInstanceTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MakeWholeInstance(recording.Module(), Watch, this));
  }

  static void Watch(ResEnv*, void* context, const char* key, TfeEventValue value) {
    auto* self = static_cast<TfeTextAnalysisTest*>(context);
    if (key == kTfeKeyState) {
      self->states.push_back(static_cast<int32_t>(value.number));
    } else if (key == kTfeKeyInternalLanguage && self->instance->nBusy != 0) {
      const TfeTextAnalysisModule* m = self->analysis;
      const uint32_t i = m->head;
      self->steps.push_back(SeenStep{m->runClass[i],
                                     std::string(reinterpret_cast<const char*>(m->text + m->start[i]), m->length[i]),
                                     m->sourceStart[i], m->sourceEnd[i]});
    }
  }

  void Language(uint32_t value) { ASSERT_EQ(TfeSetParam(instance, 256, value), kTfeOk); }

  void Start(const std::string& text, uint16_t selector = kSelectorUtf8) {
    input = text;
    TfeStartParam start{selector, 1, 0, reinterpret_cast<const uint8_t*>(input.data()),
                        static_cast<uint16_t>(input.size())};
    ASSERT_EQ(TfeStart(instance, &start), kTfeOk);
    steps.clear();
    states.clear();
    recording.runs.clear();
  }

  // TfeNext until 0x80 (at most `limit` calls): the run flags of each.
  std::vector<uint16_t> NextAll(uint32_t limit = 64) {
    std::vector<uint16_t> flags;
    records.clear();
    for (uint32_t i = 0; i < limit; ++i) {
      records.emplace_back();
      const uint16_t code = TfeNext(instance, &records.back());
      if (code == kTfeEndOfText) {
        records.pop_back();
        break;
      }
      flags.push_back(code);
    }
    return flags;
  }

  uint32_t TextLenSum() const {
    uint32_t sum = 0;
    for (const auto& r : records) sum += r.nTextLen;
    return sum;
  }

  std::vector<std::pair<uint8_t, std::string>> Steps() const {
    std::vector<std::pair<uint8_t, std::string>> out;
    for (const auto& s : steps) out.emplace_back(s.runClass, s.text);
    return out;
  }

  std::vector<std::pair<uint8_t, std::string>> Routed() const {
    std::vector<std::pair<uint8_t, std::string>> out;
    for (const auto& r : recording.runs) out.emplace_back(r.kind, r.text);
    return out;
  }

  std::vector<std::string> log;
  TfeRecordingModule recording{&log, "R"};
  std::string input;
  std::vector<SeenStep> steps;
  std::vector<int32_t> states;
  std::vector<TfeSentence> records;
};


// An empty text: the run says 1 (TfeRun, then the driver), takes the
// end-of-text run as its one step, says 0 and leaves the position at 0.
TEST_F(TfeTextAnalysisTest, EmptyTextSendsStartThenStop) {
  Start("");
  ASSERT_EQ(TfeRun(instance), kTfeOk);
  EXPECT_EQ(states, (std::vector<int32_t>{1, 1, 0}));
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].runClass, kTfeClassNone);
  EXPECT_EQ(steps[0].text, "");
  EXPECT_EQ(instance->nInputPos, 0u);
  EXPECT_EQ(analysis->count, 0);
  EXPECT_NE(analysis->endOfText, 0u);
  EXPECT_TRUE(recording.runs.empty());
  // TfeNext has nothing to read.
  TfeSentence record{};
  EXPECT_EQ(TfeNext(instance, &record), kTfeEndOfText);
}

// The repairs of split runs, as the steps see them and as the router gets
// them in English: the apostrophe that the reader made full-width is
// ASCII again inside the word, decimals are one class-4 run (read as a
// number) only with digits on both sides and no further point.
TEST_F(TfeTextAnalysisTest, SplitRunsAreRepairedInEnglish) {
  const std::string dot = Gbk("．");
  const std::string space = Gbk("\u3000");
  const struct {
    const char* name;
    std::string text;
    std::vector<std::pair<uint8_t, std::string>> steps;
  } cases[] = {
      {"don't", "don't", {{kTfeClassLatin, "don't"}, {kTfeClassNone, ""}}},
      {"e-mail", "e-mail", {{kTfeClassLatin, "e-mail"}, {kTfeClassNone, ""}}},
      {"3.14 at the end", "3.14", {{kTfeClassNumber, "3.14"}, {kTfeClassNone, ""}}},
      {"3.14 inside",
       "3.14 is",
       {{kTfeClassNumber, "3.14"}, {kTfeClassSymbol, space}, {kTfeClassLatin, "is"}, {kTfeClassNone, ""}}},
      {"1.2.3",
       "1.2.3",
       {{kTfeClassDigit, "1"},
        {kTfeClassSymbol, dot},
        {kTfeClassDigit, "2"},
        {kTfeClassSymbol, dot},
        {kTfeClassDigit, "3"},
        {kTfeClassNone, ""}}},
      {"boys' possessive", "boys' x", {{kTfeClassLatin, "boys"}, {kTfeClassSymbol, space}, {kTfeClassLatin, "x"},
                                       {kTfeClassNone, ""}}},
  };
  Language(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.text);
    EXPECT_EQ(NextAll(), (std::vector<uint16_t>{0}));
    EXPECT_EQ(Steps(), c.steps);
    EXPECT_EQ(TextLenSum(), c.text.size());
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].nSrcTextLen, [&] {
      size_t n = 0;
      for (const auto& s : c.steps) n += s.second.size();
      return n;
    }());
  }
  // Through the router: the decimal run read out as one number by the
  // English normalisation, and the word.
  Start("3.14 don't");
  NextAll();
  const std::vector<std::pair<uint8_t, std::string>> routed = Routed();
  ASSERT_GE(routed.size(), 2u);
  EXPECT_EQ(routed.front(), (std::pair<uint8_t, std::string>{4, "three"}));
  EXPECT_EQ(routed[3], (std::pair<uint8_t, std::string>{4, "four"}));
  EXPECT_EQ(routed.back(), (std::pair<uint8_t, std::string>{4, "don't"}));
}

// In Chinese every step is one run put as Chinese text (kind 3), and the
// record's source text is the internal text of the runs used.
TEST_F(TfeTextAnalysisTest, ChineseRunsGoOneAStepAsChineseText) {
  Language(1);
  Start("你好abc");
  EXPECT_EQ(NextAll(), (std::vector<uint16_t>{0}));
  EXPECT_EQ(Routed(), (std::vector<std::pair<uint8_t, std::string>>{{3, Gbk("你好")}, {3, "abc"}}));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(records[0].abSrcText), records[0].nSrcTextLen),
            Gbk("你好") + "abc");
  EXPECT_EQ(instance->pEnv->ownerBytes[kTfeEnvPhoneSetFlagByte], 0) << "the working language, Chinese";
}

// A Chinese window heavier than 64 is not analysed: 0x21 with nothing
// consumed, then the held runs in the next call (that fill reads nothing
// new). 64 characters are still one sentence.
TEST_F(TfeTextAnalysisTest, HeavyChineseWindowIsFlaggedAndThenReadOut) {
  const struct {
    uint32_t characters;
    std::vector<uint16_t> flags;
  } cases[] = {{64, {0}}, {65, {kTfeRunFlagsTooHeavy, 0}}, {70, {kTfeRunFlagsTooHeavy, 0}}};
  Language(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.characters);
    const std::string text = Repeat("啊", c.characters);
    Start(text);
    EXPECT_EQ(NextAll(), c.flags);
    ASSERT_EQ(records.size(), c.flags.size());
    EXPECT_EQ(records[0].nTextLen, c.flags.size() == 1 ? text.size() : 0u);
    EXPECT_EQ(TextLenSum(), text.size());
    EXPECT_EQ(Routed(), (std::vector<std::pair<uint8_t, std::string>>{{3, Gbk(text.c_str())}}));
  }
}

// Three stretches of 70 characters, each closed by 。: the first window is
// too heavy (0x21, nothing consumed), the held runs follow, and the text
// ends within 2 x 3 + 1 calls with every input byte in some record.
TEST_F(TfeTextAnalysisTest, HeavyStretchesMakeProgress) {
  Language(1);
  const std::string stretch = Repeat("啊", 70) + "。";
  const std::string text = Repeat(stretch, 3);
  Start(text);
  const std::vector<uint16_t> flags = NextAll(7);
  // NextAll stops at 0x80 (no more text): at most 6 records before it.
  EXPECT_LE(flags.size(), 6u) << "no 0x80 within 7 calls";
  ASSERT_FALSE(flags.empty());
  EXPECT_EQ(flags[0], kTfeRunFlagsTooHeavy);
  EXPECT_EQ(records[0].nTextLen, 0);
  TfeSentence record{};
  EXPECT_EQ(TfeNext(instance, &record), kTfeEndOfText);
  EXPECT_EQ(TextLenSum(), text.size());
}

// A row of one symbol is dropped from the reading: one run a step while a
// fourth follows, the last three together.
TEST_F(TfeTextAnalysisTest, RowOfOneSymbolIsDropped) {
  Language(2);
  const std::string dash = Gbk("－");
  Start("a-----b");
  NextAll();
  EXPECT_EQ(Steps(), (std::vector<std::pair<uint8_t, std::string>>{{kTfeClassLatin, "a"},
                                                                    {kTfeClassSymbol, dash},
                                                                    {kTfeClassSymbol, dash},
                                                                    {kTfeClassSymbol, dash},
                                                                    {kTfeClassLatin, "b"},
                                                                    {kTfeClassNone, ""}}));
  EXPECT_EQ(Routed(), (std::vector<std::pair<uint8_t, std::string>>{{4, "a"}, {4, "b"}}));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].nSrcTextLen, 2 + 5 * dash.size());
}

// A window's weight above 255 (300 letters while the language is Chinese)
// is counted in full: a byte would wrap it to 44 and pass the text as one
// sentence. The instance's byte holds it saturated.
TEST_F(TfeTextAnalysisTest, WeightAboveByteRangeStillFlags) {
  Language(1);
  const std::string text(300, 'a');
  Start(text);
  TfeSentence record{};
  EXPECT_EQ(TfeNext(instance, &record), kTfeRunFlagsTooHeavy);
  EXPECT_EQ(analysis->weight, 300u);
  EXPECT_EQ(instance->sentenceWeight, 255);
  EXPECT_EQ(record.nTextLen, 0);
  EXPECT_EQ(TfeNext(instance, &record), 0);
  EXPECT_EQ(record.nTextLen, 300);
}

// The weight never goes below 0 when a tag is taken off.
TEST_F(TfeTextAnalysisTest, TagWeightTakenOffStopsAtZero) {
  const struct {
    uint32_t weight;
    uint32_t tag;
    uint32_t left;
  } cases[] = {{10, 4, 6}, {4, 4, 0}, {2, 4, 0}, {0, 0xFFFFFFFFu, 0}};
  for (const auto& c : cases) {
    analysis->weight = c.weight;
    TfeTakeOffTagWeight(analysis, c.tag);
    EXPECT_EQ(analysis->weight, c.left) << c.weight << " - " << c.tag;
  }
}

// A tag whose '［' and letter were read by one fill (58 ideographic spaces
// fill the 60 run entries) and whose digit and '］' by the next: taking the
// tag's 4 off that fill's 2 leaves 0, so the Chinese text is not flagged;
// the tag reaches the router as one markup run.
TEST_F(TfeTextAnalysisTest, TagCountedInAnEarlierFillLeavesWeightZero) {
  Language(1);
  const std::string text = Repeat("\u3000", 58) + "[b1]";
  Start(text);
  EXPECT_EQ(NextAll(), (std::vector<uint16_t>{0}));
  EXPECT_EQ(TextLenSum(), text.size());
  EXPECT_EQ(analysis->weight, 0u);
  ASSERT_GE(steps.size(), 2u);
  const SeenStep& tag = steps[steps.size() - 2];
  EXPECT_EQ(tag.runClass, kTfeClassMarkup);
  EXPECT_EQ(tag.text, Gbk("［b1］"));
  EXPECT_EQ(input.substr(tag.sourceStart, tag.sourceEnd - tag.sourceStart), "[b1]");
  EXPECT_EQ(Routed().back(), (std::pair<uint8_t, std::string>{1, Gbk("［b1］")}));
}

// Eleven runs between brackets can make a tag; twelve never do, and the
// runs go on as ordinary text.
TEST_F(TfeTextAnalysisTest, BracketPairWithTwelveRunsBetweenIsNoTag) {
  Language(2);
  const struct {
    const char* name;
    std::string text;
    bool tag;
  } cases[] = {
      {"[b1]", "[b1]", true},
      {"12 runs between", "[a1a1a1a1a1a1]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.text);
    NextAll();
    bool markup = false;
    for (const auto& s : steps) markup = markup || s.runClass == kTfeClassMarkup;
    EXPECT_EQ(markup, c.tag);
    EXPECT_EQ(steps.size(), c.tag ? 2u : 15u);
    EXPECT_EQ(TextLenSum(), c.text.size());
  }
}

// 201 runs pass through the 60-entry window with its compactions: every
// step's head run holds the input bytes of its span, the spans follow one
// another, and the records account for every input byte.
TEST_F(TfeTextAnalysisTest, RunsKeepTheirSpansAcrossCompaction) {
  Language(2);
  const std::string text = Repeat("ab1", 67);
  Start(text);
  const std::vector<uint16_t> flags = NextAll();
  for (uint16_t f : flags) EXPECT_EQ(f, 0);
  EXPECT_EQ(TextLenSum(), text.size());
  ASSERT_EQ(steps.size(), 67u * 2 + 1);
  uint32_t at = 0;
  for (size_t i = 0; i + 1 < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const SeenStep& s = steps[i];
    EXPECT_EQ(s.sourceStart, at);
    ASSERT_LE(s.sourceEnd, text.size());
    EXPECT_EQ(text.substr(s.sourceStart, s.sourceEnd - s.sourceStart), s.text);
    EXPECT_EQ(s.text, i % 2 == 0 ? "ab" : "1");
    at = s.sourceEnd;
  }
  EXPECT_EQ(at, text.size());
  EXPECT_EQ(steps.back().sourceStart, text.size());
  EXPECT_EQ(steps.back().sourceEnd, text.size());
}

// abSrcText holds 528 bytes: a longer sentence is cut there and counted as
// copied, while its input is consumed in full.
TEST_F(TfeTextAnalysisTest, SourceTextStopsAt528Bytes) {
  Language(2);
  const std::string text = Repeat("abcdefghij ", 60);
  Start(text);
  EXPECT_EQ(NextAll(), (std::vector<uint16_t>{0}));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].nSrcTextLen, kTfeSrcTextBytes);
  EXPECT_EQ(records[0].nTextLen, text.size());
  EXPECT_EQ(std::memcmp(records[0].abSrcText, "abcdefghij\xa1\xa1", 12), 0);
}

// With pinyin input on, a letter run and its tone digit, and a tone letter
// with the letters beside it, become class-7 runs that the router gets as
// pinyin (kind 9).
TEST_F(TfeTextAnalysisTest, PinyinWithToneDigitsAndToneMarks) {
  Language(1);
  TfeNotify(instance->pEnv, &instance->pListeners, kTfeKeyPinyinInput, TfeNumber(kOn));
  const std::string space = Gbk("\u3000");
  const struct {
    const char* name;
    std::string text;
    std::vector<std::pair<uint8_t, std::string>> steps;
  } cases[] = {
      {"ni3 hao3", "ni3 hao3",
       {{kTfeClassToneLetters, "ni3"}, {kTfeClassSymbol, space}, {kTfeClassToneLetters, "hao3"}, {kTfeClassNone, ""}}},
      {"n\u01d0", "n\u01d0", {{kTfeClassToneLetters, "ni3"}, {kTfeClassNone, ""}}},
      {"h\u01ceo", "h\u01ceo", {{kTfeClassToneLetters, "hao3"}, {kTfeClassNone, ""}}},
      {"\u01d0 alone", "\u01d0", {{kTfeClassToneLetters, "i3"}, {kTfeClassNone, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.text);
    NextAll();
    EXPECT_EQ(Steps(), c.steps);
    EXPECT_EQ(TextLenSum(), c.text.size());
    EXPECT_EQ(Routed().front(), (std::pair<uint8_t, std::string>{9, c.steps[0].second}));
  }
}

// With default input code page 950 the Chinese runs' input bytes are saved
// for the Big5 reader, at most 254: a longer sentence is cut there with the
// run flag 0x1. The saved bytes are the input's first characters, as
// iconv's CP950 decodes them.
TEST_F(TfeTextAnalysisTest, SavedBig5BytesStopAt254) {
  ASSERT_EQ(TfeSetInputCodePage(instance, 8194, 4), kTfeOk);
  Language(1);
  const std::string ten = "中文人大天日月山水火";
  const struct {
    uint32_t characters;
    uint32_t saved;
    uint16_t lastFlags;
  } cases[] = {{20, 40, 0}, {127, 254, 0}, {130, 254, kTfeRunFlagWordsFull}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.characters);
    std::string utf8 = Repeat(ten, c.characters / 10 + 1);
    utf8 = utf8.substr(0, 3 * c.characters);
    const std::optional<Bytes> big5 = IconvConvert("CP950", "UTF-8", Utf8(utf8.c_str()));
    ASSERT_TRUE(big5.has_value());
    ASSERT_EQ(big5->size(), 2u * c.characters);
    Start(std::string(big5->begin(), big5->end()), kSelectorBig5);
    const std::vector<uint16_t> flags = NextAll();
    ASSERT_FALSE(flags.empty());
    EXPECT_EQ(flags.back(), c.lastFlags);
    EXPECT_EQ(TextLenSum(), big5->size());
    ASSERT_EQ(instance->big5Count, c.saved);
    const std::optional<Bytes> decoded =
        IconvConvert("UTF-8", "CP950", Bytes(instance->big5Bytes, instance->big5Bytes + instance->big5Count));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), utf8.substr(0, 3 * (c.saved / 2)));
  }
}

// "TTS 控制用户模式" repoints the rule stream only to a mode whose bit the
// allowed-user-modes byte holds (it stays 0 in the front-end, so mode 0's
// section is the one in use); 3 means 0.
TEST_F(TfeTextAnalysisTest, UserModeChangesTheRuleSectionOnlyWhenAllowed) {
  Evaluation::ResStream* sections[3] = {};
  for (uint32_t mode = 0; mode < 3; ++mode) {
    sections[mode] = Evaluation::ResFindSection(instance->pPackages, instance->pEnv, kTfeRuleSections[mode]);
    ASSERT_NE(sections[mode], nullptr);
  }
  const uint32_t starts[3] = {sections[0]->start, sections[1]->start, sections[2]->start};
  for (uint32_t mode = 3; mode > 0; --mode) Evaluation::ResFreeStream(instance->pEnv, sections[mode - 1]);
  ASSERT_NE(starts[1], starts[0]);
  EXPECT_EQ(analysis->rules->start, starts[0]);
  EXPECT_EQ(analysis->ruleSetCount, 1);
  const struct {
    uint8_t allowed;
    uint32_t mode;
    uint8_t userMode;
  } cases[] = {{0x00, 1, 0}, {0x00, 2, 0}, {0x02, 2, 0}, {0x02, 1, 1}, {0x07, 2, 2}, {0x07, 3, 0}, {0x06, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "allowed " << uint32_t{c.allowed} << " mode " << c.mode);
    instance->allowedUserModes = c.allowed;
    TfeNotify(instance->pEnv, &instance->pListeners, kTfeKeyUserMode, TfeNumber(c.mode));
    EXPECT_EQ(analysis->userMode, c.userMode);
    EXPECT_EQ(analysis->rules->start, starts[c.userMode]);
  }
  // A repointed stream reads from its section's first byte.
  EXPECT_EQ(analysis->rules->position, starts[0]);
  instance->allowedUserModes = 0;
  EXPECT_EQ(TfeSetParam(instance, 1793, 1), kTfeNotSupported);
}

// The listener keeps the settings of its keys, each compared by the key's
// pointer: a copy of a key's text is another key.
TEST_F(TfeTextAnalysisTest, ListenerKeepsItsSettings) {
  const std::string copy(kTfeKeyPinyinInput);
  const struct {
    const char* key;
    uint32_t value;
    uint32_t TfeTextAnalysisModule::*u32;
    uint8_t TfeTextAnalysisModule::*u8;
    uint32_t kept;
  } cases[] = {
      {kTfeKeyNumberStrategy, 2, nullptr, &TfeTextAnalysisModule::numberStrategy, 2},
      {kTfeKeyEnglishZero, 1, nullptr, &TfeTextAnalysisModule::zeroReading, 1},
      {kTfeKeyTextRange, 0x10005, &TfeTextAnalysisModule::textRange, nullptr, 0x10005},
      {kTfeKeyMarkup, 0, nullptr, &TfeTextAnalysisModule::markup, 0},
      {kTfeKeyPinyinInput, 0x100, nullptr, &TfeTextAnalysisModule::pinyinInput, 1},
      {copy.c_str(), 0, nullptr, &TfeTextAnalysisModule::pinyinInput, 1},
      {kTfeKeyPinyinInput, 0, nullptr, &TfeTextAnalysisModule::pinyinInput, 0},
  };
  for (const auto& c : cases) {
    TfeNotify(instance->pEnv, &instance->pListeners, c.key, TfeNumber(c.value));
    EXPECT_EQ(c.u32 != nullptr ? analysis->*c.u32 : uint32_t{analysis->*c.u8}, c.kept) << c.value;
  }
  TfeNotify(instance->pEnv, &instance->pListeners, kTfeKeyState, TfeNumber(0xFFFFFFFFu));
  EXPECT_EQ(analysis->state, -1);
  TfeNotify(instance->pEnv, &instance->pListeners, kTfeKeyLanguage, TfePointer(kTfeLanguageVectors[3]));
  EXPECT_EQ(analysis->language, kTfeLanguageVectors[3]);
}

// A listener that clears the status at a step's "内部使用语种" stops the
// run there: TfeNext reports the failed run and nothing more is routed.
TEST_F(TfeTextAnalysisTest, ClearedStatusStopsTheRun) {
  Language(2);
  Start("one two");
  Recorder stopper;
  TfeAddListener(instance->pEnv, &instance->pListeners, Recorder::Listen, &stopper);
  ++instance->nModuleListeners;
  // Create's events are not heard; the run sends "TTS 状态" twice, the
  // router's reset its notice, then the first step its language vector.
  stopper.clearAt = 4;
  TfeSentence record{};
  EXPECT_EQ(TfeNext(instance, &record), kTfeNotRun);
  ASSERT_EQ(stopper.heard.size(), 4u);
  EXPECT_EQ(stopper.heard[2].key, kTfeKeyDisableL3);
  EXPECT_EQ(stopper.heard[3].key, kTfeKeyInternalLanguage);
  EXPECT_TRUE(recording.runs.empty());
  // The instance stays busy for good; destroy refuses it.
  EXPECT_EQ(TfeDestroy(instance), kTfeBusy);
  instance = nullptr;
}

// Create needs the rule section of mode 0 and fails without it; the kit
// writes all three modes' sections by default.
TEST(TfeTextAnalysisCreate, MissingModeZeroRuleSectionFailsCreate) {
  const struct {
    const char* name;
    std::vector<uint8_t> package;
    uint16_t code;
  } cases[] = {
      {"kit default", Tools::DictKit().MainSection().Build(), kTfeOk},
      {"no rule sections", Tools::DictKit().MainSection().WithoutRuleSections().Build(), kTfeFailed},
      {"modes 1 and 2 only",
       Tools::DictKit()
           .MainSection()
           .WithoutRuleSections()
           .Section(kTfeRuleSections[1], Tools::ModeZeroRuleBytes())
           .Section(kTfeRuleSections[2], Tools::ModeZeroRuleBytes())
           .Build(),
       kTfeFailed},
      {"header cut short",
       Tools::DictKit().MainSection().WithoutRuleSections().Section(kTfeRuleSections[0], {0, 0, 0, 0}).Build(),
       kTfeFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Evaluation::Testing::MemPackage package{c.package};
    auto resource = package.Resource();
    TfeBlock block;
    TfeInstance* instance = nullptr;
    EXPECT_EQ(TfeCreate(&instance, block.data(), &resource), c.code);
    if (instance != nullptr) {
      EXPECT_EQ(TfeSetParam(instance, 1793, 1), kTfeNotSupported);
      EXPECT_EQ(TfeDestroy(instance), kTfeOk);
    }
  }
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing
