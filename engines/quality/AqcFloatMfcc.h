// The floating-point cepstral features of the voicing module: from
// 400-sample frames of 16 kHz audio, 12 liftered mel cepstra and c0, then
// their first and second regression differences over +-2 frames, 39 values
// a frame handed to the owner through a callback. Single precision
// throughout.
//
// Fixed settings: 16000 Hz, window 400 samples (25 ms), transform length
// 512 (bins of 31.25 Hz), frame mean removed, pre-emphasis 0.97, Hamming
// window w[i] = 0.54 - 0.46 cos(2 pi i / 399), 24 triangular mel channels
// between 60 and 8000 Hz (mel(f) = 1127 ln(1 + f / 700), centres equally
// spaced in mel, no warping), 12 cepstra, lifter 22, delta and
// acceleration half-windows 2.
//
// Per frame: mean removal; pre-emphasis from the end (x[i] -= 0.97 x[i-1]
// for i = 399..1, x[0] *= 0.03); window; a radix-2 decimation-in-time
// transform of the frame zero-padded to 512, whose twiddles of each stage
// come from the recurrence w[k+1] = 2 cos(theta) w[k] - w[k-1] seeded with
// the stage's cos and sin; power of bins 3..255 (93.75..7968.75 Hz) into
// the channels; ln(max(channel, 1)); c[i] = sqrt(2/24) sum_j fb[j]
// cos((i+1) (pi/24) (j + 0.5)) times the lifter 1 + 11 sin((i+1) pi/22),
// i = 0..11, and c0 = sqrt(2/24) sum_j fb[j] as the 13th value.
//
// The delta ring holds nine slots of {static[13], delta[13],
// acceleration[13]}: delta[t] = sum_{k=1,2} k (s[t+k] - s[t-k]) / 10, frames
// before the oldest kept frame replaced by the oldest and frames after the
// newest by the newest; the acceleration is the same regression over the
// deltas. The callback sees frame t once frame t + 4 was pushed, and the
// last four frames at the flush.
//
// Memory comes from the runtime (RtAlloc/RtFree): the window, the frame
// buffer, the transform arrays, the filterbank arrays and the tables.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

struct EngineRuntime;

constexpr uint32_t kAqcMfccFrameSamples = 400;
constexpr uint32_t kAqcMfccFftLength = 512;
constexpr uint32_t kAqcMfccChannels = 24;
constexpr uint32_t kAqcMfccCepstra = 12;
constexpr uint32_t kAqcMfccValues = 13;          // 12 cepstra and c0
constexpr uint32_t kAqcMfccBinEntries = 255;     // entry k: bin k + 1
constexpr uint32_t kAqcMfccFirstEntry = 2;       // klo: bin 3, 93.75 Hz
constexpr uint32_t kAqcMfccLastEntry = 254;      // khi: bin 255, 7968.75 Hz
constexpr int32_t kAqcFloatDeltaSlots = 9;
constexpr int32_t kAqcFloatDeltaHalfWindow = 2;

// Results.
constexpr int32_t kAqcMfccOk = 0;
constexpr int32_t kAqcMfccFailed = 1;       // no memory at Init; the delta stage failed
constexpr int32_t kAqcMfccNullState = 10;

// Mel scale: 1127 ln(1 + f / 700), single precision.
float AqcMel(float hz);

struct AqcFloatDeltaSlot {
  float staticValues[kAqcMfccValues];
  float delta[kAqcMfccValues];
  float acceleration[kAqcMfccValues];
};

// Called once per frame, in frame order, with that frame's slot (valid only
// during the call). A non-zero answer makes the push (or the flush) fail.
using AqcFloatDeltaCallback = int32_t (*)(const AqcFloatDeltaSlot* slot, void* user);

struct AqcFloatDeltaRing {
  EngineRuntime* runtime;
  int32_t valueCountMinus1;        // 12
  int32_t floatsPerSlot;           // 39
  int32_t deltaHalfWindow;         // 2
  int32_t accelerationHalfWindow;  // 2
  int32_t slotCount;               // 9
  float deltaDenominator;          // 10
  float accelerationDenominator;   // 10
  // Slot indices 0..8, as in the pitch tracker's ring: the oldest frame
  // kept, the slot the next push fills, the next delta due, the next
  // acceleration (and callback) due.
  int32_t oldest;
  int32_t write;
  int32_t deltaPosition;
  int32_t accelerationPosition;
  void* user;
  AqcFloatDeltaCallback callback;
  AqcFloatDeltaSlot slots[kAqcFloatDeltaSlots];
};

// What every frame would compute the same way, computed once at Init: the
// bit-reversal order of the transform input, each stage's twiddles from the
// very recurrence a frame would run (stage of span m at entries m/2 - 1 ..
// m - 2), the cosines of the cepstral transform from the same expression,
// and the bin entries of each lower channel.
struct AqcFloatMfccTables {
  uint16_t bitReverse[kAqcMfccFftLength];
  // Entries firstEntry[l] .. firstEntry[l + 1] - 1 have lower channel l
  // (0..24): the lower channel never falls as the bin rises.
  uint16_t firstEntry[kAqcMfccChannels + 2];
  float twiddleRe[kAqcMfccFftLength - 1];
  float twiddleIm[kAqcMfccFftLength - 1];
  float cosines[kAqcMfccCepstra][kAqcMfccChannels];
};

struct AqcFloatMfcc {
  EngineRuntime* runtime;
  // Settings (see the header comment).
  uint32_t sampleRateHz;      // 16000
  uint32_t windowSamples;     // 400
  uint32_t fftLength;         // 512
  uint32_t channels;          // 24
  uint32_t cepstra;           // 12
  uint32_t lifterLength;      // 22
  float preEmphasis;          // 0.97
  float lowHz;                // 60
  float highHz;               // 8000
  // Tables and buffers (runtime memory; null before Init and after Free).
  float* window;        // 400
  float* frame;         // 512: the frame and its zero padding
  float* re;            // 512
  float* im;            // 512
  int16_t* lowerChannel;  // 255: l[k], -1 outside klo..khi
  float* weight;          // 255: w[k], 0 outside
  AqcFloatMfccTables* tables;
  float centres[26];      // c[j], mel
  float lifter[kAqcMfccCepstra];
  float fbank[kAqcMfccChannels];
  AqcFloatDeltaRing ring;
  uint32_t frameCount;
};

// 0; 10 for a null state; 1 when an allocation fails (nothing stays
// allocated). The callback is not installed.
int32_t AqcFloatMfccInit(AqcFloatMfcc* state, EngineRuntime* runtime);
// Installs the owner's callback and user pointer.
void AqcFloatMfccSetCallback(AqcFloatMfcc* state, AqcFloatDeltaCallback callback, void* user);
// Clears the ring's four positions.
void AqcFloatMfccReset(AqcFloatMfcc* state);
// One frame of 400 samples. 0 (the frame counter grows), 10 for a null
// state or samples, 1 when the callback failed (the ring positions are then
// cleared).
int32_t AqcFloatMfccFrame(AqcFloatMfcc* state, const int16_t* samples);
// The 13 static values of one frame, without the ring (the frame counter
// is not touched): what AqcFloatMfccFrame pushes.
void AqcFloatMfccStatic(AqcFloatMfcc* state, const int16_t* samples, float out[kAqcMfccValues]);
// Completes the remaining frames (the newest repeated), calls the callback
// for each and clears the positions. 0, or 1 when the callback failed.
int32_t AqcFloatDeltaFlush(AqcFloatMfcc* state);
// Frees what Init allocated. Null, or a state already freed, does nothing.
void AqcFloatMfccFree(AqcFloatMfcc* state);

}  // namespace Corvane::Engines
