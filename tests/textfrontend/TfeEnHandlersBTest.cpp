// The abbreviation, minus and range, unit, web-address and year-after-word
// handlers of the English normalisation. ASCII texts go through a whole
// front-end (real creation over a dictionary with the generated code
// tables, language English) and the words that reach the router are
// compared with the readings written out by hand from the rules; a
// listener notes the head run of every step. Each handler is also offered
// windows cut short at each run of its forms, laid in buffers of exactly
// the runs held, so that a read past them is an ASan error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TfeRecordingModule.h"
#include "TfeWholeInstance.h"
#include "textfrontend/TfeCodes.h"
#include "textfrontend/TfeInstanceInternal.h"
#include "textfrontend/TfeKeys.h"
#include "textfrontend/TfeTestSupport.h"
#include "textfrontend/TfeTextAnalysis.h"
#include "textfrontend/english/TfeEnglishHandlers.h"
#include "tools/dictkit/DictKit.h"
#include "tools/dictkit/TfeCodeTables.h"

namespace Corvane::TextFrontEnd::Testing {
namespace {

constexpr uint16_t kSelectorUtf8 = 1;
constexpr uint32_t kEnglishOnly = 2;

using Words = std::vector<std::string>;

class TfeEnHandlersBTest : public TfeWholeInstanceTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MakeWholeInstance(recording.Module(), Watch, this));
    ASSERT_EQ(TfeSetParam(instance, 256, kEnglishOnly), kTfeOk);
  }

  // Notes each step's head run and every "TTS 状态" during TfeNext.
  static void Watch(ResEnv*, void* context, const char* key, TfeEventValue value) {
    auto* self = static_cast<TfeEnHandlersBTest*>(context);
    if (self->instance == nullptr || self->instance->nBusy == 0) {
      return;
    }
    if (key == kTfeKeyState) {
      self->states.push_back(static_cast<int32_t>(value.number));
    } else if (key == kTfeKeyInternalLanguage) {
      const TfeTextAnalysisModule* m = self->analysis;
      self->heads.emplace_back(reinterpret_cast<const char*>(m->text + m->start[m->head]), m->length[m->head]);
    }
  }

  // The text read to the end; the words that reached the router (Latin and
  // table words), in order.
  Words Read(const std::string& text) {
    input = text;
    TfeStartParam start{kSelectorUtf8, 1, 0, reinterpret_cast<const uint8_t*>(input.data()),
                        static_cast<uint16_t>(input.size())};
    EXPECT_EQ(TfeStart(instance, &start), kTfeOk);
    recording.runs.clear();
    heads.clear();
    states.clear();
    for (uint32_t i = 0; i < 64; ++i) {
      TfeSentence record{};
      if (TfeNext(instance, &record) == kTfeEndOfText) {
        break;
      }
    }
    Words words;
    for (const SeenRun& r : recording.runs) {
      if (r.kind == static_cast<uint8_t>(TfeRunKind::kLatinWord) ||
          r.kind == static_cast<uint8_t>(TfeRunKind::kTableWord)) {
        words.push_back(r.text);
      }
    }
    return words;
  }

  // The kinds of the words in the last Read.
  std::vector<uint8_t> WordKinds() const {
    std::vector<uint8_t> kinds;
    for (const SeenRun& r : recording.runs) {
      if (r.kind == 4 || r.kind == 14) kinds.push_back(r.kind);
    }
    return kinds;
  }

  // The instance's env and router for handlers called directly, once a
  // text has set the router up for English.
  void ReadyRouter() {
    Read("a");
    recording.runs.clear();
  }
  ResEnv* Env() { return instance->pEnv; }
  TfeRouter* Router() { return analysis->router; }

  std::vector<std::string> log;
  TfeRecordingModule recording{&log, "R"};
  std::string input;
  std::vector<std::string> heads;
  std::vector<int32_t> states;
};


struct Row {
  const char* text;
  Words words;
};

