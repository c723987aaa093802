/*
 * Turns alignments and scores into error entries in the caller's detect array. The sentence route
 * selects a threshold set, walks the word alignment and passes matched words to a phone check that
 * appends through the same running count; the read-word route walks one word's phone alignment by
 * itself. Both judge scores with Fails, reach grammar records through RecordAt and append with
 * Push, which is where thresholds, record bounds and capacity are tested. The newest entry also
 * steers the walks, since it decides whether a further one is added or merged.
 */
#include "evaluation/scoring/YatDetect.h"

#include "evaluation/YatStepBytes.h"
#include "evaluation/grammar/YatGrmTables.h"

namespace Corvane::Evaluation::Scoring {

namespace {

// Class 1 (vowel-like) flags of phone codes 0-51.
constexpr uint8_t kPhoneClass[52] = {
    0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  // 0-9
    0, 0, 0, 0, 0, 0, 1, 1, 1, 0,  // 10-19
    0, 0, 1, 1, 1, 0, 0, 0, 0, 0,  // 20-29
    0, 1, 1, 1, 0, 0, 0, 0, 0, 0,  // 30-39
    0, 0, 1, 1, 1, 0, 0, 0, 0, 0,  // 40-49
    0, 0,                          // 50-51
};

// The two confusable phones of codes 0-49 (0: none).
constexpr uint16_t kConfusable[50][2] = {
    {0, 0},  {0, 0},   {0, 0},  {16, 4}, {3, 0},  {0, 0},  {0, 0},  {0, 0},  {0, 0},   {0, 0},   // 0-9
    {0, 0},  {0, 0},   {0, 0},  {48, 0}, {0, 0},  {0, 0},  {3, 18}, {0, 0},  {16, 22}, {0, 0},   // 10-19
    {0, 0},  {0, 0},   {18, 0}, {0, 0},  {0, 0},  {0, 0},  {0, 0},  {29, 0}, {0, 0},   {27, 30}, // 20-29
    {29, 0}, {0, 0},   {0, 0},  {0, 0},  {0, 0},  {0, 0},  {37, 39}, {36, 0}, {0, 0},  {36, 0},  // 30-39
    {0, 0},  {0, 0},   {0, 0},  {0, 0},  {0, 0},  {46, 0}, {45, 0}, {49, 0}, {13, 0},  {47, 0},  // 40-49
};

// Byte position in the grammar of record `index` of the table-part area
// whose offset and size fields sit at offField / offField + 4, when the
// whole record lies inside the area and the grammar.
bool RecordAt(const uint8_t* grammar, uint32_t bytes, uint32_t offField, uint32_t recordBytes, uint32_t index,
              uint64_t* at) {
  // The u32 at byte 8 of the grammar locates the table part; the area's own offset counts from
  // there, not from the start of the grammar.
  uint32_t table = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  if (!YatStepRead32(grammar, bytes, 8u, &table) ||
      !YatStepRead32(grammar, bytes, static_cast<uint64_t>(table) + offField, &offset) ||
      !YatStepRead32(grammar, bytes, static_cast<uint64_t>(table) + offField + 4u, &size)) {
    return false;
  }
  // Worked in 64 bits so that large fields cannot wrap past the checks. For index 2 of 24-byte
  // records, end is 72 and the record starts 48 bytes into the area; an area size of 72 admits it,
  // 71 does not.
  const uint64_t end = (static_cast<uint64_t>(index) + 1u) * recordBytes;
  const uint64_t start = static_cast<uint64_t>(table) + offset + end - recordBytes;
  if (end > size || start + recordBytes > bytes) return false;
  *at = start;
  return true;
}

struct WordRecord {
  uint16_t firstPhone;
  uint16_t phoneCount;
  uint16_t firstUnit;
  uint16_t unitCount;
};

// On false, out may be partly filled, so its fields count only after a true result.
bool ReadWord(const uint8_t* grammar, uint32_t bytes, uint16_t word, WordRecord* out) {
  uint64_t at = 0;
  if (!RecordAt(grammar, bytes, kYatGrmOffWordOffset, kYatGrmWordBytes, word, &at)) return false;
  return YatStepRead16(grammar, bytes, at, &out->firstPhone) &&
         YatStepRead16(grammar, bytes, at + 2u, &out->phoneCount) &&
         YatStepRead16(grammar, bytes, at + 16u, &out->firstUnit) &&
         YatStepRead16(grammar, bytes, at + 18u, &out->unitCount);
}

// True when the word has a variant record of the optional kind whose
// position names a reference phone of code `code`.
bool HasOptionalVariantAt(const uint8_t* grammar, uint32_t bytes, const WordRecord& w, uint16_t code) {
  // firstUnit + u is a 32-bit sum, so a unit range that runs past 65535 does not wrap back to low
  // records.
  for (uint32_t u = 0; u < w.unitCount; ++u) {
    uint64_t at = 0;
    uint16_t kind = 0;
    uint16_t position = 0;
    if (!RecordAt(grammar, bytes, kYatGrmOffUnitOffset, kYatGrmUnitBytes, w.firstUnit + u, &at) ||
        !YatStepRead16(grammar, bytes, at + 8u, &kind) || !YatStepRead16(grammar, bytes, at + 10u, &position)) {
      // An unreadable unit record is passed over rather than ending the search, so a later one can
      // still match.
      continue;
    }
    if (kind != kYatVariantKindOptional) continue;
    uint32_t refCode = 0;
    // The position counts from the word's first phone: firstPhone 40 and position 2 read phone
    // record 42, whose reference code is then compared.
    if (RecordAt(grammar, bytes, kYatGrmOffPhoneOffset, kYatGrmPhoneBytes,
                 static_cast<uint32_t>(w.firstPhone) + position, &at) &&
        YatStepRead32(grammar, bytes, at + 12u, &refCode) && refCode == code) {
      return true;
    }
  }
  return false;
}

// True when the phone fails: a threshold t exists and score < -t (in 64
// bits, so t = INT32_MIN does not wrap).
bool Fails(const YatThresholdSet* set, uint16_t code, int32_t score) {
  int32_t t = 0;
  // A code without a threshold cannot fail, however low its score.
  if (!YatThresholdOf(set, code, &t)) return false;
  // With t = 300 a score of -300 still passes and -301 fails.
  return static_cast<int64_t>(score) < -static_cast<int64_t>(t);
}

bool Push(YatDetectEntry* detect, uint32_t capacity, uint16_t* n, uint16_t level, uint16_t index, uint16_t type,
          uint32_t word, uint32_t extra) {
  // When the array is full or the 16-bit count is at its maximum, neither the entries nor the
  // count change.
  if (*n >= capacity || *n == 0xFFFFu) return false;
  YatDetectEntry& e = detect[*n];
  e.level = level;
  e.index = index;
  e.errorType = type;
  e.lowestPosition = 0;
  e.wordIndex = word;
  e.extra = extra;
  ++*n;
  return true;
}

}  // namespace

uint16_t YatVowelClassOf(uint16_t code) { return code < 52u ? kPhoneClass[code] : 0u; }

bool YatIsConfusable(uint16_t code, uint16_t other) {
  // 0 fills the empty slots of the table, so without this test it would match nearly every code.
  // The table holds each pair in both directions (3 lists 16 and 4, and both list 3); an edit must
  // keep the two sides in step.
  if (code >= 50u || other == 0u) return false;
  return kConfusable[code][0] == other || kConfusable[code][1] == other;
}

OrvuCode YatSentErrorDetect(const uint8_t* section, uint32_t sectionBytes, uint32_t level,
                            const YatSentDetectArgs* args) {
  if (args == nullptr || args->thresholds == nullptr) return qvORVU_ERR_ARGUMENT;
  YatThresholdHead head = {};
  const OrvuCode code = YatReadThresholdHead(section, sectionBytes, kYatThresholdHeadReadSentence, &head);
  if (code != qvORVU_OK) return code;
  // The selection has to come before the walk, because Fails looks up its thresholds in this same
  // set.
  YatSelectThresholds(&head, level, args->thresholds);
  return YatGetDetectRes(args->align, args->alignCount, args->wordDp, args->grammar, args->grammarBytes,
                         args->thresholds, args->detect, args->capacity, args->detectCount);
}

OrvuCode YatGetDetectRes(const YatAlignEntry* align, uint16_t alignCount, const YatWordDpResult* wordDp,
                         const uint8_t* grammar, uint32_t grammarBytes, const YatThresholdSet* thresholds,
                         YatDetectEntry* detect, uint32_t capacity, uint16_t* detectCount) {
  // align must be non-null here even when alignCount is 0, unlike in YatGetDetectResWord.
  if (align == nullptr || wordDp == nullptr || grammar == nullptr || thresholds == nullptr || detect == nullptr ||
      detectCount == nullptr || (wordDp->count > 0u && wordDp->entries == nullptr)) {
    return qvORVU_ERR_ARGUMENT;
  }
  uint16_t n = 0;
  uint16_t lastWord = kYatDetectBeforeFirst;
  OrvuCode status = qvORVU_OK;
  for (uint32_t i = 0; i < wordDp->count && status == qvORVU_OK; ++i) {
    const YatWordDpEntry& e = wordDp->entries[i];
    // Fetched again on each round, because the phone check may have appended several entries since
    // the last one.
    const YatDetectEntry* prev = n > 0u ? &detect[n - 1u] : nullptr;
    switch (e.kind) {
      case kYatDpInsertion:
      case kYatDpConfidentInsertion:
        // Skipped only after a type-2 entry of the same word: a run of
        // insertions gives one entry, and a word entry of type 1 (deletion
        // or failed phones) still gets its insertion entry after it.
        if (prev != nullptr && prev->level == kYatDetectWord && prev->errorType == kYatErrInserted &&
            prev->index == lastWord) {
          break;
        }
        if (!Push(detect, capacity, &n, kYatDetectWord, lastWord, kYatErrInserted, 0u, 0u)) {
          status = qvORVU_ERR_ARGUMENT;
        }
        break;
      case kYatDpSubstitution:
      case kYatDpDeletion: {
        const uint16_t w = e.kind == kYatDpSubstitution ? e.refWord : e.word;
        if (!(prev != nullptr && prev->level == kYatDetectWord && prev->index == w) &&
            !Push(detect, capacity, &n, kYatDetectWord, w, kYatErrWord, 0u, 0u)) {
          status = qvORVU_ERR_ARGUMENT;
        }
        // Moves on even when no entry was pushed, so that a following insertion is attached to
        // this word.
        lastWord = w;
        break;
      }
      case kYatDpMatch:
        if (prev != nullptr && prev->level == kYatDetectWord && prev->index == e.word) break;
        // Set before the phones are checked, since a word that passes leaves no entry to show
        // where a later insertion belongs.
        lastWord = e.word;
        status = YatDetectWordPhones(grammar, grammarBytes, align, alignCount, e.word, thresholds, detect, capacity,
                                     &n);
        break;
      default:
        break;
    }
  }
  *detectCount = n;
  return status;
}

// Appends after the entries already counted in *detectCount, so the caller must have set that
// count beforehand.
OrvuCode YatDetectWordPhones(const uint8_t* grammar, uint32_t grammarBytes, const YatAlignEntry* align,
                             uint16_t alignCount, uint16_t word, const YatThresholdSet* thresholds,
                             YatDetectEntry* detect, uint32_t capacity, uint16_t* detectCount) {
  if (grammar == nullptr || align == nullptr || thresholds == nullptr || detect == nullptr ||
      detectCount == nullptr) {
    return qvORVU_ERR_ARGUMENT;
  }
  WordRecord w = {};
  if (!ReadWord(grammar, grammarBytes, word, &w)) return qvORVU_ERR_ARGUMENT;
  uint32_t a = 0;
  // Silence and pause entries are stepped over even if their refIndex equals the first phone. With
  // no match a ends at alignCount and the loop below does not run.
  while (a < alignCount && (align[a].phone == kYatGrmPhoneSilence || align[a].phone == kYatGrmPhonePause ||
                            align[a].refIndex != w.firstPhone)) {
    ++a;
  }
  bool failed = false;
  // Phones are paired by position, not by refIndex: with firstPhone 12, phoneCount 3 and a = 4,
  // entries 4, 5 and 6 are judged as phones 12, 13 and 14.
  for (uint32_t p = 0; p < w.phoneCount && a + p < alignCount; ++p) {
    const YatAlignEntry& e = align[a + p];
    if (!Fails(thresholds, e.phone, e.score)) continue;
    const uint16_t type = YatVowelClassOf(e.phone) != 0u ? kYatErrLow1 : kYatErrLow0;
    if (!Push(detect, capacity, detectCount, kYatDetectPhone, static_cast<uint16_t>(w.firstPhone + p), type, 0u,
              0u)) {
      return qvORVU_ERR_ARGUMENT;
    }
    failed = true;
  }
  // The word entry goes after its phone entries, so it is the newest one when YatGetDetectRes
  // looks at prev for the next word.
  if (failed && !Push(detect, capacity, detectCount, kYatDetectWord, word, kYatErrWord, 0u, 0u)) {
    return qvORVU_ERR_ARGUMENT;
  }
  return qvORVU_OK;
}

// Walks the phone alignment with two cursors: r over reference phones and a over alignment
// entries. A match or substitution advances both, a deletion only r, an insertion only a. From
// firstPhone 10, the run match, deletion, insertion, match judges phone 10 by align[0], reports 11
// missing with an extra phone after it, and judges 12 by align[2].
int32_t YatGetDetectResWord(const uint8_t* grammar, uint32_t grammarBytes, const YatWordDpResult* phoneDp,
                            const YatAlignEntry* align, uint16_t alignCount, uint16_t firstPhone, uint16_t word,
                            const YatThresholdSet* thresholds, YatDetectEntry* detect, uint32_t capacity,
                            uint16_t* newCount) {
  if (grammar == nullptr || phoneDp == nullptr || (phoneDp->count > 0u && phoneDp->entries == nullptr) ||
      (alignCount > 0u && align == nullptr) || thresholds == nullptr || detect == nullptr || newCount == nullptr) {
    return 0;
  }
  WordRecord w = {};
  // An unreadable word record does not stop the walk; it only rules out the optional-variant type
  // for missing phones.
  const bool haveWord = ReadWord(grammar, grammarBytes, word, &w);
  uint16_t r = firstPhone;
  // An extra phone ahead of the first reference phone is reported with this index.
  uint16_t last = 0xFFFFu;
  uint32_t a = 0;
  int32_t lowest = 0;
  uint32_t lowestAt = 0;
  uint16_t n = 0;
  for (uint32_t i = 0; i < phoneDp->count; ++i) {
    const YatWordDpEntry& e = phoneDp->entries[i];
    switch (e.kind) {
      case kYatDpMatch:
      case kYatDpSubstitution: {
        last = r;
        r = static_cast<uint16_t>(r + 1u);
        if (a < alignCount) {
          const YatAlignEntry& al = align[a];
          if (Fails(thresholds, al.phone, al.score)) {
            const bool class1 = YatVowelClassOf(al.phone) != 0u;
            // Confusion only refines the type of a phone that already failed its threshold. A
            // failing substitution with al.phone 3 and e.word 16 gives type 6, one with 13 and 48
            // gives type 4.
            const bool confused = e.kind == kYatDpSubstitution && YatIsConfusable(al.phone, e.word);
            const uint16_t type = class1 ? (confused ? kYatErrConfused1 : kYatErrLow1)
                                         : (confused ? kYatErrConfused0 : kYatErrLow0);
            Push(detect, capacity, &n, kYatDetectPhone, last, type, word, 0u);
          }
          // Tracked whether or not the phone failed. The strict comparison keeps the first of
          // equal scores: -5, -9, -9 gives position 1.
          if (al.score < lowest) {
            lowest = al.score;
            lowestAt = a;
          }
        }
        ++a;
        break;
      }
      case kYatDpDeletion: {
        last = r;
        r = static_cast<uint16_t>(r + 1u);
        uint16_t type = kYatErrMissing1;
        // Only a class-0 phone is looked up among the variants; a missing class-1 phone keeps type
        // 10 whatever the word record holds.
        if (YatVowelClassOf(e.word) == 0u) {
          type = haveWord && HasOptionalVariantAt(grammar, grammarBytes, w, e.word) ? kYatErrMissingVariant0
                                                                                    : kYatErrMissing0;
        }
        Push(detect, capacity, &n, kYatDetectPhone, last, type, word, 0u);
        break;
      }
      case kYatDpInsertion:
        // Each extra phone has its own alignment entry; a run of them is one
        // entry after the phone they follow.
        if (n > 0u && detect[n - 1u].errorType == kYatErrExtraPhone) {
          detect[n - 1u].extra = 1u;
        } else {
          Push(detect, capacity, &n, kYatDetectPhone, last, kYatErrExtraPhone, word, 1u);
        }
        ++a;
        break;
      default:
        break;
    }
  }
  *newCount = n;
  // Has to follow the loop, as Push resets lowestPosition in the entries it fills. lowestAt is 0
  // or below the 16-bit alignCount, so the cast loses nothing.
  if (capacity > 0u) detect[0].lowestPosition = static_cast<uint16_t>(lowestAt);
  return n > 0u ? -1 : 0;
}

}  // namespace Corvane::Evaluation::Scoring
