#include "textfrontend/english/TfeLexWord.h"

#include "textfrontend/english/TfeAffixes.h"
#include "textfrontend/english/TfeLtsPhones.h"
#include "textfrontend/english/TfePhoneClasses.h"
#include "textfrontend/english/TfeStressPatterns.h"
#include "textfrontend/english/TfeSyllabify.h"

namespace Corvane::TextFrontEnd {

namespace {

using namespace TfePhone;

// Stress codes of the vowels.
constexpr uint8_t kFirstUnstressed = 1;

// The suffix rows whose palatalisation differs: t becomes sh before
// "ion", k becomes sh only before "ian".
constexpr uint8_t kSuffixIan = 39;
constexpr uint8_t kSuffixIon = 44;

// Prefix (at most 6 codes and a linking r), stem (16 stored, or the
// letter trees' two per letter of 24 letters and a restored "fe"), suffix
// (at most 4 phones and an inserted r).
constexpr uint32_t kMaxStemLetters = kTfeLexMaxLetters + 2;
constexpr uint32_t kMaxSuffixPhones = 5;
constexpr uint32_t kMaxWordPhones =
    kTfePrefixMaxPhones + 1 + kTfeLtsPhonesPerLetter * kMaxStemLetters + kMaxSuffixPhones;

uint8_t Lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

struct WordPhones {
  uint8_t phones[kMaxWordPhones];
  uint8_t codes[kMaxWordPhones];
  uint32_t count;
};

void Push(WordPhones* w, uint8_t phone, uint8_t code) {
  if (w->count < kMaxWordPhones) {
    w->phones[w->count] = phone;
    w->codes[w->count] = code;
    ++w->count;
  }
}

// The stem's phones: stored in the record, or by the letter trees over
// the stem's letters (those in the text and the ending the match left
// out: make for mak-ing, city for cit-ies, leaf and knife for lea-ves and
// kni-ves). 0 after a failed read or when nothing is pronounced.
uint32_t StemPhones(ResEnv* env, const TfeEnglishLexicon* lexicon, const TfeLexRecord& record, const uint8_t* stem,
                    const TfeWordCandidate& candidate, uint8_t* outPhones) {
  if (record.phonesStored != 0) {
    const uint32_t n = record.phoneCount < kTfeLexMaxPhones ? record.phoneCount : kTfeLexMaxPhones;
    for (uint32_t i = 0; i < n; ++i) outPhones[i] = record.phones[i];
    return n;
  }
  uint8_t letters[kMaxStemLetters];
  uint32_t n = candidate.stemLength < kTfeLexMaxLetters ? candidate.stemLength : kTfeLexMaxLetters;
  for (uint32_t i = 0; i < n; ++i) letters[i] = stem[i];
  switch (candidate.kind) {
    case kTfeMatchDroppedE:
      letters[n++] = 'e';
      break;
    case kTfeMatchYToI:
      letters[n++] = 'y';
      break;
    case kTfeMatchFToV:
      letters[n++] = 'f';
      break;
    case kTfeMatchFeToV:
      letters[n++] = 'f';
      letters[n++] = 'e';
      break;
    default:
      break;
  }
  return TfeLtsPhones(env, &lexicon->models, letters, n, outPhones);
}

// The phones of the prefix before a stem whose first phone is `stemFirst`;
// `stressed` gives its first vowel the secondary code.
void PrefixPhones(const TfePrefix& row, uint8_t stemFirst, bool stressed, WordPhones* w) {
  uint32_t n = row.phoneCount;
  const uint8_t mark = n > 0 ? row.phones[n - 1] : 0;
  const bool marked = mark == kTfePrefixLinkingR || mark == kTfePrefixVoicedS;
  if (marked) --n;
  bool vowelSeen = false;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t p = row.phones[i];
    uint8_t code = 0;
    if (IsVowel(p) && !vowelSeen) {
      vowelSeen = true;
      code = stressed ? kTfeStressSecondary : 0;
    }
    Push(w, p, code);
  }
  if (!marked || w->count == 0) return;
  if (mark == kTfePrefixVoicedS) {
    // trans-: s voiced before ae iy er ey ax ih ow (transact, transitive).
    const bool voiced = stemFirst == kAe || stemFirst == kIy || stemFirst == kEr || stemFirst == kEy ||
                        stemFirst == kAx || stemFirst == kIh || stemFirst == kOw;
    if (voiced) w->phones[w->count - 1] = kZ;
    return;
  }
  // fore-, inter-: a linking r before a vowel; er then opens to eh r.
  if (IsVowel(stemFirst)) {
    if (w->phones[w->count - 1] == kEr) w->phones[w->count - 1] = kEh;
    Push(w, kR, 0);
  }
}

// The suffix phones after the stem's phones (the last of which, at
// w->count - 1, is the stem's last phone); `stemLastLetter` is the stem's
// last letter in the text.
void SuffixPhones(const TfeSuffix& row, uint8_t rowNumber, uint8_t stemLastLetter, uint32_t stemPhones, WordPhones* w) {
  uint32_t first = 0;
  const uint8_t lead = row.phoneCount > 0 ? row.phones[0] : 0;
  uint8_t& last = w->phones[w->count - 1];
  switch (lead) {
    case kTfeSuffixPossessive:
      if (last != kS) Push(w, kS, 0);
      return;
    case kTfeSuffixPlural:
      if (last == kS || last == kCh || last == kSh || last == kJh || last == kZ) {
        Push(w, kIh, 0);
        Push(w, kZ, 0);
      } else {
        Push(w, IsVoiceless(last) ? kS : kZ, 0);
      }
      return;
    case kTfeSuffixPast:
      if (last == kT || last == kD) {
        Push(w, kIh, 0);
        Push(w, kD, 0);
      } else {
        Push(w, IsVoiceless(last) ? kT : kD, 0);
      }
      return;
    case kTfeSuffixDropLast:
      if (stemPhones > 0) --w->count;
      first = 1;
      break;
    case kTfeSuffixPalatalise:
      if (last == kT) {
        last = rowNumber == kSuffixIon ? kSh : kCh;
      } else if (last == kZ) {
        last = kJh;
      } else if (last == kS) {
        last = kSh;
      } else if (last == kK && rowNumber == kSuffixIan) {
        last = kSh;
      }
      first = 1;
      break;
    default:
      if (IsConsonantOrGlide(lead) && lead == last && stemPhones > 0) {
        // ness after n, less after l: one consonant.
        --w->count;
      } else if (IsVowel(lead)) {
        if (last == kEl) {
          last = kL;
        } else if (Lower(stemLastLetter) == 'r' && last != kR) {
          Push(w, kR, 0);
        }
      }
      break;
  }
  for (uint32_t i = first; i < row.phoneCount; ++i) Push(w, row.phones[i], 0);
}

}  // namespace

