// English number words put through a router to a recording module in an
// English set-up: the integer reading with its groups, "and" rules, scale
// words and held-back ordinal word; the decimal reading; digit by digit with
// its group marks (table words, kind 14); years. Each case is checked
// against a table of words written out by hand and, where a rule can be
// stated by value, against a small number-to-words model in this file that
// works on integer values instead of digit groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ScriptedFrontEndTest.h"
#include "TfeRecordingModule.h"
#include "textfrontend/TfeRouter.h"
#include "textfrontend/english/TfeNumberWords.h"

namespace Corvane::TextFrontEnd::Testing {
namespace {

constexpr uint8_t kWord = 4;
constexpr uint8_t kMark = 14;

using Runs = std::vector<std::pair<uint8_t, std::string>>;

// "one hundred and one" -> runs of kind 4.
Runs Words(const std::string& text) {
  Runs runs;
  size_t start = 0;
  while (start < text.size()) {
    size_t space = text.find(' ', start);
    if (space == std::string::npos) space = text.size();
    runs.emplace_back(kWord, text.substr(start, space - start));
    start = space + 1;
  }
  return runs;
}

// ---- The model: English words of an integer value ----

const char* const kOnes[20] = {"zero",    "one",     "two",       "three",    "four",     "five",    "six",
                               "seven",   "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen",
                               "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
const char* const kTens[10] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};

void Append(std::vector<std::string>* out, const std::string& w) { out->push_back(w); }

// 1-99.
void Below100(uint64_t n, std::vector<std::string>* out) {
  if (n < 20) {
    Append(out, kOnes[n]);
  } else {
    Append(out, kTens[n / 10]);
    if (n % 10 != 0) Append(out, kOnes[n % 10]);
  }
}

// 1-999: "and" between the hundreds and what follows them.
void Below1000(uint64_t n, std::vector<std::string>* out) {
  if (n >= 100) {
    Append(out, kOnes[n / 100]);
    Append(out, "hundred");
    if (n % 100 != 0) Append(out, "and");
  }
  if (n % 100 != 0) Below100(n % 100, out);
}

// n > 0 in thousands and millions below a billion, and whole billions
// counted with the same words ("one thousand billion"). `top` is the number
// as a whole: only its last three digits take the "and" that joins a
// tens-and-units tail to what came before.
void Cardinal(uint64_t n, std::vector<std::string>* out, bool top) {
  const uint64_t billions = n / 1000000000u;
  const uint64_t below = n % 1000000000u;
  if (billions != 0) {
    Cardinal(billions, out, false);
    Append(out, "billion");
  }
  const uint64_t millions = below / 1000000u;
  const uint64_t thousands = below / 1000u % 1000u;
  const uint64_t last = below % 1000u;
  if (millions != 0) {
    Below1000(millions, out);
    Append(out, "million");
  }
  if (thousands != 0) {
    Below1000(thousands, out);
    Append(out, "thousand");
  }
  if (last != 0) {
    if (top && last < 100 && !out->empty()) Append(out, "and");
    Below1000(last, out);
  }
}

// The ordinal form of a cardinal word, by English spelling rules.
std::string OrdinalOf(const std::string& w) {
  if (w == "one") return "first";
  if (w == "two") return "second";
  if (w == "three") return "third";
  if (w == "five") return "fifth";
  if (w == "eight") return "eighth";
  if (w == "nine") return "ninth";
  if (w == "twelve") return "twelfth";
  if (w.back() == 'y') return w.substr(0, w.size() - 1) + "ieth";
  return w + "th";
}

Runs ModelInteger(uint64_t n, bool ordinal) {
  std::vector<std::string> words;
  if (n == 0) {
    words.push_back("zero");
  } else {
    Cardinal(n, &words, true);
  }
  if (ordinal) words.back() = OrdinalOf(words.back());
  Runs runs;
  for (const auto& w : words) runs.emplace_back(kWord, w);
  return runs;
}

// Digit by digit: a mark on every third digit from the 4th on while three
// or more digits are left, counting it.
Runs ModelDigits(const std::string& digits, bool zeroAsZero) {
  Runs runs;
  for (size_t i = 0; i < digits.size(); ++i) {
    const uint32_t value = static_cast<uint32_t>(digits[i] - '0');
    const std::string w = value == 0 && !zeroAsZero ? "O" : kOnes[value];
    const bool mark = i >= 3 && i % 3 == 0 && digits.size() - i >= 3;
    runs.emplace_back(mark ? kMark : kWord, w);
  }
  return runs;
}

// A year by value: below 1000 or with a 0 hundreds-of-years digit (2005)
// as a number; else the centuries, then "hundred", "O" and a digit, or the
// last two digits.
Runs ModelYear(uint32_t year) {
  if (year < 1000 || year / 100 % 10 == 0) return ModelInteger(year, false);
  Runs runs = ModelInteger(year / 100, false);
  const uint32_t rest = year % 100;
  if (rest == 0) {
    runs.emplace_back(kWord, "hundred");
  } else if (rest < 10) {
    runs.emplace_back(kWord, "O");
    runs.emplace_back(kWord, kOnes[rest]);
  } else {
    for (const auto& r : ModelInteger(rest, false)) runs.push_back(r);
  }
  return runs;
}

// ---- The fixture: a router over one recording module, in English ----

class TfeNumberWordsTest : public ScriptedFrontEndTest {
 protected:
  void SetUp() override {
    ScriptedFrontEndTest::SetUp();
    // The instance's own router leaves no room for a second page in its
    // block: this router takes its records from an arena of its own.
    env = Evaluation::YatArenaInit(routerBlock.data(), kTfeBlockBytes);
    ASSERT_NE(env, nullptr);
    env->ownerInstance = instance;
    module = std::make_unique<TfeRecordingModule>(nullptr, "E");
    TfeProcessingModule* list[1] = {module->Module()};
    router = TfeRouterCreate(env, list, 1, &instance->pListeners);
    ASSERT_NE(router, nullptr);
    ASSERT_EQ(TfeSetParam(instance, 256, 2), kTfeOk);  // English
  }

  void TearDown() override {
    if (router != nullptr) TfeRouterRelease(env, router);
  }

  Runs Seen() {
    Runs runs;
    for (const auto& r : module->runs) runs.emplace_back(r.kind, r.text);
    module->runs.clear();
    return runs;
  }

  static const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
  static uint32_t Length(const std::string& s) { return static_cast<uint32_t>(s.size()); }

  Runs Number(const std::string& s) {
    TfeSayNumber(env, Bytes(s), Length(s), router);
    return Seen();
  }
  Runs Integer(const std::string& s, uint32_t ordinal) {
    TfeSayInteger(env, Bytes(s), Length(s), router, ordinal);
    return Seen();
  }
  Runs Digits(const std::string& s, uint32_t zeroAsZero) {
    TfeSayDigits(env, Bytes(s), zeroAsZero, Length(s), router);
    return Seen();
  }
  Runs Year(const std::string& s) {
    TfeReadYear(env, Bytes(s), Length(s), router);
    return Seen();
  }

  TfeBlock routerBlock;
  ResEnv* env = nullptr;
  std::unique_ptr<TfeRecordingModule> module;
  TfeRouter* router = nullptr;
};

// The cardinal readings, decimals included, as the words put.
TEST_F(TfeNumberWordsTest, CardinalNumbersAndTheirAndRules) {
  const struct {
    const char* digits;
    const char* words;
    uint64_t value;  // for the model; ~0 where the text has a point
  } cases[] = {
      {"0", "zero", 0},
      {"000", "zero", 0},
      {"0.5", "zero point five", ~0ull},
      {".5", "zero point five", ~0ull},
      {"10.05", "ten point zero five", ~0ull},
      {"5.", "five point", ~0ull},
      {"101", "one hundred and one", 101},
      {"110", "one hundred and ten", 110},
      {"1001", "one thousand and one", 1001},
      {"1100", "one thousand one hundred", 1100},
      {"1010", "one thousand and ten", 1010},
      {"2005", "two thousand and five", 2005},
      {"1000000", "one million", 1000000},
      {"1000010", "one million and ten", 1000010},
      {"5000000000", "five billion", 5000000000ull},
      {"1000000000000", "one thousand billion", 1000000000000ull},
      {"1234567", "one million two hundred and thirty four thousand five hundred and sixty seven", 1234567},
      {"12345", "twelve thousand three hundred and forty five", 12345},
      {"0042", "forty two", 42},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    const Runs runs = Number(c.digits);
    EXPECT_EQ(runs, Words(c.words));
    if (c.value != ~0ull) {
      EXPECT_EQ(runs, ModelInteger(c.value, false)) << "the model";
    }
  }
}

// Only the last word takes the ordinal column; "0th" still has a word.
TEST_F(TfeNumberWordsTest, OrdinalsHoldBackTheLastWord) {
  const struct {
    const char* digits;
    const char* words;
    uint64_t value;
  } cases[] = {
      {"21", "twenty first", 21},       {"12", "twelfth", 12},
      {"100", "one hundredth", 100},    {"1000", "one thousandth", 1000},
      {"0", "zeroth", 0},               {"", "zeroth", 0},
      {"1010", "one thousand and tenth", 1010},
      {"5000000000", "five billionth", 5000000000ull},
      // Leading zeros as the ordinal suffix finds them: an all-zero group
      // before reads nothing, so no "and".
      {"000005", "fifth", 5},           {"0012", "twelfth", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    const Runs runs = Integer(c.digits, 1);
    EXPECT_EQ(runs, Words(c.words));
    EXPECT_EQ(runs, ModelInteger(c.value, true)) << "the model";
  }
  EXPECT_EQ(Integer("000", 0), Words("zero")) << "the cardinal column of an all-zero string";
}

// Every value below 100000 and a spread of larger ones, both columns,
// against the model.
TEST_F(TfeNumberWordsTest, IntegersAgreeWithTheModel) {
  std::vector<uint64_t> values;
  for (uint64_t n = 0; n < 100000; n += (n < 3000 ? 1 : 7)) values.push_back(n);
  uint64_t x = 88172645463325252ull;  // xorshift, fixed seed
  for (uint32_t i = 0; i < 3000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const uint64_t digits = 1 + x % 15;  // 1-15 digits
    uint64_t limit = 1;
    for (uint64_t d = 0; d < digits; ++d) limit *= 10;
    values.push_back((x >> 8) % limit);
  }
  for (uint64_t v : {1000000000ull, 1000000001ull, 1000001000ull, 999999999999999ull, 1000000000000001ull,
                     1001000000000ull, 1000100000000ull}) {
    values.push_back(v);
  }
  for (uint64_t v : values) {
    const std::string s = std::to_string(v);
    ASSERT_EQ(Integer(s, 0), ModelInteger(v, false)) << s;
    ASSERT_EQ(Integer(s, 1), ModelInteger(v, true)) << s << " ordinal";
  }
}

// Digit by digit: "O" or "zero", and the group marks (kind 14) with a
// short last group kept with the one before.
TEST_F(TfeNumberWordsTest, DigitsAndTheirGroupMarks) {
  const struct {
    const char* digits;
    uint32_t zeroAsZero;
    Runs runs;
  } cases[] = {
      {"2005", 0, {{kWord, "two"}, {kWord, "O"}, {kWord, "O"}, {kWord, "five"}}},
      {"2005", 1, {{kWord, "two"}, {kWord, "zero"}, {kWord, "zero"}, {kWord, "five"}}},
      {"1234567",
       1,
       {{kWord, "one"},
        {kWord, "two"},
        {kWord, "three"},
        {kMark, "four"},
        {kWord, "five"},
        {kWord, "six"},
        {kWord, "seven"}}},
      {"123456",
       1,
       {{kWord, "one"}, {kWord, "two"}, {kWord, "three"}, {kMark, "four"}, {kWord, "five"}, {kWord, "six"}}},
      // Six or more digits under strategy 0 are read this way, zero as "zero".
      {"100000",
       1,
       {{kWord, "one"}, {kWord, "zero"}, {kWord, "zero"}, {kMark, "zero"}, {kWord, "zero"}, {kWord, "zero"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    const Runs runs = Digits(c.digits, c.zeroAsZero);
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(runs, ModelDigits(c.digits, c.zeroAsZero != 0)) << "the model";
  }
  // Lengths 1 to 13 against the model: marks at the 4th, 7th, 10th digit
  // only while three digits are left.
  std::string s;
  for (uint32_t n = 1; n <= 13; ++n) {
    s += static_cast<char>('0' + n % 10);
    EXPECT_EQ(Digits(s, 0), ModelDigits(s, false)) << s;
  }
}

TEST_F(TfeNumberWordsTest, Years) {
  const struct {
    const char* digits;
    const char* words;
  } cases[] = {
      {"1900", "nineteen hundred"},       {"1905", "nineteen O five"},
      {"1998", "nineteen ninety eight"},  {"2005", "two thousand and five"},
      {"905", "nine hundred and five"},   {"1066", "one thousand and sixty six"},
      {"2010", "two thousand and ten"},   {"1110", "eleven ten"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    const Runs runs = Year(c.digits);
    EXPECT_EQ(runs, Words(c.words));
    EXPECT_EQ(runs, ModelYear(static_cast<uint32_t>(std::stoul(c.digits)))) << "the model";
  }
  for (uint32_t y = 1000; y <= 9999; ++y) {
    ASSERT_EQ(Year(std::to_string(y)), ModelYear(y)) << y;
  }
}

// A session that takes every English run and fails (clears the status) at
// the k-th one.
struct FailingModule {
  struct Session {
    TfeSession base;
    FailingModule* owner;
  };
  TfeProcessingModule base{&kOps};
  FailingModule* self = this;  // right after base: the record's owner
  uint32_t failAt = 0;
  uint32_t seen = 0;

  static FailingModule* Of(TfeProcessingModule* m) { return reinterpret_cast<FailingModule*>(m); }
  static void ReleaseModule(ResEnv*, TfeProcessingModule*) {}
  static uint8_t CanHandle(ResEnv*, TfeProcessingModule*, TfeRequestKind kind, uint32_t) {
    return kind == TfeRequestKind::kEnglish ? 1 : 0;
  }
  static TfeSession* Open(ResEnv* env, TfeProcessingModule* m) {
    auto* s = static_cast<Session*>(Evaluation::YatArenaAllocTop(static_cast<uint32_t>(sizeof(Session)), env->arena));
    if (s == nullptr) return nullptr;
    s->base.ops = &kSessionOps;
    s->owner = Of(m);
    return &s->base;
  }
  static void Release(ResEnv* env, TfeSession*) {
    Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(Session)), env->arena);
  }
  static void Begin(ResEnv*, TfeSession*, uint8_t*, uint32_t) {}
  static uint32_t Process(ResEnv* env, TfeSession* session, TfeRunKind, const uint8_t*, uint32_t) {
    FailingModule* owner = reinterpret_cast<Session*>(session)->owner;
    if (++owner->seen == owner->failAt) env->status = 0;
    return 0xFFFFFFFFu;
  }
  static void End(ResEnv*, TfeSession*) {}
  static const TfeProcessingModuleOps kOps;
  static const TfeSessionOps kSessionOps;
};
const TfeProcessingModuleOps FailingModule::kOps = {ReleaseModule, CanHandle, Open};
const TfeSessionOps FailingModule::kSessionOps = {Release, Begin, Process, End};

// A cleared status puts nothing; one cleared by the session at the k-th
// word stops the reading there, in every routine and at every word.
TEST_F(TfeNumberWordsTest, StopsWhenTheStatusIsCleared) {
  env->status = 0;
  TfeSayNumber(env, Bytes("12.5"), 4, router);
  TfeSayInteger(env, Bytes("21"), 2, router, 1);
  TfeSayDigits(env, Bytes("123456"), 1, 6, router);
  TfeReadYear(env, Bytes("1905"), 4, router);
  EXPECT_TRUE(Seen().empty());
  env->status = 1;

  TfeRouterRelease(env, router);
  FailingModule failing;
  TfeProcessingModule* list[1] = {&failing.base};
  router = TfeRouterCreate(env, list, 1, &instance->pListeners);
  ASSERT_NE(router, nullptr);
  ASSERT_EQ(TfeSetParam(instance, 256, 1), kTfeOk);
  ASSERT_EQ(TfeSetParam(instance, 256, 2), kTfeOk);  // heard by the new router
  // 1234567 is 13 words; the decimals add "point", "two", "five".
  for (uint32_t k = 1; k <= 17; ++k) {
    SCOPED_TRACE(k);
    const struct {
      const char* name;
      uint32_t words;
      void (*say)(ResEnv*, TfeRouter*);
    } routines[] = {
        {"number", 16, [](ResEnv* e, TfeRouter* r) { TfeSayNumber(e, Bytes("1234567.25"), 10, r); }},
        {"ordinal", 13, [](ResEnv* e, TfeRouter* r) { TfeSayInteger(e, Bytes("1234567"), 7, r, 1); }},
        {"digits", 7, [](ResEnv* e, TfeRouter* r) { TfeSayDigits(e, Bytes("1234567"), 0, 7, r); }},
        {"year", 3, [](ResEnv* e, TfeRouter* r) { TfeReadYear(e, Bytes("1905"), 4, r); }},
    };
    for (const auto& routine : routines) {
      SCOPED_TRACE(routine.name);
      failing.seen = 0;
      failing.failAt = k;
      env->status = 1;
      routine.say(env, router);
      EXPECT_EQ(failing.seen, std::min(k, routine.words));
    }
  }
  env->status = 1;
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing
