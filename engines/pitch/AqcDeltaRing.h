// The output stage of the audio-quality pitch tracker: a ring of nine slots
// that turns the tracker's per-frame values into a static value, its first
// and its second regression difference, and hands each finished slot to the
// owner's callback.
//
// Each slot holds four arrays of one f32 value each: static (the frame's
// frequency in Hz), delta, acceleration (both of the frequency, per frame)
// and raw (the frame's autocorrelation strength, passed through untouched).
//
// Regression over a half-window of 2 frames:
//   delta[t] = (1 * (s[t+1] - s[t-1]) + 2 * (s[t+2] - s[t-2])) / 10
// and the acceleration is the same regression over the deltas. Frames before
// the oldest kept frame count as the oldest, frames after the newest (at the
// flush) as the newest. The callback therefore sees a frame four pushes
// after it was pushed, and the last four frames at the flush.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

struct EngineRuntime;

constexpr int32_t kAqcDeltaSlots = 9;
constexpr int32_t kAqcDeltaHalfWindow = 2;

// One slot, the four arrays in this order (one value each).
struct AqcDeltaSlot {
  float staticValue[1];
  float delta[1];
  float acceleration[1];
  float raw[1];
};

// Called once per frame, in frame order, with that frame's slot (valid only
// during the call) and the owner's user pointer. Its result is ignored.
using AqcDeltaCallback = int32_t (*)(const AqcDeltaSlot* slot, void* user);

struct AqcDeltaRing {
  EngineRuntime* runtime;
  int32_t valueCountMinus1;         // 0: one value per array
  int32_t arraysPerSlot;            // 4
  int32_t deltaHalfWindow;          // 2
  int32_t accelerationHalfWindow;   // 2
  int32_t slotCount;                // 9
  float deltaDenominator;           // 2 * (1^2 + 2^2) = 10
  float accelerationDenominator;    // 10
  // Slot indices 0..8. oldest: the oldest frame kept; write: the slot the
  // next push fills; deltaPosition: the next frame whose delta is due;
  // accelerationPosition: the next frame whose acceleration (and callback)
  // is due. At most seven frames are ever held, so the distances between
  // the positions, taken modulo 9, are unambiguous.
  int32_t oldest;
  int32_t write;
  int32_t deltaPosition;
  int32_t accelerationPosition;
  void* user;
  AqcDeltaCallback callback;
  AqcDeltaSlot slots[kAqcDeltaSlots];
};

// Sets the constants, clears the positions, the slots, the callback and the
// user pointer. Needs no memory. 0, or 1 for a null ring.
int32_t AqcDeltaInit(AqcDeltaRing* ring, EngineRuntime* runtime);

// Sets the four positions to 0 (an empty ring).
void AqcDeltaClearPositions(AqcDeltaRing* ring);

// Appends one frame: `frequencyHz` into the static array, `strength` into
// raw; computes the deltas and accelerations that became due and calls the
// callback (when one is installed) for every frame whose acceleration is
// now known.
void AqcDeltaPush(AqcDeltaRing* ring, float frequencyHz, float strength);

// Computes the remaining deltas and accelerations with the newest frame
// repeated, calls the callback for every remaining frame and clears the
// positions. An empty ring does nothing.
void AqcDeltaFlush(AqcDeltaRing* ring);

}  // namespace Corvane::Engines
