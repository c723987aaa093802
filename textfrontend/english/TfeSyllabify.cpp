#include "textfrontend/english/TfeSyllabify.h"

#include "textfrontend/english/TfePhoneClasses.h"

namespace Corvane::TextFrontEnd {

namespace {

using namespace TfePhone;

bool ClusterBeforeL(uint8_t p) {
  return p == kK || p == kP || p == kG || p == kB || p == kS || p == kW || p == kZ || p == kV || p == kF;
}

}  // namespace

void TfeSyllableJoins(const uint8_t* p, uint32_t n, uint8_t* join) {
  if (n < 2) {
    return;
  }
  const uint32_t pairs = n - 1;
  // The join after pair i, where one past the last pair counts as not
  // joined (the word ends there).
  auto nextJoined = [&](uint32_t i) { return i + 1 < pairs && join[i + 1] != 0; };

  // Pass 1: t, d before r, w; k, g before w.
  for (uint32_t i = 0; i < pairs; ++i) {
    const uint8_t a = p[i];
    const uint8_t b = p[i + 1];
    join[i] = ((a == kT || a == kD) && (b == kR || b == kW)) || ((a == kK || a == kG) && b == kW) ? 1 : 0;
  }
  // Pass 2: a consonant 1-23 before a vowel; k p g b s w z v f before l.
  for (uint32_t i = 0; i < pairs; ++i) {
    const uint8_t a = p[i];
    const uint8_t b = p[i + 1];
    if ((IsConsonantNotNg(a) && IsVowel(b)) || (ClusterBeforeL(a) && b == kL)) {
      join[i] = 1;
    }
  }
  // Pass 3, in order over the pairs not yet joined; a join other than glide
  // before glide also passes over the next pair.
  for (uint32_t i = 0; i < pairs; ++i) {
    if (join[i] != 0) {
      continue;
    }
    const uint8_t a = p[i];
    const uint8_t b = p[i + 1];
    bool skipNext = false;
    if (!nextJoined(i)) {
      if ((IsVowel(a) && (b == kN || b == kM || b == kNg)) || (IsGlide(a) && IsVowel(b)) ||
          (IsVowel(a) && IsGlide(b)) || (IsConsonant(a) && b == kL)) {
        join[i] = 1;
        skipNext = true;
      } else if (IsGlide(a) && IsGlide(b)) {
        join[i] = 1;
      }
    } else if ((IsConsonant(a) && (b == kW || b == kR)) || (IsVowel(a) && b == kY)) {
      join[i] = 1;
      skipNext = true;
    }
    if (skipNext) {
      ++i;
    }
  }
  // Pass 4: a pair not joined, the next not joined either, before a
  // consonant 1-24.
  for (uint32_t i = 0; i < pairs; ++i) {
    if (join[i] == 0 && !nextJoined(i) && IsConsonant(p[i + 1])) {
      join[i] = 1;
    }
  }
  // Pass 5: a pair still not joined after a consonant 1-24 that stands
  // without a vowel: p[i] alone (p[i-1] not joined to it), or, from i = 3
  // on, p[i-1] p[i] when p[i-1] is joined to p[i] and p[i-2] is not and
  // p[i-1] is a consonant too. A longer syllable keeps its end: joining
  // every consonant-final syllable would fold most vowel-consonant-
  // consonant-vowel words into one syllable.
  for (uint32_t i = 0; i < pairs; ++i) {
    if (join[i] != 0 || !IsConsonant(p[i])) {
      continue;
    }
    if (i == 0 || join[i - 1] == 0) {
      join[i] = 1;
    } else if (i >= 3 && join[i - 2] == 0 && IsConsonant(p[i - 1])) {
      join[i] = 1;
    }
  }
}

uint32_t TfeSyllabify(TfePronWork* work, const uint8_t* phones, uint32_t n, const uint8_t* vowelCodes,
                      const uint8_t* text) {
  if (n == 0 || n > kTfePronMaxPhones) {
    return 0;
  }
  uint8_t join[kTfePronMaxPhones];
  TfeSyllableJoins(phones, n, join);
  uint32_t syllables = 1;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    syllables += join[i] == 0 ? 1 : 0;
  }
  if (!TfePronRoom(work, 0, syllables, n)) {
    return 0;
  }
  const uint32_t firstPhone = work->phoneCount;
  uint32_t s = work->syllableCount;
  uint32_t start = 0;
  for (uint32_t i = 0; i < n; ++i) {
    work->phones[firstPhone + i] = phones[i];
    if (i + 1 < n && join[i] != 0) {
      continue;
    }
    // A syllable [start, i]: its stress byte is the code of its first vowel.
    uint8_t stress = 0;
    if (vowelCodes != nullptr) {
      for (uint32_t k = start; k <= i; ++k) {
        if (IsVowel(phones[k])) {
          stress = vowelCodes[k];
          break;
        }
      }
    }
    work->syllables[s] = TfePronSyllable{stress, kTfeMarkInside, static_cast<uint16_t>(firstPhone + start), text};
    ++s;
    start = i + 1;
  }
  if (n == 1) {
    work->syllables[s - 1].stress = 1;
  }
  work->syllables[s - 1].mark = kTfeMarkWordEnd;
  work->syllableCount = s;
  work->phoneCount = firstPhone + n;
  return syllables;
}

}  // namespace Corvane::TextFrontEnd
