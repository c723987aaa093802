#include "textfrontend/english/TfePronAppend.h"

#include "textfrontend/english/TfePhoneClasses.h"
#include "textfrontend/english/TfePhoneSet.h"

namespace Corvane::TextFrontEnd {

namespace {

using namespace TfePhone;

// The unaspirated p, t, k and tr after s.
constexpr uint8_t kUnaspiratedP = 201;
constexpr uint8_t kUnaspiratedT = 202;
constexpr uint8_t kUnaspiratedK = 203;
constexpr uint8_t kUnaspiratedTr = 204;

constexpr uint16_t kUnitPrimary = 10;
constexpr uint16_t kUnitSecondary = 11;

// Bytes of abNormText past which no word is written.
constexpr uint32_t kTextLimit = 200;
// A space goes between the record's text and the chunk's first word only
// while this leaves room for it.
constexpr uint32_t kSpaceBeforeLimit = 253;
// Entries of anPhone kept for the boundary that TfeNext appends.
constexpr uint32_t kFinalBoundaryRoom = 1;

bool IsLetter(uint8_t byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); }

// The phone bytes [begin, end) of syllable s, clamped to the phone array
// (a syllable whose next one starts before it owns none).
struct Span {
  uint32_t begin;
  uint32_t end;
};

Span SyllableSpan(const TfePronWork* work, uint32_t s) {
  if (s + 1 >= kTfePronMaxSyllables) {
    return {0, 0};
  }
  uint32_t begin = work->syllables[s].firstPhone;
  uint32_t end = work->syllables[s + 1].firstPhone;
  if (end > kTfePronMaxPhones) {
    end = kTfePronMaxPhones;
  }
  if (begin > end) {
    begin = end;
  }
  return {begin, end};
}

// Whether word w has syllables that lie inside the syllable array with the
// one after them (the end of its last syllable's phones).
bool HasSyllables(const TfePronWord& word) {
  return word.syllableCount != 0 && uint32_t{word.firstSyllable} + word.syllableCount < kTfePronMaxSyllables;
}

// The phone bytes of word w's syllables, from its first syllable to its
// last.
Span WordSpan(const TfePronWork* work, const TfePronWord& word) {
  const Span first = SyllableSpan(work, word.firstSyllable);
  const Span last = SyllableSpan(work, uint32_t{word.firstSyllable} + word.syllableCount - 1);
  return {first.begin, last.end < first.begin ? first.begin : last.end};
}

// eh, ih, uh + r -> ar, ir, ur with the r deleted; a vowel after the r puts
// it back (a linking r), the vowel staying changed.
void RColour(uint8_t* p, Span span) {
  for (uint32_t i = span.begin; i + 1 < span.end; ++i) {
    if (p[i + 1] != kR) {
      continue;
    }
    uint8_t coloured = 0;
    if (p[i] == kEh) {
      coloured = kAr;
    } else if (p[i] == kIh) {
      coloured = kIr;
    } else if (p[i] == kUh) {
      coloured = kUr;
    } else {
      continue;
    }
    p[i] = coloured;
    const bool linking = i + 2 < span.end && IsVowel(p[i + 2]);
    if (!linking) {
      p[i + 1] = kTfePhoneDeleted;
    }
    ++i;
  }
}

// t + r -> tr, t + s -> ts, d + r -> dr, d + z -> dz; the second phone is
// deleted. A deleted phone is no partner (251 is neither t, d, r, s nor z).
void Affricates(uint8_t* p, Span span) {
  for (uint32_t i = span.begin; i + 1 < span.end; ++i) {
    uint8_t joined = 0;
    if (p[i] == kT && p[i + 1] == kR) {
      joined = kTr;
    } else if (p[i] == kT && p[i + 1] == kS) {
      joined = kTs;
    } else if (p[i] == kD && p[i + 1] == kR) {
      joined = kDr;
    } else if (p[i] == kD && p[i + 1] == kZ) {
      joined = kDz;
    } else {
      continue;
    }
    p[i] = joined;
    p[i + 1] = kTfePhoneDeleted;
    ++i;
  }
}

// The phone one step back (or forward) from i inside `span`, one further
// step over a deleted phone; 0 when the step leaves the word.
uint8_t Neighbour(const uint8_t* p, Span span, uint32_t i, bool forward) {
  for (uint32_t step = 1; step <= 2; ++step) {
    if (forward ? i + step >= span.end : i < span.begin + step) {
      return 0;
    }
    const uint8_t phone = p[forward ? i + step : i - step];
    if (phone != kTfePhoneDeleted) {
      return phone;
    }
  }
  return 0;
}

// p, t, k, tr after s or ts and before a vowel, in a syllable of primary
// stress, become 201-204; never the word's first phone.
void Unaspirated(TfePronWork* work, const TfePronWord& word, Span wordSpan) {
  uint8_t* p = work->phones;
  for (uint32_t k = 0; k < word.syllableCount; ++k) {
    const uint32_t s = uint32_t{word.firstSyllable} + k;
    if (work->syllables[s].stress != kTfeStressPrimary) {
      continue;
    }
    const Span span = SyllableSpan(work, s);
    for (uint32_t i = span.begin; i < span.end; ++i) {
      if (i == wordSpan.begin) {
        continue;
      }
      uint8_t code = 0;
      if (p[i] == kP) {
        code = kUnaspiratedP;
      } else if (p[i] == kT) {
        code = kUnaspiratedT;
      } else if (p[i] == kK) {
        code = kUnaspiratedK;
      } else if (p[i] == kTr) {
        code = kUnaspiratedTr;
      } else {
        continue;
      }
      const uint8_t before = Neighbour(p, wordSpan, i, false);
      const uint8_t after = Neighbour(p, wordSpan, i, true);
      if ((before == kS || before == kTs) && IsVowel(after)) {
        p[i] = code;
      }
    }
  }
}

void ApplyPhoneRules(TfePronWork* work) {
  const uint32_t words = work->wordCount < kTfePronMaxWords ? work->wordCount : kTfePronMaxWords;
  for (uint32_t w = 0; w < words; ++w) {
    const TfePronWord& word = work->words[w];
    if (!HasSyllables(word)) {
      continue;
    }
    const Span span = WordSpan(work, word);
    RColour(work->phones, span);
    Affricates(work->phones, span);
    Unaspirated(work, word, span);
  }
}

// Whether word w goes into the record: a text and at least one unit.
bool Written(const TfePronWord& word) { return word.text != nullptr && HasSyllables(word); }

// The anPhone entries of syllable s: its phones less the deleted ones, el
// counted twice (ax l).
uint32_t SyllableEntries(const TfePronWork* work, uint32_t s) {
  const Span span = SyllableSpan(work, s);
  uint32_t entries = 0;
  for (uint32_t i = span.begin; i < span.end; ++i) {
    const uint8_t phone = work->phones[i];
    entries += phone == kTfePhoneDeleted ? 0 : phone == kEl ? 2 : 1;
  }
  return entries;
}

// The output code of an internal phone; numbers without one (the
// boundaries) stay as they are.
uint16_t OutCode(uint16_t phone) {
  const uint16_t code = TfePhoneOutCode(phone);
  return code != 0 ? code : phone;
}

// The first phone of word w, or 0 when it has none.
uint8_t FirstPhone(const TfePronWork* work, const TfePronWord& word) {
  const Span span = WordSpan(work, word);
  for (uint32_t i = span.begin; i < span.end; ++i) {
    if (work->phones[i] != kTfePhoneDeleted) {
      return work->phones[i];
    }
  }
  return 0;
}

bool IsThe(const TfePronWord& word) {
  return word.letterCount == 3 && (word.text[0] == 't' || word.text[0] == 'T') && word.text[1] == 'h' &&
         word.text[2] == 'e';
}

void AppendText(TfeSentence* record, uint8_t byte) {
  record->abNormText[record->nNormTextLen] = byte;
  ++record->nNormTextLen;
  ++record->nNormTextChars;
}

void AppendPhone(TfeSentence* record, uint16_t code) {
  record->anPhone[record->nPhoneCount] = code;
  ++record->nPhoneCount;
}

void SetFlag(uint16_t* runFlags, uint16_t flag) { *runFlags = static_cast<uint16_t>(*runFlags | flag); }

}  // namespace

