#include "textfrontend/TfeMarkup.h"

#include <cstring>

#include "textfrontend/TfeCharClass.h"
#include "textfrontend/TfeKeys.h"
#include "textfrontend/english/TfePhoneSet.h"

namespace Corvane::TextFrontEnd {

namespace {

constexpr uint32_t kOn = 0xFFFFFFFFu;
// A '［' further back than this many runs before the '］' opens no tag.
constexpr uint32_t kMaxBracketDistance = 12;
// [=word]: fewer than this many letters.
constexpr uint32_t kMaxWordLetters = 101;
// [=hao3]: at most this many letters before the tone digit.
constexpr uint32_t kMaxPinyinLetters = 6;
// A pinyin reading gets its DF C0 run only while the merged tag is shorter
// than this and the window has room for two more bytes.
constexpr uint32_t kMaxPrefixedTagBytes = 25;
constexpr uint32_t kMaxCollectedForPrefix = 383;
// The tone-mark form: the '［' lies 3 to 5 runs before the '］'.
constexpr uint32_t kToneMinDistance = 3;
constexpr uint32_t kToneMaxDistance = 5;

constexpr uint8_t kFullWidth = 0xA3;
constexpr uint8_t kOpenBracket = 0xDB;
constexpr uint8_t kCloseBracket = 0xDD;
constexpr uint8_t kEquals = 0xBD;
constexpr uint8_t kOpenParen = 0xA8;
constexpr uint8_t kCloseParen = 0xA9;
constexpr uint8_t kToneLead = 0xA8;
constexpr uint8_t kToneFirst = 0xA1;
constexpr uint8_t kToneLast = 0xBB;
constexpr uint8_t kToneNoRewrite = 0xBA;

// Types of 'a' to 'z'.
constexpr uint8_t kLetterTypes[26] = {0, 3, 3, 1, 3, 3, 3, 3, 3, 3, 3, 2, 3,
                                      3, 3, 3, 0, 3, 3, 3, 0, 3, 1, 3, 3, 3};

const uint8_t* RunText(const TfeRunList* list, uint32_t i) { return list->text + list->start[i]; }

bool IsSymbol(const TfeRunList* list, uint32_t i, uint8_t b1, uint8_t b2) {
  const uint8_t* t = RunText(list, i);
  return list->length[i] == 2 && t[0] == b1 && t[1] == b2;
}

bool IsLetters(const TfeRunList* list, uint32_t i) {
  const uint8_t c = list->runClass[i];
  return (c == kTfeClassLatin || c == kTfeClassPhonetic) && list->length[i] > 0;
}

bool IsDigits(const TfeRunList* list, uint32_t i) {
  return list->runClass[i] == kTfeClassDigit && list->length[i] > 0;
}

uint32_t SourceBytes(const TfeRunList* list, uint32_t i) { return list->sourceEnd[i] - list->sourceStart[i]; }

uint32_t Newest(const TfeRunList* list) { return static_cast<uint32_t>(*list->head) + *list->count - 1u; }

// The nearest '［' before run `close`, at most `maxDistance` runs back and
// not before the head; `*open` gets its index.
bool FindOpenBracket(const TfeRunList* list, uint32_t close, uint32_t maxDistance, uint32_t* open) {
  const uint32_t head = *list->head;
  for (uint32_t k = 1; k <= maxDistance && close >= head + k; ++k) {
    if (IsSymbol(list, close - k, kFullWidth, kOpenBracket)) {
      *open = close - k;
      return true;
    }
  }
  return false;
}

void CopyEntry(TfeRunList* list, uint32_t to, uint32_t from) {
  list->runClass[to] = list->runClass[from];
  list->start[to] = list->start[from];
  list->length[to] = list->length[from];
  list->sourceStart[to] = list->sourceStart[from];
  list->sourceEnd[to] = list->sourceEnd[from];
  list->runLanguage[to] = list->runLanguage[from];
}

// Runs first..last (contiguous text) become one run of class 1 at `first`;
// the runs after `last` move down.
void MergeIntoTag(TfeRunList* list, uint32_t first, uint32_t last) {
  const uint32_t end = static_cast<uint32_t>(*list->head) + *list->count;
  list->runClass[first] = kTfeClassMarkup;
  list->length[first] = static_cast<uint16_t>(list->start[last] + list->length[last] - list->start[first]);
  list->sourceEnd[first] = list->sourceEnd[last];
  const uint32_t removed = last - first;
  for (uint32_t j = last + 1; j < end; ++j) {
    CopyEntry(list, j - removed, j);
  }
  *list->count = static_cast<uint8_t>(*list->count - removed);
}

// The phonetic byte that a one-symbol run becomes (followed by a space),
// 0x20 for the brackets (two spaces), 0 when it is none of the symbols.
uint8_t PhoneticByte(const TfeRunList* list, uint32_t i) {
  if (list->length[i] != 2) {
    return 0;
  }
  const uint16_t code = static_cast<uint16_t>(RunText(list, i)[0] << 8 | RunText(list, i)[1]);
  switch (code) {
    case 0xA1E4:  // ′
    case 0xA1AF:  // ’
    case 0xA3A7:  // ＇
    case 0xA3E0:  // ｀
      return 0xCD;  // primary stress
    case 0xA1C3:  // ∶
    case 0xA3BA:  // ：
      return 0xCF;  // length mark
    case 0xA6C8:    // θ
      return 0xCC;
    case 0xA3A8:  // （
    case 0xA3A9:  // ）
      return 0x20;
    case 0xA3AC:    // ，
      return 0xCE;  // secondary stress
    default:
      return 0;
  }
}

bool PassesPhonetic(const TfeRunList* list, uint32_t i) { return IsLetters(list, i) || PhoneticByte(list, i) != 0; }

void ConvertPhonetic(TfeRunList* list, uint32_t i) {
  const uint8_t byte = PhoneticByte(list, i);
  if (byte == 0) {
    return;  // a letter run stays as it is
  }
  uint8_t* t = list->text + list->start[i];
  t[0] = byte;
  t[1] = 0x20;
}

// The runs first..last all pass the phonetic-symbol test; only then are
// they converted, so a form that fails leaves its text as it was.
bool ConvertAllPhonetic(TfeRunList* list, uint32_t first, uint32_t last) {
  for (uint32_t i = first; i <= last; ++i) {
    if (!PassesPhonetic(list, i)) {
      return false;
    }
  }
  for (uint32_t i = first; i <= last; ++i) {
    ConvertPhonetic(list, i);
  }
  return true;
}

// Tokens of the transcription form, read backwards.
enum Token : uint8_t { kDoubleOpen = 0, kClose = 1, kSpace = 2, kStart = 3, kOther = 4, kPhone = 5 };
constexpr uint8_t kStateFail = 4;
constexpr uint8_t kStateMatch = 5;
constexpr uint8_t kTranscriptionStates[4][6] = {
    {4, 1, 4, 4, 4, 4},
    {4, 4, 4, 4, 4, 2},
    {3, 4, 1, 4, 4, 4},
    {4, 4, 0, 5, 4, 4},
};

// The token that ends at run `i`; `*runs` gets the runs it takes.
Token ReadToken(const TfeRunList* list, uint32_t i, uint32_t* runs) {
  const uint32_t head = *list->head;
  *runs = 1;
  if (IsLetters(list, i)) {
    const uint32_t length = list->length[i];
    return length <= 2 && TfeFindPhoneName(reinterpret_cast<const char*>(RunText(list, i)), length) != 0 ? kPhone
                                                                                                        : kOther;
  }
  if (IsSymbol(list, i, 0xA1, 0xA1)) {
    return kSpace;
  }
  if (i > head && IsSymbol(list, i, kFullWidth, kEquals) && IsSymbol(list, i - 1, kFullWidth, kOpenBracket)) {
    *runs = 2;
    return kStart;
  }
  if (i > head && IsSymbol(list, i, kFullWidth, kOpenParen) && IsSymbol(list, i - 1, kFullWidth, kOpenParen)) {
    *runs = 2;
    return kDoubleOpen;
  }
  if (i >= head + 2 && IsSymbol(list, i, kFullWidth, kCloseParen) && IsSymbol(list, i - 2, kFullWidth, kCloseParen) &&
      list->runClass[i - 1] == kTfeClassDigit && list->length[i - 1] == 1) {
    const uint8_t digit = RunText(list, i - 1)[0];
    if (digit >= '0' && digit <= '2') {
      *runs = 3;
      return kClose;
    }
  }
  return kOther;
}

// [=((hh ax)0) ((l ow)1)] ending at the '］' `close`: `*open` gets the '［'.
bool MatchTranscription(const TfeRunList* list, uint32_t close, uint32_t* open) {
  const uint32_t head = *list->head;
  uint8_t state = 0;
  uint32_t i = close;
  while (i > head) {
    uint32_t runs = 0;
    const Token token = ReadToken(list, i - 1, &runs);
    state = kTranscriptionStates[state][token];
    if (state == kStateMatch) {
      *open = i - runs;
      return true;
    }
    if (state == kStateFail) {
      return false;
    }
    i -= runs;
  }
  return false;
}

bool IsOneLetterTag(const TfeRunList* list, uint32_t i) {
  const uint8_t* t = RunText(list, i);
  const uint32_t length = list->length[i];
  if (!IsLetters(list, i) || length > 2) {
    return false;
  }
  return TfeTagLetterType(t[0]) == (length == 1 ? 1 : 2);
}

bool IsLetterNumberTag(const TfeRunList* list, uint32_t letters, uint32_t digits) {
  if (!IsLetters(list, letters) || !IsDigits(list, digits) || list->length[letters] > 2) {
    return false;
  }
  const uint8_t* t = RunText(list, letters);
  if (list->length[letters] == 2) {
    return t[0] == 'm' && (t[1] == 'e' || t[1] == 'c');
  }
  return TfeTagLetterType(t[0]) == 3;
}

// The pinyin reading [=hao3] after Chinese text whose input took more
// bytes than its internal text gets the two bytes DF C0 as a class-6 run in
// front of it; the tag runs from `open` to `close`, the newest run.
void MergePinyin(TfeRunList* list, uint32_t open, uint32_t close) {
  const uint32_t head = *list->head;
  const bool plain = SourceBytes(list, open) <= 2 &&
                     (open == head || list->runClass[open - 1] != kTfeClassHanzi ||
                      SourceBytes(list, open - 1) <= list->length[open - 1]);
  MergeIntoTag(list, open, close);
  if (plain) {
    return;
  }
  const uint32_t tagLength = list->length[open];
  if (tagLength >= kMaxPrefixedTagBytes || static_cast<uint32_t>(*list->used) + *list->held >= kMaxCollectedForPrefix ||
      static_cast<uint32_t>(*list->head) + *list->count >= kTfeWindowRuns) {
    return;
  }
  uint8_t* t = list->text + list->start[open];
  std::memmove(t + 2, t, tagLength);
  t[0] = 0xDF;
  t[1] = 0xC0;
  CopyEntry(list, open + 1, open);
  list->start[open + 1] = static_cast<uint16_t>(list->start[open] + 2);
  // The new run takes the last two input bytes before the tag, but none
  // before the start of the run in front of it, and none at all when the
  // tag is the first run held (the bytes before it are handed on).
  const uint32_t tagStart = list->sourceStart[open];
  const uint32_t floor = open > head ? list->sourceStart[open - 1] : tagStart;
  list->runClass[open] = kTfeClassHanzi;
  list->length[open] = 2;
  list->sourceStart[open] = tagStart >= floor + 2 ? tagStart - 2 : floor;
  list->sourceEnd[open] = tagStart;
  *list->held = static_cast<uint16_t>(*list->held + 2);
  *list->count = static_cast<uint8_t>(*list->count + 1);
}

bool ToneLetter(const TfeRunList* list, uint32_t i, uint8_t* letter, uint8_t* digit) {
  return list->length[i] == 2 && TfeToneLetterRewrite(RunText(list, i)[0], RunText(list, i)[1], letter, digit);
}

bool IsToneSymbol(const TfeRunList* list, uint32_t i) {
  uint8_t letter = 0;
  uint8_t digit = 0;
  return ToneLetter(list, i, &letter, &digit);
}

void SendNumber(ResEnv* env, TfeListener* const* chain, const char* key, uint32_t value) {
  if (env->status != 0) {
    TfeNotify(env, chain, key, TfeNumber(value));
  }
}

}  // namespace

bool TfeToneLetterRewrite(uint8_t b1, uint8_t b2, uint8_t* letter, uint8_t* digit) {
  if (b1 != kToneLead || b2 < kToneFirst || b2 > kToneLast || b2 == kToneNoRewrite) {
    return false;
  }
  if (b2 == 0xB9) {  // ü
    *letter = 'v';
    *digit = '5';
  } else if (b2 == 0xBB) {  // ɑ
    *letter = 'a';
    *digit = '5';
  } else {
    static constexpr uint8_t kVowels[6] = {'a', 'e', 'i', 'o', 'u', 'v'};
    const uint32_t index = static_cast<uint32_t>(b2 - kToneFirst);
    *letter = kVowels[index / 4];
    *digit = static_cast<uint8_t>('1' + index % 4);
  }
  return true;
}

uint8_t TfeTagLetterType(uint8_t letter) { return letter >= 'a' && letter <= 'z' ? kLetterTypes[letter - 'a'] : 0; }

uint32_t TfeFindMarkupTag(TfeRunList* list) {
  if (*list->count < 2) {
    return 0;
  }
  const uint32_t close = Newest(list);
  if (!IsSymbol(list, close, kFullWidth, kCloseBracket)) {
    return 0;
  }
  uint32_t open = 0;
  if (MatchTranscription(list, close, &open)) {
    MergeIntoTag(list, open, close);
    return 1;
  }
  if (!FindOpenBracket(list, close, kMaxBracketDistance, &open)) {
    return 0;
  }
  const uint32_t between = close - open - 1;
  const uint32_t c = open + 1;
  bool tag = false;
  switch (between) {
    case 0:
      tag = true;
      break;
    case 1:
      tag = IsOneLetterTag(list, c);
      break;
    case 2:
      tag = IsLetterNumberTag(list, c, c + 1) || (IsSymbol(list, c, kFullWidth, kEquals) && IsLetters(list, c + 1) &&
                                                  list->length[c + 1] < kMaxWordLetters);
      break;
    case 3:
      if (!IsSymbol(list, c, kFullWidth, kEquals)) {
        break;
      }
      if (ConvertAllPhonetic(list, c + 1, c + 2)) {
        tag = true;
        break;
      }
      if (IsLetters(list, c + 1) && list->length[c + 1] <= kMaxPinyinLetters && IsDigits(list, c + 2) &&
          list->length[c + 2] == 1) {
        MergePinyin(list, open, close);
        return 1;
      }
      break;
    default:
      tag = IsSymbol(list, c, kFullWidth, kEquals) && ConvertAllPhonetic(list, c + 1, close - 1);
      break;
  }
  if (!tag) {
    return 0;
  }
  MergeIntoTag(list, open, close);
  return 1;
}

uint32_t TfeFindToneAnnotation(TfeRunList* list) {
  if (*list->count < 4) {
    return 0;
  }
  const uint32_t close = Newest(list);
  uint32_t open = 0;
  if (!IsSymbol(list, close, kFullWidth, kCloseBracket) ||
      !FindOpenBracket(list, close, kToneMaxDistance, &open) || close - open < kToneMinDistance ||
      open == *list->head || list->runClass[open - 1] != kTfeClassHanzi ||
      !IsSymbol(list, open + 1, kFullWidth, kEquals)) {
    return 0;
  }
  // The syllable: runs first..close-1 after the '＝'.
  const uint32_t first = open + 2;
  const uint32_t runs = close - first;
  uint32_t tone = 0;
  bool form = false;
  if (runs == 1) {
    form = IsToneSymbol(list, first);
    tone = first;
  } else if (runs == 2) {
    if (IsToneSymbol(list, first) && IsLetters(list, first + 1)) {
      form = true;
      tone = first;
    } else if (IsLetters(list, first) && IsToneSymbol(list, first + 1)) {
      form = true;
      tone = first + 1;
    }
  } else if (runs == 3) {
    form = IsLetters(list, first) && IsToneSymbol(list, first + 1) && IsLetters(list, first + 2);
    tone = first + 1;
  }
  if (!form) {
    return 0;
  }
  uint8_t letter = 0;
  uint8_t digit = 0;
  ToneLetter(list, tone, &letter, &digit);
  uint8_t* t = list->text + list->start[tone];
  t[0] = letter;
  // The digit goes to the end of the syllable.
  uint8_t* end = list->text + list->start[close - 1] + list->length[close - 1];
  std::memmove(t + 1, t + 2, static_cast<uint32_t>(end - (t + 2)));
  end[-1] = digit;
  MergeIntoTag(list, open, close);
  return 1;
}

uint32_t TfeMarkupTagWeight(const uint8_t* text, uint32_t length) {
  if (length < 4) {
    return 0;
  }
  const bool equals = length >= 5 && text[2] == kFullWidth && text[3] == kEquals;
  return equals ? length - 3 : length - 2;
}

void TfeApplyMarkupTagAction(ResEnv* env, TfeRunList* list, TfeListener* const* chain, TfeReaderSwitch* readerSwitch,
                             uint32_t languageMask) {
  if (*list->count == 0) {
    return;
  }
  const uint32_t tag = Newest(list);
  const uint32_t length = list->length[tag];
  if (list->runClass[tag] != kTfeClassMarkup || length < 5) {
    return;
  }
  const uint8_t* t = RunText(list, tag);
  const uint8_t letter = t[2];
  const uint32_t n = t[3] & 0x0Fu;
  if (letter == 'c' && length == 6) {
    static constexpr uint16_t kCodePages[4] = {936, 950, 936, 1200};
    if (n < 4) {
      TfeReaderSwitchSetCodePage(readerSwitch, kCodePages[n]);
    }
    // Removed: the tag leaves no run (nor text) behind.
    *list->held = static_cast<uint16_t>(*list->held - length);
    *list->count = static_cast<uint8_t>(*list->count - 1);
  } else if (letter == 'i' && length == 6) {
    SendNumber(env, chain, kTfeKeyPinyinInput, n == 0 ? 0 : kOn);
    *list->held = static_cast<uint16_t>(*list->held - length);
    list->runClass[tag] = kTfeClassNone;
    list->length[tag] = 0;
  } else if (letter == 'd' && length == 5) {
    SendNumber(env, chain, kTfeKeyPinyinInput, 0);
  } else if (letter == 'j' && length == 6) {
    SendNumber(env, chain, kTfeKeyTaiwanTextRules, n == 0 ? 0 : kOn);
  } else if (letter == 'm' && length >= 6) {
    uint32_t at = 3;
    if (t[at] == 'e' || t[at] == 'c') {
      ++at;
    }
    // The number, saturated well above every value that matters.
    uint32_t number = 0;
    for (; at + 2 < length && t[at] >= '0' && t[at] <= '9'; ++at) {
      number = number >= 1000 ? number : number * 10 + static_cast<uint32_t>(t[at] - '0');
    }
    const bool acts = number >= 50 || (number <= 32 && ((languageMask >> ((32 - number) % 32)) & 1u) != 0);
    if (!acts) {
      return;
    }
    uint32_t hongKong = 0;
    uint32_t taiwanText = 0;
    if (number == 10 || number == 22) {
      taiwanText = kOn;
    } else if (number == 15) {
      hongKong = kOn;
    }
    SendNumber(env, chain, kTfeKeyHongKongRules, hongKong);
    SendNumber(env, chain, kTfeKeyTaiwanTextRules, taiwanText);
  }
}

}  // namespace Corvane::TextFrontEnd
