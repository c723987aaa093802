/*
 * Turns a position in a word into a fixed-length byte vector for a decision tree, 12 bytes for a
 * letter and 23 for a syllable. Nothing is remembered between calls, so the caller carries the
 * history: the output bytes so far, or the classes of the two syllables before. Letters therefore
 * have to be asked from left to right. Every slot is written on each call, with a filler where a
 * window leaves the word.
 */
#include "textfrontend/english/TfeLtsFeatures.h"

#include "textfrontend/english/TfePhoneClasses.h"

namespace Corvane::TextFrontEnd {

namespace {

uint8_t Capped(uint32_t count) { return count > 255 ? 255 : static_cast<uint8_t>(count); }

}  // namespace

uint8_t TfeLetterValue(uint8_t letter) {
  if (letter >= 'a' && letter <= 'z') {
    return static_cast<uint8_t>(letter - 'a');
  }
  if (letter >= 'A' && letter <= 'Z') {
    return static_cast<uint8_t>(letter - 'A');
  }
  return kTfeLetterBeyond;
}

void TfeLetterFeatures(const uint8_t* letters, uint32_t n, uint32_t i, const uint8_t* outputs, uint32_t outputCount,
                       uint8_t* outFeatures) {
  // Letters i-4 .. i-1, then i+1 .. i+4; positions outside [0, n) are 26.
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t back = 4 - k;  // 4, 3, 2, 1
    // Testing i first keeps the unsigned subtraction from wrapping: for i = 2 the slots are 26,
    // 26, letters[0], letters[1].
    outFeatures[k] = i >= back ? TfeLetterValue(letters[i - back]) : kTfeLetterBeyond;
    const uint64_t ahead = uint64_t{i} + 1 + k;
    outFeatures[4 + k] = ahead < n ? TfeLetterValue(letters[ahead]) : kTfeLetterBeyond;
  }
  // The last three output bytes, oldest first.
  for (uint32_t k = 0; k < 3; ++k) {
    const uint32_t back = 3 - k;  // 3, 2, 1
    // Counts bytes, not letters: a two-phone output fills two slots, and a silent 48 takes one.
    outFeatures[8 + k] = outputCount >= back ? outputs[outputCount - back] : 0;
  }
  uint8_t lastSounding = 0;
  for (uint32_t k = outputCount; k > 0; --k) {
    if (outputs[k - 1] != kTfePhoneSilent) {
      lastSounding = outputs[k - 1];
      break;
    }
  }
  outFeatures[11] = lastSounding;
}

void TfeStressFeatures(const uint8_t* phones, uint32_t n, uint32_t vowel, uint8_t previousClass, uint8_t beforeClass,
                       uint32_t syllableCount, uint8_t* outFeatures) {
  const bool hasVowel = vowel < n && TfePhone::IsVowel(phones[vowel]);
  outFeatures[0] = hasVowel ? static_cast<uint8_t>(phones[vowel] - TfePhone::kFirstVowel) : kTfeStressNoVowel;
  for (uint32_t k = 0; k < 4; ++k) {
    outFeatures[1 + k] = k < n ? phones[k] : 0;
    outFeatures[5 + k] = k < n ? phones[n - 1 - k] : 0;
  }
  // v-5 .. v-1 and v+1 .. v+5 around the vowel (v = n without one).
  const uint64_t v = vowel < n ? vowel : n;
  for (uint32_t k = 0; k < 5; ++k) {
    const uint64_t back = 5 - k;  // 5 .. 1
    // Without a vowel v is n, so these slots hold the word's last five phones and the five after
    // stay 0.
    outFeatures[9 + k] = v >= back && v - back < n ? phones[v - back] : 0;
    const uint64_t ahead = v + 1 + k;
    outFeatures[14 + k] = ahead < n ? phones[ahead] : 0;
  }
  outFeatures[19] = previousClass;
  outFeatures[20] = beforeClass;
  // Capped because a plain cast would turn 256 into 0.
  outFeatures[21] = Capped(syllableCount);
  outFeatures[22] = Capped(n);
}

}  // namespace Corvane::TextFrontEnd
