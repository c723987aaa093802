// The punctuation module and the GBK -> Big5 conversion, inside a front-end
// made over a kit dictionary: the symbol classes with both phone sets, the
// boundaries, the quote toggles, the 200-byte rule and the 254 saved Big5
// bytes (with the record and the instance fields around them watched), the
// sentence and clause ends through the router, and the generated conversion
// section against the C library's iconv (GBK and CP950).
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ScriptedFrontEndTest.h"
#include "TfeRecordingModule.h"
#include "textfrontend/TfeGbkToBig5.h"
#include "textfrontend/TfeKeys.h"
#include "textfrontend/TfePunctuationModule.h"
#include "textfrontend/TfeRouter.h"
#include "tools/dictkit/TfeBig5Section.h"
#include "tools/dictkit/TfeCodeTables.h"

namespace Corvane::TextFrontEnd::Testing {
namespace {

using Evaluation::Testing::MemPackage;
using Tools::DictKit;

constexpr uint32_t kTaken = 0xFFFFFFFFu;

// One iconv conversion; none when iconv refuses a byte or substitutes.
std::optional<std::vector<uint8_t>> Iconv(const std::vector<uint8_t>& bytes, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return std::nullopt;
  }
  std::vector<char> in(bytes.begin(), bytes.end());
  std::vector<char> out(bytes.size() * 4 + 16);
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (done != 0 || inLeft != 0) {
    return std::nullopt;
  }
  return std::vector<uint8_t>(out.data(), outPtr);
}

// The code point of one GBK code by iconv, 0 for none.
uint32_t GbkCodePoint(uint8_t lead, uint8_t trail) {
  const auto utf32 = Iconv({lead, trail}, "UTF-32LE", "GBK");
  if (!utf32 || utf32->size() != 4) {
    return 0;
  }
  return (*utf32)[0] | ((*utf32)[1] << 8) | ((*utf32)[2] << 16) | (static_cast<uint32_t>((*utf32)[3]) << 24);
}

std::vector<uint8_t> Utf32(uint32_t codePoint) {
  return {static_cast<uint8_t>(codePoint), static_cast<uint8_t>(codePoint >> 8), static_cast<uint8_t>(codePoint >> 16),
          static_cast<uint8_t>(codePoint >> 24)};
}

std::string Bytes(const uint8_t* data, uint32_t n) { return std::string(reinterpret_cast<const char*>(data), n); }
std::string Code(uint16_t code) { return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)}; }

const std::vector<uint8_t>& Big5Section() {
  static const std::vector<uint8_t> section = Tools::GenerateTfeBig5Section().value_or(std::vector<uint8_t>{});
  return section;
}

// A front-end with the scripted driver, the punctuation module made on its
// arena, one session, and a record that the module writes as the current
// one. `special` chooses the special section of the package.
class PunctuationTest : public ::testing::Test {
 protected:
  enum class Special { kNone, kBig5, kDummy };

  void Make(Special special) {
    DictKit kit;
    kit.MainSection();
    if (special == Special::kBig5) {
      ASSERT_EQ(Big5Section().size(), kTfeBig5SectionBytes);
      Tools::AddTfeBig5Section(kit, Big5Section());
    } else if (special == Special::kDummy) {
      kit.SpecialSection();
    }
    package.bytes = kit.Build();
    resource = package.Resource();
    driver.recorder = &recorder;
    TfeCreateSeams seams{driver.Seam()};
    ASSERT_EQ(TfeCreateWith(&instance, block.data(), &resource, &seams), kTfeOk);
    env = instance->pEnv;
    freeBefore = Evaluation::YatArenaFreeBytes(env->arena);
    module = TfePunctuationModuleCreate(env, &instance->pListeners);
    ASSERT_NE(module, nullptr);
    session = module->base.ops->openSession(env, &module->base);
    ASSERT_NE(session, nullptr);
    std::memset(static_cast<void*>(&record), 0, sizeof(record));
    TfeSeedPhones(&record);
    instance->pRecord = &record;
    recorder.heard.clear();
  }

  void TearDown() override {
    if (instance == nullptr) {
      return;
    }
    instance->pRecord = nullptr;
    if (session != nullptr) {
      session->ops->release(env, session);
    }
    if (module != nullptr) {
      TfePunctuationModuleRelease(env, module);
    }
    EXPECT_EQ(Evaluation::YatArenaFreeBytes(env->arena), freeBefore) << "module and session go back";
    EXPECT_EQ(TfeDestroy(instance), kTfeOk);
  }

  void PhoneSet(uint8_t flag) { env->ownerBytes[kTfeEnvPhoneSetFlagByte] = flag; }

