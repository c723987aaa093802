#include "tools/dictkit/TfeLexiconWriter.h"

#include <algorithm>
#include <array>
#include <map>

namespace Corvane::Tools {

namespace {

constexpr uint32_t kRecordWords = 8;
constexpr uint32_t kNodeCells = 27;
constexpr uint32_t kNoEdge = 0xFFFFFFFFu;
constexpr uint32_t kTailCell = 0x80000000u;
constexpr uint32_t kIndexShift = 11;
constexpr uint32_t kChildShift = 5;
constexpr uint32_t kMaxAreaWords = 1u << 20;
// Letters one tail entry holds (bits 10-13 of its header).
constexpr uint32_t kTailMaxLetters = 15;
// Non-header words of a tail list carry this bit, so that a search that
// lands inside an entry can step back to its header.
constexpr uint16_t kContinues = 0x8000;
// Zero words after the last item, so that a 16-byte record read at any
// record stays inside the area.
constexpr uint32_t kAreaPadWords = 7;
// Child bases must fit bits 5-30 of a cell.
constexpr uint64_t kMaxBase = (1u << 26) - 1;

// Words of an encoded record that its fields and counted phones use.
uint32_t UsedWords(const TfeLexEntry& entry, bool escaped) {
  if (!entry.phonesStored) return 2;
  const uint32_t headBits = escaped ? 0 : 7;
  const uint32_t bits = 6 * static_cast<uint32_t>(entry.phones.size());
  return 2 + (bits > headBits ? (bits - headBits + 14) / 15 : 0);
}

bool Escaped(const TfeLexEntry& entry, bool exceptionLayout) { return entry.cls > (exceptionLayout ? 31 : 15); }

struct Builder {
  const std::vector<TfeLexEntry>* entries;
  // Entry indices sorted by spelling.
  std::vector<uint32_t> order;
  // Encoded records, by entry index.
  std::vector<std::array<uint16_t, kRecordWords>> records;
  std::vector<uint32_t> cells;
  std::vector<uint16_t> area;
  std::map<std::vector<uint16_t>, uint32_t> shared;
  TfeLexiconStats stats;
  uint32_t nodes = 0;

  const std::string& Spelling(uint32_t k) const { return (*entries)[order[k]].spelling; }

  uint32_t WordEnd(uint32_t entryIndex) {
    const TfeLexEntry& entry = (*entries)[entryIndex];
    const uint32_t used = UsedWords(entry, Escaped(entry, false));
    std::vector<uint16_t> item;
    item.push_back(0);  // the flag word: no extra word
    item.insert(item.end(), records[entryIndex].begin(), records[entryIndex].begin() + used);
    auto found = shared.find(item);
    if (found != shared.end()) {
      ++stats.sharedRecords;
      return found->second;
    }
    const uint32_t index = static_cast<uint32_t>(area.size());
    area.insert(area.end(), item.begin(), item.end());
    shared.emplace(std::move(item), index);
    return index;
  }

  // A one-entry tail list for the entry whose spelling goes on with
  // `count` letters from `from`; the cell value.
  uint32_t Tail(uint32_t entryIndex, uint32_t from) {
    const std::string& s = (*entries)[entryIndex].spelling;
    const uint32_t count = static_cast<uint32_t>(s.size()) - from;
    auto letter = [&](uint32_t k) -> uint16_t {
      return k < count ? static_cast<uint16_t>(s[from + k] - 'a') : uint16_t{0};
    };
    const uint32_t index = static_cast<uint32_t>(area.size());
    area.push_back(1);
    area.push_back(static_cast<uint16_t>((count << 10) | (letter(0) << 5) | letter(1)));
    for (uint32_t k = 2; k < count; k += 3) {
      area.push_back(static_cast<uint16_t>(kContinues | (letter(k) << 10) | (letter(k + 1) << 5) | letter(k + 2)));
    }
    for (uint16_t w : records[entryIndex]) area.push_back(static_cast<uint16_t>(w | kContinues));
    ++stats.tailCount;
    const uint32_t words = static_cast<uint32_t>(area.size()) - index;
    return kTailCell | (index << kIndexShift) | words;
  }

  // The node over the sorted spellings [lo, hi) that share their first
  // `depth` letters; its base.
  bool Node(uint32_t lo, uint32_t hi, uint32_t depth, uint32_t* outBase, std::string* error) {
    const uint64_t base = 1 + uint64_t{kNodeCells} * nodes;
    if (base > kMaxBase) {
      *error = "too many trie nodes";
      return false;
    }
    ++nodes;
    cells.resize(base + kNodeCells, kNoEdge);
    *outBase = static_cast<uint32_t>(base);
    if (Spelling(lo).size() == depth) {
      cells[base] = WordEnd(order[lo]) << kIndexShift;
      ++lo;
    }
    while (lo < hi) {
      const char c = Spelling(lo)[depth];
      uint32_t end = lo + 1;
      while (end < hi && Spelling(end)[depth] == c) ++end;
      const uint32_t cell = static_cast<uint32_t>(base) + static_cast<uint32_t>(c - 'a') + 1;
      // One word goes on through this cell: a tail when it has one letter
      // or more after the cell's letter (at most the 15 an entry holds);
      // one that ends at the cell's letter gets a node of its own.
      const size_t rest = Spelling(lo).size() - depth - 1;
      if (end - lo == 1 && rest >= 1 && rest <= kTailMaxLetters) {
        cells[cell] = Tail(order[lo], depth + 1);
      } else {
        uint32_t child = 0;
        if (!Node(lo, end, depth + 1, &child, error)) return false;
        cells[cell] = child << kChildShift;
      }
      if (area.size() + kAreaPadWords > kMaxAreaWords) {
        *error = "the record area passes 2^20 u16";
        return false;
      }
      lo = end;
    }
    return true;
  }
};

void PutU16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  PutU16(out, v & 0xFFFFu);
  PutU16(out, v >> 16);
}

}  // namespace

bool TfeEncodeLexRecord(const TfeLexEntry& entry, bool exceptionLayout, uint16_t* outWords) {
  const uint32_t count = static_cast<uint32_t>(entry.phones.size());
  if (entry.stressPattern > 63 || entry.cls == 0 || entry.cls > (exceptionLayout ? 158 : 142)) return false;
  if (entry.phonesStored ? (count == 0 || count > 16) : count != 0) return false;
  // The exception layout has no not-stored bit: there it is a record of no
  // phones.
  const bool escaped = Escaped(entry, exceptionLayout);
  const uint32_t headBits = escaped ? 0 : 7;
  if (6 * count > headBits + 15 * (kRecordWords - 2) || (exceptionLayout && count > 15)) return false;
  for (uint8_t phone : entry.phones) {
    if (phone < 1 || phone > 64) return false;
  }
  for (uint32_t i = 0; i < kRecordWords; ++i) outWords[i] = 0;
  const uint32_t field = escaped ? (exceptionLayout ? 31u : 15u) : entry.cls - 1u;
  uint32_t w0 = entry.stressPattern | (field << 6);
  if (exceptionLayout) {
    w0 |= count << 11;
  } else {
    w0 |= entry.phonesStored ? (count - 1) << 10 : 0x4000u;
  }
  outWords[0] = static_cast<uint16_t>(w0);
  outWords[1] = static_cast<uint16_t>(uint32_t{entry.score} << 7);
  if (escaped) outWords[1] = static_cast<uint16_t>(outWords[1] | (entry.cls - (exceptionLayout ? 31u : 15u)));
  // The phone stream, six bits per phone (phone - 1), most significant
  // first: 7 bits of word 1 unless the class extension holds them, then 15
  // bits of each further word.
  uint32_t bit = 0;
  for (uint8_t phone : entry.phones) {
    const uint32_t value = phone - 1u;
    for (uint32_t b = 0; b < 6; ++b, ++bit) {
      if (((value >> (5 - b)) & 1u) == 0) continue;
      if (bit < headBits) {
        outWords[1] = static_cast<uint16_t>(outWords[1] | (1u << (headBits - 1 - bit)));
      } else {
        const uint32_t k = bit - headBits;
        outWords[2 + k / 15] = static_cast<uint16_t>(outWords[2 + k / 15] | (1u << (14 - k % 15)));
      }
    }
  }
  return true;
}

bool TfeBuildLexiconSection(const std::vector<TfeLexEntry>& entries, std::vector<uint8_t>* outSection,
                            TfeLexiconStats* outStats, std::string* error) {
  Builder b;
  b.entries = &entries;
  b.records.resize(entries.size());
  for (uint32_t i = 0; i < entries.size(); ++i) {
    const std::string& s = entries[i].spelling;
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
      *error = "spelling \"" + s + "\" is not lower-case a-z";
      return false;
    }
    if (!TfeEncodeLexRecord(entries[i], false, b.records[i].data())) {
      *error = "the record of \"" + s + "\" cannot be stored";
      return false;
    }
    b.order.push_back(i);
  }
  std::sort(b.order.begin(), b.order.end(),
            [&](uint32_t x, uint32_t y) { return entries[x].spelling < entries[y].spelling; });
  for (uint32_t k = 1; k < b.order.size(); ++k) {
    if (b.Spelling(k) == b.Spelling(k - 1)) {
      *error = "spelling \"" + b.Spelling(k) + "\" occurs twice";
      return false;
    }
  }
  // Cell 0 lies before the root's word-end cell and is never an edge.
  b.cells.assign(1, kNoEdge);
  uint32_t root = 0;
  if (entries.empty()) {
    b.cells.resize(1 + kNodeCells, kNoEdge);
    b.nodes = 1;
  } else if (!b.Node(0, static_cast<uint32_t>(b.order.size()), 0, &root, error)) {
    return false;
  }
  b.area.insert(b.area.end(), kAreaPadWords, 0);
  if (b.area.size() > kMaxAreaWords) {
    *error = "the record area passes 2^20 u16";
    return false;
  }
  std::vector<uint8_t>& out = *outSection;
  out.clear();
  out.reserve(4 + 4 * b.cells.size() + 2 * b.area.size());
  PutU32(&out, static_cast<uint32_t>(b.cells.size()));
  for (uint32_t v : b.cells) PutU32(&out, v);
  for (uint16_t w : b.area) PutU16(&out, w);
  if (outStats != nullptr) {
    *outStats = b.stats;
    outStats->cellCount = static_cast<uint32_t>(b.cells.size());
    outStats->nodeCount = b.nodes;
    outStats->recordAreaWords = static_cast<uint32_t>(b.area.size());
    outStats->sectionBytes = out.size();
  }
  return true;
}

bool TfeBuildExceptionSection(const std::vector<TfeLexEntry>& entries, std::vector<uint8_t>* outSection,
                              std::string* error) {
  if (entries.size() > 0xFFFF) {
    *error = "more than 65535 exceptions";
    return false;
  }
  std::vector<uint8_t>& out = *outSection;
  out.clear();
  PutU16(&out, static_cast<uint32_t>(entries.size()));
  for (const TfeLexEntry& entry : entries) {
    const std::string& s = entry.spelling;
    if (s.empty() || s.size() > 255) {
      *error = "exception spelling \"" + s + "\" is empty or passes 255 bytes";
      return false;
    }
    if (std::any_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
      // The list is compared with the text's letters lower-cased.
      *error = "exception spelling \"" + s + "\" has a capital";
      return false;
    }
    uint16_t record[kRecordWords];
    if (!TfeEncodeLexRecord(entry, true, record)) {
      *error = "the exception record of \"" + s + "\" cannot be stored";
      return false;
    }
    PutU16(&out, (static_cast<uint32_t>(s.size()) << 8) | kRecordWords);
    for (size_t i = 0; i < s.size(); i += 2) {
      const uint32_t high = static_cast<uint8_t>(s[i]);
      const uint32_t low = i + 1 < s.size() ? static_cast<uint8_t>(s[i + 1]) : 0u;
      PutU16(&out, (high << 8) | low);
    }
    for (uint16_t w : record) PutU16(&out, w);
  }
  return true;
}

}  // namespace Corvane::Tools
