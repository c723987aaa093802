#pragma once
// Crafted code tables and a front-end over them for the reader and class
// tests. The entries of the crafted tables come from the C library's iconv
// (GBK and CP950 against UTF-16), so the tables do not restate the
// readers; every other byte of them is written out by the tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "TfeIconv.h"
#include "textfrontend/TfeCharClass.h"
#include "textfrontend/TfeCodes.h"
#include "textfrontend/TfeReaderBig5.h"
#include "textfrontend/TfeReaderGbk.h"
#include "textfrontend/TfeReaderSwitch.h"
#include "textfrontend/TfeTestSupport.h"
#include "tools/dictkit/DictKit.h"

namespace Corvane::TextFrontEnd::Testing {

using Bytes = std::vector<uint8_t>;

// An input code page and the name iconv knows its encoding by.
struct Encoding {
  uint16_t codePage;
  const char* charset;
};

constexpr Encoding kGbk{936, "GBK"};
constexpr Encoding kGb18030{936, "GB18030"};
constexpr Encoding kBig5{950, "CP950"};
constexpr Encoding kCp437{437, "CP437"};
constexpr Encoding kUtf8{65001, "UTF-8"};
constexpr Encoding kUtf16Le{1200, "UTF-16LE"};
constexpr Encoding kUtf16Be{1201, "UTF-16BE"};

inline Bytes Utf8(const char* text) { return Bytes(text, text + std::strlen(text)); }

inline void PutU16(Bytes* out, size_t at, uint32_t v) {
  (*out)[at] = static_cast<uint8_t>(v);
  (*out)[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void AddU32(Bytes* out, uint32_t v) {
  for (int32_t i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void AddU16(Bytes* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

// The characters that the crafted tables hold.
inline const char* const kTableChars = "，Ａ１％中文　岬零ａ";

struct CodePair {
  uint32_t codePoint;
  uint8_t lead;
  uint8_t trail;
};

// Each character of kTableChars with its two-byte code in `charset`.
inline std::vector<CodePair> PairsOf(const char* charset) {
  std::vector<CodePair> pairs;
  const auto units = IconvConvert("UTF-16LE", "UTF-8", Utf8(kTableChars));
  const auto codes = IconvConvert(charset, "UTF-8", Utf8(kTableChars));
  EXPECT_TRUE(units && codes);
  if (!units || !codes || codes->size() != units->size()) {
    ADD_FAILURE() << "iconv gives no two-byte codes in " << charset;
    return pairs;
  }
  for (size_t i = 0; i + 1 < units->size(); i += 2) {
    pairs.push_back({static_cast<uint32_t>((*units)[i] | ((*units)[i + 1] << 8)), (*codes)[i], (*codes)[i + 1]});
  }
  return pairs;
}

// Two-byte table (GBK or Big5 main table layout).
inline Bytes TwoByteTable(const std::vector<CodePair>& pairs) {
  Bytes table(2 * kTfeTwoByteEntries, 0);
  for (const CodePair& p : pairs) {
    PutU16(&table, 2 * ((p.lead - 0x81u) * 191u + (p.trail - 0x40u)), p.codePoint);
  }
  return table;
}

struct RangeEntry {
  uint32_t delta;
  uint8_t b1;
  uint8_t b2;
};

// A range-table section: 4 unused bytes, {type, base, count}, data.
inline Bytes SparseRangeTable(uint32_t base, std::vector<RangeEntry> entries, uint32_t countOverride = 0) {
  std::sort(entries.begin(), entries.end(), [](const RangeEntry& a, const RangeEntry& b) { return a.delta < b.delta; });
  Bytes s(4, 0);
  AddU32(&s, kTfeRangeTypeSparse);
  AddU32(&s, base);
  AddU32(&s, 0);
  AddU32(&s, countOverride != 0 ? countOverride : static_cast<uint32_t>(entries.size()));
  for (const RangeEntry& e : entries) {
    AddU16(&s, e.delta);
    s.push_back(e.b1);
    s.push_back(e.b2);
  }
  return s;
}

inline Bytes DenseRangeTable(uint32_t base, uint32_t count, const std::vector<RangeEntry>& entries,
                             uint32_t countOverride = 0) {
  Bytes s(4, 0);
  AddU32(&s, kTfeRangeTypeDense);
  AddU32(&s, base);
  AddU32(&s, countOverride != 0 ? countOverride : count);
  s.resize(16 + 2 * count, 0);
  for (const RangeEntry& e : entries) {
    s[16 + 2 * e.delta] = e.b1;
    s[16 + 2 * e.delta + 1] = e.b2;
  }
  return s;
}

// Range table 7 over the GBK pairs of the crafted characters (sparse, base
// 0x80).
inline Bytes GbkRangeTable7() {
  std::vector<RangeEntry> entries;
  for (const CodePair& p : PairsOf("GBK")) entries.push_back({p.codePoint - 0x80, p.lead, p.trail});
  return SparseRangeTable(0x80, entries);
}

// Four-byte table of `starts` and `offsets`; `n` overrides the count.
inline Bytes FourByteTable(const std::vector<uint32_t>& starts, const std::vector<uint32_t>& offsets,
                           uint32_t n = 0) {
  Bytes s;
  AddU32(&s, n != 0 ? n : static_cast<uint32_t>(starts.size()));
  for (uint32_t v : starts) AddU32(&s, v);
  for (uint32_t v : offsets) AddU32(&s, v);
  return s;
}

// The four-byte ranges of the tests: index 0 (81 30 81 30) maps to U+0080
// (offset 0x80); indices 1-9 are a gap; index 10 (81 30 82 30) on maps to
// U+00A0 on.
inline Bytes SmallFourByteTable() { return FourByteTable({0, 1, 10}, {0x80, 0, 0x96}); }

// Big5 exception table: n code points, then n keys.
inline Bytes Big5Exceptions(const std::vector<std::pair<uint16_t, uint32_t>>& keyed, uint32_t n = 0) {
  Bytes s;
  AddU32(&s, n != 0 ? n : static_cast<uint32_t>(keyed.size()));
  for (const auto& k : keyed) AddU32(&s, k.second);
  for (const auto& k : keyed) AddU16(&s, k.first);
  return s;
}

// The full set of crafted tables, as a dictionary kit. Range table 1 holds
// U+1F600 (key 0x600 above base 0x1F000) as A1EF.
inline Tools::DictKit FullKit() {
  Tools::DictKit kit;
  kit.MainSection()
      .Section(kTfeGbkTwoByteGuid, TwoByteTable(PairsOf("GBK")))
      .Section(kTfeGbkFourByteGuid, SmallFourByteTable())
      .Section(kTfeBig5MainGuid, TwoByteTable(PairsOf("CP950")))
      .Section(kTfeRangeTableGuids[0], SparseRangeTable(0x1F000, {{0x600, 0xA1, 0xEF}}))
      .Section(kTfeRangeTableGuids[6], GbkRangeTable7());
  return kit;
}

struct TextRun {
  uint8_t runClass;
  Bytes bytes;
  bool operator==(const TextRun& o) const { return runClass == o.runClass && bytes == o.bytes; }
};

inline std::ostream& operator<<(std::ostream& os, const TextRun& run) {
  os << "{" << int(run.runClass) << ":";
  for (uint8_t b : run.bytes) {
    static const char* hex = "0123456789ABCDEF";
    os << ' ' << hex[b >> 4] << hex[b & 15];
  }
  return os << "}";
}

// A front-end over a kit's package, with direct access to its readers.
class ReaderHarness {
 public:
  explicit ReaderHarness(const Tools::DictKit& kit) {
    package.bytes = kit.Build();
    resource = package.Resource();
    code = TfeCreate(&instance, block.data(), &resource);
  }
  ~ReaderHarness() {
    if (instance != nullptr) TfeDestroy(instance);
  }
  ReaderHarness(const ReaderHarness&) = delete;
  ReaderHarness& operator=(const ReaderHarness&) = delete;

  // Puts `text` in the text source, selects `codePage` and rewinds.
  void Start(uint16_t codePage, const Bytes& bytes) {
    text = bytes;
    instance->pText = text.data();
    instance->nTextBytes = static_cast<uint32_t>(text.size());
    ASSERT_TRUE(TfeReaderSwitchSetCodePage(&instance->readerSwitch, codePage));
    TfeReaderSwitchReset(instance);
  }
  TextRun Next(uint32_t room = 64) {
    TextRun run{0, Bytes(room + 2, 0xEE)};
    uint32_t count = room;
    run.runClass = TfeReaderSwitchReadRun(instance, run.bytes.data(), &count);
    EXPECT_LE(count, room);
    EXPECT_EQ(run.bytes[room], 0xEE) << "written past the room";
    run.bytes.resize(count);
    return run;
  }
  // Every run up to the end of the text.
  std::vector<TextRun> All(uint16_t codePage, const Bytes& bytes, uint32_t room = 64) {
    Start(codePage, bytes);
    std::vector<TextRun> runs;
    for (uint32_t guard = 0; guard < 4 * bytes.size() + 4; ++guard) {
      TextRun run = Next(room);
      if (run.runClass == 0) break;
      runs.push_back(run);
    }
    return runs;
  }
  uint32_t Pos() { return TfeReaderSwitchGetPos(instance); }
  uint32_t Status() const { return instance->pEnv->status; }

  TfeBlock block;
  Evaluation::Testing::MemPackage package;
  SoundUtility::OrvuResource resource{};
  TfeInstance* instance = nullptr;
  uint16_t code = 0;
  Bytes text;
};

}  // namespace Corvane::TextFrontEnd::Testing