void TfePronCloseChunk(TfePronWork* work) {
  const uint32_t words = work->wordCount < kTfePronMaxWords ? work->wordCount : kTfePronMaxWords;
  uint32_t end = 0;
  for (uint32_t w = 0; w < words; ++w) {
    const TfePronWord& word = work->words[w];
    if (word.syllableCount != 0 && uint32_t{word.firstSyllable} + word.syllableCount > end) {
      end = uint32_t{word.firstSyllable} + word.syllableCount;
    }
  }
  if (end < kTfePronOpenSyllables || end + 1 >= kTfePronMaxSyllables) {
    return;
  }
  // The word phones end before the closing 253 0 when the count holds them.
  uint32_t phones = work->phoneCount < kTfePronMaxPhones ? work->phoneCount : kTfePronMaxPhones;
  if (phones >= kTfePronOpenPhones + kTfePronClosePhones && work->phones[phones - 2] == kTfePhoneChunkEnd &&
      work->phones[phones - 1] == 0) {
    phones -= kTfePronClosePhones;
  }
  work->syllables[end].firstPhone = static_cast<uint16_t>(phones);
  work->syllables[end + 1].firstPhone = kTfePronAfterEndPhone;
  work->syllables[kTfePronOpenSyllables - 1].mark = kTfePronCloseMark;
  work->syllables[end - 1].mark = kTfePronCloseMark;
}

uint32_t TfePronAppendChunk(TfePronWork* work, TfeSentence* record, uint16_t* runFlags, uint8_t phoneSetFlag) {
  ApplyPhoneRules(work);
  const uint32_t words = work->wordCount < kTfePronMaxWords ? work->wordCount : kTfePronMaxWords;
  const uint32_t boundaryEntries = phoneSetFlag == 1 ? 2 : 1;

  // The chunk measured before anything is written.
  uint32_t wordsWritten = 0;
  uint32_t units = 0;
  uint32_t phones = 0;
  for (uint32_t w = 0; w < words; ++w) {
    const TfePronWord& word = work->words[w];
    if (!Written(word)) {
      continue;
    }
    ++wordsWritten;
    units += word.syllableCount;
    for (uint32_t k = 0; k < word.syllableCount; ++k) {
      phones += SyllableEntries(work, uint32_t{word.firstSyllable} + k);
    }
    phones += boundaryEntries;
  }
  if (wordsWritten == 0) {
    return 1;
  }
  const bool leadingBoundary =
      record->nPhoneCount != 0 && record->nPhoneCount <= kTfeMaxPhones &&
      record->anPhone[record->nPhoneCount - 1] != kTfeBoundary &&
      record->anPhone[record->nPhoneCount - 1] != kTfeDroppedBreak;
  phones += leadingBoundary ? 1 : 0;
  if (uint64_t{record->nWordCount} + wordsWritten > kTfeMaxWords) {
    SetFlag(runFlags, kTfeRunFlagWordsFull);
    return 0;
  }
  if (uint64_t{record->nUnitCount} + units > kTfeMaxUnits) {
    SetFlag(runFlags, kTfeRunFlagUnitsFull);
    return 0;
  }
  if (uint64_t{record->nPhoneCount} + phones + kFinalBoundaryRoom > kTfeMaxPhones) {
    SetFlag(runFlags, kTfeRunFlagPhonesFull);
    return 0;
  }

  if (leadingBoundary) {
    AppendPhone(record, kTfeBoundary);
  }
  const uint16_t textBefore = record->nNormTextLen;
  bool spaceBefore = false;
  if (record->nNormTextLen != 0 && record->nNormTextLen <= kSpaceBeforeLimit &&
      IsLetter(record->abNormText[record->nNormTextLen - 1])) {
    AppendText(record, ' ');
    spaceBefore = true;
  }
  uint32_t written = 0;
  uint32_t result = 1;
  for (uint32_t w = 0; w < words; ++w) {
    const TfePronWord& word = work->words[w];
    if (!Written(word)) {
      continue;
    }
    if (uint32_t{record->nNormTextLen} + word.letterCount > kTextLimit) {
      SetFlag(runFlags, kTfeRunFlagWordsFull);
      result = 0;
      break;
    }
    const uint16_t wordIndex = record->nWordCount;
    record->anWordFirstUnit[wordIndex] = record->nUnitCount;
    record->anWordUnitCount[wordIndex] = word.syllableCount;
    const uint16_t textPos = record->nNormTextLen;
    for (uint32_t i = 0; i < word.letterCount; ++i) {
      AppendText(record, word.text[i]);
    }
    AppendText(record, ' ');
    for (uint32_t k = 0; k < word.syllableCount; ++k) {
      const uint32_t s = uint32_t{word.firstSyllable} + k;
      const uint16_t unit = record->nUnitCount;
      const uint8_t stress = work->syllables[s].stress;
      record->anUnitInfo[unit] =
          stress == kTfeStressPrimary ? kUnitPrimary : stress == kTfeStressSecondary ? kUnitSecondary : 0;
      record->anUnitTextPos[unit] = k == 0 ? textPos : static_cast<uint16_t>(textPos + word.letterCount);
      record->anUnitTextLen[unit] = k == 0 ? word.letterCount : 0;
      record->anUnitPhoneStart[unit] = record->nPhoneCount;
      const Span span = SyllableSpan(work, s);
      for (uint32_t i = span.begin; i < span.end; ++i) {
        const uint8_t phone = work->phones[i];
        if (phone == kTfePhoneDeleted) {
          continue;
        }
        if (phone == kEl) {
          AppendPhone(record, OutCode(kAx));
          AppendPhone(record, OutCode(kL));
        } else {
          AppendPhone(record, OutCode(phone));
        }
      }
      record->anUnitPhoneCount[unit] = static_cast<uint16_t>(record->nPhoneCount - record->anUnitPhoneStart[unit]);
      ++record->nUnitCount;
    }
    // "the" before a word that starts with a vowel ends in iy.
    if (IsThe(word) && w + 1 < words && record->nPhoneCount != 0) {
      const TfePronWord& next = work->words[w + 1];
      if (Written(next) && IsVowel(FirstPhone(work, next))) {
        record->anPhone[record->nPhoneCount - 1] = OutCode(kIy);
      }
    }
    if (phoneSetFlag == 1) {
      AppendPhone(record, kTfeBoundary);
    }
    AppendPhone(record, kTfeDroppedBreak);
    ++record->nWordCount;
    ++written;
  }
  if (written != 0) {
    // The space after the last word goes again.
    --record->nNormTextLen;
    --record->nNormTextChars;
  } else if (spaceBefore) {
    // No word followed the space before the chunk: it goes too.
    record->nNormTextLen = textBefore;
    --record->nNormTextChars;
  }
  return result;
}

}  // namespace Corvane::TextFrontEnd
