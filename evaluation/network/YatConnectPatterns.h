// Connection patterns: how the sub-units of a unit are joined. Each pattern
// writes its connections, in a fixed order, into `out` and returns their
// count; a null `out` only counts them (so a caller can size the array
// first). Costs are Q13 nats, 0 unless stated.
//
// A connection joins two ends of a unit with n sub-units: a sub-unit
// number 0 .. n - 1, kYatConnEntry for the unit's entry or kYatConnExit for
// its exit. Sub-unit numbers fit i16: n is at most kYatMaxSubunits.
#pragma once

#include <cstdint>

namespace Corvane::Evaluation {

constexpr int16_t kYatConnEntry = -1;
constexpr int16_t kYatConnExit = -2;
constexpr uint32_t kYatMaxSubunits = 32767;
// "Any number" for the forward and backward limits of YatPatternSkip.
constexpr uint16_t kYatSkipAny = 0xFFFF;

struct YatConnection {
  int16_t from = 0;
  int16_t to = 0;
  int32_t cost = 0;
};

// entry -> 0, i -> i + 1, n - 1 -> exit (n + 1 connections), each at `cost`.
// n = 0 gives entry -> exit.
uint32_t YatPatternSequence(YatConnection* out, uint32_t n, int32_t cost);
// The sequence (cost 0), then i -> exit for every i.
uint32_t YatPatternSequenceEnds(YatConnection* out, uint32_t n);
// The sequence (cost 0); when `sentenceEnds` is non-zero also i -> exit for
// every i at `exitCost`.
uint32_t YatPatternSentenceEnds(YatConnection* out, uint32_t n, uint16_t sentenceEnds, int32_t exitCost);
// For each i in order: entry -> i, i -> j for every j (i included), i ->
// exit: (n + 2) x n connections, one or more sub-units in any order.
uint32_t YatPatternFull(YatConnection* out, uint32_t n);
// entry -> i for every i, then i -> exit for every i (2n): exactly one.
uint32_t YatPatternParallel(YatConnection* out, uint32_t n);
// i -> exit for every i at `cost`.
uint32_t YatPatternEnds(YatConnection* out, uint32_t n, int32_t cost);
// Skips and jumps. `forward` (F) and `backward` (B) of kYatSkipAny stand
// for n. Positions p are visited from the entry (-1) unless mode is 1, from
// 0 when it is, in steps of 1 for mode 0 and of 2 otherwise, while p < n.
// For each p: t = p + F + 1 down to p + 2 gives p -> t (the exit when
// t >= n; never entry -> exit) at `forwardCost`; then t = p - B + 1 up to
// p gives p -> max(t, 0) at `backwardCost`.
uint32_t YatPatternSkip(YatConnection* out, uint32_t n, uint16_t forward, uint16_t backward, int32_t forwardCost,
                        int32_t backwardCost, uint16_t mode);
// Over three sub-units: the sequence, then entry -> 1 and 1 -> exit (the
// first and last are optional).
uint32_t YatPatternLoop(YatConnection* out);
// YatPatternLoop, then 2 -> 0.
uint32_t YatPatternLoopRepeat(YatConnection* out);
// The sequence (cost 0), then YatPatternSkip(n, maxForward, maxBackward,
// forwardCost, backwardCost, mode 0).
uint32_t YatPatternTopSkip(YatConnection* out, uint32_t n, uint16_t maxForward, uint16_t maxBackward,
                           int32_t forwardCost, int32_t backwardCost);
// The top level of a read text of `words` words over N = 2 x words + 1
// positions (gap k at 2k, word k at 2k + 1):
//  1. the sequence over the N positions, cost 0;
//  2. YatPatternSkip(N, 2 skipSpan + 1, 0, forwardCost, 0, mode 2), where
//     every connection whose target lies exactly two positions ahead, and
//     every connection from the last word (N - 2) to the exit, costs 0;
//  3. YatPatternSkip(N, 2 skipSpan, 0, forwardCost, 0, mode 1);
//  4. YatPatternSkip(words, 0, repeatSpan, 0, backwardCost, mode 0) with
//     every position i other than the entry mapped to 2i + 1.
uint32_t YatPatternWordSkip(YatConnection* out, uint32_t words, uint16_t skipSpan, uint16_t repeatSpan,
                            int32_t forwardCost, int32_t backwardCost);

}  // namespace Corvane::Evaluation
