// Beam and histogram pruning, the per-frame normalisation of the scores,
// and the frame's best instance.
#pragma once

#include <cstdint>

#include "evaluation/decoder/YatSearch.h"

namespace Corvane::Evaluation {

// Width in Q13 units of one histogram bucket.
constexpr int32_t kYatBucketWidth = 32;

// Releases every active instance whose best lies `beam` or more below
// `frameBest` (or above it). When the active count then reaches maxActive
// (non-zero), the instances are counted into buckets of
// (frameBest - best) / 32 and, from bucket 0, the first bucket at which the
// running count reaches maxActive and every later one are released; the
// bucket that holds the best instance (bucket 0) is never released.
void YatDecPrune(YatSearch* s, int32_t frameBest);

// With the active instances in list order: S := best of the first + the sum
// of (best >> 9) over the others, m := S / count (truncating); every best
// -= m, every live slot score -= m >> 9 (a floor slot stays the floor, so
// a negative m >> 9 cannot raise it to a live score), and every path record
// of this frame (s->frame) that a slot refers to -= m >> 9 exactly once,
// however many slots hold it; normLog[frame] := m >> 9. All saturating.
void YatDecNormalise(YatSearch* s);

// The active instance with the highest best (the first of equals), cached
// in s->bestInstance for the frame; null for an empty search.
YatNodeInstance* YatDecBestInstance(YatSearch* s);

}  // namespace Corvane::Evaluation
