/*
 * Gives checked access to the sentence, word and phone tables inside a compiled grammar. Opening
 * reads the table offsets and sizes, derives the record counts and checks that sentences point to
 * existing words and words to existing phones. Records are not unpacked up front: each accessor
 * decodes one from the original bytes, so those bytes must outlive the opened tables. An index
 * outside its table yields a default record, not an error.
 */
#include "evaluation/network/YatGrammarTables.h"

#include "engines/runtime/ByteReader.h"

namespace Corvane::Evaluation {

namespace {

// The head of the table part ends with the unit table's size at 360.
constexpr uint32_t kHeadBytes = 364;

bool TableFits(uint32_t offset, uint32_t bytes, uint32_t size) {
  // Added in 64 bits, so a large offset cannot wrap around and seem to fit.
  return static_cast<uint64_t>(offset) + bytes <= size;
}

Engines::ByteReader RecordReader(const YatGrammarTables& t, uint32_t offset, uint32_t bytes, uint32_t recordBytes,
                                 uint32_t i) {
  Engines::ByteReader whole(t.base, t.size);
  // The record must lie wholly inside its own table, not just inside the part. One byte requested
  // at t.size lies past the end, which gives the reader a failed state that the accessors detect
  // through Ok().
  if (static_cast<uint64_t>(i + 1) * recordBytes > bytes) return whole.Sub(t.size, 1);  // a failed reader
  return whole.Sub(static_cast<uint64_t>(offset) + static_cast<uint64_t>(i) * recordBytes, recordBytes);
}

}  // namespace

YatSentenceRec YatGrammarSentence(const YatGrammarTables& t, uint32_t i) {
  Engines::ByteReader r = RecordReader(t, t.sentenceOffset, t.sentenceBytes, kYatSentenceRecordBytes, i);
  YatSentenceRec rec;
  rec.firstWord = r.U16();
  rec.wordCount = r.U16();
  r.Skip(2);
  rec.label = r.U16();
  // Returns a blank record so that no half-read fields get out.
  if (!r.Ok()) return YatSentenceRec{};
  return rec;
}

YatWordRec YatGrammarWord(const YatGrammarTables& t, uint32_t i) {
  Engines::ByteReader r = RecordReader(t, t.wordOffset, t.wordBytes, kYatWordRecordBytes, i);
  YatWordRec rec;
  rec.firstPhone = r.U16();
  rec.phoneCount = r.U16();
  rec.sentence = r.U16();
  rec.position = r.U16();
  if (!r.Ok()) return YatWordRec{};
  return rec;
}

YatPhoneRec YatGrammarPhone(const YatGrammarTables& t, uint32_t i) {
  Engines::ByteReader r = RecordReader(t, t.phoneOffset, t.phoneBytes, kYatPhoneRecordBytes, i);
  YatPhoneRec rec;
  r.Skip(4);
  rec.word = r.U16();
  rec.position = r.U16();
  // Stored as 32 bits, of which only the low half is kept: 0x00030012 gives 0x0012.
  rec.code = static_cast<uint16_t>(r.U32() & 0xFFFFu);
  if (!r.Ok()) return YatPhoneRec{};
  return rec;
}

OrvuCode YatGrammarTablesOpen(const uint8_t* base, uint32_t size, YatGrammarTables* out) {
  if (out == nullptr) return qvORVU_ERR_ARGUMENT;
  *out = YatGrammarTables{};
  if (base == nullptr || size < kHeadBytes) return qvORVU_ERR_ARGUMENT;
  Engines::ByteReader r(base, size);
  // Filled locally and copied to out only after the last check, so a failed open leaves out in its
  // default state.
  YatGrammarTables t;
  t.base = base;
  t.size = size;
  r.Seek(324);
  t.sentenceOffset = r.U32();
  t.sentenceBytes = r.U32();
  t.wordOffset = r.U32();
  t.wordBytes = r.U32();
  // The four values read from 324 end at 340, so this passes over 8 bytes.
  r.Seek(348);
  t.phoneOffset = r.U32();
  t.phoneBytes = r.U32();
  if (!r.Ok()) return qvORVU_ERR_ARGUMENT;
  if (!TableFits(t.sentenceOffset, t.sentenceBytes, size) || !TableFits(t.wordOffset, t.wordBytes, size) ||
      !TableFits(t.phoneOffset, t.phoneBytes, size)) {
    return qvORVU_ERR_ARGUMENT;
  }
  // The division drops an incomplete record at the end of a table.
  t.sentenceCount = t.sentenceBytes / kYatSentenceRecordBytes;
  t.wordCount = t.wordBytes / kYatWordRecordBytes;
  t.phoneCount = t.phoneBytes / kYatPhoneRecordBytes;
  if (t.sentenceCount > kYatMaxGrammarRecords || t.wordCount > kYatMaxGrammarRecords ||
      t.phoneCount > kYatMaxGrammarRecords) {
    return qvORVU_ERR_ARGUMENT;
  }
  // The accessors can be used on t already, since offsets, sizes and counts are set. A sentence
  // may have no words, but a word without phones is refused below.
  for (uint32_t s = 0; s < t.sentenceCount; ++s) {
    const YatSentenceRec rec = YatGrammarSentence(t, s);
    // Widened to 32 bits first: firstWord 65535 with one word gives 65536, not 0.
    if (static_cast<uint32_t>(rec.firstWord) + rec.wordCount > t.wordCount) return qvORVU_ERR_ARGUMENT;
  }
  for (uint32_t w = 0; w < t.wordCount; ++w) {
    const YatWordRec rec = YatGrammarWord(t, w);
    if (rec.phoneCount == 0 || static_cast<uint32_t>(rec.firstPhone) + rec.phoneCount > t.phoneCount) {
      return qvORVU_ERR_ARGUMENT;
    }
  }
  *out = t;
  return qvORVU_OK;
}

}  // namespace Corvane::Evaluation
