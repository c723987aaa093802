/*
 * Cuts the input text into classed runs, joins neighbours that belong together and hands them in
 * order to the router or to the English normalisation. TfeTextAnalysisRun alternates between
 * TfeFillWindow, which appends runs and applies the merge rules after each one, and Step, which
 * takes the head run and consumes it. They share a sliding window: the text bytes from used to
 * used + held, and the run entries from head to head + count. Settings arrive through
 * TfeTextAnalysisListener, which also stores the internal language that Step sends out. A failure
 * shows as env->status 0 and ends the run at the next check.
 */
#include "textfrontend/TfeTextAnalysis.h"

#include <cstring>

#include "textfrontend/TfeCharClass.h"
#include "textfrontend/TfeInstance.h"
#include "textfrontend/TfeKeys.h"
#include "textfrontend/TfeReaderSwitch.h"
#include "textfrontend/TfeRouter.h"
#include "textfrontend/TfeSentence.h"
#include "textfrontend/english/TfeEnglishNormalise.h"

namespace Corvane::TextFrontEnd {

using Evaluation::ResEnv;
using Evaluation::YatArena;

namespace {

constexpr uint32_t kOn = 0xFFFFFFFFu;
constexpr uint16_t kBig5CodePage = 950;
constexpr uint8_t kEnglish = 1;
constexpr uint8_t kChinese = 0;
// As byte 0 of the language vector this leaves the choice to each run's own runLanguage entry,
// which uses another numbering than the vector (2, not 1, for English).
constexpr uint8_t kRunByRun = 0xFF;
// Run language that the per-run decision gives English.
constexpr uint8_t kRunLanguageEnglish = 2;
// Run flag 0x1 marks saved Big5 bytes cut at their room.
constexpr uint16_t kRunFlagBig5Cut = 0x0001;

// Internal codes of the symbols the merge rules look at.
constexpr uint16_t kApostrophe = 0xA3A7;     // ＇
constexpr uint16_t kHyphen = 0xA3AD;         // －
constexpr uint16_t kFullStop = 0xA3AE;       // ．
constexpr uint16_t kIdeographicSpace = 0xA1A1;
constexpr uint16_t kLineBreakMark = 0xDC87;
// The range holds 27 codes: six vowels with four tones each (A8A1-A8B8), then three codes that
// ToneLetterReading treats one by one.
constexpr uint16_t kToneLetterFirst = 0xA8A1;
constexpr uint16_t kToneLetterLast = 0xA8BB;
constexpr uint16_t kToneLetterNoRewrite = 0xA8BA;  // ê

// Phonetic bytes of the pinyin-input conversion.
constexpr uint8_t kPrimaryStress = 0xCD;
constexpr uint8_t kLengthMark = 0xCF;
constexpr uint8_t kTheta = 0xCC;

// Compares b with the space left above a, so the test itself cannot wrap: a = 0xFFFFFFFE and b = 3
// leave a space of 1 and give 0xFFFFFFFF.
uint32_t SaturatingAdd(uint32_t a, uint32_t b) { return b > 0xFFFFFFFFu - a ? 0xFFFFFFFFu : a + b; }

// The counters go in by address, so whatever a finder changes through the view changes the module
// itself.
TfeRunList ViewOf(TfeTextAnalysisModule* m) {
  return TfeRunList{m->text,     &m->used,  &m->held,        &m->head,      &m->count,      m->runClass,
                    m->start,    m->length, m->sourceStart,  m->sourceEnd,  m->runLanguage};
}

// Index in the arrays of the k-th held run from the newest (k = 1 is the
// newest).
uint32_t FromEnd(const TfeTextAnalysisModule* m, uint32_t k) { return m->head + m->count - k; }

// The two bytes of a one-symbol run, 0 for any other run.
uint16_t SymbolOf(const TfeTextAnalysisModule* m, uint32_t i) {
  // The length test matters after SymbolToAscii: a rewritten symbol still has the symbol class
  // until it is joined, but with one byte left it no longer reads as a symbol.
  if (m->runClass[i] != kTfeClassSymbol || m->length[i] != 2) {
    return 0;
  }
  return static_cast<uint16_t>((m->text[m->start[i]] << 8) | m->text[m->start[i] + 1]);
}

bool IsLetters(const TfeTextAnalysisModule* m, uint32_t i) {
  return m->runClass[i] == kTfeClassLatin && m->length[i] > 0;
}

bool IsLetterClass(const TfeTextAnalysisModule* m, uint32_t i) {
  return (m->runClass[i] == kTfeClassLatin || m->runClass[i] == kTfeClassPhonetic) && m->length[i] > 0;
}

bool IsDigits(const TfeTextAnalysisModule* m, uint32_t i) {
  return m->runClass[i] == kTfeClassDigit && m->length[i] > 0;
}

// The run must not be empty, or this reads the byte before it; the callers test IsLetters first.
uint8_t LastByte(const TfeTextAnalysisModule* m, uint32_t i) { return m->text[m->start[i] + m->length[i] - 1]; }

// Removes `bytes` bytes at window offset `at` inside run `i`: the text of
// the later held runs moves down.
void CutBytes(TfeTextAnalysisModule* m, uint32_t i, uint32_t at, uint32_t bytes) {
  // With used 10 and held 8 the text ends at 18; cutting 1 byte at 13 moves the 4 bytes from 14
  // on. The cut must lie wholly inside run i, because only its length shrinks while the later
  // starts move down by the same amount.
  const uint32_t end = static_cast<uint32_t>(m->used) + m->held;
  std::memmove(m->text + at, m->text + at + bytes, end - at - bytes);
  m->held = static_cast<uint16_t>(m->held - bytes);
  m->length[i] = static_cast<uint16_t>(m->length[i] - bytes);
  for (uint32_t j = i + 1; j < static_cast<uint32_t>(m->head) + m->count; ++j) {
    m->start[j] = static_cast<uint16_t>(m->start[j] - bytes);
  }
}

// Removes the entries [i, i + n) of the run list; the later entries move
// down (their text stays where it is).
void DropEntries(TfeTextAnalysisModule* m, uint32_t i, uint32_t n) {
  // held is not touched here. A caller must first cut the dropped runs' text or add their lengths
  // to a kept run, because TfeConsumeRuns advances used by the lengths of the entries and would
  // otherwise fall out of step with the text.
  const uint32_t end = static_cast<uint32_t>(m->head) + m->count;
  for (uint32_t j = i; j + n < end; ++j) {
    m->runClass[j] = m->runClass[j + n];
    m->start[j] = m->start[j + n];
    m->length[j] = m->length[j + n];
    m->sourceStart[j] = m->sourceStart[j + n];
    m->sourceEnd[j] = m->sourceEnd[j + n];
    m->runLanguage[j] = m->runLanguage[j + n];
  }
  m->count = static_cast<uint8_t>(m->count - n);
}

// Joins the contiguous runs [i, i + n) into run i of `runClass`.
void JoinRuns(TfeTextAnalysisModule* m, uint32_t i, uint32_t n, uint8_t runClass) {
  // Only lengths are added and no bytes move, so the runs must touch in the window. Run i keeps
  // its start, sourceStart and runLanguage; the source end comes from the last run, read before
  // the entries move.
  uint32_t length = 0;
  for (uint32_t j = i; j < i + n; ++j) {
    length += m->length[j];
  }
  m->length[i] = static_cast<uint16_t>(length);
  m->sourceEnd[i] = m->sourceEnd[i + n - 1];
  m->runClass[i] = runClass;
  DropEntries(m, i + 1, n - 1);
}

// Writes an ASCII byte over a one-symbol run (two bytes become one).
void SymbolToAscii(TfeTextAnalysisModule* m, uint32_t i, uint8_t ascii) {
  m->text[m->start[i]] = ascii;
  CutBytes(m, i, m->start[i] + 1u, 1);
}

// don＇t -> don't, e－mail -> e-mail.
bool MergeWordSymbol(TfeTextAnalysisModule* m) {
  // The rule fires as soon as the letters behind the symbol are the newest run. Under pinyin input
  // new letters are stored as phonetic, which IsLetters rejects, so this rule and the next two
  // leave them alone.
  if (m->count < 3) {
    return false;
  }
  const uint32_t a = FromEnd(m, 3);
  const uint16_t symbol = SymbolOf(m, a + 1);
  if (!IsLetters(m, a) || !IsLetters(m, a + 2) || (symbol != kApostrophe && symbol != kHyphen)) {
    return false;
  }
  SymbolToAscii(m, a + 1, symbol == kApostrophe ? '\'' : '-');
  JoinRuns(m, a, 3, kTfeClassLatin);
  return true;
}

// boys＇ followed by a run that is no letters: the apostrophe goes, and the
// letter run's span takes it in.
void MergePluralPossessive(TfeTextAnalysisModule* m) {
  if (m->count < 3) {
    return;
  }
  const uint32_t a = FromEnd(m, 3);
  if (!IsLetters(m, a) || LastByte(m, a) != 's' || SymbolOf(m, a + 1) != kApostrophe ||
      m->runClass[a + 2] == kTfeClassLatin) {
    return;
  }
  // The order counts: the source end is read while the apostrophe entry still exists, and the cut
  // empties that entry before it is dropped, so held stays the sum of the run lengths.
  m->sourceEnd[a] = m->sourceEnd[a + 1];
  CutBytes(m, a + 1, m->start[a + 1], 2);
  DropEntries(m, a + 1, 1);
}

// o＇－letters: the two symbols become '- and the four runs one word.
void MergeApostropheHyphen(TfeTextAnalysisModule* m) {
  if (m->count < 4) {
    return;
  }
  const uint32_t a = FromEnd(m, 4);
  if (!IsLetters(m, a) || LastByte(m, a) != 'o' || SymbolOf(m, a + 1) != kApostrophe ||
      SymbolOf(m, a + 2) != kHyphen || !IsLetters(m, a + 3)) {
    return;
  }
  // The first rewrite shortens the text by one byte and lowers the later starts with it, so the
  // second call already finds the hyphen at its new place.
  SymbolToAscii(m, a + 1, '\'');
  SymbolToAscii(m, a + 2, '-');
  JoinRuns(m, a, 4, kTfeClassLatin);
}

// digits ． digits -> one decimal-number run. Before the end of the text
// the pattern ends two runs before the newest (so that a following
// ． digits is seen and 1.2.3 stays apart); after it, one before the
// end-of-text run.
void MergeDecimal(TfeTextAnalysisModule* m) {
  uint32_t a = 0;
  if (m->endOfText != 0) {
    if (m->count < 4) {
      return;
    }
    a = FromEnd(m, 4);
  } else {
    if (m->count < 5) {
      return;
    }
    a = FromEnd(m, 5);
    if (SymbolOf(m, a + 3) == kFullStop && IsDigits(m, a + 4)) {
      return;
    }
  }
  if (!IsDigits(m, a) || SymbolOf(m, a + 1) != kFullStop || !IsDigits(m, a + 2)) {
    return;
  }
  // In 1．2．3 the look-ahead above keeps 1 and 2 apart. Two runs later the pattern starts at 2, and
  // only the full stop still held before it shows that 2．3 is no decimal either.
  if (a > m->head && SymbolOf(m, a - 1) == kFullStop) {
    return;
  }
  SymbolToAscii(m, a + 1, '.');
  JoinRuns(m, a, 3, kTfeClassNumber);
}

// ni 3 -> the class-7 run ni3.
void MergeToneDigit(TfeTextAnalysisModule* m) {
  if (m->count < 3) {
    return;
  }
  const uint32_t a = FromEnd(m, 3);
  // Needing a run behind the digit makes sure the digit run is finished, since digits read later
  // would still be added to it: 3 then 5 becomes one run of length 2 and is not taken as a tone.
  if (!IsLetterClass(m, a) || m->runClass[a + 1] != kTfeClassDigit || m->length[a + 1] != 1) {
    return;
  }
  JoinRuns(m, a, 2, kTfeClassToneLetters);
}

// The letter and tone digit of a tone letter; false for ê, which has none.
bool ToneLetterReading(uint16_t symbol, uint8_t* letter, uint8_t* digit) {
  if (symbol < kToneLetterFirst || symbol > kToneLetterLast || symbol == kToneLetterNoRewrite) {
    return false;
  }
  if (symbol == 0xA8B9) {
    *letter = 'v';
    *digit = '5';
    return true;
  }
  if (symbol == 0xA8BB) {
    *letter = 'a';
    *digit = '5';
    return true;
  }
  static constexpr uint8_t kVowels[6] = {'a', 'e', 'i', 'o', 'u', 'v'};
  // The remaining codes come in groups of four tones per vowel: A8A7 gives k = 6, so the vowel is
  // 6 / 4 = 1, e, and the digit is 1 + 6 % 4 = 3. The largest k is 23, which is v4.
  const uint32_t k = symbol - kToneLetterFirst;
  *letter = kVowels[k / 4];
  *digit = static_cast<uint8_t>('1' + k % 4);
  return true;
}

// hǎo -> hao3: the latest tone letter among the three runs before the
// newest is rewritten and merged with the letters beside it.
void MergeToneLetter(TfeTextAnalysisModule* m) {
  if (m->count < 2) {
    return;
  }
  const uint32_t newest = FromEnd(m, 1);
  const uint32_t first = m->count >= 4 ? FromEnd(m, 4) : m->head;
  uint8_t letter = 0;
  uint8_t digit = 0;
  uint32_t t = newest;
  // The search starts one before the newest run, so a tone letter waits until a run stands behind
  // it; that also makes t + 1 a held entry below. If t still equals newest afterwards, none was
  // found.
  for (uint32_t k = newest; k > first;) {
    --k;
    if (ToneLetterReading(SymbolOf(m, k), &letter, &digit)) {
      t = k;
      break;
    }
  }
  if (t == newest) {
    return;
  }
  // Letter and digit fill exactly the two bytes of the symbol, so no text moves and held, starts
  // and lengths stay right.
  m->text[m->start[t]] = letter;
  m->text[m->start[t] + 1] = digit;
  const bool before = t > m->head && IsLetterClass(m, t - 1);
  const bool after = IsLetterClass(m, t + 1);
  if (after) {
    // The digit moves to the end of the letters after it.
    uint8_t* digitAt = m->text + m->start[t] + 1;
    // For h, ǎ, o the bytes now read h a 3 o; moving the one byte of o down and writing the digit
    // behind it gives h a o 3. The boundary between the two entries is wrong for a moment, but
    // their total length is not, and the join below uses only that.
    std::memmove(digitAt, digitAt + 1, m->length[t + 1]);
    digitAt[m->length[t + 1]] = digit;
  }
  if (before && after) {
    JoinRuns(m, t - 1, 3, kTfeClassToneLetters);
  } else if (before) {
    JoinRuns(m, t - 1, 2, kTfeClassToneLetters);
  } else if (after) {
    JoinRuns(m, t, 2, kTfeClassToneLetters);
  } else {
    m->runClass[t] = kTfeClassToneLetters;
  }
}

// Pinyin input: letters become class 8, and the stress, length and theta
// symbols their phonetic bytes; brackets vanish. `*n` may shrink.
uint8_t PinyinSymbol(uint8_t runClass, uint8_t* text, uint32_t* n) {
  // The bytes are rewritten at the end of the window before held grows, so a smaller n is enough
  // to drop the rest and the next run is read over it.
  if (runClass == kTfeClassLatin) {
    return kTfeClassPhonetic;
  }
  if (runClass != kTfeClassSymbol || *n != 2) {
    return runClass;
  }
  const uint16_t symbol = static_cast<uint16_t>((text[0] << 8) | text[1]);
  switch (symbol) {
    case 0xA1E4:
    case 0xA1AF:
    case 0xA3A7:
    case 0xA3E0:
      text[0] = kPrimaryStress;
      *n = 1;
      return kTfeClassPhonetic;
    case 0xA1C3:
    case 0xA3BA:
      text[0] = kLengthMark;
      *n = 1;
      return kTfeClassPhonetic;
    case 0xA6C8:
      text[0] = kTheta;
      *n = 1;
      return kTfeClassPhonetic;
    // A bracket adds 0 bytes to a phonetic run before it, or becomes an empty phonetic run of its
    // own, which IsLetterClass does not count as letters and for which the router does nothing.
    case 0xA3A8:
    case 0xA3A9:
      *n = 0;
      return kTfeClassPhonetic;
    default:
      return runClass;
  }
}

// Counts characters, not bytes: a Chinese character or symbol of two bytes weighs 1, as does each
// single-byte letter or digit. Ideographic spaces, line-break marks, markup and the end-of-text
// run weigh nothing.
uint32_t RunWeight(uint8_t runClass, const uint8_t* text, uint32_t n) {
  switch (runClass) {
    case kTfeClassSymbol: {
      const uint16_t symbol = n == 2 ? static_cast<uint16_t>((text[0] << 8) | text[1]) : 0;
      return symbol == kIdeographicSpace || symbol == kLineBreakMark ? 0 : n / 2;
    }
    case kTfeClassDigit:
    case kTfeClassNumber:
    case kTfeClassLatin:
    case kTfeClassToneLetters:
    case kTfeClassPhonetic:
      return n;
    case kTfeClassHanzi:
      return n / 2;
    default:
      return 0;
  }
}

// Takes the tag from the newest run, so it has to follow directly on the finder that reported it,
// before another merge changes which run is newest.
void TakeOffNewestTag(TfeTextAnalysisModule* m) {
  const uint32_t newest = FromEnd(m, 1);
  TfeTakeOffTagWeight(m, TfeMarkupTagWeight(m->text + m->start[newest], m->length[newest]));
}

void ApplyMergeRules(TfeTextAnalysisModule* m) {
  // Each success turns three runs into one, so the loop ends. It comes before the possessive rule,
  // so that an apostrophe between letters is already part of a word there.
  while (MergeWordSymbol(m)) {
  }
  MergePluralPossessive(m);
  MergeApostropheHyphen(m);
  TfeRunList view = ViewOf(m);
  // A recognised tag's runs were counted as they came in; its weight goes
  // off again (never below 0: an earlier fill may have counted them).
  bool tag = false;
  if (m->count >= 4 && TfeFindToneAnnotation(&view) != 0) {
    tag = true;
    TakeOffNewestTag(m);
  }
  MergeDecimal(m);
  if (m->markup != 0 && m->count >= 2 && TfeFindMarkupTag(&view) != 0) {
    tag = true;
    TakeOffNewestTag(m);
  }
  if (m->pinyinInput != 0 && m->count >= 3) {
    MergeToneDigit(m);
  }
  if (m->pinyinInput != 0) {
    MergeToneLetter(m);
  }
  if (tag) {
    // The action runs once, after all the merges, even when both finders reported a tag, and so
    // sees the list in its final form.
    TfeInstance* instance = m->instance;
    TfeApplyMarkupTagAction(instance->pEnv, &view, m->chain, &instance->readerSwitch, m->languageMask);
  }
}

void MirrorWeight(TfeTextAnalysisModule* m) {
  // The field is one byte, so a weight of 300 is shown as 255; a plain cast would give 44 and make
  // a heavy sentence look light.
  m->instance->sentenceWeight = static_cast<uint8_t>(m->weight > 0xFF ? 0xFF : m->weight);
}

uint8_t WorkingLanguage(const TfeTextAnalysisModule* m) {
  // No language announced yet, or a vector with any first byte other than 1, counts as Chinese.
  return m->internalLanguage != nullptr && m->internalLanguage[0] == kEnglish ? kEnglish : kChinese;
}

void Put(TfeTextAnalysisModule* m, TfeRunKind kind, uint32_t i) {
  // Without a router the run is dropped, yet Step still consumes it and copies its text into the
  // record.
  if (m->router != nullptr) {
    TfeRouterPut(m->instance->pEnv, m->router, kind, m->text + m->start[i], m->length[i]);
  }
}

// Three identical symbols (a row of ellipses or dashes) at the head: the
// step's length, 0 when there is no such row.
uint32_t RowOfSymbols(const TfeTextAnalysisModule* m, uint32_t i) {
  const uint16_t symbol = SymbolOf(m, i);
  if (symbol == 0 || m->count < 3 || SymbolOf(m, i + 1) != symbol || SymbolOf(m, i + 2) != symbol) {
    return 0;
  }
  // A longer row is shortened one symbol at a time until exactly three are left: five symbols give
  // the steps 1, 1 and 3. Step puts nothing for such a row, so it is passed over unread.
  return m->count >= 4 && SymbolOf(m, i + 3) == symbol ? 1 : 3;
}

void SaveBig5Bytes(TfeTextAnalysisModule* m, uint32_t i) {
  TfeInstance* instance = m->instance;
  if (instance->nDefaultCodePage != kBig5CodePage || m->runClass[i] != kTfeClassHanzi) {
    return;
  }
  // The source offsets point into the input text, not into the window, whose bytes are already in
  // the internal encoding.
  const uint32_t from = m->sourceStart[i];
  const uint32_t to = m->sourceEnd[i] < instance->nTextBytes ? m->sourceEnd[i] : instance->nTextBytes;
  if (instance->pText == nullptr || from >= to) {
    return;
  }
  // big5Count starts at 0 in each call of TfeTextAnalysisRun and grows by at most this room, so
  // the subtraction cannot wrap.
  const uint32_t room = kTfeMaxBig5Bytes - instance->big5Count;
  uint32_t n = to - from;
  if (n > room) {
    n = room;
    instance->nRunFlags = static_cast<uint16_t>(instance->nRunFlags | kRunFlagBig5Cut);
  }
  std::memcpy(instance->big5Bytes + instance->big5Count, instance->pText + from, n);
  instance->big5Count = static_cast<uint8_t>(instance->big5Count + n);
}

void CopySourceText(TfeTextAnalysisModule* m, uint32_t i, uint32_t runs) {
  TfeSentence* record = m->instance->pRecord;
  if (record == nullptr) {
    return;
  }
  // The step's runs touch in the window, so one copy from the first start to the last end covers
  // them. runs must be at least 1, or last would fall before the head.
  const uint32_t last = i + runs - 1;
  const uint32_t from = m->start[i];
  const uint32_t length = m->start[last] + m->length[last] - from;
  const uint32_t room = kTfeSrcTextBytes - (record->nSrcTextLen < kTfeSrcTextBytes ? record->nSrcTextLen : kTfeSrcTextBytes);
  const uint32_t n = length < room ? length : room;
  std::memcpy(record->abSrcText + record->nSrcTextLen, m->text + from, n);
  record->nSrcTextLen = static_cast<uint16_t>(record->nSrcTextLen + n);
}

void Notify(TfeTextAnalysisModule* m, const char* key, TfeEventValue value) {
  TfeNotify(m->instance->pEnv, m->chain, key, value);
}

// One step at the head run; false when the run must stop.
bool Step(TfeTextAnalysisModule* m) {
  ResEnv* env = m->instance->pEnv;
  // The test comes before anything is done with the head run, so a stop leaves it held and a later
  // call can go on with it.
  if (m->state == 0 || m->state == 2) {
    return false;
  }
  const uint32_t i = m->head;
  const uint8_t chosen = m->language != nullptr ? m->language[0] : kChinese;
  const bool english = chosen == kRunByRun ? m->runLanguage[i] == kRunLanguageEnglish : chosen == kEnglish;
  // Sent before the run is read out, because the router opens its sessions by this language and
  // WorkingLanguage below reads what the listener stored from it, not the local flag.
  Notify(m, kTfeKeyInternalLanguage, TfePointer(kTfeLanguageVectors[english ? 2 : 1]));
  if (env->status == 0) {
    return false;
  }
  m->instance->runIsChinese = m->runClass[i] == kTfeClassHanzi ? 0xFF : 0;
  SaveBig5Bytes(m, i);

  // The normal step is one run. A row of symbols sets its own length, and the English
  // normalisation gets the module, so the step is read again after the switch.
  m->step = 1;
  switch (m->runClass[i]) {
    case kTfeClassMarkup:
      Put(m, TfeRunKind::kMarkup, i);
      break;
    case kTfeClassNone:
      break;
    case kTfeClassToneLetters:
      Put(m, TfeRunKind::kPinyin, i);
      break;
    case kTfeClassPhonetic:
      Put(m, TfeRunKind::kPhonetic, i);
      break;
    default:
      if (const uint32_t row = RowOfSymbols(m, i); row != 0) {
        m->step = static_cast<uint8_t>(row);
      } else if (WorkingLanguage(m) == kChinese) {
        // The one-node rule tree: the head run as Chinese text.
        Put(m, TfeRunKind::kChinese, i);
      } else {
        TfeNormaliseEnglish(env, m);
      }
      break;
  }
  // On a failure the runs are not consumed, and neither the source text nor the input position
  // moves past them.
  if (env->status == 0) {
    return false;
  }
  // The copy has to come first, since consuming moves head and may shift both the text and the
  // entries.
  CopySourceText(m, i, m->step);
  TfeConsumeRuns(m, m->step);
  if (m->count != 0) {
    m->instance->nInputPos = m->sourceStart[m->head];
  }
  return true;
}

void Listener(ResEnv* env, void* context, const char* key, TfeEventValue value) {
  TfeTextAnalysisListener(env, context, key, value);
}

void Run(TfeInstance* instance, void* context) { TfeTextAnalysisRun(instance, context); }

void Release(TfeInstance*, void* context) { TfeTextAnalysisRelease(static_cast<TfeTextAnalysisModule*>(context)); }

}  // namespace

void TfeTakeOffTagWeight(TfeTextAnalysisModule* module, uint32_t tagWeight) {
  module->tagWeight = tagWeight;
  module->weight = module->weight > tagWeight ? module->weight - tagWeight : 0;
  MirrorWeight(module);
}

void TfeConsumeRuns(TfeTextAnalysisModule* m, uint32_t n) {
  if (n > m->count) {
    n = m->count;
  }
  // used grows by what held loses, so used + held, the place where new text is appended, does not
  // change.
  for (uint32_t j = 0; j < n; ++j) {
    const uint16_t length = m->length[m->head + j];
    m->used = static_cast<uint16_t>(m->used + length);
    m->held = static_cast<uint16_t>(m->held - length);
  }
  m->head = static_cast<uint8_t>(m->head + n);
  m->count = static_cast<uint8_t>(m->count - n);
  // Sliding the held text to offset 0 makes room for the next fill. The starts are lowered by the
  // old used, so it may be cleared only afterwards.
  if (m->used > kTfeCompactBytes) {
    std::memmove(m->text, m->text + m->used, m->held);
    for (uint32_t j = m->head; j < static_cast<uint32_t>(m->head) + m->count; ++j) {
      m->start[j] = static_cast<uint16_t>(m->start[j] - m->used);
    }
    m->used = 0;
  }
  // The entry arrays slide down separately from the text. Copying upwards from 0 is right for
  // overlapping ranges because each source lies above its target. sentenceHead moves along and
  // stops at 0 once its run is gone.
  if (m->head > kTfeCompactRuns) {
    const uint32_t by = m->head;
    m->head = 0;
    for (uint32_t j = 0; j < m->count; ++j) {
      m->runClass[j] = m->runClass[j + by];
      m->start[j] = m->start[j + by];
      m->length[j] = m->length[j + by];
      m->sourceStart[j] = m->sourceStart[j + by];
      m->sourceEnd[j] = m->sourceEnd[j + by];
      m->runLanguage[j] = m->runLanguage[j + by];
    }
    m->sentenceHead = static_cast<uint8_t>(m->sentenceHead > by ? m->sentenceHead - by : 0);
  }
}

void TfeFillWindow(TfeTextAnalysisModule* m) {
  TfeInstance* instance = m->instance;
  ResEnv* env = instance->pEnv;
  // The weight covers only the runs read by this fill. Once the end of the text has been seen, a
  // further call does nothing but reset it.
  m->weight = 0;
  MirrorWeight(m);
  while (m->endOfText == 0) {
    const uint32_t room = kTfeWindowBytes - (static_cast<uint32_t>(m->used) + m->held);
    // Two bytes are the least that a symbol or Chinese character needs, and one free entry is
    // needed for the new run. The limits include the consumed part, which is why TfeConsumeRuns
    // compacts.
    if (room < 2 || static_cast<uint32_t>(m->head) + m->count >= kTfeWindowRuns) {
      return;
    }
    const uint32_t sourceStart = TfeReaderSwitchGetPos(instance);
    const uint32_t offset = static_cast<uint32_t>(m->used) + m->held;
    uint32_t n = room;
    uint8_t runClass = TfeReaderSwitchReadRun(instance, m->text + offset, &n);
    if (env->status == 0) {
      return;
    }
    if (n > room) {
      n = room;
    }
    const uint32_t last = static_cast<uint32_t>(m->head) + m->count;
    // The end of the text gets an empty run of its own. Rules that wait for a following run, such
    // as the plural possessive, thus get one, and the merge pass below runs once more with
    // endOfText set.
    if (n == 0) {
      m->runClass[last] = kTfeClassNone;
      m->start[last] = static_cast<uint16_t>(offset);
      m->length[last] = 0;
      m->sourceStart[last] = sourceStart;
      m->sourceEnd[last] = sourceStart;
      m->runLanguage[last] = 0;
      ++m->count;
      m->endOfText = kOn;
    } else {
      // Weighed with the class and length the reader gave, because PinyinSymbol may change both: a
      // bracket counts 1 although its bytes vanish.
      m->weight = SaturatingAdd(m->weight, RunWeight(runClass, m->text + offset, n));
      if (m->pinyinInput != 0) {
        runClass = PinyinSymbol(runClass, m->text + offset, &n);
      }
      m->held = static_cast<uint16_t>(m->held + n);
      uint32_t entry = last;
      // Symbols are never joined, so each keeps the length 2 that SymbolOf asks for. Other
      // neighbours of one class grow into one run; the test for an empty list keeps the new text
      // from being added to an entry already consumed.
      if (m->count == 0 || runClass == kTfeClassSymbol || m->runClass[last - 1] != runClass) {
        m->runClass[entry] = runClass;
        m->start[entry] = static_cast<uint16_t>(offset);
        m->length[entry] = static_cast<uint16_t>(n);
        m->sourceStart[entry] = sourceStart;
        m->runLanguage[entry] = 0;
        ++m->count;
      } else {
        entry = last - 1;
        m->length[entry] = static_cast<uint16_t>(m->length[entry] + n);
      }
      m->sourceEnd[entry] = TfeReaderSwitchGetPos(instance);
    }
    MirrorWeight(m);
    ApplyMergeRules(m);
    if (env->status == 0) {
      return;
    }
  }
}

void TfeTextAnalysisRun(TfeInstance* instance, void* context) {
  auto* m = static_cast<TfeTextAnalysisModule*>(context);
  ResEnv* env = instance->pEnv;
  m->instance = instance;
  m->router = instance->pRouter;
  m->languageMask = instance->nLangMask;
  // Position 0 means a new text: state 1 is sent and the window is emptied. Any other position
  // continues the text with state 3, and the runs left from the last call stay in the window.
  if (TfeReaderSwitchGetPos(instance) == 0) {
    Notify(m, kTfeKeyState, TfeNumber(1));
    TfeReaderSwitchReset(instance);
    m->endOfText = 0;
    m->used = 0;
    m->held = 0;
    m->head = 0;
    m->count = 0;
  } else {
    Notify(m, kTfeKeyState, TfeNumber(3));
  }
  if (env->status == 0) {
    return;
  }
  if (m->router != nullptr) {
    TfeRouterReset(env, m->router);
    if (env->status == 0) {
      return;
    }
  }
  m->sentenceHead = m->head;
  instance->big5Count = 0;
  for (;;) {
    TfeFillWindow(m);
    if (env->status == 0) {
      return;
    }
    // This is the language last announced, on the first pass the one from before this call, since
    // Step announces the language of each run only afterwards.
    const uint8_t working = WorkingLanguage(m);
    // Only Chinese has this limit. The call ends before any run of this fill is put, and the flag
    // tells the caller why.
    if (working == kChinese && m->weight > kTfeMaxChineseWeight) {
      instance->nRunFlags = static_cast<uint16_t>(instance->nRunFlags | kTfeRunFlagsTooHeavy);
      return;
    }
    env->ownerBytes[kTfeEnvPhoneSetFlagByte] = working;
    while (m->count != 0) {
      if (!Step(m)) {
        return;
      }
      // Steps stop while a few runs are still held, because the merge rules and the row check need
      // the neighbours behind a run. After the end of the text nothing more can come, so the rest
      // is used up.
      if (m->count <= kTfeLookAheadRuns && m->endOfText == 0) {
        break;
      }
    }
    if (m->endOfText != 0 && m->count == 0) {
      if (m->router != nullptr) {
        TfeRouterFlush(env, m->router);
        if (env->status == 0) {
          return;
        }
      }
      // If the state is already 0, neither the announcement nor the jump to the end of the input
      // is made.
      if (m->state != 0) {
        Notify(m, kTfeKeyState, TfeNumber(0));
        instance->nInputPos = instance->nInputEnd;
      }
      return;
    }
  }
}

void TfeTextAnalysisListener(ResEnv* env, void* context, const char* key, TfeEventValue value) {
  auto* m = static_cast<TfeTextAnalysisModule*>(context);
  // Keys are compared by address, not by their characters, so a sender has to pass the shared
  // constants; the same text from another buffer would match nothing here.
  if (key == kTfeKeyState) {
    m->state = static_cast<int32_t>(value.number);
  } else if (key == kTfeKeyLanguage) {
    m->language = static_cast<const uint8_t*>(value.pointer);
  } else if (key == kTfeKeyInternalLanguage) {
    m->internalLanguage = static_cast<const uint8_t*>(value.pointer);
  } else if (key == kTfeKeyNumberStrategy) {
    m->numberStrategy = static_cast<uint8_t>(value.number);
  } else if (key == kTfeKeyEnglishZero) {
    m->zeroReading = static_cast<uint8_t>(value.number);
  } else if (key == kTfeKeyTextRange) {
    m->textRange = value.number;
  } else if (key == kTfeKeyMarkup) {
    m->markup = static_cast<uint8_t>(value.number);
  } else if (key == kTfeKeyPinyinInput) {
    m->pinyinInput = value.number != 0 ? 1 : 0;
  } else if (key == kTfeKeyUserMode) {
    const uint32_t mode = value.number == 3 ? 0 : value.number;
    // The range test comes first so that the shift stays small; mode 2, for instance, needs bit 4
    // of the mask. A refused mode leaves both the mode and the rules as they were.
    if (mode > 2 || mode == m->userMode || (m->instance->allowedUserModes & (1u << mode)) == 0) {
      return;
    }
    // The new mode's section repoints the rule stream; the rule-set count
    // read at create stays.
    Evaluation::ResStream* found = Evaluation::ResFindSection(m->packages, env, kTfeRuleSections[mode]);
    if (found == nullptr) {
      return;
    }
    // The module's own stream record is kept and only its three pointers change, so the found
    // record can be freed here and TfeTextAnalysisRelease still frees the one from create.
    m->rules->start = found->start;
    m->rules->end = found->end;
    m->rules->position = found->start;
    Evaluation::ResFreeStream(env, found);
    m->userMode = static_cast<uint8_t>(mode);
  }
}

TfeTextAnalysisModule* TfeTextAnalysisCreate(TfeInstance* instance) {
  ResEnv* env = instance->pEnv;
  YatArena* arena = env->arena;
  constexpr uint32_t kBytes = static_cast<uint32_t>(sizeof(TfeTextAnalysisModule));
  auto* m = static_cast<TfeTextAnalysisModule*>(Evaluation::YatArenaAllocTop(kBytes, arena));
  if (m == nullptr) {
    env->status = 0;
    return nullptr;
  }
  // The zeros are meaningful starting values: state 0 keeps Step from running until a state is
  // announced, and null languages count as Chinese.
  std::memset(static_cast<void*>(m), 0, sizeof(TfeTextAnalysisModule));
  m->instance = instance;
  m->router = instance->pRouter;
  m->chain = &instance->pListeners;
  m->packages = instance->pPackages;
  m->userMode = instance->defaultUserMode == 3 || instance->defaultUserMode > 2 ? 0 : instance->defaultUserMode;
  m->rules = Evaluation::ResFindSection(m->packages, env, kTfeRuleSections[m->userMode]);
  uint8_t header[kTfeRuleHeaderBytes + 1] = {};
  // One byte more than the header is read; that last byte is the number of rule sets. On a failure
  // the stream is freed before the module, the reverse of the order in which they were made.
  if (m->rules == nullptr || !Evaluation::ResReadBytes(env, m->rules, header, sizeof(header))) {
    if (m->rules != nullptr) {
      Evaluation::ResFreeStream(env, m->rules);
    }
    env->status = 0;
    Evaluation::YatArenaReleaseTop(kBytes, arena);
    return nullptr;
  }
  m->ruleSetCount = header[kTfeRuleHeaderBytes];
  return m;
}

void TfeTextAnalysisRelease(TfeTextAnalysisModule* module) {
  ResEnv* env = module->instance->pEnv;
  // The stream goes first because it was made after the module, whose memory is given back as the
  // top of the arena.
  Evaluation::ResFreeStream(env, module->rules);
  Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(TfeTextAnalysisModule)), env->arena);
}

TfeTextAnalysis TfeTextAnalysisSeam(TfeTextAnalysisModule* module) {
  return TfeTextAnalysis{module, Run, Listener, Release};
}

}  // namespace Corvane::TextFrontEnd