void ExpectRows(const std::vector<Row>& rows, const std::function<Words(const std::string&)>& read) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(read(row.text), row.words);
  }
}

// Abbreviations with a full stop, and the three-run forms.
TEST_F(TfeEnHandlersBTest, AbbreviationsAreReadInFull) {
  const std::vector<Row> rows = {
      {"Mr.", {"Mister"}},
      {"Dr. Who", {"Doctor", "Who"}},
      {"U.S.A.", {"U", "S", "A"}},
      {"J. Smith", {"J", "Smith"}},
      {"Co., Ltd.", {"corporation", "limited"}},
      {"Co.,Ltd", {"corporation", "limited"}},
      {"Co. here", {"company", "here"}},
      {"No. 7", {"number", "seven"}},
      {"No.12", {"number", "twelve"}},
      {"prof.", {"Professor"}},
      {"SEP.", {"September"}},
      {"Int'l", {"international"}},
      {"INT'L", {"international"}},
      {"n/a", {"Not", "Available"}},
      {"N/A", {"Not", "Available"}},
      {"sq m", {"square", "meter"}},
      {"sq.m", {"square", "meter"}},
      // Not the forms: a long word, "no" in lower case, an unknown word.
      {"abcde.", {"abcde"}},
      {"xyz.", {"xyz"}},
  };
  ExpectRows(rows, [this](const std::string& s) { return Read(s); });
  // The readings come from the tables (kind 14); initials are the window's
  // letters (kind 4).
  Read("Mr.");
  EXPECT_EQ(WordKinds(), (std::vector<uint8_t>{14}));
  Read("U.S.A.");
  EXPECT_EQ(WordKinds(), (std::vector<uint8_t>{4, 4, 4}));
  EXPECT_EQ(heads.front(), "U");
  EXPECT_EQ(heads.size(), 2u) << "U.S.A. is one step, then the end of the text";
}

// The minus sign, ranges, years with months and scores.
TEST_F(TfeEnHandlersBTest, MinusRangesAndScores) {
  const std::vector<Row> rows = {
      {"-5", {"minus", "five"}},
      {"-2.5", {"minus", "two", "point", "five"}},
      {"1998-2005", {"nineteen", "ninety", "eight", "to", "two", "thousand", "and", "five"}},
      {"1998-05", {"nineteen", "ninety", "eight", "May"}},
      {"2005-12", {"two", "thousand", "and", "five", "December"}},
      {"1.5-2.5", {"one", "point", "five", "to", "two", "point", "five"}},
      {"3-0", {"three", "to", "nil"}},
      {"0-3", {"nil", "to", "three"}},
      {"2-2", {"two", "all"}},
      {"0-0", {"nil", "all"}},
      {"10-12", {"ten", "to", "twelve"}},
      // An equation is no range: the number, then the sign as a minus.
      {"3-1=2", {"three", "minus", "one", "is", "equal", "to", "two"}},
  };
  ExpectRows(rows, [this](const std::string& s) { return Read(s); });
}

// Thousands separators and units.
TEST_F(TfeEnHandlersBTest, ThousandsAndUnits) {
  const Words million = {"one", "million", "two",  "hundred", "and",   "thirty", "four",
                         "thousand", "five", "hundred", "and", "sixty", "seven"};
  Words millionMeters = million;
  millionMeters.push_back("meters");
  const std::vector<Row> rows = {
      {"1,234,567", million},
      {"1,234,567m", millionMeters},
      {"1,234.5", {"one", "thousand", "two", "hundred", "and", "thirty", "four", "point", "five"}},
      {"1kg", {"one", "kilogram"}},
      {"0.5kg of", {"zero", "point", "five", "kilogram", "of"}},
      {"2kg", {"two", "kilograms"}},
      {"5m2", {"five", "square", "meters"}},
      {"1m3", {"one", "cubic", "meter"}},
      {"5m4", {"five", "meters", "four"}},
      {"3ft", {"three", "feet"}},
      {"10secs", {"ten", "seconds"}},
      {"5KM", {"five", "kilometers"}},
      {"220V", {"two", "hundred", "and", "twenty", "volt"}},
      // A space between number and unit reads no unit.
      {"5 kg", {"five", "kg"}},
      // Not a unit; a group that is not 3 digits is no thousands form.
      {"5xy", {"five", "xy"}},
      {"1,23", {"one", "twenty", "three"}},
      {"1,234,56", {"one", "two", "hundred", "and", "thirty", "four", "fifty", "six"}},
      // A comma that no group follows ends the form before it.
      {"1,234, so", {"one", "thousand", "two", "hundred", "and", "thirty", "four", "so"}},
  };
  ExpectRows(rows, [this](const std::string& s) { return Read(s); });
}

