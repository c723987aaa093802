/*
 * Reduces a list of frame levels to one low and one high figure. AqcLevelPercentiles sorts a
 * private copy and passes it to AqcSortedLevelPercentiles, which cuts it into at most 100 bins and
 * lets FirstBinAbove pick the levels. Ascending order is required: it lets each bin be a plain
 * index range that starts where the previous one ended.
 */
#include "engines/quality/AqcPercentile.h"

#include <algorithm>
#include <cstring>

#include "engines/runtime/EngineRuntime.h"
#include "engines/runtime/EngineTypes.h"

namespace Corvane::Engines {

namespace {

constexpr int32_t kBins = 100;

// The value of the first non-empty bin whose cumulative share exceeds
// `share`; 0 when there is none.
float FirstBinAbove(const float* binValue, const float* cumulativeShare, int32_t bins, float share) {
  for (int32_t b = 0; b < bins; ++b) {
    if (binValue[b] == 0.0F) continue;
    // Strictly above: 3 of 20 levels do not pass 0.15, 4 of 20 do.
    if (cumulativeShare[b] > share) return binValue[b];
  }
  return 0.0F;
}

}  // namespace

void AqcSortedLevelPercentiles(const float* sorted, uint32_t count, float* outLo, float* outHi) {
  *outLo = 0.0F;
  *outHi = 0.0F;
  if (sorted == nullptr || count == 0) return;
  // These starting values presume levels between -1000 and 1000.
  float minimum = 1000.0F;
  float maximum = -1000.0F;
  for (uint32_t k = 0; k < count; ++k) {
    minimum = std::min(minimum, sorted[k]);
    maximum = std::max(maximum, sorted[k]);
  }
  const float width = (maximum - minimum) / static_cast<float>(kBins);
  // The slack keeps the 100th edge when rounding in the repeated sum lifts it slightly over the
  // maximum.
  const float limit = maximum + width / 5.0F;
  float edges[kBins];
  int32_t bins = 0;
  float edge = minimum;
  while (bins < kBins) {
    edge = edge + width;
    if (edge > limit) break;
    edges[bins++] = edge;
  }
  if (bins == 0) edges[bins++] = maximum;

  // Bins are contiguous stretches of the sorted list.
  float binValue[kBins];
  float cumulativeShare[kBins];
  uint32_t start = 0;
  for (int32_t b = 0; b < bins; ++b) {
    uint32_t end = start;
    // Taking all remaining values makes the last share exactly 1.
    if (b == bins - 1) {
      end = count;
    } else {
      while (end < count && sorted[end] <= edges[b]) ++end;
    }
    const uint32_t k = end - start;
    // For 4 values this is position 2, the upper of the two middle ones.
    binValue[b] = k > 0 ? sorted[start + k / 2] : 0.0F;
    cumulativeShare[b] = static_cast<float>(end) / static_cast<float>(count);
    start = end;
  }
  *outLo = FirstBinAbove(binValue, cumulativeShare, bins, 0.15F);
  const float p85 = FirstBinAbove(binValue, cumulativeShare, bins, 0.85F);
  // With p85 at 60, a p95 of 65 gives 60 and one of 66 gives 66.
  const float p95 = FirstBinAbove(binValue, cumulativeShare, bins, 0.95F);
  *outHi = p95 - p85 <= 5.0F ? p85 : p95;
}

int32_t AqcLevelPercentiles(EngineRuntime* runtime, const float* levels, uint32_t count, float* outLo, float* outHi) {
  if (outLo == nullptr || outHi == nullptr) return kRtBadArgument;
  *outLo = 0.0F;
  *outHi = 0.0F;
  if (count == 0) return kRtOk;
  if (levels == nullptr) return kRtBadArgument;
  const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(float);
  // Reached from 1073741824 levels up, where the size no longer fits the 32-bit argument.
  if (bytes > UINT32_MAX) return kRtNoMemory;
  auto* copy = static_cast<float*>(RtAlloc(runtime, static_cast<uint32_t>(bytes)));
  if (copy == nullptr) return kRtNoMemory;
  std::memcpy(copy, levels, static_cast<size_t>(bytes));
  std::sort(copy, copy + count);
  AqcSortedLevelPercentiles(copy, count, outLo, outHi);
  RtFree(runtime, copy);
  return kRtOk;
}

}  // namespace Corvane::Engines