uint32_t TfeLexWord(ResEnv* env, const TfeEnglishLexicon* lexicon, TfePronWork* work, const uint8_t* text,
                    const TfeWordCandidate* candidate) {
  if (env->status == 0 || lexicon == nullptr || work == nullptr || text == nullptr || candidate == nullptr ||
      candidate->isRule != 0 || candidate->stemLength == 0 || candidate->end == 0) {
    return 0;
  }
  TfeLexRecord record;
  if (!TfeLexDecode(env, lexicon, candidate->ref, &record)) return 0;
  const uint8_t* stem = text + candidate->start;
  uint8_t stemPhones[kTfeLtsPhonesPerLetter * kMaxStemLetters];
  const uint32_t stemCount = StemPhones(env, lexicon, record, stem, *candidate, stemPhones);
  if (env->status == 0 || stemCount == 0) return 0;

  const TfeStressPattern* pattern = TfeStressPatternAt(record.stressPattern);
  const int32_t firstY = pattern != nullptr ? pattern->firstY : -1;
  const int32_t secondY = pattern != nullptr ? pattern->secondY : -1;
  const int32_t z = pattern != nullptr ? pattern->z : -1;

  WordPhones w{};
  uint8_t cls = record.cls;
  const TfePrefix* prefix = TfePrefixAt(candidate->prefix);
  if (prefix != nullptr) {
    // A stem stressed first on its second syllable or later, without a
    // secondary stress, lends the prefix a secondary stress (re-turn).
    PrefixPhones(*prefix, stemPhones[0], firstY >= 1 && z < 0, &w);
    uint8_t newClass = cls;
    if (TfeConditionApply(prefix->condition, record.cls, &newClass)) cls = newClass;
  }
  int32_t vowel = 0;
  for (uint32_t i = 0; i < stemCount; ++i) {
    uint8_t code = 0;
    if (IsVowel(stemPhones[i])) {
      if (vowel == firstY || vowel == secondY) {
        code = kTfeStressPrimary;
      } else if (vowel == z) {
        code = kTfeStressSecondary;
      } else if (firstY < 0 && vowel == 0) {
        code = kFirstUnstressed;
      }
      ++vowel;
    }
    Push(&w, stemPhones[i], code);
  }
  const TfeSuffix* suffix = TfeSuffixAt(candidate->suffix);
  if (suffix != nullptr) {
    const uint8_t lastLetter = stem[candidate->stemLength - 1];
    SuffixPhones(*suffix, candidate->suffix, lastLetter, stemCount, &w);
    uint8_t newClass = cls;
    if (TfeConditionApply(suffix->condition, record.cls, &newClass)) cls = newClass;
  }
  if (w.count == 0) return 0;

  // Everything is counted before anything is written.
  uint8_t join[kMaxWordPhones];
  TfeSyllableJoins(w.phones, w.count, join);
  uint32_t syllables = 1;
  for (uint32_t i = 0; i + 1 < w.count; ++i) syllables += join[i] == 0 ? 1 : 0;
  if (!TfePronRoom(work, 1, syllables, w.count)) return 0;
  const uint32_t firstSyllable = work->syllableCount;
  const uint32_t added = TfeSyllabify(work, w.phones, w.count, w.codes, text);
  if (added == 0) return 0;
  work->words[work->wordCount] = TfePronWord{text,
                                             candidate->end,
                                             cls,
                                             record.score,
                                             static_cast<uint8_t>(added),
                                             0,
                                             static_cast<uint16_t>(firstSyllable),
                                             candidate->ref};
  ++work->wordCount;
  return 1;
}

}  // namespace Corvane::TextFrontEnd