// Web addresses: one step a word.
TEST_F(TfeEnHandlersBTest, WebAddresses) {
  const std::vector<Row> rows = {
      {"www.abc.com", {"triple", "w", "dot", "abc", "dot", "com"}},
      {"www.bbs.cn", {"triple", "w", "dot", "b", "b", "s", "dot", "c", "n"}},
      {"www.edu.Net", {"triple", "w", "dot", "e", "d", "u", "dot", "Net"}},
      {"abc.com", {"abc", "dot", "com"}},
      {"ab.org", {"a", "b", "org"}},
  };
  ExpectRows(rows, [this](const std::string& s) { return Read(s); });
  Read("www.abc.com");
  EXPECT_EQ(heads, (std::vector<std::string>{"www", "\xA3\xAE", "\xA3\xAE", ""})) << "three steps, then the end";
  // "TTS 状态": 1 from the run and from the driver at the start of the text,
  // 1 after each of the three handled steps, 0 at the end.
  EXPECT_EQ(states, (std::vector<int32_t>{1, 1, 1, 1, 1, 0}));
  // A step that no handler takes sends none.
  EXPECT_EQ(Read("google"), (Words{"google"}));
  EXPECT_EQ(states, (std::vector<int32_t>{1, 1, 0}));
  // http: spelled, then the colon as a word.
  const Words http = Read("http://x");
  ASSERT_GE(http.size(), 5u);
  EXPECT_EQ(Words(http.begin(), http.begin() + 5), (Words{"h", "t", "t", "p", "\xA3\xBA"}));
}

// A year after "the" or "in", within 1900-2050 and not a decade.
TEST_F(TfeEnHandlersBTest, YearAfterTheOrIn) {
  const std::vector<Row> rows = {
      {"in 1998", {"in", "nineteen", "ninety", "eight"}},
      {"The 1905", {"The", "nineteen", "O", "five"}},
      {"in 2050", {"in", "two", "thousand", "and", "fifty"}},
      // Out of range: the default reading (four digits, a number).
      {"in 1899", {"in", "one", "thousand", "eight", "hundred", "and", "ninety", "nine"}},
      // the 1990s: the decade after the word.
      {"the 1990s", {"the", "nineteen", "nineties"}},
  };
  ExpectRows(rows, [this](const std::string& s) { return Read(s); });
}

// ---- windows built in the test ----

struct TestRun {
  uint8_t runClass;
  std::string text;
};

const std::string kDot = "\xA3\xAE";
const std::string kComma = "\xA3\xAC";
const std::string kSpace = "\xA1\xA1";
const std::string kHyphen = "\xA3\xAD";
const std::string kSlash = "\xA3\xAF";
const std::string kApostrophe = "\xA3\xA7";
const std::string kEquals = "\xA3\xBD";

TestRun L(const char* s) { return {kTfeClassLatin, s}; }
TestRun D(const char* s) { return {kTfeClassDigit, s}; }
TestRun N(const char* s) { return {kTfeClassNumber, s}; }
TestRun S(const std::string& s) { return {kTfeClassSymbol, s}; }

// A window of exactly the first `held` runs, every array sized to them.
struct BuiltWindow {
  std::unique_ptr<uint8_t[]> text;
  std::unique_ptr<uint8_t[]> runClass;
  std::unique_ptr<uint16_t[]> start;
  std::unique_ptr<uint16_t[]> length;
  ResEnv env{};
  TfeEnWindow window{};

  BuiltWindow(const std::vector<TestRun>& runs, uint32_t held, ResEnv* realEnv = nullptr, TfeRouter* router = nullptr) {
    size_t bytes = 0;
    for (uint32_t k = 0; k < held; ++k) bytes += runs[k].text.size();
    text.reset(new uint8_t[bytes == 0 ? 1 : bytes]);
    runClass.reset(new uint8_t[held]);
    start.reset(new uint16_t[held]);
    length.reset(new uint16_t[held]);
    uint16_t at = 0;
    for (uint32_t k = 0; k < held; ++k) {
      runClass[k] = runs[k].runClass;
      start[k] = at;
      length[k] = static_cast<uint16_t>(runs[k].text.size());
      std::memcpy(text.get() + at, runs[k].text.data(), runs[k].text.size());
      at = static_cast<uint16_t>(at + runs[k].text.size());
    }
    env.status = 1;
    window = TfeEnWindow{realEnv != nullptr ? realEnv : &env, router, text.get(), runClass.get(), start.get(), length.get(), 0, held, 0, 0, 0};
  }
};

using HandlerFn = bool (*)(TfeEnWindow*);

// Every form of these handlers, cut short after each of its runs, offered to
// every one of them: a handler covers no more than is held, and a form it
// does not take leaves the step at 0.
TEST_F(TfeEnHandlersBTest, FormsCutShortAtEachRun) {
  const std::vector<std::vector<TestRun>> forms = {
      {L("Mr"), S(kDot)},
      {L("U"), S(kDot), L("S"), S(kDot), L("A"), S(kDot)},
      {L("J"), S(kDot), S(kSpace), L("Smith")},
      {L("Co"), S(kDot), S(kComma), S(kSpace), S(kSpace), L("Ltd"), S(kDot)},
      {L("No"), S(kDot), S(kSpace), D("7")},
      {L("Int"), S(kApostrophe), L("l")},
      {L("Int'l")},
      {L("n"), S(kSlash), L("a")},
      {L("sq"), S(kSpace), L("m")},
      {S(kHyphen), D("5")},
      {N("1.5"), S(kHyphen), N("2.5")},
      {D("1998"), S(kHyphen), D("2005")},
      {D("1998"), S(kHyphen), D("05")},
      {D("3"), S(kHyphen), D("0"), S(kEquals)},
      {D("2"), S(kHyphen), D("2")},
      {D("1"), S(kComma), D("234"), S(kComma), D("567"), L("m"), D("2")},
      {D("1"), S(kComma), D("234"), S(kComma), N("567.89"), L("kg")},
      {D("5"), L("m"), D("3")},
      {N("0.5"), L("kg")},
      {D("10"), L("secs")},
      {L("http"), S(kDot)},
      {L("www"), S(kDot), L("abc"), S(kDot), L("com")},
      {S(kDot), L("bbs"), S(kDot), L("cn")},
      {S(kDot), L("Net")},
      {L("in"), S(kSpace), D("1998"), L("s")},
  };
  const HandlerFn handlers[] = {TfeAbbreviationWords, TfeMinusAndRanges, TfeUnits, TfeWebAddress,
                                TfeYearAfterWord};
  ReadyRouter();
  for (size_t f = 0; f < forms.size(); ++f) {
    for (uint32_t held = 1; held <= forms[f].size(); ++held) {
      for (size_t h = 0; h < sizeof(handlers) / sizeof(handlers[0]); ++h) {
        SCOPED_TRACE("form " + std::to_string(f) + ", runs held " + std::to_string(held) + ", handler " +
                     std::to_string(h));
        BuiltWindow built(forms[f], held, Env(), Router());
        recording.runs.clear();
        const bool taken = handlers[h](&built.window);
        if (taken) {
          EXPECT_GE(built.window.step, 1u);
          EXPECT_LE(built.window.step, held);
          EXPECT_FALSE(recording.runs.empty()) << "a taken form puts its words";
        } else {
          EXPECT_EQ(built.window.step, 0u);
          EXPECT_TRUE(recording.runs.empty()) << "a form not taken puts nothing";
        }
      }
    }
  }
}

// A cleared status word stops every handler's output: nothing more reaches
// the router, whichever form is in the window.
TEST_F(TfeEnHandlersBTest, ClearedStatusPutsNothing) {
  const std::vector<std::vector<TestRun>> forms = {
      {L("Co"), S(kDot), S(kComma), S(kSpace), L("Ltd"), S(kDot)},
      {L("No"), S(kDot), S(kSpace), D("7")},
      {D("1998"), S(kHyphen), D("2005")},
      {D("1"), S(kComma), D("234"), S(kComma), D("567"), L("m"), D("2")},
      {L("http"), S(kDot)},
      {S(kDot), L("bbs"), S(kDot)},
      {L("in"), S(kSpace), D("1998")},
  };
  const HandlerFn handlers[] = {TfeAbbreviationWords, TfeMinusAndRanges, TfeUnits, TfeWebAddress,
                                TfeYearAfterWord};
  ReadyRouter();
  for (const auto& form : forms) {
    for (const HandlerFn handler : handlers) {
      BuiltWindow built(form, static_cast<uint32_t>(form.size()), Env(), Router());
      recording.runs.clear();
      Env()->status = 0;
      const bool taken = handler(&built.window);
      Env()->status = 1;
      EXPECT_TRUE(recording.runs.empty());
      EXPECT_LE(built.window.step, form.size());
      (void)taken;
    }
  }
}

// The steps the handlers take over whole and cut windows, against the
// lengths of the forms.
TEST_F(TfeEnHandlersBTest, StepsOfTheForms) {
  const struct {
    HandlerFn handler;
    std::vector<TestRun> runs;
    uint32_t held;
    uint32_t step;  // 0: not taken
  } cases[] = {
      {TfeAbbreviationWords, {L("U"), S(kDot), L("S"), S(kDot), L("A"), S(kDot)}, 6, 6},
      {TfeAbbreviationWords, {L("U"), S(kDot), L("S"), S(kDot), L("A"), S(kDot)}, 5, 4},
      {TfeAbbreviationWords, {L("U"), S(kDot), L("S"), S(kDot), L("A"), S(kDot)}, 3, 0},
      {TfeAbbreviationWords, {L("Co"), S(kDot), S(kComma), S(kSpace), L("Ltd"), S(kDot)}, 6, 6},
      {TfeAbbreviationWords, {L("Co"), S(kDot), S(kComma), S(kSpace), L("Ltd"), S(kDot)}, 5, 5},
      {TfeAbbreviationWords, {L("Co"), S(kDot), S(kComma), S(kSpace), L("Ltd"), S(kDot)}, 4, 2},
      {TfeAbbreviationWords, {L("co"), S(kDot)}, 2, 0},
      {TfeAbbreviationWords, {L("No"), S(kDot), S(kSpace), D("7")}, 4, 4},
      {TfeAbbreviationWords, {L("No"), S(kDot), S(kSpace), D("7")}, 3, 0},
      {TfeAbbreviationWords, {L("Int"), S(kApostrophe), L("l")}, 3, 3},
      {TfeAbbreviationWords, {L("iNT'L"), S(kSpace)}, 2, 1},
      {TfeMinusAndRanges, {D("3"), S(kHyphen), D("0"), S(kEquals)}, 4, 0},
      {TfeMinusAndRanges, {D("3"), S(kHyphen), D("0"), S(kEquals)}, 3, 3},
      {TfeMinusAndRanges, {N("1.5"), S(kHyphen), N("2.5")}, 3, 2},
      {TfeMinusAndRanges, {D("1998"), S(kHyphen), D("13")}, 3, 0},
      {TfeMinusAndRanges, {D("1234"), S(kHyphen), D("5678")}, 3, 3},
      {TfeMinusAndRanges, {D("3998"), S(kHyphen), D("5678")}, 3, 0},
      {TfeUnits, {D("1"), S(kComma), D("234"), S(kComma), D("567"), L("m"), D("2")}, 7, 7},
      {TfeUnits, {D("1"), S(kComma), D("234"), S(kComma), D("567"), L("m"), D("2")}, 6, 6},
      {TfeUnits, {D("1"), S(kComma), D("234"), S(kComma), D("567"), L("m"), D("2")}, 4, 3},
      {TfeUnits, {D("1"), S(kComma), D("234"), S(kComma), D("567"), L("m"), D("2")}, 2, 0},
      {TfeUnits, {D("1"), S(kComma), D("23")}, 3, 0},
      {TfeUnits, {D("1"), L("secs")}, 2, 0},
      {TfeUnits, {D("5"), L("m"), D("3")}, 3, 3},
      {TfeUnits, {D("5"), L("m"), D("3")}, 2, 2},
      {TfeWebAddress, {L("www"), S(kDot)}, 2, 1},
      {TfeWebAddress, {L("www"), S(kDot)}, 1, 0},
      {TfeWebAddress, {L("abcde"), S(kDot), L("com")}, 3, 0},
      {TfeWebAddress, {S(kDot), L("com")}, 2, 2},
      {TfeWebAddress, {S(kDot), L("Com")}, 2, 0},
      {TfeWebAddress, {S(kDot), L("org"), S(kDot)}, 3, 2},
      {TfeYearAfterWord, {L("in"), S(kSpace), D("1998"), L("s")}, 4, 0},
      {TfeYearAfterWord, {L("in"), S(kSpace), D("1998"), L("s")}, 3, 3},
      {TfeYearAfterWord, {L("in"), S(kSpace), D("2051")}, 3, 0},
  };
  ReadyRouter();
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    BuiltWindow built(cases[i].runs, cases[i].held, Env(), Router());
    EXPECT_EQ(cases[i].handler(&built.window), cases[i].step != 0);
    EXPECT_EQ(built.window.step, cases[i].step);
  }
}

// The thousands form joins at most 23 digits before a group and a decimal
// group only within 31 characters.
TEST_F(TfeEnHandlersBTest, ThousandsFormBounds) {
  std::vector<TestRun> nine = {D("1")};
  for (int g = 0; g < 9; ++g) {
    nine.push_back(S(kComma));
    nine.push_back(D("000"));
  }
  // 1 + 7 groups = 22 digits, the 8th makes 25 (taken at 22), the 9th is left.
  ReadyRouter();
  BuiltWindow built(nine, static_cast<uint32_t>(nine.size()), Env(), Router());
  EXPECT_TRUE(TfeUnits(&built.window));
  EXPECT_EQ(built.window.step, 1u + 2u * 8u);
  // 1 + 7 groups = 22 digits, then a decimal of 10 characters: 32, too long.
  std::vector<TestRun> tooLong(nine.begin(), nine.begin() + 15);
  tooLong.push_back(S(kComma));
  tooLong.push_back(N("000.123456"));
  BuiltWindow tooLongWindow(tooLong, static_cast<uint32_t>(tooLong.size()), Env(), Router());
  EXPECT_FALSE(TfeUnits(&tooLongWindow.window));
  EXPECT_EQ(tooLongWindow.window.step, 0u);
  // With 9 characters it is 31 and taken, and it ends the form.
  tooLong.back() = N("000.12345");
  tooLong.push_back(S(kComma));
  tooLong.push_back(D("000"));
  BuiltWindow fits(tooLong, static_cast<uint32_t>(tooLong.size()), Env(), Router());
  EXPECT_TRUE(TfeUnits(&fits.window));
  EXPECT_EQ(fits.window.step, 17u);
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing
