// The level percentiles of the audio-quality measurements: a robust low
// and high level (dB) of a list of frame levels, from a 100-bin histogram
// between the list's minimum and maximum.
//
// The bins: width w = (max - min) / 100, upper edges min + w, min + 2w, ...
// (each edge the previous one plus w, in single precision) as long as an
// edge does not exceed max + w / 5, at most 100 of them. Each value counts
// in the first bin whose edge it does not exceed; a value above the last
// edge (single-precision edges can end just below the maximum) counts in the
// last bin. A bin's value is the middle one of its values (of k values in
// ascending order the one at position k / 2), 0 for an empty bin. The
// cumulative bin shares give lo = the value of the first bin whose share
// exceeds 0.15, p85 and p95 likewise with 0.85 and 0.95 (bins of value 0
// are skipped; a search that finds nothing gives 0); hi = p85 when
// p95 - p85 is at most 5, else p95.
//
// An empty list gives lo = hi = 0. Equal values make w = 0: every value is
// then in the first bin, and nothing divides by w.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

struct EngineRuntime;

// lo and hi of `count` levels (dB; not changed, a sorted copy is made on
// `runtime` for the length of the call). 0; 3 for a null output or a null
// list with count > 0; 7 when the copy cannot be had (lo and hi then 0).
int32_t AqcLevelPercentiles(EngineRuntime* runtime, const float* levels, uint32_t count, float* outLo, float* outHi);

// The same over a list already in ascending order (no memory needed).
void AqcSortedLevelPercentiles(const float* sorted, uint32_t count, float* outLo, float* outHi);

}  // namespace Corvane::Engines
