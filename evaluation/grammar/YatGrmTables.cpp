/*
 * Turns the list of kept sentence records into the table part of a compiled grammar: a head, then
 * six areas for appended text, normalised text, sentences, words, phones and units. The work takes
 * two walks over the same list. The sizing walk yields the byte size of each area, and the fill
 * derives both its layout and its record limits from those sizes, so the list must not change in
 * between. The fill first checks each record's counts and indexes, then turns record-local
 * positions into numbers that run over the whole table part.
 */
#include "evaluation/grammar/YatGrmTables.h"

#include "evaluation/core/YatBytes.h"
#include "evaluation/grammar/YatGrmBytes.h"

namespace Corvane::Evaluation {
namespace {

using TextFrontEnd::kTfeMaxPhones;
using TextFrontEnd::kTfeMaxUnits;
using TextFrontEnd::kTfeMaxWords;
using TextFrontEnd::kTfeNormTextBytes;

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr uint32_t kMax16 = 0xFFFFu;

// The unaspirated stops of the pronunciation (p, t, k and tr after s)
// sound like their voiced partners: the network models them as b, d, g and
// dr (10, 12, 20, 14), the reference keeps the written p, t, k, tr (34, 38,
// 26, 40).
struct StopCodes {
  uint16_t code;
  uint16_t modelled;
  uint16_t reference;
};
// Searched from the front by both lookups below; a code without an entry stands for itself in the
// network and in the reference.
constexpr StopCodes kUnaspiratedStops[] = {{201, 10, 34}, {202, 12, 38}, {203, 20, 26}, {204, 14, 40}};

uint32_t Min32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// The record's counts cut to its own arrays (the fill refuses a record
// whose counts do not fit; the sizes only must not read past them).
uint32_t PhoneCountOf(const TfeSentence& r) { return Min32(r.nPhoneCount, kTfeMaxPhones); }
uint32_t WordCountOf(const TfeSentence& r) { return Min32(r.nWordCount, kTfeMaxWords); }
uint32_t UnitCountOf(const TfeSentence& r) { return Min32(r.nUnitCount, kTfeMaxUnits); }
uint32_t NormLenOf(const TfeSentence& r) { return Min32(r.nNormTextLen, kTfeNormTextBytes); }

// Must use the same test as the fill, since this count sizes the phone area and the fill writes
// one phone record per phone that passes.
uint32_t SpeechPhonesOf(const TfeSentence& r) {
  uint32_t n = 0;
  const uint32_t count = PhoneCountOf(r);
  for (uint32_t i = 0; i < count; ++i) {
    if (YatGrmIsSpeechPhone(r.anPhone[i])) ++n;
  }
  return n;
}

// Tells whether the fill may index the record's arrays without further checks. The counts come
// first because the loops below are bounded by them.
bool RecordFits(const TfeSentence& r) {
  if (r.nPhoneCount > kTfeMaxPhones || r.nWordCount > kTfeMaxWords || r.nUnitCount > kTfeMaxUnits ||
      r.nNormTextLen > kTfeNormTextBytes) {
    return false;
  }
  for (uint32_t w = 0; w < r.nWordCount; ++w) {
    const uint32_t first = r.anWordFirstUnit[w];
    // The first test keeps the subtraction from wrapping. It also refuses a word without units
    // whose first unit is out of range, because the fill reads that unit's text position and
    // length whatever the unit count.
    if (first >= r.nUnitCount || r.anWordUnitCount[w] > r.nUnitCount - first) return false;
  }
  for (uint32_t u = 0; u < r.nUnitCount; ++u) {
    // A start equal to nPhoneCount passes, but then the next line allows only a phone count of 0.
    if (r.anUnitPhoneStart[u] > r.nPhoneCount) return false;
    if (r.anUnitPhoneCount[u] > r.nPhoneCount - r.anUnitPhoneStart[u]) return false;
    if (static_cast<uint32_t>(r.anUnitTextPos[u]) + r.anUnitTextLen[u] > r.nNormTextLen) return false;
  }
  return true;
}

}  // namespace

bool YatGrmIsSpeechPhone(uint16_t code) {
  return code != kYatGrmPhoneSilence && code != kYatGrmPhoneBreak && code != kYatGrmPhonePause;
}

// Code 203 gives 20 here and 26 from YatGrmReferencePhone; a code outside the table, such as 10,
// comes back unchanged from both.
uint32_t YatGrmModelledPhone(uint16_t code) {
  for (const StopCodes& stop : kUnaspiratedStops) {
    if (stop.code == code) return stop.modelled;
  }
  return code;
}

uint32_t YatGrmReferencePhone(uint16_t code) {
  for (const StopCodes& stop : kUnaspiratedStops) {
    if (stop.code == code) return stop.reference;
  }
  return code;
}

// Adds up in 64 bits and clamps to 0xFFFFFFFF instead of wrapping, so an oversized list still
// looks too big to the caller's capacity check.
uint32_t YatGrmTableSizes(const YatGrmKeptNode* head, uint32_t appendedBytes,
                          uint32_t outSizes[kYatGrmAreaCount]) {
  uint64_t norm = 0;
  uint64_t sentences = 0;
  uint64_t words = 0;
  uint64_t phones = 0;
  uint64_t units = 0;
  bool lastContinued = false;
  bool any = false;
  for (const YatGrmKeptNode* node = head; node != nullptr; node = node->next) {
    const TfeSentence& r = *node->record;
    any = true;
    norm += NormLenOf(r);
    words += WordCountOf(r);
    units += UnitCountOf(r);
    phones += SpeechPhonesOf(r);
    lastContinued = r.bContinued != 0;
    // A sentence may span several records; only the one that is not continued ends it.
    if (!lastContinued) ++sentences;
  }
  // A list that stops on a continued record leaves a sentence open, which the fill closes after
  // its loop. Continued flags 1, 0 give one sentence; 0, 1 give two. An empty list counts as one.
  if (!any || lastContinued) ++sentences;
  // The order of the areas must match headFields in the fill, which uses the same index for both.
  const uint64_t sizes[kYatGrmAreaCount] = {YatGrmRoundUp4(appendedBytes),      YatGrmRoundUp4(norm),
                                            sentences * kYatGrmSentenceBytes, words * kYatGrmWordBytes,
                                            phones * kYatGrmPhoneBytes,     units * kYatGrmUnitBytes};
  uint64_t total = kYatGrmHeadBytes;
  for (uint32_t i = 0; i < kYatGrmAreaCount; ++i) {
    outSizes[i] = sizes[i] > kAllOnes ? kAllOnes : static_cast<uint32_t>(sizes[i]);
    total += sizes[i];
  }
  return total > kAllOnes ? kAllOnes : static_cast<uint32_t>(total);
}

// Expects the sizes that YatGrmTableSizes gave for this list and a zeroed table, as several record
// bytes are not written here. A refusal can come after part of the table is written.
OrvuCode YatGrmFillTables(uint8_t* table, uint32_t capacity, const uint32_t sizes[kYatGrmAreaCount],
                          const YatGrmKeptNode* head, const uint8_t* text, uint16_t selector, uint16_t mode,
                          uint32_t wordBudget) {
  if (table == nullptr || sizes == nullptr) return qvORVU_ERR_ARGUMENT;
  // Layout, in 64 bits: the six areas from 364 upward, each at a multiple of 4.
  uint64_t offsets[kYatGrmAreaCount];
  // With 8 bytes of text and 4 of normalised text, the areas start at 364, 372 and 376.
  uint64_t at = kYatGrmHeadBytes;
  for (uint32_t i = 0; i < kYatGrmAreaCount; ++i) {
    at = YatGrmRoundUp4(at);
    offsets[i] = at;
    at += sizes[i];
  }
  // Nothing is written before this check. Once it passes, each offset is at most the 32-bit
  // capacity, so the casts below lose nothing.
  if (YatGrmRoundUp4(at) > capacity) return qvORVU_ERR_ARGUMENT;
  if (sizes[kYatGrmAreaText] != 0 && text == nullptr) return qvORVU_ERR_ARGUMENT;

  YatGrmPut16(table + kYatGrmOffSelector, selector);
  YatGrmPut16(table + kYatGrmOffMode, mode);
  const uint32_t headFields[kYatGrmAreaCount] = {kYatGrmOffTextOffset, kYatGrmOffNormOffset, kYatGrmOffSentOffset,
                                                 kYatGrmOffWordOffset, kYatGrmOffPhoneOffset, kYatGrmOffUnitOffset};
  for (uint32_t i = 0; i < kYatGrmAreaCount; ++i) {
    YatGrmPut32(table + headFields[i], static_cast<uint32_t>(offsets[i]));
    YatGrmPut32(table + headFields[i] + 4, sizes[i]);
  }
  // The size is already rounded up to 4, so 5 appended bytes copy 8. The source must be readable
  // that far; the layer's text buffer is, being rounded up to 16 and zeroed.
  if (sizes[kYatGrmAreaText] != 0) YatMemCopy(table + offsets[kYatGrmAreaText], text, sizes[kYatGrmAreaText]);

  const uint32_t wordCount = sizes[kYatGrmAreaWord] / kYatGrmWordBytes;
  if (wordCount == 0 || wordCount > wordBudget) return qvORVU_ERR_ARGUMENT;

  uint8_t* const normArea = table + offsets[kYatGrmAreaNorm];
  uint8_t* const sentArea = table + offsets[kYatGrmAreaSent];
  uint8_t* const wordArea = table + offsets[kYatGrmAreaWord];
  uint8_t* const phoneArea = table + offsets[kYatGrmAreaPhone];
  uint8_t* const unitArea = table + offsets[kYatGrmAreaUnit];
  const uint32_t sentMax = sizes[kYatGrmAreaSent] / kYatGrmSentenceBytes;
  const uint32_t phoneMax = sizes[kYatGrmAreaPhone] / kYatGrmPhoneBytes;
  const uint32_t unitMax = sizes[kYatGrmAreaUnit] / kYatGrmUnitBytes;
  // Every index and offset below is a u16 field.
  if (wordCount > kMax16 || sentMax > kMax16 || phoneMax > kMax16 || unitMax > kMax16 ||
      sizes[kYatGrmAreaNorm] > kMax16 || sizes[kYatGrmAreaText] > kMax16) {
    return qvORVU_ERR_ARGUMENT;
  }

  if (head == nullptr) {
    if (sentMax == 0) return qvORVU_ERR_ARGUMENT;
    YatGrmPut16(sentArea + 4, 0xFFFFu);
    return qvORVU_OK;
  }

  // Running numbers over the whole table part.
  uint32_t normCursor = 0;
  uint32_t textCursor = 0;
  uint32_t wordNumber = 0;
  uint32_t phoneNumber = 0;
  uint32_t unitNumber = 0;
  uint32_t sentIndex = 0;
  // The open sentence.
  bool open = false;
  uint32_t sentNormStart = 0;
  uint32_t sentTextStart = 0;
  uint32_t sentFirstWord = 0;
  uint32_t sentPhones = 0;
  uint32_t sentPhoneBase = 0;
  uint32_t prevSentPhones = 0;
  uint32_t sentWordPos = 0;
  // Phone position in the record -> sentence-relative phone number.
  uint16_t map[kTfeMaxPhones];

  // Writes the record of the open sentence from the running numbers. It fails when the sentence
  // area is full, and saves the phone count that moves the next sentence's phone base.
  auto closeSentence = [&]() -> bool {
    if (sentIndex >= sentMax) return false;
    uint8_t* s = sentArea + sentIndex * kYatGrmSentenceBytes;
    YatGrmPut16(s + 0, sentFirstWord);
    YatGrmPut16(s + 2, sentWordPos);
    YatGrmPut16(s + 4, 0xFFFFu);
    YatGrmPut16(s + 6, sentIndex);
    YatGrmPut16(s + 8, sentNormStart);
    YatGrmPut16(s + 10, normCursor - sentNormStart);
    YatGrmPut16(s + 16, sentTextStart);
    YatGrmPut16(s + 18, (textCursor - sentTextStart) & kMax16);
    ++sentIndex;
    open = false;
    prevSentPhones = sentPhones;
    return true;
  };

  for (const YatGrmKeptNode* node = head; node != nullptr; node = node->next) {
    const TfeSentence& r = *node->record;
    if (!RecordFits(r)) return qvORVU_ERR_ARGUMENT;
    // A record that follows a continued one skips this block, so its words and phones go on
    // counting within the same sentence.
    if (!open) {
      open = true;
      sentNormStart = normCursor;
      sentTextStart = textCursor;
      sentFirstWord = wordNumber;
      // Sentences of 7 and 5 phones give the bases 0, 7 and 12.
      sentPhoneBase += prevSentPhones;
      sentPhones = 0;
      sentWordPos = 0;
    }
    // Phones.
    for (uint32_t i = 0; i < r.nPhoneCount; ++i) {
      const uint16_t code = r.anPhone[i];
      if (!YatGrmIsSpeechPhone(code)) {
        // Silence, break and pause get no phone record, so the numbers of the speech phones stay
        // without gaps.
        map[i] = 0;
        continue;
      }
      if (phoneNumber >= phoneMax) return qvORVU_ERR_ARGUMENT;
      uint8_t* p = phoneArea + phoneNumber * kYatGrmPhoneBytes;
      YatGrmPut32(p + 8, YatGrmModelledPhone(code));
      YatGrmPut32(p + 12, YatGrmReferencePhone(code));
      map[i] = static_cast<uint16_t>(sentPhones);
      ++sentPhones;
      ++phoneNumber;
    }
    // Units.
    const uint32_t unitsBefore = unitNumber;
    for (uint32_t u = 0; u < r.nUnitCount; ++u) {
      if (unitNumber >= unitMax) return qvORVU_ERR_ARGUMENT;
      // Only the unit's info is stored in this pass; the word loop fills in the other fields,
      // which depend on the word that owns the unit.
      YatGrmPut16(unitArea + unitNumber * kYatGrmUnitBytes + 8, r.anUnitInfo[u]);
      ++unitNumber;
    }
    // Words.
    for (uint32_t w = 0; w < r.nWordCount; ++w) {
      const uint32_t u = r.anWordFirstUnit[w];
      // The first unit supplies the text position and length for the whole word.
      const uint32_t textLen = r.anUnitTextLen[u];
      if (textLen > kYatGrmMaxWordText) return qvORVU_ERR_ARGUMENT;
      if (wordNumber >= wordCount) return qvORVU_ERR_ARGUMENT;
      // Sentence-relative number plus the phones of the earlier sentences: phone 3 of a sentence
      // that follows one of 7 phones becomes 10.
      const uint32_t firstPhone = static_cast<uint32_t>(map[r.anUnitPhoneStart[u] < r.nPhoneCount
                                                               ? r.anUnitPhoneStart[u]
                                                               : 0]) +
                                  sentPhoneBase;
      const uint32_t unitsOfWord = r.anWordUnitCount[w];
      uint32_t phoneCount = 0;
      for (uint32_t j = 0; j < unitsOfWord; ++j) {
        const uint32_t unit = u + j;
        const uint32_t start = r.anUnitPhoneStart[unit];
        // A unit runs up to the start of the next unit in the record, and only the last one relies
        // on its own count. Counting stops at the first non-speech phone: starts 0 and 3 with a
        // pause at position 2 give the first unit 2 phones.
        uint32_t end = (unit + 1 < r.nUnitCount) ? r.anUnitPhoneStart[unit + 1]
                                                 : start + r.anUnitPhoneCount[unit];
        end = Min32(end, r.nPhoneCount);
        for (uint32_t i = start; i < end && YatGrmIsSpeechPhone(r.anPhone[i]); ++i) ++phoneCount;
      }
      uint8_t* wr = wordArea + wordNumber * kYatGrmWordBytes;
      YatGrmPut16(wr + 0, firstPhone);
      YatGrmPut16(wr + 2, phoneCount);
      YatGrmPut16(wr + 4, sentIndex);
      YatGrmPut16(wr + 6, sentWordPos);
      // normCursor still marks the start of this record's text, because it moves on only after the
      // word loop.
      YatGrmPut16(wr + 8, normCursor + r.anUnitTextPos[u]);
      YatGrmPut16(wr + 10, textLen);
      YatGrmPut16(wr + 16, unitsBefore + u);
      YatGrmPut16(wr + 18, unitsOfWord);
      // Its phone records, bounded by the phone table.
      const uint32_t wordIndex = sentFirstWord + sentWordPos;
      for (uint32_t j = 0; j < phoneCount; ++j) {
        if (firstPhone + j >= phoneMax) return qvORVU_ERR_ARGUMENT;
        uint8_t* p = phoneArea + (firstPhone + j) * kYatGrmPhoneBytes;
        YatGrmPut16(p + 4, wordIndex);
        YatGrmPut16(p + 6, j);
      }
      // Its unit records.
      for (uint32_t j = 0; j < unitsOfWord; ++j) {
        if (unitsBefore + u + j >= unitMax) return qvORVU_ERR_ARGUMENT;
        uint8_t* ur = unitArea + (unitsBefore + u + j) * kYatGrmUnitBytes;
        YatGrmPut16(ur + 4, sentWordPos);
        YatGrmPut16(ur + 6, j);
        // Relative to the word's first unit and counted in record positions, so non-speech phones
        // in between count too: starts 4 and 6 give 0 and 2.
        YatGrmPut16(ur + 10, static_cast<uint32_t>(r.anUnitPhoneStart[u + j]) - r.anUnitPhoneStart[u]);
      }
      ++sentWordPos;
      ++wordNumber;
    }
    // Normalised text and the appended-text cursor.
    if (static_cast<uint64_t>(normCursor) + r.nNormTextLen > sizes[kYatGrmAreaNorm]) return qvORVU_ERR_ARGUMENT;
    if (r.nNormTextLen != 0) YatMemCopy(normArea + normCursor, r.abNormText, r.nNormTextLen);
    normCursor += r.nNormTextLen;
    textCursor += r.nTextLen;
    if (r.bContinued == 0 && !closeSentence()) return qvORVU_ERR_ARGUMENT;
  }
  // Closes the sentence left open by a final continued record, the one that the sizing added after
  // its loop.
  if (open && !closeSentence()) return qvORVU_ERR_ARGUMENT;
  return qvORVU_OK;
}

}  // namespace Corvane::Evaluation