  uint32_t Process(uint16_t code, TfeRunKind kind = TfeRunKind::kSymbol) {
    const uint8_t text[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF)};
    return session->ops->process(env, session, kind, text, 2);
  }

  uint32_t StateTwos() const {
    uint32_t n = 0;
    for (const auto& e : recorder.heard) n += e.key == kTfeKeyState && e.number == 2 ? 1 : 0;
    return n;
  }

  std::vector<uint16_t> Phones() const { return {record.anPhone, record.anPhone + record.nPhoneCount}; }
  std::string Norm() const { return Bytes(record.abNormText, record.nNormTextLen); }

  TfeBlock block;
  MemPackage package;
  SoundUtility::OrvuResource resource{};
  Recorder recorder;
  ScriptedDriver driver;
  TfeInstance* instance = nullptr;
  ResEnv* env = nullptr;
  uint32_t freeBefore = 0;
  TfePunctuationModule* module = nullptr;
  TfeSession* session = nullptr;
  TfeSentence record{};
};

TEST_F(PunctuationTest, TakesOnlySymbolsAtPriorityTwo) {
  Make(Special::kNone);
  for (uint32_t k = 0; k < 16; ++k) {
    const auto kind = static_cast<TfeRequestKind>(k);
    EXPECT_EQ(module->base.ops->canHandle(env, &module->base, kind, 0), k == 3 ? 2 : 0) << "request kind " << k;
  }
  for (uint8_t k : {1, 3, 4, 7, 13}) {
    EXPECT_EQ(Process(0xA1A3, static_cast<TfeRunKind>(k)), 0u) << "run kind " << int{k};
  }
  EXPECT_EQ(StateTwos(), 0u);
  EXPECT_EQ(Phones(), std::vector<uint16_t>{kTfeBoundary});
  EXPECT_EQ(record.nNormTextLen, 0u);
}

// Every class of the module's table with the English phone set, after a
// word "ab" whose phones end with a phone. Plain forms from the table as
// written: the A3 row by its trail byte, 　 $ and A2E7 (the byte 0x80).
TEST_F(PunctuationTest, SymbolClassesWithPhoneSetOne) {
  const struct {
    uint16_t code;
    bool state2;
    bool continued;
    bool boundary;
    const char* plain;  // appended after "ab"
    uint16_t flags;
  } cases[] = {
      {0xA1A3, true, false, true, "", 0x100},     // 。
      {0xA1AD, true, false, true, "", 0x100},     // …
      {0xA3A1, true, false, true, "!", 0},        // ！
      {0xA3AE, true, false, true, ".", 0},        // ．
      {0xA3BF, true, false, true, "?", 0},        // ？
      {0xA3AC, true, true, true, ",", 0},         // ，
      {0xA3BA, true, true, true, ":", 0},         // ：
      {0xA3BB, true, true, true, ";", 0},         // ；
      {0xA1C3, true, true, true, "", 0x100},      // ∶
      {0x2020, true, true, true, "", 0x100},      // the code 2020
      {0xA1AA, false, false, true, "", 0x100},    // —
      {0xA3AD, false, false, true, "-", 0},       // －
      {0xA1A2, false, false, false, "", 0x100},   // 、
      {0xA3AF, false, false, false, "/", 0x100},  // ／ keeps '/' and sets 0x100
      {0xA1A1, false, false, false, " ", 0},      // 　
      {0xA1E7, false, false, false, "$", 0},      // A1E7
      {0xA2E7, false, false, false, "\x80", 0},   // the byte 0x80
      {0xA1B0, false, false, false, "", 0x100},   // “
      {0xA1AE, false, false, false, "", 0x100},   // ‘
      {0xA3C1, false, false, false, "A", 0},      // Ａ
      {0xA3A4, false, false, false, "$", 0},      // ￥ sits where ＄ would
      {0xA3FE, false, false, false, "~", 0},      // ￣ likewise
      {0xB0A1, false, false, false, "", 0x100},   // a hanzi code as a symbol
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    TearDown();
    instance = nullptr;
    Make(Special::kNone);
    PhoneSet(1);
    std::memcpy(record.abNormText, "ab", 2);
    record.nNormTextLen = 2;
    record.nNormTextChars = 2;
    record.anPhone[record.nPhoneCount++] = 7;
    EXPECT_EQ(Process(c.code), kTaken);
    EXPECT_EQ(StateTwos(), c.state2 ? 1u : 0u);
    EXPECT_EQ(recorder.heard.size(), c.state2 ? 1u : 0u);
    EXPECT_EQ(record.bContinued, c.continued ? 1u : 0u);
    const std::vector<uint16_t> withBoundary{kTfeBoundary, 7, kTfeBoundary};
    const std::vector<uint16_t> without{kTfeBoundary, 7};
    EXPECT_EQ(Phones(), c.boundary ? withBoundary : without);
    EXPECT_EQ(Norm(), std::string("ab") + c.plain);
    EXPECT_EQ(record.nNormTextChars, 2 + std::strlen(c.plain));
    EXPECT_EQ(instance->nRunFlags, c.flags);
  }
}

