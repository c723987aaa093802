/*
 * Builds the lists of connections that say in which order a unit's sub-units may follow each
 * other. The public patterns are put together from a few helpers that all append through one
 * Writer, so a counting pass and a filling pass run the same code and agree on the count. Patterns
 * that adjust connections afterwards do so by index in the filled array, and change costs or ends
 * but never the number of connections.
 */
#include "evaluation/network/YatConnectPatterns.h"

namespace Corvane::Evaluation {

namespace {

// Appends one connection (or only counts it when `out` is null).
struct Writer {
  YatConnection* out;
  // Number of connections so far and also the next free index in out, so a Writer started at a
  // non-zero count continues an existing list.
  uint32_t count;
  void Add(int32_t from, int32_t to, int32_t cost) {
    if (out != nullptr) {
      out[count].from = static_cast<int16_t>(from);
      out[count].to = static_cast<int16_t>(to);
      out[count].cost = cost;
    }
    ++count;
  }
};

void Sequence(Writer* w, uint32_t n, int32_t cost) {
  // Handled apart because n - 1 below would wrap for an unsigned zero.
  if (n == 0) {
    w->Add(kYatConnEntry, kYatConnExit, cost);
    return;
  }
  w->Add(kYatConnEntry, 0, cost);
  for (uint32_t i = 0; i + 1 < n; ++i) w->Add(static_cast<int32_t>(i), static_cast<int32_t>(i + 1), cost);
  w->Add(static_cast<int32_t>(n - 1), kYatConnExit, cost);
}

void Ends(Writer* w, uint32_t n, int32_t cost) {
  for (uint32_t i = 0; i < n; ++i) w->Add(static_cast<int32_t>(i), kYatConnExit, cost);
}

// With n = 3, F = 1, B = 1 and mode 0, p = -1 gives entry -> 1, then entry -> 0 at the backward
// cost; p = 0 gives 0 -> 2 and 0 -> 0. The result can hold repeats: with F = 2, p = 2 reaches t =
// 5 and t = 4, and both become 2 -> exit.
void Skip(Writer* w, uint32_t n, uint16_t forward, uint16_t backward, int32_t forwardCost, int32_t backwardCost,
          uint16_t mode) {
  const int32_t nn = static_cast<int32_t>(n);
  const int32_t f = forward == kYatSkipAny ? nn : forward;
  const int32_t b = backward == kYatSkipAny ? nn : backward;
  const int32_t step = mode == 0 ? 1 : 2;
  // Mode 0 visits -1, 0, 1, 2 and so on; mode 1 visits 0, 2, 4; mode 2 visits -1, 1, 3. In
  // YatPatternWordSkip this separates the gaps (even) from the entry and the words (odd).
  for (int32_t p = mode == 1 ? 0 : -1; p < nn; p += step) {
    for (int32_t t = p + f + 1; t >= p + 2; --t) {
      const int32_t to = t >= nn ? kYatConnExit : t;
      // Left out so that a skip cannot pass through the whole unit without using a sub-unit.
      if (p == kYatConnEntry && to == kYatConnExit) continue;
      w->Add(p, to, forwardCost);
    }
    for (int32_t t = p - b + 1; t <= p; ++t) w->Add(p, t < 0 ? 0 : t, backwardCost);
  }
}

}  // namespace

uint32_t YatPatternSequence(YatConnection* out, uint32_t n, int32_t cost) {
  Writer w{out, 0};
  Sequence(&w, n, cost);
  return w.count;
}

uint32_t YatPatternSequenceEnds(YatConnection* out, uint32_t n) {
  Writer w{out, 0};
  Sequence(&w, n, 0);
  Ends(&w, n, 0);
  return w.count;
}

uint32_t YatPatternSentenceEnds(YatConnection* out, uint32_t n, uint16_t sentenceEnds, int32_t exitCost) {
  Writer w{out, 0};
  Sequence(&w, n, 0);
  if (sentenceEnds != 0) Ends(&w, n, exitCost);
  return w.count;
}

uint32_t YatPatternFull(YatConnection* out, uint32_t n) {
  Writer w{out, 0};
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t si = static_cast<int32_t>(i);
    w.Add(kYatConnEntry, si, 0);
    for (uint32_t j = 0; j < n; ++j) w.Add(si, static_cast<int32_t>(j), 0);
    w.Add(si, kYatConnExit, 0);
  }
  return w.count;
}

uint32_t YatPatternParallel(YatConnection* out, uint32_t n) {
  Writer w{out, 0};
  for (uint32_t i = 0; i < n; ++i) w.Add(kYatConnEntry, static_cast<int32_t>(i), 0);
  Ends(&w, n, 0);
  return w.count;
}

uint32_t YatPatternEnds(YatConnection* out, uint32_t n, int32_t cost) {
  Writer w{out, 0};
  Ends(&w, n, cost);
  return w.count;
}

uint32_t YatPatternSkip(YatConnection* out, uint32_t n, uint16_t forward, uint16_t backward, int32_t forwardCost,
                        int32_t backwardCost, uint16_t mode) {
  Writer w{out, 0};
  Skip(&w, n, forward, backward, forwardCost, backwardCost, mode);
  return w.count;
}

uint32_t YatPatternLoop(YatConnection* out) {
  Writer w{out, 0};
  Sequence(&w, 3, 0);
  w.Add(kYatConnEntry, 1, 0);
  w.Add(1, kYatConnExit, 0);
  return w.count;
}

uint32_t YatPatternLoopRepeat(YatConnection* out) {
  // The count starts at the six connections just written, so the extra one lands at index 6 and
  // the total is 7, also when only counting.
  Writer w{out, YatPatternLoop(out)};
  w.Add(2, 0, 0);
  return w.count;
}

uint32_t YatPatternTopSkip(YatConnection* out, uint32_t n, uint16_t maxForward, uint16_t maxBackward,
                           int32_t forwardCost, int32_t backwardCost) {
  Writer w{out, 0};
  Sequence(&w, n, 0);
  Skip(&w, n, maxForward, maxBackward, forwardCost, backwardCost, 0);
  return w.count;
}

// With 3 words there are 7 positions and the words sit at 1, 3 and 5. For skipSpan = 1 the second
// step gives entry -> 3, 2 and 1: entry -> 1 only leaves out the first gap and becomes free, while
// entry -> 3 passes over a word and keeps forwardCost.
uint32_t YatPatternWordSkip(YatConnection* out, uint32_t words, uint16_t skipSpan, uint16_t repeatSpan,
                            int32_t forwardCost, int32_t backwardCost) {
  const uint32_t positions = 2 * words + 1;
  const int32_t lastWord = static_cast<int32_t>(positions) - 2;
  Writer w{out, 0};
  Sequence(&w, positions, 0);
  // Marks where the second step begins, so the cost change below leaves the plain sequence alone.
  const uint32_t stepStart = w.count;
  const uint16_t forward2 = static_cast<uint16_t>(2u * skipSpan + 1u);
  Skip(&w, positions, forward2, 0, forwardCost, 0, 2);
  if (out != nullptr) {
    for (uint32_t k = stepStart; k < w.count; ++k) {
      YatConnection& c = out[k];
      const bool twoAhead = c.to >= 0 && c.to == c.from + 2;
      const bool lastToExit = c.from == lastWord && c.to == kYatConnExit;
      if (twoAhead || lastToExit) c.cost = 0;
    }
  }
  Skip(&w, positions, static_cast<uint16_t>(2u * skipSpan), 0, forwardCost, 0, 1);
  // From here on the ends are word numbers, not positions; the loop below converts just this part
  // of the list.
  const uint32_t repeatStart = w.count;
  Skip(&w, words, 0, repeatSpan, 0, backwardCost, 0);
  if (out != nullptr) {
    for (uint32_t k = repeatStart; k < w.count; ++k) {
      YatConnection& c = out[k];
      // Word 2 becomes position 5. The entry (-1) and the exit (-2) are negative and stay as they
      // are.
      if (c.from >= 0) c.from = static_cast<int16_t>(2 * c.from + 1);
      if (c.to >= 0) c.to = static_cast<int16_t>(2 * c.to + 1);
    }
  }
  return w.count;
}

}  // namespace Corvane::Evaluation
