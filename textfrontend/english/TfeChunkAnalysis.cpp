#include "textfrontend/english/TfeChunkAnalysis.h"

#include <cstring>

#include "textfrontend/english/TfeChunkAnalysisInternal.h"

#include "textfrontend/english/TfeLexWord.h"
#include "textfrontend/english/TfePhoneClasses.h"
#include "textfrontend/english/TfePhoneSet.h"
#include "textfrontend/english/TfeRuleWord.h"
#include "textfrontend/english/TfeWordCandidates.h"

namespace Corvane::TextFrontEnd {

namespace {

// GBK bytes of the marks the chunk analysis looks at.
constexpr uint8_t kGbkFullWidthLead = 0xA1;
constexpr uint8_t kGbkIdeographicSpaceTrail = 0xA1;
// Bytes from which a byte starts a two-byte GBK character.
constexpr uint8_t kGbkLeadFirst = 0x81;

// The punctuation marks that end a chunk (after them), longest first so
// that "..." is not read as three full stops. The comma marks come first:
// after a word they make a pause instead.
struct PunctMark {
  uint8_t bytes[4];
  uint8_t length;
  bool comma;
};
constexpr PunctMark kTfePunctMarks[] = {
    {{0xA1, 0xAD, 0xA1, 0xAD}, 4, false},  // ……
    {{0xA1, 0xAA, 0xA1, 0xAA}, 4, false},  // ——
    {{'.', '.', '.', 0}, 3, false},
    {{0xA3, 0xAC, 0, 0}, 2, true},   // ，
    {{0xA1, 0xA3, 0, 0}, 2, false},  // 。
    {{0xA3, 0xBF, 0, 0}, 2, false},  // ？
    {{0xA3, 0xA1, 0, 0}, 2, false},  // ！
    {{0xA3, 0xBB, 0, 0}, 2, false},  // ；
    {{',', 0, 0, 0}, 1, true},
    {{'.', 0, 0, 0}, 1, false},
    {{'?', 0, 0, 0}, 1, false},
    {{';', 0, 0, 0}, 1, false},
    {{'!', 0, 0, 0}, 1, false},
};

// Stress bytes of a transcription's digits 0, 1 and 2.
constexpr uint8_t kTranscriptionStress[3] = {0, 10, 9};
// Class and score of a transcription word, as a rule word has them.
constexpr uint8_t kTranscriptionClass = 1;
constexpr uint8_t kTranscriptionScore = 1;

// The path search: one node of kSearchNodeBytes in work->search for each
// position 0 .. kTfePathLastPosition.
constexpr uint32_t kSearchPositions = kTfePathLastPosition + 1;
constexpr uint32_t kSearchNodeBytes = 12;
static_assert(kSearchPositions * kSearchNodeBytes <= kTfePronSearchBytes, "the search area holds every position");

// One position of the path search. cost 0 = not reached. The costs are
// kept in 32 bits: a path of up to 191 pieces of 64 + a 16-bit candidate
// cost each stays below 2^24, where 16 bits could wrap and let a long run
// pick a path by a wrapped cost. The piece that reaches the position is
// named by its start position and its index among the candidates found
// there (they are looked up again when the piece is emitted).
struct SearchNode {
  uint32_t cost;
  uint8_t from;
  uint8_t index;
  uint8_t unused[6];
};
static_assert(sizeof(SearchNode) == kSearchNodeBytes, "a node is 12 bytes");

SearchNode NodeAt(const TfePronWork* work, uint32_t position) {
  SearchNode node;
  std::memcpy(&node, work->search + position * kSearchNodeBytes, sizeof(node));
  return node;
}

void SetNode(TfePronWork* work, uint32_t position, const SearchNode& node) {
  std::memcpy(work->search + position * kSearchNodeBytes, &node, sizeof(node));
}

uint32_t LettersAt(uint32_t runLength, uint32_t position) {
  const uint32_t left = runLength - position;
  return left < kTfeCandidateMaxLetters ? left : kTfeCandidateMaxLetters;
}

bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsRunJoiner(uint8_t c) { return c == '\'' || c == '-'; }

// The state of one chunk being made.
struct Chunk {
  ResEnv* env;
  const TfeEnglishLexicon* lexicon;
  TfePronWork* work;
  const uint8_t* line;
  // The end of the line: lineBytes, or the first zero byte before it.
  uint32_t end;
  uint32_t position;
  // Whether the last thing added was a word (a comma then makes a pause).
  bool afterWord;
  // Set when a word did not fit: the chunk ends before it.
  bool full;
};

uint32_t LineEnd(const TfePronWork* work) {
  if (work->line == nullptr) {
    return 0;
  }
  uint32_t end = 0;
  while (end < work->lineBytes && work->line[end] != 0) {
    ++end;
  }
  return end;
}

// The punctuation mark at the position, or null.
const PunctMark* PunctAt(const Chunk& c) {
  const uint32_t left = c.end - c.position;
  for (const PunctMark& mark : kTfePunctMarks) {
    if (mark.length <= left && std::memcmp(c.line + c.position, mark.bytes, mark.length) == 0) {
      return &mark;
    }
  }
  return nullptr;
}

// A word that does not fit: when the chunk already holds words it ends
// before it, and the word is read again by the next chunk. A word that
// does not fit even an empty chunk could never be read; it is passed over
// (`skip` bytes) so that the line goes on.
void NoRoom(Chunk* c, uint32_t skip) {
  if (c->work->wordCount > 0) {
    c->full = true;
  } else {
    c->position += skip;
  }
}

// The comma after a word: a pause syllable (mark 8, phone 254) that counts
// as the last syllable of the word before it, and two empty pause words.
// When they do not fit, the comma ends the chunk as the other marks do: the
// pause would be the chunk's last and be taken away again.
void AddPause(Chunk* c, uint32_t markBytes) {
  TfePronWork* work = c->work;
  c->position += markBytes;
  if (!TfePronRoom(work, 2, 1, 1)) {
    c->full = true;
    return;
  }
  work->syllables[work->syllableCount++] = TfePronSyllable{0, kTfeMarkPause, static_cast<uint16_t>(work->phoneCount),
                                                           c->line + c->position - markBytes};
  work->phones[work->phoneCount++] = kTfePhonePause;
  ++work->words[work->wordCount - 1].syllableCount;
  for (uint32_t i = 0; i < 2; ++i) {
    work->words[work->wordCount++] =
        TfePronWord{nullptr, 0, 0, 0, 0, 0, static_cast<uint16_t>(work->syllableCount), 0};
  }
  c->afterWord = false;
}

// A phonetic transcription at '[': one word of the syllables it opens, the
// stress digits as stress bytes (1 -> 10, 2 -> 9, 0 -> 0). A transcription
// without a syllable adds no word. Not "[=": the '[' is passed over.
void AddTranscription(Chunk* c) {
  TfePronWork* work = c->work;
  TfeTranscription t;
  const uint32_t consumed = TfeReadTranscription(c->line, c->end, c->position, &t);
  if (consumed == 0) {
    ++c->position;
    return;
  }
  if (t.syllableCount == 0) {
    c->position += consumed;
    return;
  }
  if (!TfePronRoom(work, 1, t.syllableCount, t.phoneCount)) {
    NoRoom(c, consumed);
    return;
  }
  const uint8_t* text = c->line + c->position;
  const uint32_t firstSyllable = work->syllableCount;
  const uint32_t firstPhone = work->phoneCount;
  for (uint32_t s = 0; s < t.syllableCount; ++s) {
    const uint8_t digit = t.syllableStress[s] <= 2 ? t.syllableStress[s] : 0;
    const uint8_t mark = s + 1 == t.syllableCount ? kTfeMarkWordEnd : kTfeMarkInside;
    work->syllables[work->syllableCount++] = TfePronSyllable{
        kTranscriptionStress[digit], mark, static_cast<uint16_t>(firstPhone + t.syllableFirstPhone[s]), text};
  }
  for (uint32_t p = 0; p < t.phoneCount; ++p) {
    work->phones[work->phoneCount++] = t.phones[p];
  }
  work->words[work->wordCount++] = TfePronWord{text,
                                               static_cast<uint8_t>(consumed < 255 ? consumed : 255),
                                               kTranscriptionClass,
                                               kTranscriptionScore,
                                               static_cast<uint8_t>(t.syllableCount),
                                               0,
                                               static_cast<uint16_t>(firstSyllable),
                                               0};
  c->position += consumed;
  c->afterWord = true;
}

// Letters a rule word is given at once.
uint32_t RuleSlice(uint32_t letters) { return letters < kTfeRuleMaxLetters ? letters : kTfeRuleMaxLetters; }

// The `letters` letters at `text` by rule, 16 at a time. The letters
// taken; fewer when the chunk is full.
uint32_t EmitRule(Chunk* c, const uint8_t* text, uint32_t letters) {
  uint32_t done = 0;
  while (done < letters) {
    const uint32_t taken = TfeRuleWord(c->env, c->lexicon, c->work, text + done, RuleSlice(letters - done));
    if (taken == 0) {
      break;
    }
    done += taken;
    c->afterWord = true;
  }
  return done;
}

// A run without lexicon candidates: by rule, up to 16 letters. A run that
// is a rule word followed by 's (and no further letter) takes the two
// characters into the word with one phone: z after a vowel, else s.
void AddUnknownRun(Chunk* c, uint32_t runLength) {
  TfePronWork* work = c->work;
  const uint8_t* run = c->line + c->position;
  const bool possessive = runLength >= 3 && run[runLength - 2] == '\'' &&
                          (run[runLength - 1] == 's' || run[runLength - 1] == 'S') &&
                          runLength - 2 <= kTfeRuleMaxLetters;
  const uint32_t letters = possessive ? runLength - 2 : RuleSlice(runLength);
  const uint32_t words = work->wordCount;
  const uint32_t syllables = work->syllableCount;
  const uint32_t phones = work->phoneCount;
  const uint32_t taken = TfeRuleWord(c->env, c->lexicon, work, run, letters);
  if (taken == 0) {
    if (c->env->status != 0) {
      NoRoom(c, letters);
    }
    return;
  }
  c->afterWord = true;
  if (!possessive || taken != letters) {
    c->position += taken;
    return;
  }
  if (!TfePronRoom(work, 0, 0, 1) || work->wordCount == 0) {
    // The word goes back as a whole: it is read again with its 's.
    work->wordCount = words;
    work->syllableCount = syllables;
    work->phoneCount = phones;
    NoRoom(c, runLength);
    return;
  }
  TfePronWord& word = work->words[work->wordCount - 1];
  const uint8_t last = work->phoneCount > kTfePronOpenPhones ? work->phones[work->phoneCount - 1] : 0;
  work->phones[work->phoneCount++] = TfePhone::IsVowel(last) ? TfePhone::kZ : TfePhone::kS;
  if (word.text + word.letterCount == run + letters) {
    word.letterCount = static_cast<uint8_t>(word.letterCount + 2);
  }
  c->position += runLength;
}

// The chunk's candidate source: TfeWordCandidates.
uint32_t LexiconCandidates(void* context, const uint8_t* text, uint32_t textBytes, uint32_t letters,
                           TfeWordCandidate* out) {
  const Chunk* c = static_cast<const Chunk*>(context);
  const uint32_t count = TfeWordCandidates(c->env, c->lexicon, text, textBytes, letters, out);
  if (c->env->status == 0) {
    return kTfePathSourceFailed;
  }
  return count < kTfeMaxCandidates ? count : kTfeMaxCandidates;
}

// A run with candidates: the pieces of the cheapest path emitted in order,
// lexicon pieces with TfeLexWord, rule pieces by rule. A piece that cannot
// be emitted ends the chunk before it; letters after the path's end are
// read as a new run.
void SearchRun(Chunk* c, uint32_t runLength) {
  const uint8_t* run = c->line + c->position;
  const uint32_t textBytes = c->end - c->position;
  TfePathPiece pieces[kTfePathLastPosition];
  const uint32_t count = TfeFindPath(c->work, run, textBytes, runLength, LexiconCandidates, c, pieces);
  if (c->env->status == 0) {
    return;
  }
  if (count == 0) {
    // Cannot happen with candidates at position 0; read the run by rule.
    AddUnknownRun(c, runLength);
    return;
  }
  TfeWordCandidate candidates[kTfeMaxCandidates];
  uint32_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const TfePathPiece& piece = pieces[i];
    const uint32_t found =
        LexiconCandidates(c, run + piece.from, textBytes - piece.from, LettersAt(runLength, piece.from), candidates);
    if (found == kTfePathSourceFailed) {
      return;
    }
    bool added = false;
    if (piece.index < found && piece.from + uint32_t{candidates[piece.index].end} == piece.to) {
      const TfeWordCandidate& candidate = candidates[piece.index];
      if (candidate.isRule != 0) {
        const uint32_t letters = uint32_t{piece.to} - piece.from;
        const uint32_t done = EmitRule(c, run + piece.from, letters);
        if (done < letters) {
          c->position += piece.from + done;
          if (c->env->status != 0) {
            NoRoom(c, letters - done);
          }
          return;
        }
        added = true;
      } else {
        added = TfeLexWord(c->env, c->lexicon, c->work, run + piece.from, &candidate) != 0;
      }
    }
    if (c->env->status == 0) {
      return;
    }
    if (!added) {
      c->position += piece.from;
      NoRoom(c, uint32_t{piece.to} - piece.from);
      return;
    }
    c->afterWord = true;
    at = piece.to;
  }
  c->position += at;
}

// A run of letters (with the apostrophes and hyphens between letters).
void AddRun(Chunk* c) {
  TfePronWork* work = c->work;
  uint32_t length = 0;
  const uint8_t* run = c->line + c->position;
  const uint32_t left = c->end - c->position;
  while (length < left &&
         (IsLetter(run[length]) || (IsRunJoiner(run[length]) && length + 1 < left && IsLetter(run[length + 1])))) {
    ++length;
  }
  if (work->mode == kTfePronModeSpell) {
    // Every letter a word of its own, 16 letters of the run at a time.
    const uint32_t letters = RuleSlice(length);
    const uint32_t taken = TfeRuleWord(c->env, c->lexicon, work, run, letters);
    if (taken == 0) {
      if (c->env->status != 0) {
        NoRoom(c, letters);
      }
      return;
    }
    c->position += taken;
    c->afterWord = true;
    return;
  }
  TfeWordCandidate candidates[kTfeMaxCandidates];
  const uint32_t letters = length < kTfeCandidateMaxLetters ? length : kTfeCandidateMaxLetters;
  const uint32_t count = TfeWordCandidates(c->env, c->lexicon, run, left, letters, candidates);
  if (c->env->status == 0) {
    return;
  }
  if (count == 0) {
    AddUnknownRun(c, length);
    return;
  }
  if (count == 1 && candidates[0].isRule == 0 && candidates[0].end == length) {
    if (TfeLexWord(c->env, c->lexicon, work, run, &candidates[0]) == 0) {
      if (c->env->status != 0) {
        NoRoom(c, length);
      }
      return;
    }
    c->position += length;
    c->afterWord = true;
    return;
  }
  SearchRun(c, length);
}

// Takes away a pause that ended the chunk: its two pause words and its
// syllable, which the word before it counted.
void RemoveLastPause(TfePronWork* work) {
  if (work->wordCount < 3 || work->words[work->wordCount - 1].text != nullptr ||
      work->words[work->wordCount - 2].text != nullptr || work->syllableCount <= kTfePronOpenSyllables) {
    return;
  }
  // Known by its phone: a '*' or '#' after the comma may have changed its
  // mark.
  const uint32_t pausePhone = work->syllables[work->syllableCount - 1].firstPhone;
  if (pausePhone + 1 != work->phoneCount || work->phones[pausePhone] != kTfePhonePause) {
    return;
  }
  work->wordCount -= 2;
  --work->syllableCount;
  work->phoneCount = work->syllables[work->syllableCount].firstPhone;
  TfePronWord& word = work->words[work->wordCount - 1];
  if (word.syllableCount > 0) {
    --word.syllableCount;
  }
}

bool IsPauseWord(const TfePronWord& word) { return word.text == nullptr; }
bool IsOneLetterWord(const TfePronWord& word) { return word.text != nullptr && word.letterCount == 1; }

// "a" or "A" alone (no word on either side but pauses), before a
// one-letter word or at the end of the chunk is the letter: ey.
void ReadLetterA(TfePronWork* work) {
  for (uint32_t w = 0; w < work->wordCount; ++w) {
    TfePronWord& word = work->words[w];
    if (!IsOneLetterWord(word) || (word.text[0] != 'a' && word.text[0] != 'A') || word.syllableCount == 0) {
      continue;
    }
    const bool atEnd = w + 1 == work->wordCount;
    const bool beforeLetter = !atEnd && IsOneLetterWord(work->words[w + 1]);
    const bool alone = (w == 0 || IsPauseWord(work->words[w - 1])) && (atEnd || IsPauseWord(work->words[w + 1]));
    if (!atEnd && !beforeLetter && !alone) {
      continue;
    }
    const uint32_t phone = work->syllables[word.firstSyllable].firstPhone;
    if (phone < work->phoneCount) {
      work->phones[phone] = TfePhone::kEy;
    }
    word.spelled = 1;
  }
}

// The chunk end: the last pause taken away, the a/A rule, the last
// syllable marked 10, then two closing syllables at the phones 253 and 0.
void CloseChunk(TfePronWork* work) {
  RemoveLastPause(work);
  ReadLetterA(work);
  if (work->wordCount > 0 && work->syllableCount > kTfePronOpenSyllables) {
    work->syllables[work->syllableCount - 1].mark = kTfeMarkChunkEnd;
  }
  // TfePronRoom kept this room free with every add.
  if (work->syllableCount + kTfePronCloseSyllables > kTfePronMaxSyllables ||
      work->phoneCount + kTfePronClosePhones > kTfePronMaxPhones) {
    return;
  }
  const uint32_t endPhone = work->phoneCount;
  work->syllables[work->syllableCount++] = TfePronSyllable{0, 0, static_cast<uint16_t>(endPhone), nullptr};
  work->syllables[work->syllableCount++] = TfePronSyllable{0, 0, static_cast<uint16_t>(endPhone + 1), nullptr};
  work->phones[work->phoneCount++] = kTfePhoneChunkEnd;
  work->phones[work->phoneCount++] = 0;
}

}  // namespace

uint32_t TfeFindPath(TfePronWork* work, const uint8_t* run, uint32_t textBytes, uint32_t runLength,
                     TfeCandidateSource source, void* context, TfePathPiece* outPieces) {
  if (work == nullptr || run == nullptr || source == nullptr || outPieces == nullptr || runLength == 0) {
    return 0;
  }
  const uint32_t last = runLength < kTfePathLastPosition ? runLength : kTfePathLastPosition;
  for (uint32_t p = 0; p <= last; ++p) {
    SetNode(work, p, SearchNode{0, 0, 0, {}});
  }
  SetNode(work, 0, SearchNode{kTfePathStartCost, 0, 0, {}});
  TfeWordCandidate candidates[kTfeMaxCandidates];
  bool passes = false;
  uint32_t furthest = 0;
  for (uint32_t p = 0; p < last; ++p) {
    const SearchNode here = NodeAt(work, p);
    if (here.cost == 0) {
      continue;
    }
    const uint32_t letters = LettersAt(runLength, p);
    const uint32_t bytes = textBytes > p ? textBytes - p : 0;
    uint32_t count = source(context, run + p, bytes, letters, candidates);
    if (count == kTfePathSourceFailed) {
      return 0;
    }
    count = count < kTfeMaxCandidates ? count : kTfeMaxCandidates;
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t reach = candidates[k].end;
      if (reach == 0 || reach > letters) {
        continue;
      }
      const uint32_t target = p + reach;
      if (target > kTfePathLastPosition) {
        passes = true;
        continue;
      }
      const uint32_t cost = here.cost + kTfePathPieceCost + candidates[k].cost;
      const SearchNode old = NodeAt(work, target);
      if (old.cost == 0 || cost < old.cost) {
        SetNode(work, target, SearchNode{cost, static_cast<uint8_t>(p), static_cast<uint8_t>(k), {}});
        furthest = target > furthest ? target : furthest;
      }
    }
  }
  uint32_t stop = furthest;
  if (passes) {
    // The cheapest reached position among the last 16 (the earliest of
    // equal cost); with none reached there, the furthest one.
    uint32_t best = 0;
    uint32_t bestCost = 0;
    for (uint32_t p = kSearchPositions - kTfePathCutWindow; p <= kTfePathLastPosition; ++p) {
      const SearchNode node = NodeAt(work, p);
      if (node.cost != 0 && (best == 0 || node.cost < bestCost)) {
        best = p;
        bestCost = node.cost;
      }
    }
    stop = best != 0 ? best : furthest;
  }
  // Read back from the end, then put in order.
  uint32_t count = 0;
  for (uint32_t p = stop; p > 0 && count < kTfePathLastPosition;) {
    const SearchNode node = NodeAt(work, p);
    outPieces[count++] = TfePathPiece{node.from, static_cast<uint8_t>(p), node.index};
    p = node.from;
  }
  for (uint32_t i = 0; i < count / 2; ++i) {
    const TfePathPiece swap = outPieces[i];
    outPieces[i] = outPieces[count - 1 - i];
    outPieces[count - 1 - i] = swap;
  }
  return count;
}

uint32_t TfeAnalyseChunk(ResEnv* env, const TfeEnglishLexicon* lexicon, TfePronWork* work) {
  if (env == nullptr || env->status == 0 || work == nullptr) {
    return 0;
  }
  TfePronClearChunk(work);
  Chunk c{env, lexicon, work, work->line, LineEnd(work), work->position, false, false};
  if (c.position > c.end) {
    c.position = c.end;
  }
  while (!c.full && c.position < c.end && work->wordCount < kTfePronMaxWords) {
    const uint8_t b = c.line[c.position];
    if (b == ' ' || b == '\r' || b == '\n') {
      ++c.position;
      continue;
    }
    if (b == kGbkFullWidthLead && c.position + 1 < c.end && c.line[c.position + 1] == kGbkIdeographicSpaceTrail) {
      c.position += 2;
      continue;
    }
    if (b == '*' || b == '#') {
      if (work->syllableCount > kTfePronOpenSyllables) {
        work->syllables[work->syllableCount - 1].mark = b == '*' ? kTfeMarkWordEnd : kTfeMarkHash;
      }
      ++c.position;
      continue;
    }
    if (b == '[') {
      AddTranscription(&c);
      continue;
    }
    if (const PunctMark* mark = PunctAt(c)) {
      if (mark->comma && c.afterWord && work->wordCount > 0) {
        AddPause(&c, mark->length);
        continue;
      }
      c.position += mark->length;
      // A mark before any word of the chunk has nothing to end.
      if (work->wordCount > 0) {
        break;
      }
      continue;
    }
    if (IsLetter(b)) {
      AddRun(&c);
      if (env->status == 0) {
        break;
      }
      continue;
    }
    // Anything else is passed over; a GBK lead byte with its trail byte,
    // which may look like an ASCII letter.
    c.position += b >= kGbkLeadFirst && c.position + 1 < c.end ? 2 : 1;
  }
  work->position = c.position;
  if (env->status == 0) {
    return 0;
  }
  CloseChunk(work);
  return work->wordCount > 0 ? 1 : 0;
}

}  // namespace Corvane::TextFrontEnd
