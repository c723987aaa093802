/*
 * Turns a stream of per-frame values into slots carrying smoothed first and second differences,
 * delivered through a callback. Four indices chase each other round the ring: a push advances
 * write, deltaPosition follows two frames behind, accelerationPosition two behind that, and oldest
 * trails by two more so that backward neighbours stay readable. The flush runs the two middle
 * indices up to write and then empties the ring. The positions must be cleared by the init before
 * the first push.
 */
#include "engines/pitch/AqcDeltaRing.h"

namespace Corvane::Engines {

namespace {

// Steps forward from slot `from` to slot `to`, 0..8.
int32_t Distance(int32_t from, int32_t to) { return (to - from + kAqcDeltaSlots) % kAqcDeltaSlots; }

int32_t Advance(int32_t position, int32_t steps) {
  // The second modulo is needed because % keeps the sign of the dividend: position 0 with -1 step
  // gives -1, then 8 after adding 9.
  return ((position + steps) % kAqcDeltaSlots + kAqcDeltaSlots) % kAqcDeltaSlots;
}

// The slot of frame t + k, with frames before the oldest replaced by the
// oldest and frames after `newest` by `newest`.
int32_t Neighbour(const AqcDeltaRing& ring, int32_t t, int32_t k, int32_t newest) {
  // With oldest 0, t 1 and k -2 the distance 1 is below 2, so slot 0 is used. The clamp to newest
  // takes effect only in the flush, since a push waits until both frames ahead exist.
  if (k < 0) return Distance(ring.oldest, t) < -k ? ring.oldest : Advance(t, k);
  return Distance(t, newest) < k ? newest : Advance(t, k);
}

// Which array of a slot a regression reads.
enum class Source { kStatic, kDelta };

float ValueOf(const AqcDeltaSlot& slot, Source source) {
  return source == Source::kStatic ? slot.staticValue[0] : slot.delta[0];
}

float Regression(const AqcDeltaRing& ring, int32_t t, int32_t newest, Source source, int32_t halfWindow,
                 float denominator) {
  // Static values 0, 3, 6, 9, 12 at the middle frame give 1 * 6 + 2 * 12 = 30, and 30 / 10 = 3 per
  // frame.
  float sum = 0.0f;
  for (int32_t k = 1; k <= halfWindow; ++k) {
    const float ahead = ValueOf(ring.slots[Neighbour(ring, t, k, newest)], source);
    const float behind = ValueOf(ring.slots[Neighbour(ring, t, -k, newest)], source);
    sum += static_cast<float>(k) * (ahead - behind);
  }
  return sum / denominator;
}

void Emit(const AqcDeltaRing& ring, int32_t slot) {
  if (ring.callback != nullptr) static_cast<void>(ring.callback(&ring.slots[slot], ring.user));
}

}  // namespace

// The whole ring is overwritten, so the owner installs callback and user after this call.
int32_t AqcDeltaInit(AqcDeltaRing* ring, EngineRuntime* runtime) {
  if (ring == nullptr) return 1;
  *ring = AqcDeltaRing{};
  ring->runtime = runtime;
  ring->valueCountMinus1 = 0;
  ring->arraysPerSlot = 4;
  // Half-windows, denominators and slot count depend on each other: a half-window of 3 would need
  // denominator 28 and hold up to ten frames, more than nine slots.
  ring->deltaHalfWindow = kAqcDeltaHalfWindow;
  ring->accelerationHalfWindow = kAqcDeltaHalfWindow;
  ring->slotCount = kAqcDeltaSlots;
  ring->deltaDenominator = 10.0f;
  ring->accelerationDenominator = 10.0f;
  AqcDeltaClearPositions(ring);
  return 0;
}

void AqcDeltaClearPositions(AqcDeltaRing* ring) {
  ring->oldest = 0;
  ring->write = 0;
  ring->deltaPosition = 0;
  ring->accelerationPosition = 0;
}

void AqcDeltaPush(AqcDeltaRing* ring, float frequencyHz, float strength) {
  AqcDeltaSlot& slot = ring->slots[ring->write];
  slot.staticValue[0] = frequencyHz;
  slot.delta[0] = 0.0f;
  slot.acceleration[0] = 0.0f;
  slot.raw[0] = strength;
  ring->write = Advance(ring->write, 1);
  const int32_t newest = Advance(ring->write, -1);
  // A delta is due once two frames beyond it are present.
  while (Distance(ring->deltaPosition, ring->write) > ring->deltaHalfWindow) {
    ring->slots[ring->deltaPosition].delta[0] = Regression(*ring, ring->deltaPosition, newest, Source::kStatic,
                                                           ring->deltaHalfWindow, ring->deltaDenominator);
    ring->deltaPosition = Advance(ring->deltaPosition, 1);
  }
  // An acceleration is due once two deltas beyond it are known.
  while (Distance(ring->accelerationPosition, ring->deltaPosition) > ring->accelerationHalfWindow) {
    const int32_t t = ring->accelerationPosition;
    ring->slots[t].acceleration[0] = Regression(*ring, t, newest, Source::kDelta, ring->accelerationHalfWindow,
                                                ring->accelerationDenominator);
    // Runs before accelerationPosition moves on, so a callback that pushes into or flushes this
    // ring would process slot t again.
    Emit(*ring, t);
    ring->accelerationPosition = Advance(t, 1);
  }
  // Keep two frames behind the acceleration position: the regressions reach
  // back no further.
  while (Distance(ring->oldest, ring->accelerationPosition) > ring->accelerationHalfWindow) {
    ring->oldest = Advance(ring->oldest, 1);
  }
}

void AqcDeltaFlush(AqcDeltaRing* ring) {
  if (ring->oldest != ring->write) {
    const int32_t newest = Advance(ring->write, -1);
    // All deltas are finished first, because the accelerations below read up to two deltas ahead.
    while (ring->deltaPosition != ring->write) {
      ring->slots[ring->deltaPosition].delta[0] = Regression(*ring, ring->deltaPosition, newest, Source::kStatic,
                                                             ring->deltaHalfWindow, ring->deltaDenominator);
      ring->deltaPosition = Advance(ring->deltaPosition, 1);
    }
    while (ring->accelerationPosition != ring->write) {
      const int32_t t = ring->accelerationPosition;
      ring->slots[t].acceleration[0] = Regression(*ring, t, newest, Source::kDelta, ring->accelerationHalfWindow,
                                                  ring->accelerationDenominator);
      Emit(*ring, t);
      ring->accelerationPosition = Advance(t, 1);
    }
  }
  AqcDeltaClearPositions(ring);
}

}  // namespace Corvane::Engines
