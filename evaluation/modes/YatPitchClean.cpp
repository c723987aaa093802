/*
 * Turns a contour of Hz values into logarithms, cuts it into runs, shifts or deletes some of them,
 * and in a separate call centres the result on its mean. Cleaning works in place and keeps the
 * runs as start and exclusive end frames in the two halves of the caller's work area. Normalising
 * belongs after cleaning and takes every value above 0 as voiced.
 */
#include "evaluation/modes/YatPitchClean.h"

#include "evaluation/core/YatBytes.h"

namespace Corvane::Evaluation {

namespace {

int32_t Abs32(int32_t v) { return v < 0 ? -v : v; }

int32_t RunLength(const uint16_t* starts, const uint16_t* ends, uint32_t m) {
  return static_cast<int32_t>(ends[m]) - static_cast<int32_t>(starts[m]);
}

void AddToRun(int16_t* c, uint32_t from, uint32_t to, int32_t delta) {
  for (uint32_t k = from; k < to; ++k) {
    const int32_t v = static_cast<int32_t>(c[k]) + delta;
    c[k] = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
  }
}

}  // namespace

void YatPitchClean(uint32_t n, uint16_t* work, uint32_t workValues, int16_t* c) {
  if (c == nullptr || work == nullptr || n > kYatPitchCleanMax || workValues < YatPitchWorkValues(n)) return;
  YatMemZero(YatPitchWorkValues(n) * 2u, work);
  uint16_t* starts = work;
  uint16_t* ends = work + n;

  // 1. Q12 logarithm of each value (0 and 1 give 0).
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t hz = static_cast<uint16_t>(c[k]);
    // 200 Hz gives about 21701; from about 2981 Hz (e to the 8th) upwards the cap of 32767
    // applies.
    const int32_t ln = YatFixLn(hz != 0u ? hz : 1u, 0) >> 10;
    c[k] = static_cast<int16_t>(ln > 32767 ? 32767 : (ln < 0 ? 0 : ln));
  }

  // 2. Voiced runs. At most one run opens per frame, so r < n always and
  // the start of an open run has its slot.
  uint32_t r = 0;
  bool inRun = false;
  for (uint32_t k = 0; k < n; ++k) {
    if (inRun) {
      if (c[k] == 0) {
        ends[r++] = static_cast<uint16_t>(k);
        inRun = false;
      } else if (Abs32(static_cast<int32_t>(c[k]) - static_cast<int32_t>(c[k - 1])) > kYatPitchJump) {
        ends[r++] = static_cast<uint16_t>(k);
        starts[r] = static_cast<uint16_t>(k);
      }
    } else if (c[k] > 0) {
      starts[r] = static_cast<uint16_t>(k);
      inRun = true;
    }
  }
  if (r < 2u) return;

  // 3. Octave errors of short inner runs.
  for (uint32_t m = 1; m < r; ++m) {
    const int32_t len = RunLength(starts, ends, m);
    // For the last counted run the right neighbour is slot r, whose end is still 0 from the
    // zeroing above. Its length is then 0 or negative, so the last run is skipped.
    if (len > RunLength(starts, ends, m - 1u) || len > RunLength(starts, ends, m + 1u)) continue;
    const int32_t a = static_cast<int32_t>(c[starts[m]]) - static_cast<int32_t>(c[ends[m - 1u] - 1u]);
    const int32_t b = static_cast<int32_t>(c[ends[m] - 1u]) - static_cast<int32_t>(c[starts[m + 1u]]);
    // Holds when both differences are at least 1420: 2900 is 61 away from an octave but 2900 from
    // 0. The opposite test below needs -1420 or less, so a run is shifted at most once.
    if (Abs32(a) > Abs32(a - kYatPitchOctave) && Abs32(b) > Abs32(b - kYatPitchOctave)) {
      AddToRun(c, starts[m], ends[m], -kYatPitchOctave);
    }
    if (Abs32(a) > Abs32(a + kYatPitchOctave) && Abs32(b) > Abs32(b + kYatPitchOctave)) {
      AddToRun(c, starts[m], ends[m], kYatPitchOctave);
    }
  }
  // 4. Short runs.
  for (uint32_t m = 0; m < r; ++m) {
    if (RunLength(starts, ends, m) < static_cast<int32_t>(kYatPitchMinRun)) {
      for (uint32_t k = starts[m]; k < ends[m]; ++k) c[k] = 0;
    }
  }
}

void YatPitchNormalize(int16_t* c, uint32_t n) {
  if (c == nullptr) return;
  int64_t sum = 0;
  int64_t voiced = 0;
  for (uint32_t k = 0; k < n; ++k) {
    if (c[k] > 0) {
      sum += c[k];
      ++voiced;
    }
  }
  if (voiced == 0) return;
  const int64_t mean = sum / voiced;
  for (uint32_t k = 0; k < n; ++k) {
    // Values 100, 0, 201 have mean 150 and become -50, 0, 51; a second pass would count only the
    // 51 as voiced.
    if (c[k] > 0) c[k] = static_cast<int16_t>(static_cast<int64_t>(c[k]) - mean);
  }
}

}  // namespace Corvane::Evaluation
