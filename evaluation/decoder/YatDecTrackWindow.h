// The tracking window of passage reading (kinds 1 and 2, every 300 frames):
// moves s->trackStart on past all but the last 20 words read and drops the
// competing paths that branched off before it.
#pragma once

#include <cstdint>

#include "evaluation/decoder/YatSearch.h"

namespace Corvane::Evaluation {

// Word starts that stay inside the window.
constexpr uint32_t kYatTrackWindowWords = 20;
// From this many active instances on, every non-best slot is cleared
// without comparing paths.
constexpr uint32_t kYatTrackCompareLimit = 51;

// Walking the best instance's path (the record at its best slot) back
// while the record's frame is after s->trackStart, the 21st record that
// starts a word (phone neither 0 nor 50, its unit a phone record at
// position 0 of its word) names the record before it, R; trackStart :=
// R's frame. No best path, fewer word starts, or no record before the 21st:
// nothing changes. When trackStart has moved:
//  - every other instance whose best-slot path does not run through R is
//    released;
//  - then, with fewer than 51 active instances, every slot but the best of
//    each instance whose path does not run through R, and with 51 or more
//    every slot but the best, is set to the floor with no path.
// "Runs through R": walking back from the slot's record while its frame is
// after R's frame, the record reached is R.
void YatDecMoveTrackWindow(YatSearch* s);

}  // namespace Corvane::Evaluation
