// English number words. Each word goes to the router through one helper
// that first looks at env->status: once a listener or a session has
// cleared it, nothing more is put and the routines return.
#include "textfrontend/english/TfeNumberWords.h"

namespace Corvane::TextFrontEnd {

const TfeNumberWord kTfeNumberWords[kTfeNumberWordCount] = {
    {"zero", "zeroth"},         {"one", "first"},
    {"two", "second"},          {"three", "third"},
    {"four", "fourth"},         {"five", "fifth"},
    {"six", "sixth"},           {"seven", "seventh"},
    {"eight", "eighth"},        {"nine", "ninth"},
    {"ten", "tenth"},           {"eleven", "eleventh"},
    {"twelve", "twelfth"},      {"thirteen", "thirteenth"},
    {"fourteen", "fourteenth"}, {"fifteen", "fifteenth"},
    {"sixteen", "sixteenth"},   {"seventeen", "seventeenth"},
    {"eighteen", "eighteenth"}, {"nineteen", "nineteenth"},
    {"twenty", "twentieth"},    {"thirty", "thirtieth"},
    {"forty", "fortieth"},      {"fifty", "fiftieth"},
    {"sixty", "sixtieth"},      {"seventy", "seventieth"},
    {"eighty", "eightieth"},    {"ninety", "ninetieth"},
    {"hundred", "hundredth"},   {"thousand", "thousandth"},
    {"million", "millionth"},   {"billion", "billionth"},
};

namespace {

// "and" never ends a number, so its ordinal column is never used.
const TfeNumberWord kAnd = {"and", "and"};
const char kPoint[] = "point";
const char kOh[] = "O";
// The tens words 20 ... 90 sit at this index plus the tens digit (2-9).
constexpr uint8_t kTensBase = 18;

uint32_t WordLength(const char* word) {
  uint32_t n = 0;
  while (word[n] != '\0') ++n;
  return n;
}

// Puts one word as a Latin word (with its length); without a router the
// word goes nowhere. False when the status is (or becomes) cleared, so that
// the caller stops.
bool PutWord(ResEnv* env, TfeRouter* router, const char* word) {
  if (env->status == 0) return false;
  if (router != nullptr) TfeRouterPut(env, router, TfeRunKind::kLatinWord, reinterpret_cast<const uint8_t*>(word), WordLength(word));
  return env->status != 0;
}

// Puts one word zero-terminated, so that it reaches the modules as a table
// word (the group mark of the digit-by-digit reading).
bool PutMark(ResEnv* env, TfeRouter* router, const char* word) {
  if (env->status == 0) return false;
  if (router != nullptr) TfeRouterPut(env, router, TfeRunKind::kTableWord, reinterpret_cast<const uint8_t*>(word), kTfeZeroTerminated);
  return env->status != 0;
}

// The value of an ASCII digit; anything else counts as 0, so that no table
// is read outside its entries.
uint8_t DigitOf(uint8_t c) { return (c >= '0' && c <= '9') ? static_cast<uint8_t>(c - '0') : 0u; }

// The integer reading keeps one word back until the next is known, so
// that only the last word can take the ordinal column.
struct Pending {
  ResEnv* env;
  TfeRouter* router;
  const TfeNumberWord* word;  // null until the first word
};

bool Say(Pending* p, const TfeNumberWord* word) {
  if (p->word != nullptr && !PutWord(p->env, p->router, p->word->cardinal)) return false;
  p->word = word;
  return p->env->status != 0;
}

}  // namespace

void TfeSayDigits(ResEnv* env, const uint8_t* digits, uint32_t zeroAsZero, uint32_t length, TfeRouter* router) {
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t c = digits[i];
    if (c < '0' || c > '9') continue;
    const char* word = (c == '0' && zeroAsZero == 0) ? kOh : kTfeNumberWords[c - '0'].cardinal;
    // The 4th, 7th ... digit opens a group when it and at least two more
    // digits remain; a shorter tail stays with the group before.
    const bool mark = i > 0 && i % 3 == 0 && length - i >= 3;
    if (!(mark ? PutMark(env, router, word) : PutWord(env, router, word))) return;
  }
}

void TfeSayInteger(ResEnv* env, const uint8_t* digits, uint32_t length, TfeRouter* router, uint32_t ordinal) {
  if (env->status == 0) return;
  Pending p{env, router, nullptr};
  bool groupRead = false;  // an earlier group put words
  uint32_t pos = 0;
  uint32_t size = length == 0 ? 0 : ((length - 1) % 3) + 1;
  while (pos < length) {
    const uint32_t r = length - pos - size;  // digits after this group
    uint8_t h = 0;
    uint8_t t = 0;
    uint8_t u = DigitOf(digits[pos + size - 1]);
    if (size >= 2) t = DigitOf(digits[pos + size - 2]);
    if (size == 3) h = DigitOf(digits[pos]);
    const bool hundred = h != 0;
    if (hundred) {
      if (!Say(&p, &kTfeNumberWords[h]) || !Say(&p, &kTfeNumberWords[kTfeNumberWordHundred])) return;
    }
    const bool tensOrUnits = t != 0 || u != 0;
    if (tensOrUnits) {
      if ((hundred || (r == 0 && groupRead)) && !Say(&p, &kAnd)) return;
      if (t == 1) {
        if (!Say(&p, &kTfeNumberWords[10 + u])) return;
      } else if (t >= 2) {
        if (!Say(&p, &kTfeNumberWords[kTensBase + t])) return;
        if (u != 0 && !Say(&p, &kTfeNumberWords[u])) return;
      } else if (!Say(&p, &kTfeNumberWords[u])) {
        return;
      }
    }
    if ((hundred || tensOrUnits) && r % 9 != 0) {
      const uint32_t scale = (r / 3) % 3;  // 1 thousand, 2 million
      const uint8_t index = scale == 1 ? kTfeNumberWordThousand : kTfeNumberWordMillion;
      if (!Say(&p, &kTfeNumberWords[index])) return;
    }
    // The billions repeat every nine digits, all-zero group or not.
    if (r > 0 && r % 9 == 0 && !Say(&p, &kTfeNumberWords[kTfeNumberWordBillion])) return;
    if (hundred || tensOrUnits) groupRead = true;
    pos += size;
    size = 3;
  }
  // An empty or all-zero string still gives a word ("0th" is "zeroth"), so
  // that the text it stands for does not go without phones.
  if (p.word == nullptr) p.word = &kTfeNumberWords[0];
  PutWord(env, router, ordinal != 0 ? p.word->ordinal : p.word->cardinal);
}

void TfeSayNumber(ResEnv* env, const uint8_t* digits, uint32_t length, TfeRouter* router) {
  if (env->status == 0) return;
  uint32_t start = 0;
  while (start < length && digits[start] == '0') ++start;
  if (start < length && digits[start] == '.' && length - start >= 2) {
    if (!PutWord(env, router, kTfeNumberWords[0].cardinal) || !PutWord(env, router, kPoint)) return;
    TfeSayDigits(env, digits + start + 1, 1, length - start - 1, router);
    return;
  }
  uint32_t point = start;
  while (point < length && digits[point] != '.') ++point;
  TfeSayInteger(env, digits + start, point - start, router, 0);
  if (point < length && env->status != 0) {
    if (!PutWord(env, router, kPoint)) return;
    TfeSayDigits(env, digits + point + 1, 1, length - point - 1, router);
  }
}

void TfeReadYear(ResEnv* env, const uint8_t* digits, uint32_t length, TfeRouter* router) {
  if (env->status == 0) return;
  // A run of other than four digits (or 2005, 1000) is read as a number; a
  // longer run would otherwise lose its digits after the fourth.
  if (length != 4 || digits[1] == '0') {
    TfeSayNumber(env, digits, length, router);
    return;
  }
  TfeSayNumber(env, digits, 2, router);
  if (env->status == 0) return;
  if (digits[2] == '0' && digits[3] == '0') {
    PutWord(env, router, kTfeNumberWords[kTfeNumberWordHundred].cardinal);
  } else if (digits[2] == '0') {
    if (PutWord(env, router, kOh)) TfeSayNumber(env, digits + 3, 1, router);
  } else {
    TfeSayNumber(env, digits + 2, 2, router);
  }
}

}  // namespace Corvane::TextFrontEnd
