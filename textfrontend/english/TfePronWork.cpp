/*
 * Keeps the counts and opening sentinels of a chunk, so that text is added only where it fits
 * beside the closing ones.
 */
#include "textfrontend/english/TfePronWork.h"

namespace Corvane::TextFrontEnd {

bool TfePronRoom(const TfePronWork* work, uint32_t words, uint32_t syllables, uint32_t phones) {
  // 64-bit sums: a caller's count near 2^32 must not wrap into "fits".
  return uint64_t{work->wordCount} + words <= kTfePronMaxWords &&
         uint64_t{work->syllableCount} + syllables + kTfePronCloseSyllables <= kTfePronMaxSyllables &&
         uint64_t{work->phoneCount} + phones + kTfePronClosePhones <= kTfePronMaxPhones;
}

void TfePronClearChunk(TfePronWork* work) {
  work->wordCount = 0;
  for (uint32_t i = 0; i < kTfePronOpenSyllables; ++i) {
    work->syllables[i] = TfePronSyllable{0, 0, 0, nullptr};
  }
  // Counting starts behind the sentinels: of 254 syllables, 3 open and 2 close the list, so
  // TfePronRoom grants words at most 249.
  work->syllableCount = kTfePronOpenSyllables;
  for (uint32_t i = 0; i < kTfePronOpenPhones; ++i) {
    work->phones[i] = 0;
  }
  work->phoneCount = kTfePronOpenPhones;
}

}  // namespace Corvane::TextFrontEnd
