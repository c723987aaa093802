#include "textfrontend/english/TfeEnglishLexicon.h"

#include "textfrontend/TfeReaderTables.h"
#include "textfrontend/english/TfeEnglishGuids.h"
#include "textfrontend/english/TfeLetterTables.h"
#include "textfrontend/english/TfePhoneClasses.h"

namespace Corvane::TextFrontEnd {

namespace {

constexpr uint32_t kNoEdge = 0xFFFFFFFFu;
// A node's cells: its word-end cell and one per letter a-z.
constexpr uint32_t kNodeCells = 27;
constexpr uint32_t kTailCell = 0x80000000u;
// Flag-word and tail indices: bits 11-30 of a cell.
constexpr uint32_t kIndexShift = 11;
constexpr uint32_t kIndexMask = 0xFFFFFu;
constexpr uint32_t kTailLengthMask = 0x7FFu;
constexpr uint32_t kChildShift = 5;
// An extra u16 follows (record flag word, tail entry header).
constexpr uint16_t kExtraWord = 0x4000;
// A tail-list word that continues an entry; headers have it clear.
constexpr uint16_t kContinues = 0x8000;
constexpr uint32_t kTailMaxWords = kTailLengthMask;
constexpr uint32_t kTailStackRanges = 16;
constexpr uint32_t kTailMaxLetters = 15;
constexpr uint32_t kRecordWords = 8;
// A plain reference is a section offset below bit 30; one that carries a
// skip count holds the offset in its low 19 bits.
constexpr uint32_t kPlainRefLimit = 0x40000000u;
constexpr uint32_t kSkipRefOffsetMask = 0x7FFFFu;
constexpr uint32_t kSkipRefShift = 19;
constexpr uint32_t kExceptionOffsetMask = 0x7FFFFFFFu;

// The letters whose final place in a stem gives an inflected match (f, y,
// e), and the probe that finds an entry "e" in the tail of f.
constexpr uint8_t kLeads[3] = {'f' - 'a', 'y' - 'a', 'e' - 'a'};
constexpr uint8_t kFeProbe[1] = {'e' - 'a'};

struct LookupWord {
  // Letters 0-25 (a-z).
  uint8_t letters[kTfeLexMaxLetters];
  uint32_t count;
};

struct MatchList {
  TfeLexMatch* out;
  uint32_t count;
};

uint8_t LetterOf(uint8_t byte) {
  if (byte >= 'a' && byte <= 'z') return static_cast<uint8_t>(byte - 'a');
  if (byte >= 'A' && byte <= 'Z') return static_cast<uint8_t>(byte - 'A');
  return 0xFF;
}

uint8_t LowerByte(uint8_t byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<uint8_t>(byte + 32) : byte; }

uint16_t U16At(const uint8_t* bytes, uint32_t index) {
  return static_cast<uint16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}

// Adds a match; over 16 the shortest one (the earliest of equal length)
// gives way to a longer new one, so the 16 longest are kept in the order
// they were found. A match of no letters is never added.
void AddMatch(MatchList* list, TfeLexRef ref, uint32_t length, uint8_t kind) {
  if (length == 0) return;
  if (list->count < kTfeLexMaxMatches) {
    list->out[list->count++] = {ref, static_cast<uint8_t>(length), kind};
    return;
  }
  uint32_t shortest = 0;
  for (uint32_t i = 1; i < kTfeLexMaxMatches; ++i) {
    if (list->out[i].length < list->out[shortest].length) shortest = i;
  }
  if (list->out[shortest].length >= length) return;
  for (uint32_t i = shortest; i + 1 < kTfeLexMaxMatches; ++i) list->out[i] = list->out[i + 1];
  list->out[kTfeLexMaxMatches - 1] = {ref, static_cast<uint8_t>(length), kind};
}

uint32_t AreaWords(const TfeEnglishLexicon* lexicon) {
  return (TfeSectionBytes(lexicon->lexicon) - lexicon->recordOffset) / 2;
}

// The skip count of an extra word e: 0x800 + ceil(19 (((e >> 7) & 0xFF) +
// 2 (e & 0x7F)) / 15) + 1, at most 0xA86.
uint32_t SkipCount(uint16_t extra) {
  const uint32_t weight = ((extra >> 7) & 0xFFu) + 2u * (extra & 0x7Fu);
  return 0x800u + (19u * weight + 14u) / 15u + 1u;
}

// The reference of a record at area index `position`, or of one behind an
// extra word there when `extra` is given (`extraWord` its value). False
// ("no record") when the record's first two words (its fields) lie outside
// the area or the offset does not fit its reference form.
bool RecordRef(const TfeEnglishLexicon* lexicon, uint32_t position, bool extra, uint16_t extraWord,
               TfeLexRef* outRef) {
  const uint64_t areaWords = AreaWords(lexicon);
  if (!extra) {
    const uint64_t offset = uint64_t{lexicon->recordOffset} + 2u * uint64_t{position};
    if (uint64_t{position} + 2 > areaWords || offset >= kPlainRefLimit) return false;
    *outRef = static_cast<TfeLexRef>(offset);
    return true;
  }
  const uint32_t skip = SkipCount(extraWord);
  const uint64_t record = uint64_t{position} + (skip & 0x3FFu);
  const uint64_t offset = uint64_t{lexicon->recordOffset} + 2u * record;
  if (record + 2 > areaWords || offset > kSkipRefOffsetMask) return false;
  *outRef = (skip << kSkipRefShift) | static_cast<uint32_t>(offset);
  return true;
}

// The cells b .. b + 26 of the node with base `base`; cells past N read as
// no edge. False after a failed read.
bool ReadNode(ResEnv* env, const TfeEnglishLexicon* lexicon, uint32_t base, uint32_t* cells) {
  for (uint32_t i = 0; i < kNodeCells; ++i) cells[i] = kNoEdge;
  if (base >= lexicon->cellCount) return true;
  const uint32_t left = lexicon->cellCount - base;
  const uint32_t n = left < kNodeCells ? left : kNodeCells;
  uint8_t bytes[4 * kNodeCells];
  if (!TfeSectionRead(env, lexicon->lexicon, lexicon->cellOffset + 4u * base, bytes, 4u * n)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    cells[i] = static_cast<uint32_t>(bytes[4 * i]) | (static_cast<uint32_t>(bytes[4 * i + 1]) << 8) |
               (static_cast<uint32_t>(bytes[4 * i + 2]) << 16) | (static_cast<uint32_t>(bytes[4 * i + 3]) << 24);
  }
  return true;
}

// The u16 at area index `index` into *out; false ("no record") outside the
// area, and false with env->status 0 after a failed read.
bool AreaWord(ResEnv* env, const TfeEnglishLexicon* lexicon, uint32_t index, uint16_t* out) {
  if (index >= AreaWords(lexicon)) return false;
  uint8_t bytes[2];
  if (!TfeSectionRead(env, lexicon->lexicon, lexicon->recordOffset + 2u * index, bytes, 2)) return false;
  *out = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  return true;
}

// The word-end record of a node whose word-end cell is `cell`.
bool WordEndRef(ResEnv* env, const TfeEnglishLexicon* lexicon, uint32_t cell, TfeLexRef* outRef) {
  const uint32_t flagIndex = (cell >> kIndexShift) & kIndexMask;
  uint16_t flag = 0;
  if (!AreaWord(env, lexicon, flagIndex, &flag)) return false;
  uint16_t extra = 0;
  if ((flag & kExtraWord) != 0 && !AreaWord(env, lexicon, flagIndex + 1, &extra)) return false;
  return RecordRef(lexicon, flagIndex + 1, (flag & kExtraWord) != 0, extra, outRef);
}

// One tail search: the tail list of `cell`, reached at depth `depth` from
// the letter `lead`. Entries are compared with `probe` (`probeCount`
// letters) to steer the search; exact matches are counted only when the
// word itself goes on with `lead` (`leadInText`).
struct TailSearch {
  const LookupWord* word;
  uint32_t depth;
  uint8_t lead;
  bool leadInText;
  const uint8_t* probe;
  uint32_t probeCount;
};

// An entry of the tail list held in `tail` (`words` u16 in all) at `h`.
struct TailEntry {
  uint32_t count;
  uint8_t letters[kTailMaxLetters];
  bool hasRecord;
  TfeLexRef ref;
};

void ReadTailEntry(const TfeEnglishLexicon* lexicon, const uint8_t* tail, uint32_t words, uint32_t tailIndex,
                   uint32_t h, TailEntry* entry) {
  const uint16_t header = U16At(tail, h);
  entry->count = (header >> 10) & 0xFu;
  // A letter word past the list reads as no letter (31, never a-z).
  for (uint32_t k = 0; k < entry->count; ++k) {
    if (k < 2) {
      entry->letters[k] = static_cast<uint8_t>(k == 0 ? (header >> 5) & 0x1Fu : header & 0x1Fu);
      continue;
    }
    const uint32_t at = h + 1 + (k - 2) / 3;
    const uint32_t shift = 10u - 5u * ((k - 2) % 3);
    entry->letters[k] = at < words ? static_cast<uint8_t>((U16At(tail, at) >> shift) & 0x1Fu) : 0x1F;
  }
  const uint32_t letterWords = entry->count > 2 ? (entry->count - 2 + 2) / 3 : 0;
  const uint32_t position = h + 1 + letterWords;
  entry->hasRecord = false;
  if ((header & kExtraWord) == 0) {
    entry->hasRecord = RecordRef(lexicon, tailIndex + position, false, 0, &entry->ref);
  } else if (position < words) {
    entry->hasRecord = RecordRef(lexicon, tailIndex + position, true, U16At(tail, position), &entry->ref);
  }
}

// The matches of one entry; true when it ended exactly at the word's end
// (it then replaced every match found before).
bool MatchTailEntry(const TailSearch& search, const TailEntry& entry, MatchList* list) {
  if (!entry.hasRecord) return false;
  const LookupWord& word = *search.word;
  const uint32_t d = search.depth;
  const uint32_t length = d + 1 + entry.count;
  // The letter at position k of the entry's whole spelling: the word's
  // letters before the tail, the lead letter, the entry's letters.
  auto letterAt = [&](uint32_t k) -> uint8_t {
    if (k < d) return word.letters[k];
    return k == d ? search.lead : entry.letters[k - d - 1];
  };
  // Whether the word holds the entry's first `keep` letters.
  auto holds = [&](uint32_t keep) -> bool {
    if (keep > word.count) return false;
    for (uint32_t k = d; k < keep; ++k) {
      if (letterAt(k) != word.letters[k]) return false;
    }
    return true;
  };
  // Inflected stems: a final f, y or e (fe) that the word does not hold.
  const uint8_t last = letterAt(length - 1);
  uint32_t keep = 0;
  uint8_t kind = 0;
  if (last == 'f' - 'a') {
    kind = kTfeMatchFToV;
    keep = length - 1;
  } else if (last == 'y' - 'a') {
    kind = kTfeMatchYToI;
    keep = length - 1;
  } else if (last == 'e' - 'a' && (entry.count > 0 || d >= 2)) {
    const bool fe = length >= 2 && letterAt(length - 2) == 'f' - 'a';
    kind = fe ? kTfeMatchFeToV : kTfeMatchDroppedE;
    keep = fe ? length - 2 : length - 1;
  }
  if (kind != 0 && (keep <= d || (search.leadInText && holds(keep)))) {
    AddMatch(list, entry.ref, keep, kind);
  }
  if (search.leadInText && holds(length)) {
    if (length == word.count) {
      list->count = 0;
      AddMatch(list, entry.ref, length, kTfeMatchExact);
      return true;
    }
    AddMatch(list, entry.ref, length, kTfeMatchExact);
  }
  return false;
}

// Searches the tail list of `cell`. The entries are sorted by their
// letters; a binary search over the list's u16 positions (a middle word is
// moved back to its entry's header) finds every entry that is a prefix of
// the probe, with an explicit stack of 16 ranges: a search that would need
// more ends there. False after a failed read.
bool SearchTail(ResEnv* env, const TfeEnglishLexicon* lexicon, uint32_t cell, const TailSearch& search,
                MatchList* list) {
  const uint32_t tailIndex = (cell >> kIndexShift) & kIndexMask;
  const uint32_t words = cell & kTailLengthMask;
  if (words < 2 || uint64_t{tailIndex} + words > AreaWords(lexicon)) return true;
  uint8_t tail[2 * kTailMaxWords];
  if (!TfeSectionRead(env, lexicon->lexicon, lexicon->recordOffset + 2u * tailIndex, tail, 2u * words)) {
    return false;
  }
  if (U16At(tail, 0) == 0) return true;
  struct Range {
    uint32_t lo;
    uint32_t hi;
  };
  Range stack[kTailStackRanges];
  uint32_t top = 0;
  stack[top++] = {1, words};
  while (top > 0) {
    const Range range = stack[--top];
    const uint32_t mid = range.lo + (range.hi - range.lo) / 2;
    uint32_t h = mid;
    while (h > range.lo && (U16At(tail, h) & kContinues) != 0) --h;
    if ((U16At(tail, h) & kContinues) != 0) {
      h = mid + 1;
      while (h < range.hi && (U16At(tail, h) & kContinues) != 0) ++h;
      if (h >= range.hi) continue;
    }
    uint32_t next = h + 1;
    while (next < range.hi && (U16At(tail, next) & kContinues) != 0) ++next;

    TailEntry entry;
    ReadTailEntry(lexicon, tail, words, tailIndex, h, &entry);
    if (MatchTailEntry(search, entry, list)) return true;

    // Where prefixes of the probe can lie: an entry that is a prefix has
    // the shorter ones before it and the longer after; one that sorts
    // after the probe at its first difference (or that the probe is a
    // prefix of) has them all before it.
    uint32_t k = 0;
    while (k < entry.count && k < search.probeCount && entry.letters[k] == search.probe[k]) ++k;
    const bool onlyBefore =
        k < entry.count && (k == search.probeCount || entry.letters[k] > search.probe[k]);
    const Range after{next, range.hi};
    const Range before{range.lo, h};
    const uint32_t needed = (!onlyBefore && after.lo < after.hi ? 1u : 0u) + (before.lo < before.hi ? 1u : 0u);
    if (top + needed > kTailStackRanges) return true;
    if (!onlyBefore && after.lo < after.hi) stack[top++] = after;
    if (before.lo < before.hi) stack[top++] = before;
  }
  return true;
}

// The exception-list match for `text`: the first entry whose spelling is
// the start of the text (letters lower-cased).
bool FindException(ResEnv* env, const TfeEnglishLexicon* lexicon, const uint8_t* text, uint32_t textBytes,
                   TfeLexMatch* outMatch) {
  ResStream* list = lexicon->exceptions;
  const uint32_t bytes = TfeSectionBytes(list);
  if (bytes < 2) return false;
  const uint32_t count = TfeSectionU16(env, list, 0);
  uint32_t offset = 2;
  constexpr uint32_t kWindow = 64;
  for (uint32_t n = 0; n < count && env->status != 0; ++n) {
    if (uint64_t{offset} + 2 > bytes) break;
    uint8_t window[2 + 256];
    uint32_t have = bytes - offset < kWindow ? bytes - offset : kWindow;
    if (!TfeSectionRead(env, list, offset, window, have)) break;
    const uint32_t header = U16At(window, 0);
    const uint32_t spelling = header >> 8;
    const uint32_t spellingWords = (spelling + 1) / 2;
    const uint64_t record = uint64_t{offset} + 2 + 2u * spellingWords;
    const uint64_t end = record + 2u * (header & 0xFFu);
    if (end > bytes) break;
    if (spelling != 0 && spelling <= textBytes) {
      if (2 + 2 * spellingWords > have) {
        have = 2 + 2 * spellingWords;
        if (!TfeSectionRead(env, list, offset, window, have)) break;
      }
      bool same = true;
      for (uint32_t j = 0; j < spelling && same; ++j) {
        // Two bytes per u16, the high byte first.
        const uint8_t byte = window[2 + 2 * (j / 2) + ((j % 2) == 0 ? 1 : 0)];
        same = byte == LowerByte(text[j]);
      }
      if (same && record <= kExceptionOffsetMask) {
        *outMatch = {kTfeLexRefException | static_cast<uint32_t>(record), static_cast<uint8_t>(spelling),
                     kTfeMatchExact};
        return true;
      }
    }
    offset = static_cast<uint32_t>(end);
  }
  return false;
}

bool OpenModel(ResEnv* env, ResPackageSet* packages, const Evaluation::YatGuid& guid, TfeLtsModel* model) {
  *model = {};
  ResStream* stream = Evaluation::ResFindSection(packages, env, guid);
  if (env->status == 0) {
    model->stream = stream;
    return false;
  }
  if (stream == nullptr) return true;
  model->stream = stream;
  const uint32_t bytes = TfeSectionBytes(stream);
  bool good = bytes >= 8;
  if (good) {
    model->hasAnswers = TfeSectionU32(env, stream, 0);
    model->featureCount = TfeSectionU32(env, stream, 4);
    if (env->status == 0) return false;
    good = model->featureCount <= kTfeTreeMaxFeatures && uint64_t{bytes} >= 8 + 4u * uint64_t{model->featureCount};
  }
  for (uint32_t f = 0; good && f < model->featureCount; ++f) {
    const uint32_t arity = TfeSectionU32(env, stream, 8 + 4 * f);
    if (env->status == 0) return false;
    good = arity <= kTfeTreeMaxArity;
    model->arities[f] = static_cast<uint16_t>(arity);
  }
  if (!good) {
    // A bad model counts as missing; its stream is the newest, given back
    // at once.
    Evaluation::ResFreeStream(env, stream);
    *model = {};
    return true;
  }
  model->treeStart = 8 + 4 * model->featureCount;
  return true;
}

void CloseModel(ResEnv* env, TfeLtsModel* model) {
  if (model->stream != nullptr) Evaluation::ResFreeStream(env, model->stream);
  model->stream = nullptr;
}

}  // namespace

bool TfeEnglishLexiconOpen(ResEnv* env, TfeEnglishLexicon* lexicon, ResPackageSet* packages) {
  *lexicon = {};
  for (uint32_t i = 0; i < kTfeLetterCount; ++i) lexicon->models.letters[i].outputs = &kTfeLetterOutputs[i];
  if (env->status == 0) return false;
  lexicon->lexicon = Evaluation::ResFindSection(packages, env, kTfeEnglishLexiconGuid);
  if (env->status == 0) goto failed;
  if (lexicon->lexicon != nullptr) {
    const uint32_t bytes = TfeSectionBytes(lexicon->lexicon);
    const uint32_t n = bytes >= 4 ? TfeSectionU32(env, lexicon->lexicon, 0) : 0;
    if (env->status == 0) goto failed;
    if (bytes < 4 || 4 + 4 * uint64_t{n} > bytes) {
      // Cells past the section: the lexicon counts as missing.
      Evaluation::ResFreeStream(env, lexicon->lexicon);
      lexicon->lexicon = nullptr;
    } else {
      lexicon->cellCount = n;
      lexicon->cellOffset = 4;
      lexicon->recordOffset = 4 + 4 * n;
    }
  }
  lexicon->exceptions = Evaluation::ResFindSection(packages, env, kTfeExceptionListGuid);
  if (env->status == 0) goto failed;
  for (uint32_t i = 0; i < kTfeLetterCount; ++i) {
    if (kTfeLetterOutputs[i].count > 1 &&
        !OpenModel(env, packages, kTfeLetterModelGuids[i], &lexicon->models.letters[i].model)) {
      goto failed;
    }
  }
  if (!OpenModel(env, packages, kTfeStressModelGuid, &lexicon->models.stress)) goto failed;
  return true;
failed:
  TfeEnglishLexiconClose(env, lexicon);
  env->status = 0;
  return false;
}

void TfeEnglishLexiconClose(ResEnv* env, TfeEnglishLexicon* lexicon) {
  CloseModel(env, &lexicon->models.stress);
  for (uint32_t i = kTfeLetterCount; i-- > 0;) CloseModel(env, &lexicon->models.letters[i].model);
  if (lexicon->exceptions != nullptr) Evaluation::ResFreeStream(env, lexicon->exceptions);
  lexicon->exceptions = nullptr;
  if (lexicon->lexicon != nullptr) Evaluation::ResFreeStream(env, lexicon->lexicon);
  lexicon->lexicon = nullptr;
}

uint32_t TfeLexLookup(ResEnv* env, const TfeEnglishLexicon* lexicon, const uint8_t* text, uint32_t textBytes,
                      TfeLexMatch* outMatches) {
  if (env->status == 0 || text == nullptr) return 0;
  if (lexicon->exceptions != nullptr) {
    TfeLexMatch match;
    if (FindException(env, lexicon, text, textBytes, &match)) {
      outMatches[0] = match;
      return 1;
    }
    if (env->status == 0) return 0;
  }
  LookupWord word{};
  while (word.count < textBytes && word.count < kTfeLexMaxLetters && LetterOf(text[word.count]) != 0xFF) {
    word.letters[word.count] = LetterOf(text[word.count]);
    ++word.count;
  }
  if (lexicon->lexicon == nullptr || word.count == 0) return 0;

  MatchList list{outMatches, 0};
  uint32_t cells[kNodeCells];
  uint32_t base = 1;
  for (uint32_t d = 0;; ++d) {
    if (!ReadNode(env, lexicon, base, cells)) return 0;
    TfeLexRef ref = 0;
    if (cells[0] != kNoEdge && WordEndRef(env, lexicon, cells[0], &ref)) AddMatch(&list, ref, d, kTfeMatchExact);
    if (env->status == 0) return 0;
    const uint8_t next = d < word.count ? word.letters[d] : 0xFF;
    // Inflected stems whose final f, y or e (fe) the word does not hold:
    // the tails of those letters, probed for their empty entry (and for
    // "e" after f).
    for (uint8_t lead : kLeads) {
      const uint32_t cell = cells[lead + 1];
      if (lead == next || cell == kNoEdge || (cell & kTailCell) == 0) continue;
      const TailSearch search{&word, d, lead, false, kFeProbe, lead == 'f' - 'a' ? 1u : 0u};
      if (!SearchTail(env, lexicon, cell, search, &list)) return 0;
    }
    if (d == word.count) break;
    const uint32_t cell = cells[next + 1];
    if (cell == kNoEdge) break;
    if ((cell & kTailCell) != 0) {
      const TailSearch search{&word, d, next, true, word.letters + d + 1, word.count - d - 1};
      if (!SearchTail(env, lexicon, cell, search, &list)) return 0;
      break;
    }
    base = cell >> kChildShift;
  }
  return list.count;
}

bool TfeLexDecode(ResEnv* env, const TfeEnglishLexicon* lexicon, TfeLexRef ref, TfeLexRecord* outRecord) {
  if (env->status == 0) return false;
  const bool exception = (ref & kTfeLexRefException) != 0;
  ResStream* stream = exception ? lexicon->exceptions : lexicon->lexicon;
  if (stream == nullptr) return false;
  uint32_t offset = 0;
  uint32_t first = 0;
  if (exception) {
    offset = ref & kExceptionOffsetMask;
    first = 2;
  } else {
    offset = (ref & kTfeLexRefSkip) != 0 ? ref & kSkipRefOffsetMask : ref;
    first = lexicon->recordOffset;
    if (offset < first || ((offset - first) & 1u) != 0) return false;
  }
  const uint32_t bytes = TfeSectionBytes(stream);
  if (offset < first || uint64_t{offset} + 4 > bytes) return false;
  // Reads the 8 words where they lie inside the section; only the words
  // that the counted phones use must.
  const uint32_t left = (bytes - offset) / 2;
  const uint32_t have = left < kRecordWords ? left : kRecordWords;
  uint8_t raw[2 * kRecordWords] = {};
  if (!TfeSectionRead(env, stream, offset, raw, 2 * have)) return false;
  uint16_t w[kRecordWords];
  for (uint32_t i = 0; i < kRecordWords; ++i) w[i] = U16At(raw, i);

  TfeLexRecord record{};
  record.stressPattern = static_cast<uint8_t>(w[0] & 0x3Fu);
  record.score = static_cast<uint8_t>((w[1] >> 7) & 0xFFu);
  bool escaped = false;
  uint32_t count = 0;
  bool stored = true;
  if (exception) {
    const uint32_t field = (w[0] >> 6) & 0x1Fu;
    escaped = field == 31;
    record.cls = static_cast<uint8_t>(escaped ? (w[1] & 0x7Fu) + 31 : field + 1);
    count = (w[0] >> 11) & 0xFu;
    // The layout has no not-stored bit: a record of no phones has its stem
    // pronounced by the letter trees.
    stored = count != 0;
  } else {
    const uint32_t field = (w[0] >> 6) & 0xFu;
    escaped = field == 15;
    record.cls = static_cast<uint8_t>(escaped ? (w[1] & 0x7Fu) + 15 : field + 1);
    count = ((w[0] >> 10) & 0xFu) + 1;
    stored = (w[0] & 0x4000u) == 0;
  }
  if (stored) {
    // Six bits per phone, most significant first: the low 7 bits of word 1
    // (unless they hold the class extension), then 15 bits of each further
    // word.
    const uint32_t headBits = escaped ? 0 : 7;
    const uint32_t bits = 6 * count;
    const uint32_t used = 2 + (bits > headBits ? (bits - headBits + 14) / 15 : 0);
    if (used > kRecordWords) {
      stored = false;
    } else {
      if (used > have) return false;
      uint32_t acc = escaped ? 0 : (w[1] & 0x7Fu);
      uint32_t accBits = headBits;
      uint32_t nextWord = 2;
      for (uint32_t p = 0; p < count; ++p) {
        while (accBits < 6) {
          acc = (acc << 15) | (w[nextWord++] & 0x7FFFu);
          accBits += 15;
        }
        const uint32_t phone = ((acc >> (accBits - 6)) & 0x3Fu) + 1;
        accBits -= 6;
        acc &= (1u << accBits) - 1u;
        // 48 (silent) and 51-64 are no phones.
        if (phone == TfePhone::kSilent || phone > TfePhone::kDz) stored = false;
        record.phones[p] = static_cast<uint8_t>(phone);
      }
    }
  }
  if (stored) {
    record.phonesStored = 1;
    record.phoneCount = static_cast<uint8_t>(count);
  } else {
    for (uint8_t& phone : record.phones) phone = 0;
  }
  *outRecord = record;
  return true;
}

}  // namespace Corvane::TextFrontEnd