// The A3 row against iconv: wherever GBK gives a full-width ASCII form
// (U+FF01-U+FF5E) the plain form is that ASCII character.
TEST_F(PunctuationTest, FullWidthRowGivesTheAsciiOfIconv) {
  Make(Special::kNone);
  PhoneSet(1);
  uint32_t checked = 0;
  for (uint32_t trail = 0xA1; trail <= 0xFE; ++trail) {
    const uint32_t cp = GbkCodePoint(0xA3, static_cast<uint8_t>(trail));
    if (cp < 0xFF01 || cp > 0xFF5E) {
      continue;
    }
    const uint16_t code = static_cast<uint16_t>(0xA300 | trail);
    if (code == 0xA3A2 || code == 0xA3A7) {
      continue;  // the quotes, below
    }
    record.nNormTextLen = 0;
    record.nPhoneCount = 1;
    record.anPhone[0] = kTfeBoundary;
    instance->nRunFlags = 0;
    EXPECT_EQ(Process(code), kTaken);
    ASSERT_EQ(record.nNormTextLen, 1u) << std::hex << code;
    EXPECT_EQ(record.abNormText[0], cp - 0xFEE0) << std::hex << code;
    EXPECT_EQ(instance->nRunFlags, code == 0xA3AF ? 0x100 : 0) << std::hex << code;
    ++checked;
  }
  // 94 codes but ￥ (U+FFE5), ￣ (U+FFE3) and the two quotes.
  EXPECT_EQ(checked, 90u);
}

TEST_F(PunctuationTest, BoundaryRules) {
  const struct {
    const char* name;
    std::vector<uint16_t> before;
    std::vector<uint16_t> symbols;
    std::vector<uint16_t> after;
  } cases[] = {
      {"。 after a trailing 0xFF", {kTfeBoundary, 5, 6, kTfeDroppedBreak}, {0xA1A3}, {kTfeBoundary, 5, 6}},
      {"。 after a phone", {kTfeBoundary, 5}, {0xA1A3}, {kTfeBoundary, 5, kTfeBoundary}},
      {"。 after the seed", {kTfeBoundary}, {0xA1A3}, {kTfeBoundary}},
      {"two clause marks", {kTfeBoundary, 5}, {0xA3AC, 0xA3BB}, {kTfeBoundary, 5, kTfeBoundary}},
      {"dash then stop", {kTfeBoundary, 5}, {0xA1AA, 0xA1A3}, {kTfeBoundary, 5, kTfeBoundary}},
      {"0xFF then two marks", {kTfeBoundary, 5, kTfeDroppedBreak}, {0xA3AC, 0xA3AC}, {kTfeBoundary, 5, kTfeBoundary}},
      {"plain and DC87 add none", {kTfeBoundary, 5}, {0xA1A2, 0xDC87, 0xA3A8}, {kTfeBoundary, 5}},
      {"empty list", {}, {0xA3AD}, {kTfeBoundary}},
  };
  for (uint8_t flag : {0, 1}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " flag " << int{flag});
      TearDown();
      instance = nullptr;
      Make(Special::kNone);
      PhoneSet(flag);
      record.nPhoneCount = static_cast<uint16_t>(c.before.size());
      std::copy(c.before.begin(), c.before.end(), record.anPhone);
      for (uint16_t s : c.symbols) EXPECT_EQ(Process(s), kTaken);
      EXPECT_EQ(Phones(), c.after);
      // A removed 0xFF leaves a 0 behind it.
      for (uint32_t i = record.nPhoneCount; i < kTfeMaxPhones; ++i) ASSERT_EQ(record.anPhone[i], 0u) << i;
    }
  }
}

TEST_F(PunctuationTest, FullPhoneListTakesNoBoundary) {
  Make(Special::kNone);
  PhoneSet(1);
  record.nPhoneCount = kTfeMaxPhones;
  for (uint32_t i = 0; i < kTfeMaxPhones; ++i) record.anPhone[i] = 9;
  const uint16_t after = record.nNormTextLen;
  EXPECT_EQ(Process(0xA1A3), kTaken);
  EXPECT_EQ(record.nPhoneCount, kTfeMaxPhones);
  EXPECT_EQ(record.nNormTextLen, after);
  EXPECT_EQ(record.anPhone[kTfeMaxPhones - 1], 9u);
}

// DC87 is taken with no effect at all, in both phone sets.
TEST_F(PunctuationTest, LineBreakMarkIsIgnored) {
  for (uint8_t flag : {0, 1}) {
    TearDown();
    instance = nullptr;
    Make(Special::kBig5);
    PhoneSet(flag);
    ASSERT_EQ(TfeSetInputCodePage(instance, 8194, 4), kTfeOk);
    const TfeSentence before = record;
    EXPECT_EQ(Process(0xDC87), kTaken);
    EXPECT_EQ(std::memcmp(&before, &record, sizeof(record)), 0);
    EXPECT_TRUE(recorder.heard.empty());
    EXPECT_EQ(instance->nRunFlags, 0u);
    EXPECT_EQ(instance->big5Count, 0u);
  }
}

// With the phone-set flag 1 a quote after a word gets a space before it;
// the closing quote none; a quote that opens an empty text none either. The
// toggles live in the instance, across records.
TEST_F(PunctuationTest, QuoteSpacingWithPhoneSetOne) {
  Make(Special::kNone);
  PhoneSet(1);
  auto word = [this](const char* w) {
    std::memcpy(record.abNormText + record.nNormTextLen, w, std::strlen(w));
    record.nNormTextLen = static_cast<uint16_t>(record.nNormTextLen + std::strlen(w));
  };
  word("he");
  EXPECT_EQ(Process(0xA3A2), kTaken);  // ＂ opens
  word("hi");
  EXPECT_EQ(Process(0xA3A2), kTaken);  // ＂ closes
  EXPECT_EQ(Process(0xA3A7), kTaken);  // ＇ opens
  word("x");
  EXPECT_EQ(Process(0xA3A7), kTaken);  // ＇ closes
  EXPECT_EQ(Norm(), "he \"hi\" 'x'");
  EXPECT_EQ(record.nNormTextChars, 6u) << "every written byte counts once";
  EXPECT_EQ(instance->openDoubleQuote, 0u);
  EXPECT_EQ(instance->openSingleQuote, 0u);
  EXPECT_EQ(instance->nRunFlags, 0u);

  // A quote opening an empty record gets no space; the toggle stays open
  // into the next record, where the quote closes without a space.
  std::memset(static_cast<void*>(&record), 0, sizeof(record));
  EXPECT_EQ(Process(0xA3A2), kTaken);
  EXPECT_EQ(Norm(), "\"");
  EXPECT_NE(instance->openDoubleQuote, 0u);
  std::memset(static_cast<void*>(&record), 0, sizeof(record));
  word("yo");
  EXPECT_EQ(Process(0xA3A2), kTaken);
  EXPECT_EQ(Norm(), "yo\"");
  EXPECT_EQ(instance->openDoubleQuote, 0u);
  // Curly quotes have no plain form and toggle nothing.
  EXPECT_EQ(Process(0xA1B0), kTaken);
  EXPECT_EQ(instance->openDoubleQuote, 0u);
  EXPECT_EQ(instance->nRunFlags, 0x100u);
}

// With the English phone set the text analysis never sees the symbol
// bytes; with flag 0 they are the internal bytes, and no characters are
// counted.
TEST_F(PunctuationTest, PhoneSetZeroAppendsTheInternalBytes) {
  // No default input code page, then the defaults 936 and 1200: no Big5
  // copy with any but 950.
  for (int32_t selector : {-1, 0, 2}) {
    SCOPED_TRACE(selector);
    TearDown();
    instance = nullptr;
    Make(Special::kBig5);
    PhoneSet(0);
    if (selector >= 0) {
      ASSERT_EQ(TfeSetInputCodePage(instance, 8194, static_cast<uint32_t>(selector)), kTfeOk);
    }
    for (uint16_t code : {0xA1A2, 0xA3AC, 0xA1B0, 0xA3AF, 0x2020}) EXPECT_EQ(Process(code), kTaken);
    EXPECT_EQ(Norm(), Code(0xA1A2) + Code(0xA3AC) + Code(0xA1B0) + Code(0xA3AF) + Code(0x2020));
    EXPECT_EQ(record.nNormTextChars, 0u);
    EXPECT_EQ(instance->nRunFlags, 0u) << "no 0x100 with flag 0";
    EXPECT_EQ(instance->big5Count, 0u);
  }
}

// The 200-byte rule of abNormText, in both phone sets, starting from the
// given length; then a run of 300 symbols from an empty record.
TEST_F(PunctuationTest, TwoHundredByteRuleInBothPhoneSets) {
  const struct {
    uint8_t flag;
    uint16_t start;
    uint32_t taken;
    uint16_t length;
    uint16_t flags;
  } cases[] = {
      {0, 198, kTaken, 200, 0}, {0, 199, kTaken, 201, 0}, {0, 200, 0, 200, 1}, {0, 264, 0, 264, 1},
      {1, 199, kTaken, 200, 0}, {1, 200, 0, 200, 1},      {1, 264, 0, 264, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flag " << int{c.flag} << " from " << c.start);
    TearDown();
    instance = nullptr;
    Make(Special::kNone);
    PhoneSet(c.flag);
    record.nNormTextLen = c.start;
    EXPECT_EQ(Process(0xA3A8), c.taken);  // （
    EXPECT_EQ(record.nNormTextLen, c.length);
    EXPECT_EQ(instance->nRunFlags, c.flags);
  }
}

// Watches every byte of the record but abNormText and the fields that the
// module may write, and the instance fields around the saved Big5 bytes.
struct Watch {
  explicit Watch(TfeSentence* r) : record(r) {
    auto* bytes = reinterpret_cast<uint8_t*>(r);
    for (uint32_t i = 0; i < sizeof(TfeSentence); ++i) bytes[i] = Allowed(i) ? bytes[i] : 0x5C;
  }
  static bool Allowed(uint32_t i) {
    auto in = [i](size_t offset, size_t size) { return i >= offset && i < offset + size; };
    return in(offsetof(TfeSentence, bContinued), 2) || in(offsetof(TfeSentence, abNormText), kTfeNormTextBytes) ||
           in(offsetof(TfeSentence, nNormTextLen), 4) || in(offsetof(TfeSentence, nPhoneCount), 2) ||
           in(offsetof(TfeSentence, anPhone), 2 * kTfeMaxPhones);
  }
  void Check() const {
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    for (uint32_t i = 0; i < sizeof(TfeSentence); ++i) {
      if (!Allowed(i)) {
        ASSERT_EQ(bytes[i], 0x5C) << "record byte " << i;
      }
    }
  }
  TfeSentence* record;
};

TEST_F(PunctuationTest, LongSymbolRunsNeverPassTheArrays) {
  for (uint8_t flag : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "flag " << int{flag});
    TearDown();
    instance = nullptr;
    Make(Special::kBig5);
    PhoneSet(flag);
    ASSERT_EQ(TfeSetInputCodePage(instance, 8194, 4), kTfeOk);
    instance->sentenceWeight = 0x33;
    instance->openDoubleQuote = 0;
    instance->userModeEventByte = 0x44;
    Watch watch(&record);
    uint32_t taken = 0;
    for (uint32_t i = 0; i < 300; ++i) taken += Process(i % 2 == 0 ? 0xA3A8 : 0xA3A9) == kTaken ? 1 : 0;
    // Flag 0: 100 symbols of 2 bytes; flag 1: 200 of 1.
    EXPECT_EQ(taken, flag == 0 ? 100u : 200u);
    EXPECT_EQ(record.nNormTextLen, 200u);
    EXPECT_EQ(record.nNormTextChars, flag == 0 ? 0u : 200u);
    EXPECT_EQ(instance->nRunFlags, 1u);
    EXPECT_EQ(instance->big5Count, flag == 0 ? 200u : 0u);
    watch.Check();
    EXPECT_EQ(instance->sentenceWeight, 0x33u);
    EXPECT_EQ(instance->userModeEventByte, 0x44u);
  }
}

// The saved Big5 bytes: each symbol adds its two Big5 bytes, as far as the
// 254 bytes have room; the count is what was copied, and a cut sets 0x1.
TEST_F(PunctuationTest, SavedBig5BytesStopAt254) {
  const auto big5Comma = Iconv(Utf32(GbkCodePoint(0xA3, 0xAC)), "CP950", "UTF-32LE");
  ASSERT_TRUE(big5Comma && big5Comma->size() == 2);
  const struct {
    uint8_t start;
    uint32_t symbols;
    uint8_t count;
    uint16_t flags;
  } cases[] = {
      {0, 1, 2, 0}, {250, 2, 254, 0}, {250, 3, 254, 1}, {253, 1, 254, 1}, {254, 1, 254, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << int{c.start} << ", " << c.symbols << " symbols");
    TearDown();
    instance = nullptr;
    Make(Special::kBig5);
    PhoneSet(0);
    ASSERT_EQ(TfeSetInputCodePage(instance, 8194, 4), kTfeOk);
    std::memset(instance->big5Bytes, 0x61, sizeof(instance->big5Bytes));
    instance->big5Count = c.start;
    instance->sentenceWeight = 0x33;
    instance->openDoubleQuote = 0x11;
    for (uint32_t i = 0; i < c.symbols; ++i) EXPECT_EQ(Process(0xA3AC), kTaken);
    EXPECT_EQ(instance->big5Count, c.count);
    EXPECT_EQ(instance->nRunFlags, c.flags);
    EXPECT_EQ(record.nNormTextLen, 2 * c.symbols) << "abNormText takes the symbol whole";
    const uint32_t from = c.start < kTfeMaxBig5Bytes ? c.start : kTfeMaxBig5Bytes;
    for (uint32_t i = from; i < c.count; ++i) {
      EXPECT_EQ(instance->big5Bytes[i], (*big5Comma)[(i - from) % 2 == 0 ? 0 : 1]) << i;
    }
    for (uint32_t i = 0; i < from; ++i) ASSERT_EQ(instance->big5Bytes[i], 0x61) << i;
    EXPECT_EQ(instance->sentenceWeight, 0x33u);
    EXPECT_EQ(instance->openDoubleQuote, 0x11u);
  }
}

// Without the conversion section the copy keeps the GBK bytes; a section
// too short for an entry is a failed read.
TEST_F(PunctuationTest, Big5CopyWithoutSectionAndWithABadOne) {
  Make(Special::kNone);
  PhoneSet(0);
  ASSERT_EQ(TfeSetInputCodePage(instance, 8194, 4), kTfeOk);
  EXPECT_EQ(Process(0xA1A3), kTaken);
  EXPECT_EQ(Bytes(instance->big5Bytes, instance->big5Count), Code(0xA1A3));
  EXPECT_EQ(env->status, 1u);

  TearDown();
  instance = nullptr;
  Make(Special::kDummy);
  PhoneSet(0);
  ASSERT_EQ(TfeSetInputCodePage(instance, 8194, 4), kTfeOk);
  EXPECT_EQ(Process(0xA3AC), 0u);
  EXPECT_EQ(env->status, 0u);
  env->status = 1;
}

TEST_F(PunctuationTest, FailedListenerGivesZero) {
  Make(Special::kNone);
  PhoneSet(1);
  recorder.clearAt = 1;
  EXPECT_EQ(Process(0xA3AC), 0u);
  EXPECT_EQ(env->status, 0u);
  EXPECT_EQ(record.bContinued, 1u) << "the clause end is marked before the event";
  EXPECT_EQ(record.nNormTextLen, 0u);
  env->status = 1;
}

// TfeGbkToBig5 over rows A1-A3 and B0-F7 through the section stream of the
// instance: iconv's CP950 bytes wherever CP950 has the character, else the
// GBK bytes; without the section the GBK bytes throughout.
TEST_F(PunctuationTest, GbkToBig5OverAllRowsAgainstIconv) {
  Make(Special::kBig5);
  ASSERT_NE(instance->pSpecialSection, nullptr);
  std::vector<uint8_t> text;
  std::vector<uint8_t> expected;
  uint32_t converted = 0;
  for (uint32_t lead = 0xA1; lead <= 0xF7; ++lead) {
    if (lead > 0xA3 && lead < 0xB0) continue;
    for (uint32_t trail = 0xA1; trail <= 0xFE; ++trail) {
      const std::vector<uint8_t> gbk{static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
      text.insert(text.end(), gbk.begin(), gbk.end());
      const uint32_t cp = GbkCodePoint(gbk[0], gbk[1]);
      const auto big5 = cp != 0 ? Iconv(Utf32(cp), "CP950", "UTF-32LE") : std::nullopt;
      if (big5 && big5->size() == 2) {
        expected.insert(expected.end(), big5->begin(), big5->end());
        ++converted;
      } else {
        expected.insert(expected.end(), gbk.begin(), gbk.end());
      }
    }
  }
  ASSERT_EQ(text.size(), 2 * kTfeBig5Entries);
  std::vector<uint8_t> out = text;
  ASSERT_TRUE(TfeGbkToBig5(env, instance->pSpecialSection, out.data(), static_cast<uint32_t>(out.size())));
  EXPECT_EQ(out, expected);
  EXPECT_NE(converted, 0u);
  RecordProperty("converted_codes", static_cast<int>(converted));
  std::vector<uint8_t> same = text;
  ASSERT_TRUE(TfeGbkToBig5(env, nullptr, same.data(), static_cast<uint32_t>(same.size())));
  EXPECT_EQ(same, text);
}

// Bytes below 0x80 stay one by one, codes outside the rows stay, a lead
// byte at the very end stays.
TEST_F(PunctuationTest, GbkToBig5WalksTheText) {
  Make(Special::kBig5);
  const auto big5Ah = Iconv(Utf32(GbkCodePoint(0xB0, 0xA1)), "CP950", "UTF-32LE");
  ASSERT_TRUE(big5Ah && big5Ah->size() == 2);
  const std::string ah = Bytes(big5Ah->data(), 2);
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"a\xb0\xa1z", "a" + ah + "z"},
      {"\x81\x40\xb0\xa1", "\x81\x40" + ah},        // lead 0x81
      {"\xa4\xa2\xa8\xa1\xf8\xa1", "\xa4\xa2\xa8\xa1\xf8\xa1"},  // kana, pinyin, past F7
      {"\xb0\x7e\xb0\xa1", "\xb0\x7e" + ah},        // trail below A1
      {"1\xb0", "1\xb0"},
      {"\xb0\xa1\xb0", ah + "\xb0"},
  };
  for (const auto& c : cases) {
    // A buffer of exactly the text's size, so that a read past it is seen.
    std::vector<uint8_t> s(c.in.begin(), c.in.end());
    ASSERT_TRUE(TfeGbkToBig5(env, instance->pSpecialSection, s.data(), static_cast<uint32_t>(s.size())));
    EXPECT_EQ(std::string(s.begin(), s.end()), c.out);
  }
}

// Every entry of the generated section decodes through iconv's CP950 to the
// code point that iconv's GBK gives its code; an entry that holds its own
// GBK code is one whose character CP950 cannot write (or GBK lacks).
TEST(Big5SectionTest, EveryEntryDecodesToTheCodePointOfGbk) {
  const std::vector<uint8_t>& section = Big5Section();
  ASSERT_EQ(section.size(), kTfeBig5SectionBytes);
  uint32_t entries = 0;
  uint32_t kept = 0;
  for (uint32_t lead = 0xA1; lead <= 0xF7; ++lead) {
    for (uint32_t trail = 0xA1; trail <= 0xFE; ++trail) {
      uint32_t row = 0;
      if (lead <= 0xA3) {
        row = lead - 0xA1;
      } else if (lead >= 0xB0) {
        row = lead - 0xAD;
      } else {
        continue;
      }
      const uint32_t at = 2 * (row * 94 + (trail - 0xA1));
      const uint8_t b0 = section[at];
      const uint8_t b1 = section[at + 1];
      const uint32_t cp = GbkCodePoint(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
      ++entries;
      if (b0 == lead && b1 == trail) {
        ++kept;
        const auto big5 = cp != 0 ? Iconv(Utf32(cp), "CP950", "UTF-32LE") : std::nullopt;
        EXPECT_FALSE(big5 && big5->size() == 2) << std::hex << lead << trail << " has a Big5 form";
        continue;
      }
      const auto decoded = Iconv({b0, b1}, "UTF-32LE", "CP950");
      ASSERT_TRUE(decoded && decoded->size() == 4) << std::hex << lead << trail;
      EXPECT_EQ(std::vector<uint8_t>(*decoded), Utf32(cp)) << std::hex << lead << trail;
    }
  }
  EXPECT_EQ(entries, kTfeBig5Entries);
  RecordProperty("kept_gbk_entries", static_cast<int>(kept));
}

// Through the router (its own arena, as the instance's page leaves no room
// for a second one): a recording module takes the Chinese words and
// appends their phones, the punctuation module the symbols.
class PunctuationRouterTest : public ScriptedFrontEndTest {
 protected:
  void SetUp() override {
    ScriptedFrontEndTest::SetUp();
    env = Evaluation::YatArenaInit(routerBlock.data(), kTfeBlockBytes);
    ASSERT_NE(env, nullptr);
    env->ownerInstance = instance;
    env->ownerBytes[kTfeEnvPhoneSetFlagByte] = 1;
    freeBefore = Evaluation::YatArenaFreeBytes(env->arena);
    module = TfePunctuationModuleCreate(env, &instance->pListeners);
    ASSERT_NE(module, nullptr);
    words.ClaimNothing();
    words.Claim(TfeRequestKind::kChinese, 1);
    words.takes = 1u << static_cast<uint32_t>(TfeRunKind::kChinese);
    TfeProcessingModule* list[2] = {words.Module(), &module->base};
    router = TfeRouterCreate(env, list, 2, &instance->pListeners);
    ASSERT_NE(router, nullptr);
    TfeNotify(env, &instance->pListeners, kTfeKeyInternalLanguage, TfePointer(kTfeLanguageVectors[1]));
    std::memset(static_cast<void*>(&record), 0, sizeof(record));
    TfeSeedPhones(&record);
    instance->pRecord = &record;
    recorder.heard.clear();
  }
  void TearDown() override {
    instance->pRecord = nullptr;
    TfeRouterRelease(env, router);
    TfePunctuationModuleRelease(env, module);
    EXPECT_EQ(Evaluation::YatArenaFreeBytes(env->arena), freeBefore);
  }
  void Put(TfeRunKind kind, const std::string& text) {
    TfeRouterPut(env, router, kind, reinterpret_cast<const uint8_t*>(text.data()),
                 static_cast<uint32_t>(text.size()));
  }
  uint32_t StateTwos() const {
    uint32_t n = 0;
    for (const auto& e : recorder.heard) n += e.key == kTfeKeyState && e.number == 2 ? 1 : 0;
    return n;
  }

  TfeBlock routerBlock;
  ResEnv* env = nullptr;
  uint32_t freeBefore = 0;
  TfeRecordingModule words{nullptr, "W"};
  TfePunctuationModule* module = nullptr;
  TfeRouter* router = nullptr;
  TfeSentence record{};
};

// "。" after a word whose phones end with 0xFF: the 0xFF goes, and the
// finished record ends with the word's last phone and one boundary.
TEST_F(PunctuationRouterTest, FullStopAfterTrailingDroppedBreak) {
  words.phones = {11, 12, kTfeDroppedBreak};
  Put(TfeRunKind::kChinese, "\xc4\xe3\xba\xc3");  // 你好
  Put(TfeRunKind::kSymbol, "\xa1\xa3");
  EXPECT_EQ(std::vector<uint16_t>(record.anPhone, record.anPhone + record.nPhoneCount),
            (std::vector<uint16_t>{kTfeBoundary, 11, 12}));
  EXPECT_EQ(StateTwos(), 1u);
  EXPECT_EQ(record.bContinued, 0u);
  TfeFinishPhones(&record, 1);
  EXPECT_EQ(std::vector<uint16_t>(record.anPhone, record.anPhone + record.nPhoneCount),
            (std::vector<uint16_t>{0, 11, 12, 0}));
}

// "，" in the middle of a sentence closes the record as continued; two
// clause marks in a row add one boundary and send one event each.
TEST_F(PunctuationRouterTest, CommaClosesTheRecordAsContinued) {
  words.phones = {11};
  Put(TfeRunKind::kChinese, "\xc4\xe3");
  Put(TfeRunKind::kSymbol, "\xa3\xac");
  EXPECT_EQ(record.bContinued, 1u);
  EXPECT_EQ(StateTwos(), 1u);
  Put(TfeRunKind::kSymbol, "\xa3\xbb");
  EXPECT_EQ(StateTwos(), 2u);
  EXPECT_EQ(std::vector<uint16_t>(record.anPhone, record.anPhone + record.nPhoneCount),
            (std::vector<uint16_t>{kTfeBoundary, 11, kTfeBoundary}));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record.abNormText), record.nNormTextLen), ",;");
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing

namespace Corvane::TextFrontEnd::Testing {
namespace {

// The whole front-end over a GBK text in English (where the text analysis
// hands symbols on by their class): "，" closes the first record as
// continued, "。" the second as the sentence's end, both with the English
// phone set's plain forms and boundaries; the records take the whole input.
TEST(PunctuationFrontEnd, CommaAndFullStopCloseTheRecordsOfAText) {
  const auto tables = Tools::GenerateTfeCodeTables();
  ASSERT_TRUE(tables.has_value());
  DictKit kit;
  kit.MainSection().ModeZeroRuleSection();
  Tools::AddTfeCodeTables(kit, *tables);
  MemPackage package{kit.Build()};
  const SoundUtility::OrvuResource resource = package.Resource();
  TfeBlock block;
  TfeInstance* instance = nullptr;
  ASSERT_EQ(TfeCreate(&instance, block.data(), &resource), kTfeOk);
  const std::string text = "ok\xa3\xacgo\xa1\xa3";  // ok，go。
  TfeStartParam start{0, 1, 0, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size())};
  ASSERT_EQ(TfeStart(instance, &start), kTfeOk);
  const struct {
    uint16_t continued;
    const char* norm;
    uint16_t flags;
  } expected[] = {{1, ",", 0}, {0, "", 0x100}};
  uint32_t consumed = 0;
  for (const auto& e : expected) {
    TfeSentence record{};
    ASSERT_EQ(TfeNext(instance, &record), e.flags);
    consumed += record.nTextLen;
    EXPECT_EQ(record.bContinued, e.continued);
    EXPECT_EQ(Bytes(record.abNormText, record.nNormTextLen), e.norm);
    EXPECT_EQ(std::vector<uint16_t>(record.anPhone, record.anPhone + record.nPhoneCount),
              std::vector<uint16_t>{kTfeBoundaryOutFlag1});
  }
  TfeSentence end{};
  EXPECT_EQ(TfeNext(instance, &end), kTfeEndOfText);
  EXPECT_EQ(consumed, text.size());
  EXPECT_EQ(TfeDestroy(instance), kTfeOk);
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing
