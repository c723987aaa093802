// The insides of the chunk analysis that tests reach: the path search over
// one run of letters, with the source of the candidates at each position
// passed in (the chunk analysis passes TfeWordCandidates).
#pragma once
#include <cstdint>

#include "textfrontend/english/TfePronWork.h"
#include "textfrontend/english/TfeWordCandidates.h"

namespace Corvane::TextFrontEnd {

// The last position a path may reach: positions 0 .. 191 of a run, one
// 12-byte node each in work->search.
constexpr uint32_t kTfePathLastPosition = 191;
// A path over a run that its candidates would carry past the last
// position is cut at one of this many last positions.
constexpr uint32_t kTfePathCutWindow = 16;
// Cost of each piece on top of its candidate's cost, and of position 0.
constexpr uint32_t kTfePathPieceCost = 64;
constexpr uint32_t kTfePathStartCost = 1;

// The candidates for `letters` letters at `text` (`textBytes` to the end of
// the line), at most kTfeMaxCandidates, into `out`; the count, or
// kTfePathSourceFailed after a failed read.
constexpr uint32_t kTfePathSourceFailed = 0xFFFFFFFFu;
using TfeCandidateSource = uint32_t (*)(void* context, const uint8_t* text, uint32_t textBytes, uint32_t letters,
                                        TfeWordCandidate* out);

// One piece of a path: the run positions it covers and the index of its
// candidate among those the source gives at `from`.
struct TfePathPiece {
  uint8_t from;
  uint8_t to;
  uint8_t index;
};

// The cheapest cover of the first positions of the run of `runLength`
// letters at `run`: from each reached position in increasing order every
// candidate (at most 24 letters looked at) is tried, new cost = the
// position's cost + 64 + the candidate's cost in 32 bits, taken when the
// target has none yet or it is lower (the first found wins a tie). The
// path ends at the furthest position reached; when candidates would carry
// it past position 191, at the cheapest position reached among 176 .. 191
// (the earliest of equal cost). The pieces go to `outPieces` (room for 191)
// in order; their count, 0 when position 0 has no candidate or the source
// failed.
uint32_t TfeFindPath(TfePronWork* work, const uint8_t* run, uint32_t textBytes, uint32_t runLength,
                     TfeCandidateSource source, void* context, TfePathPiece* outPieces);

}  // namespace Corvane::TextFrontEnd
