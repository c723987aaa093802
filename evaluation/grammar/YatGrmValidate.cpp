/*
 * Checks a compiled grammar held as one block of bytes before its indexes and offsets are used.
 * The checks run from the outside in: header, area layout, sentences, words, phones, then the
 * network, and the first failure ends them with the argument error. The order matters, because
 * each step uses bounds that an earlier one has established: the record checks rely on the Layout
 * counts, and the word check relies on sentences that cover the words in order. The caller's view
 * is filled only after everything has passed.
 */
#include "evaluation/grammar/YatGrmValidate.h"

#include "engines/runtime/ByteReader.h"
#include "evaluation/grammar/YatGrmTables.h"
#include "evaluation/network/YatNetwork.h"

namespace Corvane::Evaluation {

namespace {

using Corvane::Engines::ByteReader;

// The six-word header and the mark of a held compiled grammar (20110409).
constexpr uint32_t kHeaderBytes = 24;
constexpr uint32_t kMark = 0x0132DC49u;

// Tables index their records with u16.
constexpr uint64_t kMaxRecords = 0xFFFFu;

// Held in 64 bits so that the end of two u32 values cannot wrap and slip under the table size.
struct Area {
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t End() const { return offset + size; }
};

// The six areas of the table part, read from its head.
struct Layout {
  // Indexed by the kYatGrmArea constants. The counts below are whole records, as ReadLayout
  // refuses a size that is not a multiple of the record size.
  Area area[kYatGrmAreaCount];
  uint64_t sentences = 0;
  uint64_t words = 0;
  uint64_t phones = 0;
  uint64_t units = 0;
};

bool ReadLayout(ByteReader table, uint64_t tableSize, Layout* out) {
  const uint32_t offsets[kYatGrmAreaCount] = {kYatGrmOffTextOffset, kYatGrmOffNormOffset, kYatGrmOffSentOffset,
                                              kYatGrmOffWordOffset, kYatGrmOffPhoneOffset, kYatGrmOffUnitOffset};
  // The two text areas have no records; 4 stands for the rounding of their sizes.
  const uint64_t recordBytes[kYatGrmAreaCount] = {4, 4, kYatGrmSentenceBytes, kYatGrmWordBytes, kYatGrmPhoneBytes,
                                                  kYatGrmUnitBytes};
  // Areas must ascend without overlap from the end of the head. A gap between two is accepted,
  // such as the one YatGrmTextWords leaves when it shrinks the word table.
  uint64_t previousEnd = kYatGrmHeadBytes;
  for (uint32_t k = 0; k < kYatGrmAreaCount; ++k) {
    if (!table.Seek(offsets[k])) return false;
    Area a;
    // The size word lies right behind the offset word in the head, so one seek serves both.
    a.offset = table.U32();
    a.size = table.U32();
    if (!table.Ok()) return false;
    if (a.offset % 4 != 0 || a.offset < previousEnd || a.size % recordBytes[k] != 0) return false;
    if (a.End() > tableSize) return false;
    out->area[k] = a;
    previousEnd = a.End();
  }
  // Unlike the later areas, the text area may not have a gap before it.
  if (out->area[kYatGrmAreaText].offset != kYatGrmHeadBytes) return false;
  out->sentences = out->area[kYatGrmAreaSent].size / kYatGrmSentenceBytes;
  out->words = out->area[kYatGrmAreaWord].size / kYatGrmWordBytes;
  out->phones = out->area[kYatGrmAreaPhone].size / kYatGrmPhoneBytes;
  out->units = out->area[kYatGrmAreaUnit].size / kYatGrmUnitBytes;
  // At least one sentence is needed, while words, phones and units may be 0 here.
  if (out->sentences == 0 || out->sentences > kMaxRecords) return false;
  return out->words <= kMaxRecords && out->phones <= kMaxRecords && out->units <= kMaxRecords;
}

// Offset + length inside an area of `size` bytes.
bool InArea(uint64_t offset, uint64_t length, uint64_t size) { return offset + length <= size; }

struct Sentence {
  uint16_t firstWord = 0;
  uint16_t wordCount = 0;
};

// Moves the caller's reader, so CheckWords calls it only after reading all it needs of its own
// record, and seeks again for the next one.
bool ReadSentence(ByteReader& table, const Layout& l, uint64_t s, Sentence* out) {
  if (!table.Seek(l.area[kYatGrmAreaSent].offset + kYatGrmSentenceBytes * s)) return false;
  out->firstWord = table.U16();
  out->wordCount = table.U16();
  return table.Ok();
}

bool CheckSentences(ByteReader table, const Layout& l) {
  // Sentences must follow each other without gap or overlap: with 3, 0 and 2 words they start at
  // 0, 3 and 3, and the word table must hold 5.
  uint64_t nextWord = 0;
  for (uint64_t s = 0; s < l.sentences; ++s) {
    if (!table.Seek(l.area[kYatGrmAreaSent].offset + kYatGrmSentenceBytes * s)) return false;
    const uint16_t firstWord = table.U16();
    const uint16_t wordCount = table.U16();
    table.U16();  // 0xFFFF
    const uint16_t index = table.U16();
    const uint16_t normOffset = table.U16();
    const uint16_t normLength = table.U16();
    table.U32();  // build-time link, 0
    const uint16_t textOffset = table.U16();
    const uint16_t textLength = table.U16();
    if (!table.Ok()) return false;
    if (index != s || firstWord != nextWord) return false;
    nextWord += wordCount;
    if (!InArea(normOffset, normLength, l.area[kYatGrmAreaNorm].size)) return false;
    if (!InArea(textOffset, textLength, l.area[kYatGrmAreaText].size)) return false;
  }
  return nextWord == l.words;
}

bool CheckWords(ByteReader table, const Layout& l) {
  for (uint64_t w = 0; w < l.words; ++w) {
    if (!table.Seek(l.area[kYatGrmAreaWord].offset + kYatGrmWordBytes * w)) return false;
    const uint16_t firstPhone = table.U16();
    const uint16_t phoneCount = table.U16();
    const uint16_t sentence = table.U16();
    const uint16_t position = table.U16();
    const uint16_t textOffset = table.U16();
    const uint16_t textLength = table.U16();
    table.U32();  // build-time link, 0
    const uint16_t firstUnit = table.U16();
    const uint16_t unitCount = table.U16();
    if (!table.Ok()) return false;
    // Phones and units are bounded in records, the text below in bytes; InArea serves both as long
    // as its arguments share one unit.
    if (!InArea(firstPhone, phoneCount, l.phones)) return false;
    if (!InArea(firstUnit, unitCount, l.units)) return false;
    if (!InArea(textOffset, textLength, l.area[kYatGrmAreaNorm].size)) return false;
    if (sentence >= l.sentences) return false;
    Sentence sent;
    // The first comparison keeps the unsigned difference from wrapping.
    if (!ReadSentence(table, l, sentence, &sent)) return false;
    // Sentences were checked first: they cover words 0 .. words - 1 in order.
    if (w < sent.firstWord || w - sent.firstWord >= sent.wordCount) return false;
    // In a sentence that starts at word 3, word 4 must have position 1.
    if (position != w - sent.firstWord) return false;
  }
  return true;
}

bool CheckPhones(ByteReader table, const Layout& l) {
  for (uint64_t p = 0; p < l.phones; ++p) {
    if (!table.Seek(l.area[kYatGrmAreaPhone].offset + kYatGrmPhoneBytes * p)) return false;
    table.U32();  // 0
    const uint16_t word = table.U16();
    table.U16();  // position in the word
    const uint32_t modelled = table.U32();
    const uint32_t reference = table.U32();
    if (!table.Ok()) return false;
    // With an empty word table any phone record fails here, as no index is below 0.
    if (word >= l.words || modelled > kYatGrmMaxPhoneCode || reference > kYatGrmMaxPhoneCode) return false;
  }
  return true;
}

// Run after YatNetValidate, whose header supplies the size and node count. The limits handed to
// that call hold only a model count and a unit limit, so the phone codes are bounded here.
bool CheckNodePhones(const uint8_t* net, uint32_t netSize, uint32_t nodeCount) {
  for (uint32_t i = 0; i < nodeCount; ++i) {
    YatNetNode n;
    if (!YatNetReadNode(net, netSize, i, &n)) return false;
    if (n.phone > kYatGrmMaxPhoneCode) return false;
  }
  return true;
}

}  // namespace

OrvuCode YatGrmValidate(const uint8_t* grammar, uint32_t length, const YatGrmLimits& limits, YatGrmView* out) {
  if (grammar == nullptr) return qvORVU_ERR_ARGUMENT;
  ByteReader head(grammar, length);
  const uint32_t total = head.U32();
  const uint32_t mark = head.U32();
  const uint32_t tableOffset = head.U32();
  const uint32_t tableSize = head.U32();
  const uint32_t networkOffset = head.U32();
  const uint32_t networkSize = head.U32();
  if (!head.Ok()) return qvORVU_ERR_ARGUMENT;
  // `total` may be smaller than `length`; bytes behind it are ignored.
  if (total > length || mark != kMark || tableOffset != kHeaderBytes) return qvORVU_ERR_ARGUMENT;
  if (tableSize % 4 != 0 || tableSize < kYatGrmHeadBytes) return qvORVU_ERR_ARGUMENT;
  const uint64_t tableEnd = static_cast<uint64_t>(kHeaderBytes) + tableSize;
  // The network must start right behind the table and end at `total`: a table of 400 bytes puts it
  // at 424, and 100 bytes of network make 524. The sums run in 64 bits.
  if (networkOffset != tableEnd || tableEnd + networkSize != total) return qvORVU_ERR_ARGUMENT;

  // From here on every part lies inside `total` bytes.
  ByteReader table(grammar + kHeaderBytes, tableSize);
  // The table part repeats its size in its first word, and both must agree.
  if (table.U32() != tableSize || !table.Ok()) return qvORVU_ERR_ARGUMENT;
  Layout l;
  if (!ReadLayout(table, tableSize, &l)) return qvORVU_ERR_ARGUMENT;
  if (!CheckSentences(table, l) || !CheckWords(table, l) || !CheckPhones(table, l)) return qvORVU_ERR_ARGUMENT;

  const uint8_t* net = grammar + networkOffset;
  YatNetLimits netLimits;
  netLimits.modelCount = limits.modelCount;
  // The limit is the number of phone records, not of unit records.
  netLimits.unitLimit = static_cast<uint32_t>(l.phones);
  YatNetHeader nh;
  if (YatNetValidate(net, networkSize, netLimits, &nh) != qvORVU_OK) return qvORVU_ERR_ARGUMENT;
  if (!CheckNodePhones(net, nh.size, nh.nodeCount)) return qvORVU_ERR_ARGUMENT;

  // `out` may be null when only the verdict is wanted; after a refusal it is left as it was.
  if (out != nullptr) {
    YatGrmView v;
    v.totalSize = total;
    v.tableOffset = tableOffset;
    v.tableSize = tableSize;
    v.networkOffset = networkOffset;
    v.networkSize = networkSize;
    v.sentenceCount = static_cast<uint32_t>(l.sentences);
    v.wordCount = static_cast<uint32_t>(l.words);
    v.phoneCount = static_cast<uint32_t>(l.phones);
    v.unitCount = static_cast<uint32_t>(l.units);
    v.nodeCount = nh.nodeCount;
    v.arcCount = nh.arcCount;
    *out = v;
  }
  return qvORVU_OK;
}

}  // namespace Corvane::Evaluation
