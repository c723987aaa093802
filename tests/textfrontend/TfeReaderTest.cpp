// The seven readers and the reader switch over crafted code tables: the
// edge cases in every code page that can express them (the inputs made by
// iconv from one UTF-8 text), the byte-level cases, GetPos with pending
// bytes, the switch in the middle of a character, the GBK fallback without
// tables, crafted faulty tables, and the UTF-16 conversion back.
#include <gtest/gtest.h>

#include "ScriptedFrontEndTest.h"
#include "TfeReaderTestKit.h"
#include "textfrontend/TfeReaderUtf16.h"

namespace Corvane::TextFrontEnd::Testing {
namespace {

// Each test feeds crafted bytes in some code page to a front-end instance built over a crafted
// dictionary kit, and compares the runs that come out, each a class number with its bytes.
// ReaderHarness owns the instance: All collects the runs of a whole input, while Start, Next and
// Pos step through it so that position and pending state can be checked between runs. Text runs
// are expected as ASCII or GBK bytes whatever the input page, so one expected list can serve
// several pages. Later tests go the other way, turning internal text into the input's code page in
// place, and check the arena across destroy and create.
TextRun R(uint8_t runClass, Bytes bytes) { return TextRun{runClass, std::move(bytes)}; }
TextRun R(uint8_t runClass, const char* ascii) { return TextRun{runClass, Utf8(ascii)}; }

TEST(TfeReaders, EdgeCasesInEveryCodePage) {
  ReaderHarness h(FullKit());
  ASSERT_EQ(h.code, kTfeOk);
  // Code page 437 has no full-width characters or hanzi, so it joins only the cases marked all.
  const std::vector<Encoding> wide = {kGbk, kBig5, kUtf8, kUtf16Le, kUtf16Be};
  std::vector<Encoding> all = wide;
  all.push_back(kCp437);
  const struct {
    const char* name;
    const char* utf8;
    std::vector<TextRun> runs;
    std::vector<Encoding> pages;
  } cases[] = {
      {"letters then digits", "ab12", {R(5, "ab"), R(3, "12")}, all},
      {"a symbol is a run of its own", "a，b", {R(5, "a"), R(2, {0xA3, 0xAC}), R(5, "b")}, wide},
      {"full-width letter and digit as ASCII", "Ａ１", {R(5, "A"), R(3, "1")}, wide},
      {"space is ideographic, CR dropped", "a \rb", {R(5, "a"), R(2, {0xA1, 0xA1}), R(5, "b")}, all},
      {"per cent sign", "％", {R(2, {0xA3, 0xA5})}, wide},
      {"hanzi run", "中文a", {R(6, {0xD6, 0xD0, 0xCE, 0xC4}), R(5, "a")}, wide},
      {"line feed, dollar, tilde", "\n$~", {R(2, {0xDC, 0x87}), R(2, {0xA1, 0xE7}), R(2, {0xA1, 0xAB})}, all},
  };
  // Neighbouring symbols do not merge: line feed, dollar and tilde give three runs of class 2,
  // while two hanzi share one run of class 6.
  for (const auto& c : cases) {
    for (const Encoding& page : c.pages) {
      const auto input = IconvConvert(page.charset, "UTF-8", Utf8(c.utf8));
      ASSERT_TRUE(input) << c.name << " in " << page.charset;
      EXPECT_EQ(h.All(page.codePage, *input), c.runs) << c.name << " in " << page.charset;
      // The position must reach the end even when characters were dropped: "a \rb" in UTF-16LE
      // gives three runs, but all 8 bytes count as read.
      EXPECT_EQ(h.Pos(), input->size()) << c.name << " in " << page.charset;
    }
  }
}

// A four-byte GBK sequence stands for the index (b1-0x81)*12600 + (b2-0x30)*1260 + (b3-0x81)*10 +
// (b4-0x30). So 81 30 81 35 is 5, 81 30 82 30 is 10, and 84 31 A4 39 is 39419. In the cases below
// an index that maps to nothing gives no run at all.
TEST(TfeReaders, ByteLevelCases) {
  ReaderHarness h(FullKit());
  ASSERT_EQ(h.code, kTfeOk);
  const struct {
    const char* name;
    uint16_t codePage;
    Bytes input;
    std::vector<TextRun> runs;
  } cases[] = {
      {"GBK 81 30 81 30 is index 0: U+0080, the euro sign", 936, {0x81, 0x30, 0x81, 0x30}, {R(2, {0xA2, 0xE3})}},
      {"GBK cut four-byte sequence", 936, {0x81, 0x30, 'A'}, {R(5, "A")}},
      {"GBK four-byte index in a gap", 936, {0x81, 0x30, 0x81, 0x35}, {}},
      {"GBK four-byte index 10: U+00A0, a one-byte letter", 936, {0x81, 0x30, 0x82, 0x30}, {R(5, {0xA0})}},
      {"GBK four-byte index past the last start", 936, {0x84, 0x31, 0xA4, 0x39}, {}},
      {"GBK lead byte then space", 936, {0xD6, 0x20, 'a'}, {R(5, "a")}},
      {"GBK lead byte then CR", 936, {0xD6, 0x0D, 'a'}, {R(5, "a")}},
      {"GBK byte 0x80", 936, {0x80}, {R(2, {0xA2, 0xE3})}},
      {"GBK lead at the end", 936, {'a', 0xD6}, {R(5, "a")}},
      {"Big5 lead byte then space", 950, {0xA4, 0x20, 'a'}, {R(5, "a")}},
      {"Big5 unmapped pair", 950, {0xA4, 0x40, 'a'}, {R(5, "a")}},
      {"437 high bytes are letters, 0x80 the euro", 437, {0x80, 0x81, 0xFF}, {R(2, {0xA2, 0xE3}), R(5, {0x81, 0xFF})}},
      {"UTF-16LE surrogate pair", 1200, {0x3D, 0xD8, 0x00, 0xDE, 'a', 0}, {R(2, {0xA1, 0xEF}), R(5, "a")}},
      {"UTF-16LE lone high surrogate", 1200, {0x3D, 0xD8, 'a', 0}, {R(5, "a")}},
      {"UTF-16BE lone high surrogate", 1201, {0xD8, 0x3D, 0, 'a'}, {R(5, "a")}},
      {"UTF-16 last odd byte ignored", 1200, {'a', 0, 'b'}, {R(5, "a")}},
      {"UTF-8 cut sequence", 65001, {0xE4, 0xB8, 'x'}, {R(5, "x")}},
      {"UTF-8 stray continuation", 65001, {0x80, 'x'}, {R(5, "x")}},
      {"UTF-8 new lead drops the old", 65001, {0xE4, 0xE4, 0xB8, 0xAD}, {R(6, {0xD6, 0xD0})}},
      {"UTF-8 overlong ASCII taken", 65001, {0xC1, 0xA1}, {R(5, "a")}},
  };
  for (const auto& c : cases) {
    // A spoilt GBK or Big5 lead byte takes a following space or CR with it, so D6 20 'a' gives
    // only "a" and no run for the space. A lone UTF-16 high surrogate or a cut UTF-8 sequence
    // drops only itself. The overlong C1 A1 decodes as (1 << 6) | 0x21 = 0x61, which is 'a'.
    EXPECT_EQ(h.All(c.codePage, c.input), c.runs) << c.name;
    // Malformed input only loses characters. A status of 0 is kept for failed table reads, as the
    // crafted tables further down show.
    EXPECT_NE(h.Status(), 0u) << c.name;
  }
}

TEST(TfeReaders, SurrogatePairReachesRangeTableOne) {
  ReaderHarness h(FullKit());
  ASSERT_EQ(h.code, kTfeOk);
  // D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = U+1F600, which is key 0x600 above the table's
  // base 0x1F000. The UTF-16BE and UTF-8 inputs below encode the same character and must find the
  // same entry.
  EXPECT_EQ(h.All(1200, {0x3D, 0xD8, 0x00, 0xDE}), std::vector<TextRun>{R(2, {0xA1, 0xEF})});
  EXPECT_EQ(h.All(1201, {0xD8, 0x3D, 0xDE, 0x00}), std::vector<TextRun>{R(2, {0xA1, 0xEF})});
  EXPECT_EQ(h.All(65001, {0xF0, 0x9F, 0x98, 0x80}), std::vector<TextRun>{R(2, {0xA1, 0xEF})});
  // U+2F600 lies 0x10600 above the base: its u16 key would alias 0x600.
  EXPECT_EQ(h.All(65001, {0xF0, 0xAF, 0x98, 0x80}), std::vector<TextRun>{});
  // D87D DE00 is U+2F600 again, so the range check has to hold for code points put together from
  // surrogates too.
  EXPECT_EQ(h.All(1200, {0x7D, 0xD8, 0x00, 0xDE}), std::vector<TextRun>{});
}

TEST(TfeReaders, PhoneticCodePage) {
  ReaderHarness h(FullKit());
  ASSERT_EQ(h.code, kTfeOk);
  // The mapping as listed for the phonetic code page; every other byte of
  // 0x00-0xFF maps to nothing.
  std::vector<uint8_t> expected(256, 0);
  // These eight characters map to themselves. A 0 in expected means that the byte gives no run.
  for (uint8_t b : Utf8("(),-./;|")) expected[b] = b;
  // The mapping cannot be reversed, as several bytes share a target: '7' and '9' both give 0xCE,
  // and 'C', 'R' and 'S' all give 0xC3.
  const std::pair<char, uint8_t> listed[] = {
      {'4', 0xCF}, {'5', 0xCD}, {'6', '!'},  {'7', 0xCE}, {'8', '?'},  {'9', 0xCE}, {':', 0xCF}, {'?', 'U'},
      {'@', 'S'},  {'A', 0xE6}, {'B', 'a'},  {'C', 0xC3}, {'E', 0xC1}, {'F', 0xC5}, {'I', 'i'},  {'J', 'u'},
      {'N', 0xC0}, {'P', 0xCC}, {'Q', 0xC6}, {'R', 0xC3}, {'S', 0xC3}, {'T', 0xF0}, {'U', 'u'},  {'V', 0xC7},
      {'W', 0xCC}, {'Y', 0xC4}, {'Z', 0xC4}, {'[', 0xC1}, {'^', 'g'},  {'`', 0xCD}, {'{', '-'},  {'}', '\\'},
  };
  for (const auto& l : listed) expected[static_cast<uint8_t>(l.first)] = l.second;
  for (uint32_t c = 'a'; c <= 'z'; ++c) expected[c] = static_cast<uint8_t>(c);
  const char vowels[] = "aaaaeeeeiiiioooouuuuuuuummmmnnnn";
  // The 32 letters cover 0x81 to 0xA0 exactly: 0x85 has index 4 and gives 'e', 0xA0 has index 31
  // and gives the last 'n'. A shorter string would let its closing zero be taken for "no mapping".
  for (uint32_t b = 0x81; b <= 0xA0; ++b) expected[b] = static_cast<uint8_t>(vowels[b - 0x81]);
  for (uint32_t b = 0; b < 256; ++b) {
    // Each byte is read as an input of its own, so neighbouring bytes cannot join into one run and
    // hide which of them was mapped.
    const auto runs = h.All(23456, {static_cast<uint8_t>(b)});
    if (expected[b] == 0) {
      EXPECT_TRUE(runs.empty()) << "byte " << b;
    } else {
      EXPECT_EQ(runs, std::vector<TextRun>{R(8, {expected[b]})}) << "byte " << b;
    }
  }
  // An unmapped byte ends a run that has bytes; the run fills the room.
  EXPECT_EQ(h.All(23456, Utf8("ab1cd")), (std::vector<TextRun>{R(8, "ab"), R(8, "cd")}));
  // This reader puts out single bytes, so even a room of 1 makes progress. The two-byte readers
  // stop earlier, see RoomBelowTwoEndsTheRun.
  EXPECT_EQ(h.All(23456, Utf8("abc"), 1), (std::vector<TextRun>{R(8, "a"), R(8, "b"), R(8, "c")}));
}

// A reader learns that a run has ended only by reading the first character of the next one, which
// it then holds back. The position reported leaves those bytes out: for GBK "ab中" four bytes are
// read, two are pending, and the result is 2.
TEST(TfeReaders, GetPosLessPendingBytes) {
  ReaderHarness h(FullKit());
  ASSERT_EQ(h.code, kTfeOk);
  const auto gbkHanzi = *IconvConvert("GBK", "UTF-8", Utf8("ab中"));
  const auto big5Hanzi = *IconvConvert("CP950", "UTF-8", Utf8("ab中"));
  const auto utf8Hanzi = Utf8("ab中");
  const struct {
    const char* name;
    uint16_t codePage;
    Bytes input;
    // Counted in input bytes, not characters, so a single UTF-16 'a' already gives 2. In the GBK
    // case 'a' 81 30 81 the stored pair and the lead byte are both held: 4 - 3 = 1. The phonetic
    // reader has used up the unmapped '1' that ended its run, hence 3.
    uint32_t posAfterFirstRun;
  } cases[] = {
      {"GBK pending two-byte code", 936, gbkHanzi, 2},
      {"GBK pending four-byte sequence", 936, {'a', 0x81, 0x30, 0x81, 0x30}, 1},
      {"GBK stored first pair and lead at the end", 936, {'a', 0x81, 0x30, 0x81}, 1},
      {"GBK lead at the end", 936, {'a', 0xD6}, 1},
      {"Big5 pending pair", 950, big5Hanzi, 2},
      {"Big5 lead at the end", 950, {'a', 0xA4}, 1},
      {"437 pending byte", 437, Utf8("ab1"), 2},
      {"UTF-8 pending character", 65001, utf8Hanzi, 2},
      {"UTF-8 partial character at the end", 65001, {'a', 'b', 0xE4, 0xB8}, 2},
      {"UTF-16LE pending unit", 1200, {'a', 0, '1', 0}, 2},
      {"UTF-16LE pending surrogate pair", 1200, {'a', 0, 0x3D, 0xD8, 0x00, 0xDE}, 2},
      {"UTF-16LE high surrogate at the end", 1200, {'a', 0, 0x3D, 0xD8}, 2},
      {"UTF-16BE pending unit", 1201, {0, 'a', 0, '1'}, 2},
      {"phonetic holds nothing", 23456, Utf8("ab1cd"), 3},
  };
  for (const auto& c : cases) {
    h.Start(c.codePage, c.input);
    h.Next();
    EXPECT_EQ(h.Pos(), c.posAfterFirstRun) << c.name;
    // Seek clears the pending state: the position is the source's again.
    TfeReaderSwitchSeek(h.instance, 1);
    // A pending count that outlived the seek would be taken off the new offset, and the result
    // would no longer be 1.
    EXPECT_EQ(h.Pos(), 1u) << c.name;
  }
}

// Changing the code page must lose no input: the new reader starts at the reported position, so
// bytes the old reader had pending are read again under the new page.
TEST(TfeReaders, SetCodePageInTheMiddleOfACharacter) {
  ReaderHarness h(FullKit());
  ASSERT_EQ(h.code, kTfeOk);
  // GBK "ab中": D6 D0 pends after ab; code page 437 reads it from D6 on.
  h.Start(936, {'a', 'b', 0xD6, 0xD0});
  EXPECT_EQ(h.Next(), R(5, "ab"));
  EXPECT_EQ(h.Pos(), 2u);
  ASSERT_TRUE(TfeReaderSwitchSetCodePage(&h.instance->readerSwitch, 437));
  EXPECT_EQ(h.Pos(), 2u);
  // The two bytes of the hanzi are two letters in code page 437 and come out unchanged in one run.
  EXPECT_EQ(h.Next(), R(5, {0xD6, 0xD0}));
  // A UTF-8 sequence cut by the end of the text: the next reader starts at
  // its lead byte.
  h.Start(65001, {'a', 0xE4, 0xB8});
  EXPECT_EQ(h.Next(), R(5, "a"));
  EXPECT_EQ(h.Pos(), 1u);
  ASSERT_TRUE(TfeReaderSwitchSetCodePage(&h.instance->readerSwitch, 437));
  EXPECT_EQ(h.Next(), R(5, {0xE4, 0xB8}));
  // A pending UTF-16 surrogate pair goes on in UTF-16BE as two units.
  h.Start(1200, {'a', 0, 0x3D, 0xD8, 0x00, 0xDE});
  EXPECT_EQ(h.Next(), R(5, "a"));
  ASSERT_TRUE(TfeReaderSwitchSetCodePage(&h.instance->readerSwitch, 1201));
  // Six bytes were read and the four of the pair were pending, so the new reader starts at 3D D8.
  EXPECT_EQ(h.Pos(), 2u);
  // Unknown and current code pages change nothing.
  EXPECT_FALSE(TfeReaderSwitchSetCodePage(&h.instance->readerSwitch, 1252));
  // The refused change to 1252 must leave the earlier page in force, not a half-made switch.
  EXPECT_EQ(TfeReaderSwitchGetCodePage(&h.instance->readerSwitch), 1201);
  EXPECT_TRUE(TfeReaderSwitchSetCodePage(&h.instance->readerSwitch, 1201));
  EXPECT_EQ(h.Pos(), 2u);
}

TEST(TfeReaders, RoomBelowTwoEndsTheRun) {
  ReaderHarness h(FullKit());
  ASSERT_EQ(h.code, kTfeOk);
  // The next character may need two bytes, so a run ends once less than that is left: with a room
  // of 3, "ab" leaves 1 and "c" has to wait for the next run.
  EXPECT_EQ(h.All(936, Utf8("abcde"), 3), (std::vector<TextRun>{R(5, "ab"), R(5, "cd"), R(5, "e")}));
  const auto hanzi = *IconvConvert("GBK", "UTF-8", Utf8("中文中"));
  // Two hanzi fill the 4 bytes. The third must come back whole in the next run, neither lost nor
  // split.
  EXPECT_EQ(h.All(936, hanzi, 4),
            (std::vector<TextRun>{R(6, {0xD6, 0xD0, 0xCE, 0xC4}), R(6, {0xD6, 0xD0})}));
}

// With the main section alone, the class has to come from the GBK code itself.
TEST(TfeReaders, GbkWithoutTablesGivesFallbackClasses) {
  Tools::DictKit kit;
  kit.MainSection();
  ReaderHarness h(kit);
  ASSERT_EQ(h.code, kTfeOk);
  const auto input = *IconvConvert("GBK", "UTF-8", Utf8("中Ａ１，ａ"));
  // In row A3, letters and digits become the trail byte less 0x80: A3 C1 gives 0x41 'A' and A3 B1
  // gives 0x31 '1'. The comma A3 AC stays a two-byte symbol of class 2 and is not folded to ASCII.
  EXPECT_EQ(h.All(936, input), (std::vector<TextRun>{R(6, {0xD6, 0xD0}), R(5, "A"), R(3, "1"), R(2, {0xA3, 0xAC}),
                                                 R(5, "a")}));
  // Outside rows A1-F7 / trail A1-FE the codes are dropped; four-byte
  // sequences need the tables.
  EXPECT_EQ(h.All(936, {0x81, 0x40, 0xF8, 0xA1, 0xA1, 0x50, 0x81, 0x30, 0x81, 0x30, 'a'}),
            std::vector<TextRun>{R(5, "a")});
  // Without the Big5 table every pair is dropped.
  const auto big5 = *IconvConvert("CP950", "UTF-8", Utf8("中a"));
  EXPECT_EQ(h.All(950, big5), std::vector<TextRun>{R(5, "a")});
}

TEST(TfeReaders, TwoByteTableWithoutRangeTable7DropsHanzi) {
  Tools::DictKit kit;
  // Once this table is present the fallback classes are no longer used. Codes go through Unicode,
  // and without range tables neither the hanzi nor the full-width comma has an output, while ASCII
  // still passes.
  kit.MainSection().Section(kTfeGbkTwoByteGuid, TwoByteTable(PairsOf("GBK")));
  ReaderHarness h(kit);
  ASSERT_EQ(h.code, kTfeOk);
  const auto input = *IconvConvert("GBK", "UTF-8", Utf8("中a，"));
  EXPECT_EQ(h.All(936, input), std::vector<TextRun>{R(5, "a")});
}

TEST(TfeReaders, CraftedFaultyTables) {
  const auto hanzi = *IconvConvert("GBK", "UTF-8", Utf8("中"));
  // The faults lie in the sections, not in the input. In the first case the ranges start at 5 and
  // 10 with offset 0x7B: index 0 lies before the first start and is dropped, while index 5 gives 5
  // + 0x7B = 0x80, the euro sign. In the range tables the key 0x2D stands for U+4E2D, 0x4E00 +
  // 0x2D. Big5 exception keys hold the pair with its lead byte low, so A4 40 is 0x40A4.
  const struct {
    const char* name;
    std::vector<std::pair<Evaluation::YatGuid, Bytes>> sections;
    uint16_t codePage;
    Bytes input;
    std::vector<TextRun> runs;
    // Separates the two outcomes of a faulty table: false means that the characters are dropped
    // and reading goes on, true that the read fails and the status becomes 0. An empty four-byte
    // or range table does the former, an empty two-byte table the latter.
    bool statusCleared;
  } cases[] = {
      {"four-byte index before the first range start",
       {{kTfeGbkTwoByteGuid, TwoByteTable({})}, {kTfeGbkFourByteGuid, FourByteTable({5, 10}, {0x7B, 0x7B})}},
       936, {0x81, 0x30, 0x81, 0x30, 0x81, 0x30, 0x81, 0x35, 'a'}, {R(2, {0xA2, 0xE3}), R(5, "a")}, false},
      {"four-byte n beyond the section",
       {{kTfeGbkTwoByteGuid, TwoByteTable({})}, {kTfeGbkFourByteGuid, FourByteTable({0}, {0x80}, 1000)}},
       936, {0x81, 0x30, 0x81, 0x30, 'a'}, {R(5, "a")}, false},
      {"four-byte table of size 0", {{kTfeGbkTwoByteGuid, TwoByteTable({})}, {kTfeGbkFourByteGuid, {}}}, 936,
       {0x81, 0x30, 0x81, 0x30, 'a'}, {R(5, "a")},
       false},
      {"two-byte table of size 0: the read fails", {{kTfeGbkTwoByteGuid, {}}}, 936, hanzi, {}, true},
      {"short two-byte table: the read fails",
       {{kTfeGbkTwoByteGuid, Bytes(100, 0)}}, 936, hanzi, {}, true},
      {"sparse count beyond the section",
       {{kTfeRangeTableGuids[6], SparseRangeTable(0x4E00, {{0x2D, 0xD6, 0xD0}}, 5000)}}, 65001, Utf8("中a"),
       {R(5, "a")}, false},
      {"dense count beyond the section",
       {{kTfeRangeTableGuids[6], DenseRangeTable(0x4E00, 0x40, {{0x2D, 0xD6, 0xD0}}, 0x10000)}}, 65001,
       Utf8("中a"), {R(5, "a")}, false},
      {"dense table within its count",
       {{kTfeRangeTableGuids[6], DenseRangeTable(0x4E00, 0x40, {{0x2D, 0xD6, 0xD0}})}}, 65001, Utf8("中a"),
       {R(6, {0xD6, 0xD0}), R(5, "a")}, false},
      {"range table of size 0", {{kTfeRangeTableGuids[0], {}}}, 65001, Utf8("中a"), {R(5, "a")}, false},
      {"range table of unknown type",
       {{kTfeRangeTableGuids[6], [] {
          Bytes s = SparseRangeTable(0x4E00, {{0x2D, 0xD6, 0xD0}});
          // Only the type byte at offset 4 is changed, so the lost hanzi can be put down to the
          // type alone.
          s[4] = 3;
          return s;
        }()}},
       65001, Utf8("中a"), {R(5, "a")}, false},
      {"Big5 exception n beyond the section",
       {{kTfeBig5MainGuid, TwoByteTable({})}, {kTfeBig5ExceptionGuid, Big5Exceptions({{0x40A4, 0x61}}, 900)}},
       950, {0xA4, 0x40, 'b'}, {R(5, "b")}, false},
      {"Big5 exception table hit",
       {{kTfeBig5MainGuid, TwoByteTable({})},
        {kTfeBig5ExceptionGuid, Big5Exceptions({{0x41A4, 0x7A}, {0x40A4, 0x61}})}},
       950, {0xA4, 0x40, 'b'}, {R(5, "ab")}, false},
      {"huge UTF-8 values are dropped", {}, 65001,
       // 2^36 + 0x61, whose low 32 bits would read as 'a'; 0xFE with six
       // continuation bytes; U+110000; a five-byte form of U+200000.
       {0xFF, 0x81, 0x80, 0x80, 0x80, 0x80, 0x81, 0xA1, 0xFF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xFE, 0x83,
        0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xF4, 0x90, 0x80, 0x80, 0xF8, 0x88, 0x80, 0x80, 0x80, 'a'},
       {R(5, "a")}, false},
  };
  for (const auto& c : cases) {
    // A fresh kit and harness for each case keep the sections of one case, or a status it cleared,
    // from reaching the next.
    Tools::DictKit kit;
    kit.MainSection();
    for (const auto& s : c.sections) kit.Section(s.first, s.second);
    ReaderHarness h(kit);
    // Creation succeeds even over faulty sections; the fault shows only when a reader uses them.
    ASSERT_EQ(h.code, kTfeOk) << c.name;
    EXPECT_EQ(h.All(c.codePage, c.input), c.runs) << c.name;
    EXPECT_EQ(h.Status() == 0, c.statusCleared) << c.name;
  }
}

TEST(TfeReaders, FailedReadStopsTheFrontEndRun) {
  // The size-0 two-byte table fails the run: every later call is busy.
  Tools::DictKit kit;
  // An empty section is not the same as a missing one: without the section GBK falls back to
  // classes by code, with an empty one the read fails.
  kit.MainSection().Section(kTfeGbkTwoByteGuid, {});
  ReaderHarness h(kit);
  ASSERT_EQ(h.code, kTfeOk);
  const auto hanzi = *IconvConvert("GBK", "UTF-8", Utf8("中"));
  h.Start(936, hanzi);
  uint8_t out[8];
  // The count goes in as the room of the buffer and comes back as the number of bytes written, so
  // it has to be set again before each call.
  uint32_t count = sizeof(out);
  EXPECT_EQ(TfeReaderSwitchReadRun(h.instance, out, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(h.Status(), 0u);
  // Nothing more is read while the status is 0.
  count = sizeof(out);
  EXPECT_EQ(TfeReaderSwitchReadRun(h.instance, out, &count), 0);
  // The status is put back by hand before the harness goes away, since at 0 the instance counts as
  // busy.
  h.instance->pEnv->status = 1;
}

TEST(TfeReaders, Utf16ToInputText) {
  ReaderHarness h(FullKit());
  ASSERT_EQ(h.code, kTfeOk);
  const auto gbk = *IconvConvert("GBK", "UTF-8", Utf8("中a"));
  for (const Encoding& page : {kUtf16Le, kUtf16Be}) {
    ASSERT_TRUE(TfeReaderSwitchSetCodePage(&h.instance->readerSwitch, page.codePage));
    // The conversion works in place: the buffer holds GBK bytes on entry and UTF-16 on return, and
    // length changes with it.
    uint8_t text[kTfeNormTextBytes] = {};
    // Internal text: 中, 'a', a lone lead byte 0x81 before a space (left
    // out), 0x80 (kept as its value) and a last lone 0xC1 (left out).
    Bytes internal = gbk;
    // The lead byte 0x81 goes but the space after it stays. Seven bytes in all become four units,
    // so length grows from 7 to 8.
    internal.insert(internal.end(), {0x81, 0x20, 0x80, 0xC1});
    std::memcpy(text, internal.data(), internal.size());
    uint16_t length = static_cast<uint16_t>(internal.size());
    h.instance->nRunFlags = 0;
    TfeReaderSwitchToInputText(&h.instance->readerSwitch, text, &length, kTfeNormTextBytes);
    Bytes expected = *IconvConvert(page.charset, "UTF-8", Utf8("中a "));
    // The unit carries the value 0x0080 in the byte order of the page; it is not turned into
    // U+20AC.
    const Bytes euro = page.codePage == 1200 ? Bytes{0x80, 0x00} : Bytes{0x00, 0x80};
    expected.insert(expected.end(), euro.begin(), euro.end());
    EXPECT_EQ(Bytes(text, text + length), expected) << page.charset;
    EXPECT_EQ(h.instance->nRunFlags, 0) << page.charset;

    // 200 ASCII bytes need 400: cut at the room of 264, whole units, 0x1.
    std::memset(text, 'x', sizeof(text));
    length = 200;
    TfeReaderSwitchToInputText(&h.instance->readerSwitch, text, &length, kTfeNormTextBytes);
    EXPECT_EQ(length, kTfeNormTextBytes) << page.charset;
    EXPECT_EQ(h.instance->nRunFlags & kTfeRunFlagTextCut, kTfeRunFlagTextCut) << page.charset;
    // The last whole unit fills bytes 262 and 263. 'x' is 78 00 in UTF-16LE and 00 78 in UTF-16BE,
    // so a cut through a unit or a wrong byte order would show here.
    EXPECT_EQ(text[262 + (page.codePage == 1200 ? 0 : 1)], 'x');
    EXPECT_EQ(text[262 + (page.codePage == 1200 ? 1 : 0)], 0);
    // 132 fit exactly: no cut.
    h.instance->nRunFlags = 0;
    std::memset(text, 'x', sizeof(text));
    length = 132;
    TfeReaderSwitchToInputText(&h.instance->readerSwitch, text, &length, kTfeNormTextBytes);
    // 132 * 2 = 264 is the largest text that fits. Together with the flag staying 0, this pins the
    // limit as inclusive.
    EXPECT_EQ(length, 264);
    EXPECT_EQ(h.instance->nRunFlags, 0);
  }
}

// TfeNext converts the record's text through the switch: 200 ASCII bytes
// in UTF-16 fill the 264 bytes of the record and set bit 0x1; in GBK they
// stay as they are.
class TfeReaderRecordTest : public ScriptedFrontEndTest {};

TEST_F(TfeReaderRecordTest, NextConvertsTheRecordText) {
  // The record text comes from this scripted word and not from kText, which only gives TfeStart
  // something to read.
  driver.word.assign(200, 'x');
  static const uint8_t kText[] = "text";
  const struct {
    uint16_t selector;
    uint16_t flags;
    uint16_t length;
    // The second text byte tells the byte orders apart: 0 after 'x' for selector 2, 'x' after 0
    // for selector 3. Selector 0 has 'x' there as well and differs by its length of 200.
    uint8_t second;
  } cases[] = {{2, kTfeRunFlagTextCut, kTfeNormTextBytes, 0}, {3, kTfeRunFlagTextCut, kTfeNormTextBytes, 'x'},
               {0, 0, 200, 'x'}};
  for (const auto& c : cases) {
    TfeStartParam start{c.selector, 0, 0, kText, 4};
    ASSERT_EQ(TfeStart(instance, &start), kTfeOk);
    TfeSentence record;
    // TfeNext returns the run flags, so a cut text reaches the caller as its result.
    EXPECT_EQ(TfeNext(instance, &record), c.flags) << c.selector;
    EXPECT_EQ(record.nNormTextLen, c.length) << c.selector;
    EXPECT_EQ(record.abNormText[1], c.second) << c.selector;
  }
}

TEST(TfeReaders, OtherReadersLeaveTheTextOrCopyBig5Bytes) {
  ReaderHarness h(FullKit());
  ASSERT_EQ(h.code, kTfeOk);
  // For these pages the internal bytes are left as they stand, even for UTF-8, where D6 D0 is no
  // valid text.
  for (uint16_t codePage : {936, 437, 23456, 65001}) {
    ASSERT_TRUE(TfeReaderSwitchSetCodePage(&h.instance->readerSwitch, codePage));
    uint8_t text[8] = {0xD6, 0xD0, 'a'};
    uint16_t length = 3;
    TfeReaderSwitchToInputText(&h.instance->readerSwitch, text, &length, sizeof(text));
    EXPECT_EQ(Bytes(text, text + 3), (Bytes{0xD6, 0xD0, 'a'}));
    EXPECT_EQ(length, 3);
  }
  ASSERT_TRUE(TfeReaderSwitchSetCodePage(&h.instance->readerSwitch, 950));
  // The stored input bytes are set by hand because nothing is read here. The conversion for code
  // page 950 puts them over the start of the text, so D6 D0 becomes A4 A4, 中 in Big5, while the
  // 'a' behind them and the length stay.
  h.instance->big5Count = 2;
  h.instance->big5Bytes[0] = 0xA4;
  h.instance->big5Bytes[1] = 0xA4;
  uint8_t text[8] = {0xD6, 0xD0, 'a'};
  uint16_t length = 3;
  TfeReaderSwitchToInputText(&h.instance->readerSwitch, text, &length, sizeof(text));
  EXPECT_EQ(Bytes(text, text + 3), (Bytes{0xA4, 0xA4, 'a'}));
  EXPECT_EQ(length, 3);
}

TEST(TfeReaders, CreateAndDestroyGiveTheArenaBack) {
  // Every reader, its sections and the class context go back: a second
  // instance in the same block after destroy starts from the same arena.
  ReaderHarness h(FullKit());
  ASSERT_EQ(h.code, kTfeOk);
  // Taken after the first create, so it already allows for all that an instance holds while it is
  // alive.
  const uint32_t freeBytes = Evaluation::YatArenaFreeBytes(h.instance->pEnv->arena);
  ASSERT_EQ(TfeDestroy(h.instance), kTfeOk);
  // Cleared so that the harness does not go on holding the destroyed instance while a new one is
  // made.
  h.instance = nullptr;
  ASSERT_EQ(TfeCreate(&h.instance, h.block.data(), &h.resource), kTfeOk);
  // Anything the destroy had failed to give back would leave less free here, as both instances are
  // built from the same block and resource.
  EXPECT_EQ(Evaluation::YatArenaFreeBytes(h.instance->pEnv->arena), freeBytes);
  for (const auto& slot : h.instance->aReaders) EXPECT_NE(slot.reader, nullptr);
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing
