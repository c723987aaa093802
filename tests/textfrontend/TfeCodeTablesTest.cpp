// The generated code tables against the C library's iconv: every entry
// decodes back to the code point it came from (but for the left-out reading
// codes and the added euro and money signs), every covered four-byte
// sequence reads as iconv's GB18030 reads it, and a package of the kit
// carries the tables where an instance finds them. Then the readers over
// the generated tables: one text made by iconv in GBK, GB18030, UTF-8 and
// both UTF-16 orders gives the same runs.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "TfeIconv.h"
#include "TfeReaderTestKit.h"
#include "textfrontend/TfeCodes.h"
#include "textfrontend/TfeReaderGbk.h"
#include "textfrontend/TfeTestSupport.h"
#include "tools/dictkit/DictKit.h"
#include "tools/dictkit/TfeCodeTables.h"

namespace Corvane::TextFrontEnd::Testing {
namespace {

using Evaluation::Testing::MemPackage;
using Tools::DictKit;
using Tools::TfeCodeTables;

// The one code point that `bytes` decode to (through UTF-32LE), 0 for none.
uint32_t DecodeOne(Iconv& toUtf32, const std::vector<uint8_t>& bytes) {
  const auto out = toUtf32.Convert(bytes);
  if (!out || out->size() != 4) {
    return 0;
  }
  return static_cast<uint32_t>((*out)[0]) | (static_cast<uint32_t>((*out)[1]) << 8) |
         (static_cast<uint32_t>((*out)[2]) << 16) | (static_cast<uint32_t>((*out)[3]) << 24);
}

// The bytes that iconv encodes one code point as; empty for none.
std::vector<uint8_t> EncodeOne(Iconv& fromUtf32, uint32_t codePoint) {
  const std::vector<uint8_t> in = {static_cast<uint8_t>(codePoint), static_cast<uint8_t>(codePoint >> 8),
                                   static_cast<uint8_t>(codePoint >> 16), static_cast<uint8_t>(codePoint >> 24)};
  return fromUtf32.Convert(in).value_or(std::vector<uint8_t>{});
}

uint32_t U16At(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8);
}

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
  return U16At(bytes, at) | (U16At(bytes, at + 2) << 16);
}

// The codes that stand for characters in the internal text: symbols in rows
// A1-A9, hanzi in rows B0-F7, each with a trail byte from 0xA1. Every other
// GBK code is a reading code or a mark there.
bool IsCharacterCode(uint32_t lead, uint32_t trail) {
  return ((lead >= 0xA1 && lead <= 0xA9) || (lead >= 0xB0 && lead <= 0xF7)) && trail >= 0xA1 && trail <= 0xFE;
}

size_t TwoByteEntry(uint32_t lead, uint32_t trail) { return (lead - 0x81) * 191 + (trail - 0x40); }

class TfeCodeTablesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { generated = new std::optional<TfeCodeTables>(Tools::GenerateTfeCodeTables()); }
  static void TearDownTestSuite() {
    delete generated;
    generated = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(generated->has_value()) << "iconv lacks GBK, GB18030 or CP950"; }
  static const TfeCodeTables& Tables() { return **generated; }

  static std::optional<TfeCodeTables>* generated;
};

std::optional<TfeCodeTables>* TfeCodeTablesTest::generated = nullptr;

TEST_F(TfeCodeTablesTest, GbkTwoByteTableDecodesBackThroughIconv) {
  Iconv gbk("UTF-32LE", "GBK");
  Iconv gb18030("UTF-32LE", "GB18030");
  const std::vector<uint8_t>& table = Tables().gbkTwoByte;
  ASSERT_EQ(table.size(), 2u * 126 * 191);
  for (uint32_t lead = 0x81; lead <= 0xFE; ++lead) {
    for (uint32_t trail = 0x40; trail <= 0xFE; ++trail) {
      const std::vector<uint8_t> code = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
      const uint32_t entry = U16At(table, 2 * TwoByteEntry(lead, trail));
      const uint32_t fromGbk = DecodeOne(gbk, code);
      if (lead == 0xA2 && trail == 0xE3) {
        // The euro sign of GB18030, which GBK lacks.
        EXPECT_EQ(fromGbk, 0u);
        EXPECT_EQ(entry, 0x20ACu);
      } else {
        EXPECT_EQ(entry, IsCharacterCode(lead, trail) ? fromGbk : 0u) << std::hex << lead << trail;
      }
      if (entry != 0) {
        // GB18030 text decodes through the same table.
        EXPECT_EQ(DecodeOne(gb18030, code), entry) << std::hex << lead << trail;
      }
    }
  }
  // The documented cases among them.
  const struct {
    uint32_t code;
    uint32_t iconvGbk;
    uint32_t entry;
  } cases[] = {
      {0xA844, 0x2015, 0},       // a reading code inside the front-end
      {0xDC87, 0x8ECA, 0},       // the internal line-break mark
      {0x8140, 0x4E02, 0},       // trail below 0xA1
      {0xB0A1, 0x554A, 0x554A},  // the first hanzi
      {0xA3C1, 0xFF21, 0xFF21},  // full-width A
      {0xA1E9, 0xFFE0, 0xFFE0},  // full-width cent sign
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    const std::vector<uint8_t> code = {static_cast<uint8_t>(c.code >> 8), static_cast<uint8_t>(c.code)};
    EXPECT_EQ(DecodeOne(gbk, code), c.iconvGbk);
    EXPECT_EQ(U16At(table, 2 * TwoByteEntry(c.code >> 8, c.code & 0xFF)), c.entry);
  }
}

TEST_F(TfeCodeTablesTest, RangeTable7IsIconvsGbkEncoderOverCharacterCodes) {
  Iconv toGbk("GBK", "UTF-32LE");
  Iconv fromGbk("UTF-32LE", "GBK");
  const std::vector<uint8_t>& table = Tables().rangeTable7;
  ASSERT_EQ(table.size(), 16u + 2u * 0xFF80);
  EXPECT_EQ(U32At(table, 0), 0u);
  EXPECT_EQ(U32At(table, 4), 1u);       // dense
  EXPECT_EQ(U32At(table, 8), 0x80u);    // base
  EXPECT_EQ(U32At(table, 12), 0xFF80u);  // count: up to U+FFFF
  for (uint32_t codePoint = 0x80; codePoint <= 0xFFFF; ++codePoint) {
    const size_t at = 16 + 2 * (codePoint - 0x80);
    const uint32_t entry = (static_cast<uint32_t>(table[at]) << 8) | table[at + 1];
    uint32_t expected = 0;
    switch (codePoint) {
      // GBK holds cent, pound and yen only in full width; GBK writes the
      // euro sign as the one byte 0x80.
      case 0x00A2: expected = 0xA1E9; break;
      case 0x00A3: expected = 0xA1EA; break;
      case 0x00A5: expected = 0xA3A4; break;
      case 0x20AC: expected = 0xA2E3; break;
      default: {
        const std::vector<uint8_t> encoded = EncodeOne(toGbk, codePoint);
        if (encoded.size() == 2 && IsCharacterCode(encoded[0], encoded[1])) {
          expected = (static_cast<uint32_t>(encoded[0]) << 8) | encoded[1];
          EXPECT_EQ(DecodeOne(fromGbk, encoded), codePoint) << std::hex << codePoint;
        }
      }
    }
    EXPECT_EQ(entry, expected) << std::hex << codePoint;
  }
  // Left out: the reading code and the line-break mark.
  EXPECT_EQ(table[16 + 2 * (0x2015 - 0x80)], 0);
  EXPECT_EQ(table[16 + 2 * (0x8ECA - 0x80)], 0);
}

// The four-byte table read as its format says: the offset that belongs to
// the last range start not above the index; 0 is no code point.
struct FourByteModel {
  std::vector<uint32_t> starts;
  std::vector<uint32_t> offsets;

  explicit FourByteModel(const std::vector<uint8_t>& table) {
    const uint32_t n = U32At(table, 0);
    for (uint32_t i = 0; i < n; ++i) {
      starts.push_back(U32At(table, 4 + 4 * i));
      offsets.push_back(U32At(table, 4 + 4 * n + 4 * i));
    }
  }
  uint32_t Lookup(uint32_t index) const {
    size_t found = starts.size();
    for (size_t i = 0; i < starts.size() && starts[i] <= index; ++i) {
      found = i;
    }
    if (found == starts.size() || offsets[found] == 0) {
      return 0;
    }
    return index + offsets[found];
  }
};

TEST_F(TfeCodeTablesTest, FourByteTableGivesIconvsGb18030CodePoints) {
  const std::vector<uint8_t>& table = Tables().gbkFourByte;
  ASSERT_GE(table.size(), 4u);
  const uint32_t n = U32At(table, 0);
  ASSERT_EQ(table.size(), 4u + 8u * n);
  ASSERT_GE(n, 2u);
  EXPECT_EQ(U32At(table, 4), 0u);
  for (uint32_t i = 1; i < n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LT(U32At(table, 4 + 4 * (i - 1)), U32At(table, 4 + 4 * i));
    // Each range is a whole run of one offset.
    EXPECT_NE(U32At(table, 4 + 4 * n + 4 * (i - 1)), U32At(table, 4 + 4 * n + 4 * i));
  }
  // Past the covered sequences nothing is mapped.
  EXPECT_EQ(U32At(table, 4 + 4 * (n - 1)), 39420u);
  EXPECT_EQ(U32At(table, 4 + 8 * n - 4), 0u);

  Iconv gb18030("UTF-32LE", "GB18030");
  const FourByteModel model(table);
  uint32_t covered = 0;
  for (uint32_t b1 = 0x81; b1 <= 0x84; ++b1) {
    for (uint32_t b2 = 0x30; b2 <= 0x39; ++b2) {
      for (uint32_t b3 = 0x81; b3 <= 0xFE; ++b3) {
        for (uint32_t b4 = 0x30; b4 <= 0x39; ++b4) {
          const uint32_t index = (((b1 - 0x81) * 10 + (b2 - 0x30)) * 126 + (b3 - 0x81)) * 10 + (b4 - 0x30);
          const std::vector<uint8_t> sequence = {static_cast<uint8_t>(b1), static_cast<uint8_t>(b2),
                                                 static_cast<uint8_t>(b3), static_cast<uint8_t>(b4)};
          const uint32_t expected = DecodeOne(gb18030, sequence);
          // The GBK reader indexes the table the same way.
          ASSERT_EQ(TfeFourByteIndex(static_cast<uint8_t>(b1), static_cast<uint8_t>(b2), static_cast<uint8_t>(b3),
                                     static_cast<uint8_t>(b4)),
                    index);
          if (index > 39419) {
            EXPECT_EQ(expected, 0u) << index;
          }
          ASSERT_EQ(model.Lookup(index), expected)
              << std::hex << b1 << ' ' << b2 << ' ' << b3 << ' ' << b4;
          covered += index <= 39419 ? 1 : 0;
        }
      }
    }
  }
  EXPECT_EQ(covered, 39420u);
}

TEST_F(TfeCodeTablesTest, Big5MainTableIsIconvsCp950) {
  Iconv cp950("UTF-32LE", "CP950");
  const std::vector<uint8_t>& table = Tables().big5Main;
  ASSERT_EQ(table.size(), 2u * 126 * 191);
  for (uint32_t lead = 0x81; lead <= 0xFE; ++lead) {
    for (uint32_t trail = 0x40; trail <= 0xFE; ++trail) {
      const std::vector<uint8_t> code = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
      ASSERT_EQ(U16At(table, 2 * TwoByteEntry(lead, trail)), DecodeOne(cp950, code))
          << std::hex << lead << trail;
    }
  }
  EXPECT_EQ(Tables().big5Exceptions, std::vector<uint8_t>(4, 0));
}

TEST_F(TfeCodeTablesTest, KitPackagesCarryTheTablesWhereAnInstanceFindsThem) {
  struct Case {
    const char* name;
    DictKit& (*add)(DictKit&, const TfeCodeTables&);
    bool gbk;
    bool big5;
  };
  const Case cases[] = {
      {"GBK tables", Tools::AddTfeGbkTables, true, false},
      {"Big5 tables", Tools::AddTfeBig5Tables, false, true},
      {"all tables", Tools::AddTfeCodeTables, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DictKit kit;
    kit.MainSection();
    c.add(kit, Tables());
    MemPackage package{kit.Build()};
    auto resource = package.Resource();
    TfeBlock block;
    TfeInstance* instance = nullptr;
    ASSERT_EQ(TfeCreate(&instance, block.data(), &resource), kTfeOk);
    const struct {
      Evaluation::YatGuid guid;
      const std::vector<uint8_t>* bytes;
      bool present;
    } sections[] = {
        {kTfeGbkTwoByteGuid, &Tables().gbkTwoByte, c.gbk},
        {kTfeGbkFourByteGuid, &Tables().gbkFourByte, c.gbk},
        {kTfeRangeTableGuids[6], &Tables().rangeTable7, c.gbk},
        {kTfeBig5MainGuid, &Tables().big5Main, c.big5},
        {kTfeBig5ExceptionGuid, &Tables().big5Exceptions, c.big5},
    };
    ResEnv* env = instance->pEnv;
    for (const auto& s : sections) {
      Evaluation::ResStream* stream = Evaluation::ResFindSection(instance->pPackages, env, s.guid);
      ASSERT_EQ(stream != nullptr, s.present);
      if (stream == nullptr) {
        continue;
      }
      std::vector<uint8_t> read(s.bytes->size());
      EXPECT_EQ(stream->end - stream->start, read.size());
      EXPECT_TRUE(Evaluation::ResReadBytes(env, stream, read.data(), static_cast<uint32_t>(read.size())));
      EXPECT_EQ(read, *s.bytes);
      Evaluation::ResFreeStream(env, stream);
    }
    EXPECT_EQ(TfeDestroy(instance), kTfeOk);
  }
}

Tools::DictKit KitWith(const TfeCodeTables& tables) {
  DictKit kit;
  kit.MainSection();
  return Tools::AddTfeCodeTables(kit, tables);
}

TEST_F(TfeCodeTablesTest, OneTextGivesTheSameRunsInEveryEncoding) {
  ReaderHarness h(KitWith(Tables()));
  ASSERT_EQ(h.code, kTfeOk);
  const struct {
    const char* name;
    const char* utf8;
    std::vector<Encoding> encodings;
    // Encodings in which iconv cannot write the text.
    std::vector<Encoding> unwritable;
    std::vector<TextRun> runs;
  } cases[] = {
      // U+2015 and U+8ECA have no internal code: their GBK codes A844 and
      // DC87 are a reading code and the line-break mark there.
      {"hanzi, ASCII, full-width forms and symbols of every row",
       "中文ab12，Ａ１　€\nα─ā￥あ·—《》$~ x―車y啊齄",
       {kGbk, kGb18030, kUtf8, kUtf16Le, kUtf16Be},
       {},
       {{6, {0xD6, 0xD0, 0xCE, 0xC4}}, {5, {'a', 'b'}},   {3, {'1', '2'}},   {2, {0xA3, 0xAC}}, {5, {'A'}},
        {3, {'1'}},                    {2, {0xA1, 0xA1}}, {2, {0xA2, 0xE3}}, {2, {0xDC, 0x87}}, {2, {0xA6, 0xC1}},
        {2, {0xA9, 0xA4}},             {2, {0xA8, 0xA1}}, {2, {0xA3, 0xA4}}, {2, {0xA4, 0xA2}}, {2, {0xA1, 0xA4}},
        {2, {0xA1, 0xAA}},             {2, {0xA1, 0xB6}}, {2, {0xA1, 0xB7}}, {2, {0xA1, 0xE7}}, {2, {0xA1, 0xAB}},
        {2, {0xA1, 0xA1}},             {5, {'x', 'y'}},   {6, {0xB0, 0xA1, 0xF7, 0xFE}}}},
      // No-break space is the one-byte letter 0xA0, the byte-order mark has
      // no internal code and is dropped, and the half-width money signs read
      // as their full-width forms.
      {"characters only four-byte forms hold",
       "a\u00A0b\uFEFF¢£¥中",
       {kGb18030, kUtf8, kUtf16Le, kUtf16Be},
       {kGbk},
       {{5, {'a', 0xA0, 'b'}}, {2, {0xA1, 0xE9}}, {2, {0xA1, 0xEA}}, {2, {0xA3, 0xA4}}, {6, {0xD6, 0xD0}}}},
      // Big5 text reads through the Big5 main table and range table 7.
      {"a text that Big5 holds too",
       "中文ab，１　─",
       {kBig5, kGbk, kUtf8, kUtf16Le},
       {},
       {{6, {0xD6, 0xD0, 0xCE, 0xC4}}, {5, {'a', 'b'}}, {2, {0xA3, 0xAC}}, {3, {'1'}}, {2, {0xA1, 0xA1}},
        {2, {0xA9, 0xA4}}}},
  };
  for (const auto& c : cases) {
    for (const Encoding& e : c.unwritable) {
      EXPECT_FALSE(IconvConvert(e.charset, "UTF-8", Utf8(c.utf8))) << c.name << " in " << e.charset;
    }
    for (const Encoding& e : c.encodings) {
      SCOPED_TRACE(testing::Message() << c.name << " in " << e.charset);
      const auto input = IconvConvert(e.charset, "UTF-8", Utf8(c.utf8));
      ASSERT_TRUE(input);
      EXPECT_EQ(h.All(e.codePage, *input), c.runs);
      EXPECT_EQ(h.Pos(), input->size());
    }
  }
}

// The UTF-16 readers write internal text back through the two-byte table:
// what a UTF-16 text read as comes back as iconv writes the characters
// the internal codes stand for. The line-break mark has no code point and
// is left out; ASCII stands for itself.
TEST_F(TfeCodeTablesTest, InternalTextGoesBackToUtf16AsIconvWritesIt) {
  ReaderHarness h(KitWith(Tables()));
  ASSERT_EQ(h.code, kTfeOk);
  const Bytes read = Utf8("中文ab12，Ａ１　€\nα─ā￥あ·—《》$~ x啊齄");
  const Bytes back = Utf8("中文ab12，A1　€α─ā￥あ·—《》＄～　x啊齄");
  for (const Encoding& e : {kUtf16Le, kUtf16Be}) {
    SCOPED_TRACE(e.charset);
    const auto input = IconvConvert(e.charset, "UTF-8", read);
    const auto expected = IconvConvert(e.charset, "UTF-8", back);
    ASSERT_TRUE(input && expected);
    Bytes text;
    for (const TextRun& run : h.All(e.codePage, *input)) {
      text.insert(text.end(), run.bytes.begin(), run.bytes.end());
    }
    ASSERT_LE(text.size(), 200u);
    uint16_t length = static_cast<uint16_t>(text.size());
    text.resize(264, 0);
    TfeReaderSwitchToInputText(&h.instance->readerSwitch, text.data(), &length, 264);
    text.resize(length);
    EXPECT_EQ(text, *expected);
  }
}

TEST_F(TfeCodeTablesTest, TwoByteTableWithoutRangeTable7DropsHanzi) {
  DictKit allTables = KitWith(Tables());
  DictKit noRangeTable;
  noRangeTable.MainSection()
      .Section(kTfeGbkTwoByteGuid, Tables().gbkTwoByte)
      .Section(kTfeGbkFourByteGuid, Tables().gbkFourByte);
  DictKit noTables;
  noTables.MainSection();
  const std::vector<TextRun> kept = {{6, {0xD6, 0xD0}}, {5, {'a'}}, {2, {0xA3, 0xAC}}, {5, {'A'}}, {2, {0xA1, 0xA4}}};
  const struct {
    const char* name;
    const DictKit* kit;
    std::vector<TextRun> runs;
  } cases[] = {
      {"all tables", &allTables, kept},
      // Every code point of the two-byte table needs range table 7 for its
      // internal code, the full-width letter too; only ASCII needs none.
      {"two-byte table alone", &noRangeTable, {{5, {'a'}}}},
      // The fallback keeps the GBK codes as they are.
      {"no tables", &noTables, kept},
  };
  const auto input = IconvConvert("GBK", "UTF-8", Utf8("中a，Ａ·"));
  ASSERT_TRUE(input);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderHarness h(*c.kit);
    ASSERT_EQ(h.code, kTfeOk);
    EXPECT_EQ(h.All(936, *input), c.runs);
  }
}

// Every covered four-byte sequence through the GBK reader and the generated
// four-byte table, against iconv's GB18030 decoding of it read by the UTF-16
// reader. Range table 7 is replaced by one that gives each of those code
// points its own internal code, so that a wrong code point shows as a wrong
// code instead of being dropped alike on both sides.
TEST_F(TfeCodeTablesTest, EveryFourByteSequenceReadsAsIconvsGb18030InTheReader) {
  Iconv gb18030("UTF-32LE", "GB18030");
  Bytes sequences;
  Bytes utf16;
  std::vector<uint32_t> codePoints;
  for (uint32_t index = 0; index <= Tools::kTfeFourByteLastIndex; ++index) {
    const Bytes sequence = {static_cast<uint8_t>(0x81 + index / 12600), static_cast<uint8_t>(0x30 + index / 1260 % 10),
                            static_cast<uint8_t>(0x81 + index / 10 % 126), static_cast<uint8_t>(0x30 + index % 10)};
    sequences.insert(sequences.end(), sequence.begin(), sequence.end());
    const uint32_t codePoint = DecodeOne(gb18030, sequence);
    if (codePoint != 0) {
      ASSERT_LE(codePoint, 0xFFFFu);
      codePoints.push_back(codePoint);
      utf16.push_back(static_cast<uint8_t>(codePoint));
      utf16.push_back(static_cast<uint8_t>(codePoint >> 8));
    }
  }
  // Internal codes that the classifier writes out as they are (class 2 or
  // 6): leads 0x01-0xFF but A3 with trails from 0x80, and leads 0x01-0x80
  // with trails 0x01-0x7F.
  std::vector<std::pair<uint8_t, uint8_t>> codes;
  for (uint32_t b1 = 0x01; b1 <= 0xFF; ++b1) {
    for (uint32_t b2 = 0x80; b2 <= 0xFF && b1 != 0xA3; ++b2) {
      codes.emplace_back(static_cast<uint8_t>(b1), static_cast<uint8_t>(b2));
    }
  }
  for (uint32_t b1 = 0x01; b1 <= 0x80; ++b1) {
    for (uint32_t b2 = 0x01; b2 <= 0x7F; ++b2) {
      codes.emplace_back(static_cast<uint8_t>(b1), static_cast<uint8_t>(b2));
    }
  }
  ASSERT_GE(codes.size(), codePoints.size());
  std::vector<RangeEntry> entries;
  for (size_t i = 0; i < codePoints.size(); ++i) {
    ASSERT_GE(codePoints[i], 0x80u);
    entries.push_back({codePoints[i] - 0x80, codes[i].first, codes[i].second});
  }
  DictKit kit;
  kit.MainSection()
      .Section(kTfeGbkTwoByteGuid, Tables().gbkTwoByte)
      .Section(kTfeGbkFourByteGuid, Tables().gbkFourByte)
      .Section(kTfeRangeTableGuids[6], DenseRangeTable(0x80, 0xFF80, entries));
  ReaderHarness h(kit);
  ASSERT_EQ(h.code, kTfeOk);
  const std::vector<TextRun> fromUtf16 = h.All(1200, utf16);
  const std::vector<TextRun> fromGb18030 = h.All(936, sequences);
  EXPECT_EQ(h.Pos(), sequences.size());
  ASSERT_EQ(fromGb18030.size(), fromUtf16.size());
  for (size_t i = 0; i < fromUtf16.size(); ++i) {
    ASSERT_EQ(fromGb18030[i], fromUtf16[i]) << "run " << i;
  }
  // Only the code points that the classifier reads before range table 7
  // (U+0080, the 31 one-byte letters, the euro sign, 26 small forms) may
  // come out other than as their own codes.
  size_t twoByteCharacters = 0;
  for (const TextRun& run : fromUtf16) {
    twoByteCharacters += run.runClass == 3 || run.runClass == 5 ? 0 : run.bytes.size() / 2;
  }
  EXPECT_GE(twoByteCharacters + 1 + 31 + 1 + 26, codePoints.size());
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing
