/*
 * Gives checked access to the sentence, word and phone records of a compiled grammar held in
 * memory. YatScoreGrammarOpen validates the header and stores area offsets and record counts, and
 * the three getters then read single records through Record. The view points into the caller's
 * buffer without copying it, so that buffer must outlive the view.
 */
#include "evaluation/scoring/YatScoreGrammar.h"

#include "engines/runtime/ByteReader.h"

namespace Corvane::Evaluation::Scoring {

namespace {

using Corvane::Engines::ByteReader;

constexpr uint32_t kHeaderBytes = 24;
constexpr uint32_t kHeadBytes = 364;
constexpr uint32_t kSentenceBytes = 20;
constexpr uint32_t kWordBytes = 24;
constexpr uint32_t kPhoneBytes = 28;

// The area whose offset/size pair stands at `head`: false when it leaves
// the table part.
bool Area(ByteReader& r, uint32_t head, uint32_t tableSize, uint32_t recordBytes, uint32_t* offset, uint32_t* count) {
  if (!r.Seek(head)) return false;
  const uint32_t off = r.U32();
  const uint32_t size = r.U32();
  // The sum is taken in 64 bits so that a huge offset cannot wrap back into range. The record
  // count rounds down: 50 bytes of 20-byte records count as 2, and the tail is ignored.
  if (!r.Ok() || static_cast<uint64_t>(off) + size > tableSize) return false;
  *offset = off;
  *count = size / recordBytes;
  return true;
}

// A reader at record `index` of an area, or a failed reader.
ByteReader Record(const YatScoreGrammar& g, uint32_t offset, uint32_t count, uint32_t bytes, uint32_t index) {
  // Asking an empty reader for a byte it lacks produces the failed state, so the getters need only
  // one Ok test after their reads.
  if (g.table == nullptr || index >= count) return ByteReader(nullptr, 0).Sub(1, 1);
  ByteReader r(g.table, g.tableSize);
  return r.Sub(static_cast<uint64_t>(offset) + static_cast<uint64_t>(index) * bytes, bytes);
}

}  // namespace

bool YatScoreGrammarOpen(const uint8_t* grammar, uint32_t bytes, YatScoreGrammar* out) {
  if (out == nullptr) return false;
  *out = YatScoreGrammar{};
  if (grammar == nullptr) return false;
  ByteReader header(grammar, bytes);
  if (!header.Seek(8)) return false;
  const uint32_t tableOffset = header.U32();
  const uint32_t tableSize = header.U32();
  // The minimum size covers the offset and size pairs read below, the last of which ends at byte
  // 356.
  if (!header.Ok() || tableOffset != kHeaderBytes || tableSize < kHeadBytes ||
      static_cast<uint64_t>(tableOffset) + tableSize > bytes) {
    return false;
  }
  // Areas are collected in a local copy, so a bad one leaves *out zeroed rather than half filled.
  YatScoreGrammar g{};
  g.table = grammar + tableOffset;
  g.tableSize = tableSize;
  ByteReader r(g.table, tableSize);
  if (!Area(r, 324, tableSize, kSentenceBytes, &g.sentenceOffset, &g.sentenceCount) ||
      !Area(r, 332, tableSize, kWordBytes, &g.wordOffset, &g.wordCount) ||
      !Area(r, 348, tableSize, kPhoneBytes, &g.phoneOffset, &g.phoneCount)) {
    return false;
  }
  *out = g;
  return true;
}

bool YatScoreGrammarWord(const YatScoreGrammar& g, uint32_t word, YatScoreWord* out) {
  ByteReader r = Record(g, g.wordOffset, g.wordCount, kWordBytes, word);
  YatScoreWord w;
  w.firstPhone = r.U16();
  w.phoneCount = r.U16();
  w.sentence = r.U16();
  w.position = r.U16();
  if (!r.Ok() || out == nullptr) return false;
  *out = w;
  return true;
}

bool YatScoreGrammarPhone(const YatScoreGrammar& g, uint32_t phone, YatScorePhone* out) {
  ByteReader r = Record(g, g.phoneOffset, g.phoneCount, kPhoneBytes, phone);
  // Steps over the record's first four bytes; word and position follow at bytes 4 and 6.
  r.U32();
  YatScorePhone p;
  p.word = r.U16();
  p.position = r.U16();
  if (!r.Ok() || out == nullptr) return false;
  *out = p;
  return true;
}

bool YatScoreGrammarSentence(const YatScoreGrammar& g, uint32_t sentence, YatScoreSentence* out) {
  ByteReader r = Record(g, g.sentenceOffset, g.sentenceCount, kSentenceBytes, sentence);
  YatScoreSentence s;
  s.firstWord = r.U16();
  s.wordCount = r.U16();
  if (!r.Ok() || out == nullptr) return false;
  *out = s;
  return true;
}

}  // namespace Corvane::Evaluation::Scoring
