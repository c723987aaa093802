// The shared character classes: the ASCII table, the special code points,
// the one-byte letters, the small forms, the Taiwan remaps and the Hong
// Kong flag (set through the listener chain), and the classes of the two
// bytes that a range table gives, over crafted range tables.
#include <gtest/gtest.h>

#include "TfeReaderTestKit.h"
#include "textfrontend/TfeKeys.h"

namespace Corvane::TextFrontEnd::Testing {
namespace {

// Checks how a code point or a single byte becomes a run class and zero to two output bytes.
// ClassKit builds a dictionary whose range tables map private-use code points to chosen byte
// pairs, so a test can drive a pair through the class rules by asking for its code point. The
// fixture loads that dictionary into a reader, Classify asks for a result, and Send changes the
// flags that later Classify calls see. The last test needs no reader and calls TfeAsciiClass
// directly. Class 0 stands for a dropped character and carries no bytes.
struct Expect {
  uint8_t runClass;
  Bytes bytes;
};

// Range table 7 over the crafted characters plus private-use code points
// U+E000 on that stand for chosen byte pairs; range table 1 gives U+E010 a
// pair of its own, which only the Hong Kong rules skip.
const std::vector<RangeEntry> kPrivatePairs = {
    {0xE000 - 0x80, 0x81, 0x41}, {0xE001 - 0x80, 0xA8, 0x44}, {0xE002 - 0x80, 0xA8, 0x50},
    {0xE003 - 0x80, 0xA8, 0x40}, {0xE004 - 0x80, 0xAA, 0x40}, {0xE005 - 0x80, 0x00, 0x41},
    {0xE006 - 0x80, 0xB0, 0xA1}, {0xE007 - 0x80, 0xA1, 0xA1}, {0xE008 - 0x80, 0xA3, 0xB5},
    {0xE009 - 0x80, 0xA3, 0xE1}, {0xE00A - 0x80, 0xA3, 0xA1}, {0xE00B - 0x80, 0xF8, 0xA1},
    {0xE00C - 0x80, 0x50, 0x41}, {0xE00D - 0x80, 0xF7, 0xFE}, {0xE00E - 0x80, 0xD8, 0x01},
    {0xE00F - 0x80, 0xD8, 0x11}, {0xE010 - 0x80, 0xA1, 0xA2},
};

// The GUID index is one less than the table number, so index 0 is range table 1 and index 6 is
// range table 7. U+E010 sits in both with different pairs (B0A2 and A1A2), which lets a test tell
// which table answered.
Tools::DictKit ClassKit() {
  std::vector<RangeEntry> entries = kPrivatePairs;
  // Entries hold offsets from the table's base of 0x80, not code points: U+5CAC is stored as
  // 0x5C2C. The base passed to SparseRangeTable and the amount subtracted here and in
  // kPrivatePairs must change together.
  for (const CodePair& p : PairsOf("GBK")) entries.push_back({p.codePoint - 0x80, p.lead, p.trail});
  Tools::DictKit kit;
  kit.MainSection()
      .Section(kTfeRangeTableGuids[0], SparseRangeTable(0xE010, {{0, 0xB0, 0xA2}}))
      .Section(kTfeRangeTableGuids[6], SparseRangeTable(0x80, entries));
  return kit;
}

class TfeCharClassTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test goes on to use the instance of
  // a harness that failed to start.
  void SetUp() override { ASSERT_EQ(h.code, kTfeOk); }
  Expect Classify(uint32_t codePoint) {
    // The 0xEE fill makes a byte that was counted in the width but not written show up as a
    // mismatch.
    uint8_t out[2] = {0xEE, 0xEE};
    const auto* context = static_cast<const TfeClassContext*>(h.instance->pCharClasses);
    const uint8_t runClass = TfeClassifyChar(h.instance->pEnv, context, codePoint, out);
    // Class 0 is given width 0 here without asking TfeClassWidth, so a dropped character compares
    // equal to an empty byte list.
    const uint32_t width = runClass == 0 ? 0 : TfeClassWidth(runClass);
    return Expect{runClass, Bytes(out, out + width)};
  }
  void Send(const char* key, uint32_t value) {
    TfeNotify(h.instance->pEnv, &h.instance->pListeners, key, TfeNumber(value));
  }
  // gtest builds a new fixture for each test, so flags sent in one test do not reach the next.
  ReaderHarness h{ClassKit()};
};

// The g and column in the case names fit g = (lead - 0x81) * 8 + (trail >> 4) and column = trail &
// 0x0F. D801 gives 87 * 8 + 0 = 696, the highest accepted here, and D811 gives 697, which is
// refused. Row A3 folds to one byte only for digits and letters: B5 - 0x80 is 0x35, the digit 5,
// while A1 stays a two-byte symbol.
TEST_F(TfeCharClassTest, SpecialCases) {
  const struct {
    const char* name;
    uint32_t codePoint;
    Expect expect;
  } cases[] = {
      {"dollar", '$', {2, {0xA1, 0xE7}}},
      {"tilde", '~', {2, {0xA1, 0xAB}}},
      {"line feed: the line-break mark", 0x0A, {2, {0xDC, 0x87}}},
      {"0x80: the euro sign", 0x80, {2, {0xA2, 0xE3}}},
      {"U+20AC: the euro sign", 0x20AC, {2, {0xA2, 0xE3}}},
      {"tab", 0x09, {2, {0xA1, 0xA1}}},
      {"vertical tab", 0x0B, {2, {0xA1, 0xA1}}},
      {"space", ' ', {2, {0xA1, 0xA1}}},
      {"carriage return dropped", 0x0D, {0, {}}},
      {"NUL dropped", 0x00, {0, {}}},
      {"0x1F dropped", 0x1F, {0, {}}},
      {"exclamation mark full width", '!', {2, {0xA3, 0xA1}}},
      {"DEL full width", 0x7F, {2, {0xA3, 0xFF}}},
      {"digit", '7', {3, {'7'}}},
      {"letter", 'q', {5, {'q'}}},
      {"U+3007 read as U+96F6", 0x3007, {6, {0xC1, 0xE3}}},
      {"small comma as full-width comma", 0xFE50, {2, {0xA3, 0xAC}}},
      {"small per cent as full-width per cent", 0xFE6A, {2, {0xA3, 0xA5}}},
      {"full-width A folded", 0xFF21, {5, {'A'}}},
      {"full-width 1 folded", 0xFF11, {3, {'1'}}},
      {"Taiwan remap source without the rule", 0x823A, {0, {}}},
      {"above U+FFFF", 0x10000, {0, {}}},
      {"above U+10FFFF", 0x7FFFFFFF, {0, {}}},
      {"not in any table", 0x4E00, {0, {}}},
      {"reading code, g 4, column 1", 0xE000, {6, {0x81, 0x41}}},
      {"A844 is a reading code", 0xE001, {6, {0xA8, 0x44}}},
      {"A850: column 0, symbol row A8", 0xE002, {2, {0xA8, 0x50}}},
      {"A840: below 0x41", 0xE003, {0, {}}},
      {"AA40: column 0 outside rows A8-A9", 0xE004, {0, {}}},
      {"lead 0", 0xE005, {0, {}}},
      {"B0A1 hanzi", 0xE006, {6, {0xB0, 0xA1}}},
      {"A1A1 symbol", 0xE007, {2, {0xA1, 0xA1}}},
      {"A3B5 the digit 5", 0xE008, {3, {'5'}}},
      {"A3E1 the letter a", 0xE009, {5, {'a'}}},
      {"A3A1 stays a symbol", 0xE00A, {2, {0xA3, 0xA1}}},
      {"F8A1 beyond the hanzi rows", 0xE00B, {2, {0xF8, 0xA1}}},
      {"low lead with low trail", 0xE00C, {2, {0x50, 0x41}}},
      {"F7FE the last hanzi", 0xE00D, {6, {0xF7, 0xFE}}},
      {"reading code g 696", 0xE00E, {6, {0xD8, 0x01}}},
      {"g 697 is none", 0xE00F, {0, {}}},
      {"range table 1 before table 7", 0xE010, {6, {0xB0, 0xA2}}},
  };
  for (const auto& c : cases) {
    const Expect got = Classify(c.codePoint);
    EXPECT_EQ(got.runClass, c.expect.runClass) << c.name;
    EXPECT_EQ(got.bytes, c.expect.bytes) << c.name;
  }
  EXPECT_NE(h.Status(), 0u);
}

// Each letter yields class 5 with one byte, but the mapping cannot be reversed: U+01DD and U+0259
// both give 0xC1, and U+0251 gives a plain 'a'.
TEST_F(TfeCharClassTest, OneByteLetters) {
  const std::pair<uint32_t, uint8_t> letters[] = {
      {0x0192, 0x83}, {0x0160, 0x8A}, {0x0152, 0x8C}, {0x0161, 0x9A}, {0x0153, 0x9C}, {0x0178, 0x9F},
      {0x00A0, 0xA0}, {0x00AD, 0xAD}, {0x00E6, 0xE6}, {0x00F0, 0xF0}, {0x014B, 0xC0}, {0x019F, 0xCC},
      {0x01DD, 0xC1}, {0x01F3, 0xC8}, {0x0251, 'a'},  {0x0254, 0xC3}, {0x0259, 0xC1}, {0x025B, 0xC4},
      {0x0261, 'g'},  {0x026A, 'i'},  {0x0283, 0xC5}, {0x028A, 'u'},  {0x028C, 0xC6}, {0x0292, 0xC7},
      {0x02A3, 0xC8}, {0x02A4, 0xC9}, {0x02A6, 0xCA}, {0x02A7, 0xCB}, {0x02C8, 0xCD}, {0x02CC, 0xCE},
      {0x02D0, 0xCF},
  };
  for (const auto& l : letters) {
    const Expect got = Classify(l.first);
    EXPECT_EQ(got.runClass, 5) << std::hex << l.first;
    EXPECT_EQ(got.bytes, Bytes{l.second}) << std::hex << l.first;
  }
  // Their neighbours are not letters of their own.
  for (uint32_t c : {0x0191u, 0x0193u, 0x02D1u, 0x00A1u}) {
    EXPECT_EQ(Classify(c).runClass, 0) << std::hex << c;
  }
}

TEST_F(TfeCharClassTest, TaiwanAndHongKongFlags) {
  // U+823A, U+5D01, U+6F27 and U+8914 read as U+5CAC (in table 7: 岬),
  // U+574E, U+524D and U+798F under the Taiwan text rules.
  const auto cape = *IconvConvert("GBK", "UTF-8", Utf8("岬"));
  // The general Taiwan flag is sent alone first, to show that it does not switch on the remap by
  // itself.
  Send(kTfeKeyTaiwanRules, 1);
  EXPECT_EQ(Classify(0x823A).runClass, 0) << "only the text rules remap";
  Send(kTfeKeyTaiwanTextRules, 1);
  EXPECT_EQ(Classify(0x823A).bytes, cape);
  EXPECT_EQ(Classify(0x823A).runClass, 6);
  EXPECT_EQ(Classify(0x5D01).runClass, 0) << "U+574E is not in the crafted table";
  // Clearing the flag must undo the remap at once, on the same instance.
  Send(kTfeKeyTaiwanTextRules, 0);
  EXPECT_EQ(Classify(0x823A).runClass, 0);

  // Hong Kong: tables 1-6 are skipped, and any pair with a low trail byte
  // is a hanzi.
  Send(kTfeKeyHongKongRules, 5);
  // With table 1 skipped, the pair A1A2 from table 7 comes through in place of B0A2.
  EXPECT_EQ(Classify(0xE010).bytes, (Bytes{0xA1, 0xA2}));
  EXPECT_EQ(Classify(0xE010).runClass, 2);
  // D811 and A840 were refused under the default rules, as g 697 and as column 0.
  EXPECT_EQ(Classify(0xE00F).runClass, 6);
  EXPECT_EQ(Classify(0xE003).runClass, 6);
  EXPECT_EQ(Classify(0xE00C).runClass, 2) << "lead below 0x81";
  Send(kTfeKeyHongKongRules, 0);
  EXPECT_EQ(Classify(0xE010).bytes, (Bytes{0xB0, 0xA2}));
  EXPECT_EQ(Classify(0xE00F).runClass, 0);
}

TEST(TfeAsciiClass, EveryByte) {
  // Every byte against the ASCII table, as code page 437 reads them.
  for (uint32_t b = 0; b < 256; ++b) {
    uint8_t out[2] = {};
    const uint8_t runClass = TfeAsciiClass(static_cast<uint8_t>(b), out);
    Expect want{0, {}};
    // The order of the branches matters: the single characters must be tested before the ranges
    // that contain them, such as tab before the bytes below 0x20 and '$' before those below 0x80.
    if (b == 0x09 || b == 0x0B || b == 0x20) {
      want = {2, {0xA1, 0xA1}};
    } else if (b == 0x0A) {
      want = {2, {0xDC, 0x87}};
    } else if (b == '$') {
      want = {2, {0xA1, 0xE7}};
    } else if (b == '~') {
      want = {2, {0xA1, 0xAB}};
    } else if (b == 0x80) {
      want = {2, {0xA2, 0xE3}};
    } else if (b < 0x20) {
      want = {0, {}};
    } else if (std::isdigit(static_cast<int>(b))) {
      want = {3, {static_cast<uint8_t>(b)}};
    } else if (b < 0x80 && std::isalpha(static_cast<int>(b))) {
      want = {5, {static_cast<uint8_t>(b)}};
    } else if (b < 0x80) {
      // Adding 0x80 gives the trail byte of the full-width form: '!' is 0x21 and becomes A3A1.
      want = {2, {0xA3, static_cast<uint8_t>(b + 0x80)}};
    } else {
      // High bytes pass through unchanged as letters. This differs from classifying by code point,
      // where U+00A1 gives class 0.
      want = {5, {static_cast<uint8_t>(b)}};
    }
    EXPECT_EQ(runClass, want.runClass) << b;
    // The expected size sets how many bytes are compared, so for a dropped byte the contents of
    // out are ignored.
    EXPECT_EQ(Bytes(out, out + want.bytes.size()), want.bytes) << b;
  }
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing
