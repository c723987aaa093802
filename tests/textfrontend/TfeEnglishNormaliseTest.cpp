// The English normalisation inside a front-end made with its real creation
// over a dictionary with the GBK code tables and a recording processing
// module: ASCII texts go through the readers and the text-analysis driver,
// and the words that reach the router are compared with the readings the
// written forms have in English, spelled out here by hand (the number words
// by the usual English rules: "and" after a hundred, "O" for a zero in a
// year, groups of three).
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "TfeReaderTestKit.h"
#include "TfeRecordingModule.h"
#include "TfeWholeInstance.h"
#include "textfrontend/TfeInstanceInternal.h"
#include "textfrontend/TfeKeys.h"
#include "textfrontend/TfeRouter.h"
#include "textfrontend/TfeTestSupport.h"
#include "textfrontend/TfeTextAnalysis.h"
#include "textfrontend/english/TfeEnglishHandlers.h"
#include "textfrontend/english/TfeEnglishNormalise.h"
#include "tools/dictkit/DictKit.h"
#include "tools/dictkit/TfeCodeTables.h"

namespace Corvane::TextFrontEnd::Testing {
namespace {

constexpr uint16_t kSelectorUtf8 = 1;

class TfeEnglishNormaliseTest : public TfeWholeInstanceTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MakeWholeInstance(recording.Module(), Watch, this));
    // English; symbols to the recording module, ahead of the punctuation
    // module, so that a handler's own comma is seen among the words.
    ASSERT_EQ(TfeSetParam(instance, 256, 2), kTfeOk);
    recording.Claim(TfeRequestKind::kSymbol, 3);
  }

  // A front-end over its own module list (markup and punctuation, no word
  // modules): tags act and symbols close clauses, no words are seen.
  void MakeWithOwnModules() {
    ASSERT_EQ(TfeDestroy(instance), kTfeOk);
    instance = nullptr;
    ASSERT_NO_FATAL_FAILURE(Create(nullptr, Watch, this));
    ASSERT_EQ(TfeSetParam(instance, 256, 2), kTfeOk);
  }

  static void Watch(ResEnv* env, void* context, const char* key, TfeEventValue value) {
    auto* self = static_cast<TfeEnglishNormaliseTest*>(context);
    if (key == kTfeKeyState) {
      self->states.push_back(static_cast<int32_t>(value.number));
      if (value.number == 2 && self->clearOnClose) {
        env->status = 0;
      }
    }
  }

  void Start(const std::string& text) {
    input = text;
    TfeStartParam start{kSelectorUtf8, 1, 0, reinterpret_cast<const uint8_t*>(input.data()),
                        static_cast<uint16_t>(input.size())};
    ASSERT_EQ(TfeStart(instance, &start), kTfeOk);
    states.clear();
    recording.runs.clear();
  }

  void NextAll(uint32_t limit = 64) {
    records.clear();
    for (uint32_t i = 0; i < limit; ++i) {
      records.emplace_back();
      const uint16_t code = TfeNext(instance, &records.back());
      if (code == kTfeEndOfText) {
        records.pop_back();
        break;
      }
      if ((code & 0x8000u) != 0) {
        break;
      }
    }
  }

  // What reached the router, one item a run: a word as its text, the comma
  // as ",", a space as nothing, any other symbol as "<sym>".
  std::string Said() const {
    std::string out;
    for (const auto& r : recording.runs) {
      std::string item = r.text;
      if (r.kind == static_cast<uint8_t>(TfeRunKind::kSymbol)) {
        if (r.text == "\xA1\xA1") continue;
        item = r.text == "\xA3\xAC" ? "," : r.text == "\xA3\xAE" ? "." : "<sym>";
      }
      out += (out.empty() ? "" : " ") + item;
    }
    return out;
  }

  std::string Words(const std::string& text) {
    Start(text);
    NextAll();
    return Said();
  }

  std::vector<std::string> log;
  TfeRecordingModule recording{&log, "R"};
  std::string input;
  std::vector<int32_t> states;
  std::vector<TfeSentence> records;
  bool clearOnClose = false;
};


// The written forms of the first six handlers, read out in full.
TEST_F(TfeEnglishNormaliseTest, FormsAreReadAsWords) {
  const struct {
    const char* text;
    const char* words;
  } cases[] = {
      // times
      {"10:00", "ten o'clock"},
      {"10:05 pm", "ten five p m"},
      {"10:05:30 AM", "ten five thirty A m"},
      {"9:30-10:00", "from nine thirty to ten o'clock"},
      {"9:30 - 10:00 pm", "from nine thirty to ten o'clock p m"},
      // dates
      {"may 5, 1998", "May the fifth , nineteen ninety eight"},
      {"May 5th", "May the fifth"},
      {"Jan. 1, 2005", "January the first , two thousand and five"},
      {"12/25/2005", "December the twenty fifth , two thousand and five"},
      {"25/12/2005", "December the twenty fifth , two thousand and five"},
      // money
      {"$5", "five dollars"},
      {"$1", "one dollar"},
      {"$0.5", "zero point five dollar"},
      {"US$3 million", "three million U S dollars"},
      {"$1 thousand", "one thousand dollars"},
      {"\xEF\xBF\xA5" "5", "five yuan"},
      // decades and ordinals
      {"1990s", "nineteen nineties"},
      {"1990's", "nineteen nineties"},
      {"'90s", "nineties"},
      {"the 1990s", "the nineteen nineties"},
      {"21st", "twenty first"},
      {"22nd", "twenty second"},
      {"13th", "thirteenth"},
      {"0th", "zeroth"},
      // special words
      {"IEEE", "I triple E"},
      {"p. 5", "page five"},
      {"May 1998", "May of nineteen ninety eight"},
      {"May of 1998", "May of nineteen ninety eight"},
      {"May 5-7, 1998", "May fifth to May seventh , nineteen ninety eight"},
      {"a.d. 1905-1910", "Anno Domini nineteen O five to nineteen ten"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Words(c.text), c.words);
  }
}

// Forms a handler must not take go on by their class: a suffix that does
// not fit the number, a month number past 12, a time without its minutes.
TEST_F(TfeEnglishNormaliseTest, NearMissesGoOnByClass) {
  const struct {
    const char* text;
    const char* words;
  } cases[] = {
      {"13rd", "thirteen rd"},
      {"13/13/2005", "thirteen <sym> thirteen <sym> two thousand and five"},
      {"10:5", "ten <sym> five"},
      {"$", "dollor"},  // the router's own reading of the symbol
      {"hello", "hello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Words(c.text), c.words);
  }
}

// Table words go as kind 14, the number words and the letters of the
// window as kind 4, the handler's comma as a symbol.
TEST_F(TfeEnglishNormaliseTest, KindsOfTheWordsPut) {
  Start("May 5, 1998 pm IEEE");
  NextAll();
  std::vector<std::pair<uint8_t, std::string>> routed;
  for (const auto& r : recording.runs) routed.emplace_back(r.kind, r.text);
  const std::vector<std::pair<uint8_t, std::string>> expected = {
      {14, "May"},   {14, "the"},     {4, "fifth"}, {2, "\xA3\xAC"}, {4, "nineteen"}, {4, "ninety"},
      {4, "eight"},  {2, "\xA1\xA1"}, {4, "pm"},    {2, "\xA1\xA1"}, {14, "I"},       {14, "triple"},
      {14, "E"},
  };
  EXPECT_EQ(routed, expected);
}

// Digit runs by the number strategy: under strategy 0 six digits or more
// are read one by one, the fourth digit a group mark (kind 14); 0 is "zero"
// unless the zero reading (parameter 773, tags [o0] / [o1]) asks for "O".
TEST_F(TfeEnglishNormaliseTest, DigitRunsByStrategyAndZeroReading) {
  EXPECT_EQ(Words("12345"), "twelve thousand three hundred and forty five");
  Start("100000");
  NextAll();
  ASSERT_EQ(recording.runs.size(), 6u);
  EXPECT_EQ(Said(), "one zero zero zero zero zero");
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(recording.runs[i].kind, i == 3 ? 14 : 4) << i;
  }
  for (const uint32_t param : {0u, 1u}) {
    SCOPED_TRACE(param);
    ASSERT_EQ(TfeSetParam(instance, 773, param), kTfeOk);
    EXPECT_EQ(Words("200505"), param == 0 ? "two zero zero five zero five" : "two O O five O five");
  }
  // Strategy 1 reads even short runs digit by digit, strategy 2 long ones
  // as numbers.
  ASSERT_EQ(TfeSetParam(instance, 773, 0), kTfeOk);
  ASSERT_EQ(TfeSetParam(instance, 770, 1), kTfeOk);
  EXPECT_EQ(Words("2005"), "two zero zero five");
  ASSERT_EQ(TfeSetParam(instance, 770, 2), kTfeOk);
  EXPECT_EQ(Words("1000010"), "one million and ten");
}

// "TTS 状态": 1 from the run and 1 from the driver at the start of the
// text, 1 after every handled step, 0 at the end. A step read by class
// sends nothing.
TEST_F(TfeEnglishNormaliseTest, StateOneFollowsEachHandledStep) {
  const struct {
    const char* text;
    std::vector<int32_t> states;
  } cases[] = {
      {"hello", {1, 1, 0}},
      {"IEEE", {1, 1, 1, 0}},
      {"10:00", {1, 1, 1, 0}},
      {"$5 21st", {1, 1, 1, 1, 0}},
      {"May 5, 1998 9:30-10:00", {1, 1, 1, 1, 0}},
      {"1990s and May 1998", {1, 1, 1, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Start(c.text);
    NextAll();
    EXPECT_EQ(states, c.states);
  }
}

// The tags [o0] and [o1] over either default of parameter 773: the markup
// module's setting is what the digit reading then uses (its words for
// both settings are checked above).
TEST_F(TfeEnglishNormaliseTest, ZeroTagsOverEitherDefault) {
  MakeWithOwnModules();
  ASSERT_EQ(TfeSetParam(instance, 258, 1), kTfeOk);
  const struct {
    uint32_t param;
    const char* tag;
    uint8_t reading;
  } cases[] = {
      {0, "", 0}, {1, "", 1}, {0, "[o0]", 1}, {1, "[o0]", 1}, {0, "[o1]", 0}, {1, "[o1]", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.param) + c.tag);
    ASSERT_EQ(TfeSetParam(instance, 773, c.param), kTfeOk);
    Start(std::string(c.tag) + "200505");
    NextAll();
    EXPECT_EQ(analysis->zeroReading, c.reading);
  }
}

// With the punctuation module taking the symbols, the date's own comma
// closes a clause; the state 1 after the date reopens the sentence and
// clears the clause mark, so the full stop ends a sentence of its own. A
// comma of the text itself keeps its mark.
TEST_F(TfeEnglishNormaliseTest, DateCommaDoesNotJoinSentences) {
  MakeWithOwnModules();
  Start("Born on May 5, 1998. He left.");
  NextAll();
  // The comma closes (2), the date's step reopens (1), the full stop
  // closes; the second sentence is continued text (3) up to its full stop,
  // which ends the input.
  EXPECT_EQ(states, (std::vector<int32_t>{1, 1, 2, 1, 2, 3, 3, 2}));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].bContinued, 0);
  EXPECT_EQ(records[1].bContinued, 0);

  Start("He left, she stayed.");
  NextAll();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].bContinued, 1);
  EXPECT_EQ(records[1].bContinued, 0);
}

// A listener that clears the status when the date's comma closes the clause
// stops the form: no state 1 follows and the sentence is abandoned.
TEST_F(TfeEnglishNormaliseTest, StatusClearedMidFormAbandonsTheStep) {
  MakeWithOwnModules();
  Start("May 5, 1998 later");
  clearOnClose = true;
  TfeSentence record{};
  EXPECT_NE(TfeNext(instance, &record), 0);
  clearOnClose = false;
  EXPECT_EQ(states, (std::vector<int32_t>{1, 1, 2}));
  // A failed run leaves the instance busy; the test frees it to destroy it.
  instance->pEnv->status = 1;
  instance->nBusy = 0;
}

// Every handler offered the runs of its form cut after each run, in a
// window exactly that long (ASan sees any read past it): the step it takes
// at each cut, 0 where the form is not yet whole and the head run is left
// to the next handler and the reading by class.
TEST_F(TfeEnglishNormaliseTest, WindowsCutShortAtEachRun) {
  using Handler = bool (*)(TfeEnWindow*);
  const struct {
    const char* name;
    Handler handler;
    const char* text;
    std::vector<uint32_t> steps;  // by runs held, 1 ... n
  } cases[] = {
      {"IEEE", TfeEnglishSpecialWords, "IEEE", {1}},
      {"month year", TfeEnglishSpecialWords, "May 1998", {0, 0, 3}},
      {"month of year", TfeEnglishSpecialWords, "May of 1998", {0, 0, 0, 0, 5}},
      {"page", TfeEnglishSpecialWords, "p. 5", {0, 0, 0, 4}},
      {"date range", TfeEnglishSpecialWords, "May 5-7, 1998", {0, 0, 0, 0, 0, 0, 0, 8}},
      {"date range with space", TfeEnglishSpecialWords, "May 5-7 1998", {0, 0, 0, 0, 0, 0, 7}},
      {"anno domini", TfeEnglishSpecialWords, "a.d. 1998-2005", {0, 0, 0, 0, 0, 0, 0, 8}},
      {"money", TfeMoney, "$5", {0, 2}},
      {"money US", TfeMoney, "US$3 million", {0, 0, 3, 3, 5}},
      {"decade", TfeDecades, "1990s", {0, 2}},
      {"decade apostrophe", TfeDecades, "1990's", {0, 0, 3}},
      {"short decade", TfeDecades, "'90s", {0, 0, 3}},
      {"ordinal", TfeOrdinals, "21st", {0, 2}},
      {"date A", TfeDates, "may 5, 1998", {0, 0, 3, 3, 3, 6}},
      {"date B", TfeDates, "12/25/2005", {0, 0, 0, 0, 5}},
      {"time", TfeTimes, "10:05 pm", {0, 0, 3, 3, 5}},
      {"time seconds", TfeTimes, "10:05:30", {0, 0, 3, 3, 5}},
      {"time range", TfeTimes, "9:30-10:00", {0, 0, 3, 3, 3, 3, 7}},
  };
  ResEnv* env = instance->pEnv;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.text);
    // An empty window, as a run at the start of the text leaves it.
    analysis->endOfText = 0;
    analysis->used = 0;
    analysis->held = 0;
    analysis->head = 0;
    analysis->count = 0;
    TfeFillWindow(analysis);
    ASSERT_NE(env->status, 0u);
    uint32_t runs = 0;
    while (runs < analysis->count && analysis->runClass[analysis->head + runs] != kTfeClassNone) ++runs;
    ASSERT_EQ(runs, c.steps.size());
    for (uint32_t cut = 1; cut <= runs; ++cut) {
      SCOPED_TRACE(cut);
      // Text and arrays of exactly the runs held.
      const uint32_t first = analysis->head;
      const uint32_t from = analysis->start[first];
      const uint32_t to = analysis->start[first + cut - 1] + analysis->length[first + cut - 1];
      std::vector<uint8_t> text(analysis->text + from, analysis->text + to);
      std::vector<uint8_t> classes(analysis->runClass + first, analysis->runClass + first + cut);
      std::vector<uint16_t> starts(cut);
      std::vector<uint16_t> lengths(analysis->length + first, analysis->length + first + cut);
      for (uint32_t k = 0; k < cut; ++k) starts[k] = static_cast<uint16_t>(analysis->start[first + k] - from);
      TfeEnWindow w{env,           nullptr, text.data(), classes.data(), starts.data(), lengths.data(), 0, cut, 0,
                    0,             0};
      // Words go nowhere: the router is given only where they are read.
      w.router = instance->pRouter;
      TfeRouterReset(env, instance->pRouter);
      recording.runs.clear();
      const bool handled = c.handler(&w);
      EXPECT_EQ(handled ? w.step : 0u, c.steps[cut - 1]);
      if (!handled) {
        EXPECT_TRUE(recording.runs.empty()) << "a form not taken puts nothing";
      }
      EXPECT_NE(env->status, 0u);
    }
  }
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing
