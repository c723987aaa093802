/*
 * Turns 400-sample frames of 16-bit audio into 13 mel-cepstral values and, through a ring of
 * recent frames, into their first and second time derivatives. AqcFloatMfccInit allocates the work
 * arrays and builds the tables, after which AqcFloatMfccFrame computes the static values and
 * pushes them into the ring. The ring hands a slot to the callback once the later frames its
 * derivatives need have arrived, so output trails input. AqcFloatDeltaFlush delivers the frames
 * still held back and leaves the ring empty for the next stream. The state's scratch arrays are
 * reused by every frame, so one state cannot serve two calls at once.
 */
#include "engines/quality/AqcFloatMfcc.h"

#include <cmath>
#include <cstring>

#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {

namespace {

// Single-precision pi, 3.1415927410125732.
constexpr float kPiF = 3.14159265358979323846F;
// Double precision, because the twiddle seeds are computed in double and rounded once.
constexpr double kPi = 3.14159265358979323846;
// 2 to the power 9 is the transform length of 512; the two must change together.
constexpr uint32_t kFftBits = 9;
// The channel peaks plus one outer edge at each end, so that the first and last triangles have
// both feet.
constexpr uint32_t kCentres = kAqcMfccChannels + 2;
// Spacing of the transform bins: 16000 Hz / 512.
constexpr float kBinHz = 31.25F;
// Applied before the logarithm, so no channel's log energy falls below 0.
constexpr float kLogFloor = 1.0F;

// --- delta ring ----------------------------------------------------------------------------------

int32_t Distance(int32_t from, int32_t to) { return (to - from + kAqcFloatDeltaSlots) % kAqcFloatDeltaSlots; }

// The second modulo brings negative results back into range: position 0 with steps -1 gives the
// last slot, not -1.
int32_t Advance(int32_t position, int32_t steps) {
  return ((position + steps) % kAqcFloatDeltaSlots + kAqcFloatDeltaSlots) % kAqcFloatDeltaSlots;
}

// Slot k steps from t, held at the oldest or newest slot where the ring has no such frame. At the
// edges of a recording the end frame therefore stands in for its missing neighbours.
int32_t Neighbour(const AqcFloatDeltaRing& ring, int32_t t, int32_t k, int32_t newest) {
  if (k < 0) return Distance(ring.oldest, t) < -k ? ring.oldest : Advance(t, k);
  return Distance(t, newest) < k ? newest : Advance(t, k);
}

// delta (fromStatic) or acceleration of slot t, all 13 values.
void Regression(AqcFloatDeltaRing* ring, int32_t t, int32_t newest, bool fromStatic) {
  // The result is the sum of k * (x[t+k] - x[t-k]) over k, divided by the denominator. For values
  // rising by 1 per frame and a half window of 2 that is (1*2 + 2*4) / 10 = 1, the slope per
  // frame. Accelerations apply the same formula to the deltas, so the deltas of the neighbours
  // must already be there.
  const int32_t half = fromStatic ? ring->deltaHalfWindow : ring->accelerationHalfWindow;
  const float denominator = fromStatic ? ring->deltaDenominator : ring->accelerationDenominator;
  float* out = fromStatic ? ring->slots[t].delta : ring->slots[t].acceleration;
  for (uint32_t v = 0; v < kAqcMfccValues; ++v) {
    float sum = 0.0F;
    for (int32_t k = 1; k <= half; ++k) {
      const AqcFloatDeltaSlot& ahead = ring->slots[Neighbour(*ring, t, k, newest)];
      const AqcFloatDeltaSlot& behind = ring->slots[Neighbour(*ring, t, -k, newest)];
      const float a = fromStatic ? ahead.staticValues[v] : ahead.delta[v];
      const float b = fromStatic ? behind.staticValues[v] : behind.delta[v];
      sum += static_cast<float>(k) * (a - b);
    }
    out[v] = sum / denominator;
  }
}

// Having no callback counts as success. The callback receives a pointer into the ring, whose slot
// later pushes overwrite, so it must copy what it wants to keep.
int32_t Emit(const AqcFloatDeltaRing& ring, int32_t slot) {
  if (ring.callback == nullptr) return 0;
  return ring.callback(&ring.slots[slot], ring.user);
}

// Equal positions mean an empty ring. The slot contents may stay, since a push overwrites a slot
// before anything reads it.
void ClearPositions(AqcFloatDeltaRing* ring) {
  ring->oldest = 0;
  ring->write = 0;
  ring->deltaPosition = 0;
  ring->accelerationPosition = 0;
}

// Clears the callback and its user pointer too, so a callback has to be set after initialisation.
void RingInit(AqcFloatDeltaRing* ring, EngineRuntime* runtime) {
  std::memset(ring, 0, sizeof *ring);
  ring->runtime = runtime;
  ring->valueCountMinus1 = static_cast<int32_t>(kAqcMfccValues) - 1;
  ring->floatsPerSlot = 3 * static_cast<int32_t>(kAqcMfccValues);
  ring->deltaHalfWindow = kAqcFloatDeltaHalfWindow;
  ring->accelerationHalfWindow = kAqcFloatDeltaHalfWindow;
  ring->slotCount = kAqcFloatDeltaSlots;
  // 10 is 2 * (1*1 + 2*2), the normaliser for a half window of 2; another half window needs
  // another denominator.
  ring->deltaDenominator = 10.0F;
  ring->accelerationDenominator = 10.0F;
}

// 0, or the callback's non-zero answer (the positions are then cleared).
int32_t RingPush(AqcFloatDeltaRing* ring, const float values[kAqcMfccValues]) {
  AqcFloatDeltaSlot& slot = ring->slots[ring->write];
  std::memcpy(slot.staticValues, values, sizeof slot.staticValues);
  std::memset(slot.delta, 0, sizeof slot.delta);
  std::memset(slot.acceleration, 0, sizeof slot.acceleration);
  // From here on write is one past the newest frame. The ring must never fill, because a distance
  // of 0 reads as empty: with half windows of 2, up to 7 frames are held at this point, which
  // takes at least 8 slots.
  ring->write = Advance(ring->write, 1);
  const int32_t newest = Advance(ring->write, -1);
  // A delta waits until its whole look-ahead is in the ring. With a half window of 2, frame 0 gets
  // its delta on the third push.
  while (Distance(ring->deltaPosition, ring->write) > ring->deltaHalfWindow) {
    Regression(ring, ring->deltaPosition, newest, true);
    ring->deltaPosition = Advance(ring->deltaPosition, 1);
  }
  // Accelerations trail the deltas by their own half window, so each delta they read is final.
  // With half windows of 2, the fifth push is the first to emit, and it emits frame 0.
  while (Distance(ring->accelerationPosition, ring->deltaPosition) > ring->accelerationHalfWindow) {
    const int32_t t = ring->accelerationPosition;
    Regression(ring, t, newest, false);
    const int32_t answer = Emit(*ring, t);
    if (answer != 0) {
      // A refusal drops every buffered frame; the next push starts a new sequence at slot 0.
      ClearPositions(ring);
      return answer;
    }
    ring->accelerationPosition = Advance(t, 1);
  }
  // Runs last, because the regressions above still read frames behind their position. Releasing
  // those earlier would make Neighbour clamp in mid-stream.
  while (Distance(ring->oldest, ring->accelerationPosition) > ring->accelerationHalfWindow) {
    ring->oldest = Advance(ring->oldest, 1);
  }
  return 0;
}

// Finishes the frames still waiting for look-ahead, with the newest frame standing in for the
// missing ones. A single buffered frame is its own neighbour on both sides and gets zero
// derivatives; an empty ring emits nothing.
int32_t RingFlush(AqcFloatDeltaRing* ring) {
  int32_t answer = 0;
  if (ring->oldest != ring->write) {
    const int32_t newest = Advance(ring->write, -1);
    // Every delta is completed before the first acceleration, which may read deltas up to the
    // newest slot.
    while (ring->deltaPosition != ring->write) {
      Regression(ring, ring->deltaPosition, newest, true);
      ring->deltaPosition = Advance(ring->deltaPosition, 1);
    }
    // Stops at the first non-zero answer; the frames after it are discarded when the positions are
    // cleared.
    while (answer == 0 && ring->accelerationPosition != ring->write) {
      const int32_t t = ring->accelerationPosition;
      Regression(ring, t, newest, false);
      answer = Emit(*ring, t);
      ring->accelerationPosition = Advance(t, 1);
    }
  }
  ClearPositions(ring);
  return answer;
}

// --- transform -----------------------------------------------------------------------------------

uint32_t BitReverse(uint32_t i) {
  // Mirrors the low 9 bits: 1 becomes 256 and 3 becomes 384.
  uint32_t r = 0;
  for (uint32_t b = 0; b < kFftBits; ++b) {
    r = (r << 1U) | (i & 1U);
    i >>= 1U;
  }
  return r;
}

// The twiddles of every stage: those of span m are w[k] = e^(-2 pi i k / m),
// k = 0 .. m/2 - 1, from the recurrence seeded with cos and sin of 2 pi / m
// (rounded to single precision from double), stored at m/2 - 1 + k.
void BuildTwiddles(AqcFloatMfccTables* tables) {
  for (uint32_t span = 2; span <= kAqcMfccFftLength; span <<= 1U) {
    const uint32_t half = span / 2;
    const double theta = 2.0 * kPi / static_cast<double>(span);
    const float c = static_cast<float>(std::cos(theta));
    const float s = -static_cast<float>(std::sin(theta));
    const float twoCos = 2.0F * c;
    float wr = 1.0F;
    float wi = 0.0F;
    float prevWr = c;   // w[-1] = conj(w[1]), so that w[1] = 2c w[0] - w[-1]
    float prevWi = -s;
    for (uint32_t k = 0; k < half; ++k) {
      // The offset half - 1 packs the stages without gaps: span 2 at 0, span 4 at 1 and 2, span 8
      // at 3 to 6, 511 entries in all.
      tables->twiddleRe[half - 1 + k] = wr;
      tables->twiddleIm[half - 1 + k] = wi;
      // Each step rounds in single precision and the error carries forward, so direct cos and sin
      // calls could give slightly different twiddles and change the features.
      const float nextWr = twoCos * wr - prevWr;
      const float nextWi = twoCos * wi - prevWi;
      prevWr = wr;
      prevWi = wi;
      wr = nextWr;
      wi = nextWi;
    }
  }
}

// One butterfly of a stage on the pairs a and b with the twiddle (wr, wi).
inline void Butterfly(float& ar, float& ai, float& br, float& bi, float wr, float wi) {
  // Both products are taken before b is overwritten, and b is written from the old a before a
  // changes.
  const float tr = wr * br - wi * bi;
  const float ti = wr * bi + wi * br;
  br = ar - tr;
  bi = ai - ti;
  ar = ar + tr;
  ai = ai + ti;
}

// Radix-2 decimation-in-time transform of the 512 samples at x (the frame
// and its zero padding), read in bit-reversed order into re/im, with the
// stage twiddles of `tables`. Every butterfly of a stage touches its own
// two elements, so the order in which a stage visits them changes no
// result: the stages of one and two butterflies per group run four elements
// at a time, both stages on each four, the longer spans group by group
// along contiguous memory.
void Transform(const AqcFloatMfccTables& tables, const float* x, float* re, float* im) {
  // Entry 0 belongs to span 2, entries 1 and 2 to span 4.
  const float w0r = tables.twiddleRe[0];
  const float w0i = tables.twiddleIm[0];
  const float w1r = tables.twiddleRe[1];
  const float w1i = tables.twiddleIm[1];
  const float w2r = tables.twiddleRe[2];
  const float w2i = tables.twiddleIm[2];
  // Reads x out of order while writing re, so the two must be separate arrays.
  for (uint32_t i = 0; i < kAqcMfccFftLength; ++i) re[i] = x[tables.bitReverse[i]];
  for (uint32_t p = 0; p < kAqcMfccFftLength; p += 4) {
    float ar[4];
    float ai[4];
    for (uint32_t q = 0; q < 4; ++q) {
      ar[q] = re[p + q];
      // The input is real. Starting from zero here also means im needs no clearing between frames,
      // as this pass writes all of it.
      ai[q] = 0.0F;
    }
    Butterfly(ar[0], ai[0], ar[1], ai[1], w0r, w0i);
    Butterfly(ar[2], ai[2], ar[3], ai[3], w0r, w0i);
    Butterfly(ar[0], ai[0], ar[2], ai[2], w1r, w1i);
    Butterfly(ar[1], ai[1], ar[3], ai[3], w2r, w2i);
    for (uint32_t q = 0; q < 4; ++q) {
      re[p + q] = ar[q];
      im[p + q] = ai[q];
    }
  }
  // The remaining seven stages, spans 8 to 512.
  for (uint32_t half = 4; half < kAqcMfccFftLength; half <<= 1U) {
    const uint32_t span = half * 2;
    const float* twRe = tables.twiddleRe + (half - 1);
    const float* twIm = tables.twiddleIm + (half - 1);
    for (uint32_t group = 0; group < kAqcMfccFftLength; group += span) {
      float* upperRe = re + group;
      float* upperIm = im + group;
      float* lowerRe = upperRe + half;
      float* lowerIm = upperIm + half;
      for (uint32_t k = 0; k < half; ++k) {
        const float tr = twRe[k] * lowerRe[k] - twIm[k] * lowerIm[k];
        const float ti = twRe[k] * lowerIm[k] + twIm[k] * lowerRe[k];
        lowerRe[k] = upperRe[k] - tr;
        lowerIm[k] = upperIm[k] - ti;
        upperRe[k] = upperRe[k] + tr;
        upperIm[k] = upperIm[k] + ti;
      }
    }
  }
}

// Needs the finished filterbank, because the channel ranges are read from lowerChannel.
void BuildTables(AqcFloatMfccTables* tables, const int16_t* lowerChannel) {
  for (uint32_t i = 0; i < kAqcMfccFftLength; ++i) tables->bitReverse[i] = static_cast<uint16_t>(BitReverse(i));
  // k is not reset between channels: lowerChannel never falls as frequency rises, so one sweep
  // finds every start.
  uint32_t k = kAqcMfccFirstEntry;
  for (uint32_t l = 0; l < kAqcMfccChannels + 2; ++l) {
    while (k <= kAqcMfccLastEntry && lowerChannel[k] < static_cast<int32_t>(l)) ++k;
    // First entry whose lower channel is at least l. A channel without bins gets the same start as
    // the next one, hence an empty range, and the last element closes the final range.
    tables->firstEntry[l] = static_cast<uint16_t>(k);
  }
  BuildTwiddles(tables);
  const float piOverChannels = kPiF / static_cast<float>(kAqcMfccChannels);
  for (uint32_t i = 0; i < kAqcMfccCepstra; ++i) {
    for (uint32_t j = 0; j < kAqcMfccChannels; ++j) {
      // The row index starts at 1; the constant term is not in the table and is summed separately
      // for each frame.
      tables->cosines[i][j] = std::cos(static_cast<float>(i + 1) * piOverChannels * (static_cast<float>(j) + 0.5F));
    }
  }
}

// Nulling the pointers makes AqcFloatMfccFrame answer kAqcMfccNullState afterwards instead of
// using freed memory.
void FreeArrays(AqcFloatMfcc* state) {
  if (state->runtime == nullptr) return;
  RtFree(state->runtime, state->window);
  RtFree(state->runtime, state->frame);
  RtFree(state->runtime, state->re);
  RtFree(state->runtime, state->im);
  RtFree(state->runtime, state->lowerChannel);
  RtFree(state->runtime, state->weight);
  RtFree(state->runtime, state->tables);
  state->window = nullptr;
  state->frame = nullptr;
  state->re = nullptr;
  state->im = nullptr;
  state->lowerChannel = nullptr;
  state->weight = nullptr;
  state->tables = nullptr;
}

// Spaces the centres evenly in mel and places each bin between two of them. A bin with
// lowerChannel 5 and weight 0.25 gives a quarter of its power to channel 5 and three quarters to
// channel 4.
void BuildFilterbank(AqcFloatMfcc* state) {
  const float melLow = AqcMel(state->lowHz);
  const float melHigh = AqcMel(state->highHz);
  const float step = (melHigh - melLow) / static_cast<float>(kCentres - 1);
  for (uint32_t j = 0; j < kCentres; ++j) state->centres[j] = melLow + static_cast<float>(j) * step;
  for (uint32_t k = 0; k < kAqcMfccBinEntries; ++k) {
    state->lowerChannel[k] = -1;
    state->weight[k] = 0.0F;
    if (k < kAqcMfccFirstEntry || k > kAqcMfccLastEntry) continue;
    // Entry k describes transform bin k + 1, an offset that the power loop of AqcFloatMfccStatic
    // has to match.
    const float mel = AqcMel(static_cast<float>(k + 1) * kBinHz);
    uint32_t chan = 0;
    while (chan < kCentres && !(state->centres[chan] > mel)) ++chan;
    // Bins 3..255 lie strictly inside mel(60)..mel(8000): chan is 1..25.
    state->lowerChannel[k] = static_cast<int16_t>(chan - 1);
    // Position between the two centres, 0 at the lower and 1 at the upper.
    state->weight[k] = (mel - state->centres[chan - 1]) / (state->centres[chan] - state->centres[chan - 1]);
  }
}

}  // namespace

// Natural-log form of the mel scale: 0 Hz gives 0 and 1000 Hz about 1000.
float AqcMel(float hz) { return 1127.0F * std::log(1.0F + hz / 700.0F); }

// Overwrites the state without freeing, so a state in use must go through AqcFloatMfccFree first.
// The runtime is kept for the later frees and must outlive the arrays.
int32_t AqcFloatMfccInit(AqcFloatMfcc* state, EngineRuntime* runtime) {
  if (state == nullptr) return kAqcMfccNullState;
  std::memset(state, 0, sizeof *state);
  state->runtime = runtime;
  state->sampleRateHz = 16000;
  state->windowSamples = kAqcMfccFrameSamples;
  state->fftLength = kAqcMfccFftLength;
  state->channels = kAqcMfccChannels;
  state->cepstra = kAqcMfccCepstra;
  state->lifterLength = 22;
  state->preEmphasis = 0.97F;
  state->lowHz = 60.0F;
  state->highHz = 8000.0F;
  RingInit(&state->ring, runtime);
  // Raised-sine weights, 1 + 11 * sin(pi * (i + 1) / 22): about 2.57 for the first coefficient and
  // the peak of 12 at i = 10.
  for (uint32_t i = 0; i < kAqcMfccCepstra; ++i) {
    state->lifter[i] =
        1.0F + 11.0F * std::sin(static_cast<float>(i + 1) * kPiF / static_cast<float>(state->lifterLength));
  }
  state->frame = static_cast<float*>(RtAlloc(runtime, kAqcMfccFftLength * sizeof(float)));
  state->re = static_cast<float*>(RtAlloc(runtime, kAqcMfccFftLength * sizeof(float)));
  state->im = static_cast<float*>(RtAlloc(runtime, kAqcMfccFftLength * sizeof(float)));
  state->lowerChannel = static_cast<int16_t*>(RtAlloc(runtime, kAqcMfccBinEntries * sizeof(int16_t)));
  state->weight = static_cast<float*>(RtAlloc(runtime, kAqcMfccBinEntries * sizeof(float)));
  state->window = static_cast<float*>(RtAlloc(runtime, kAqcMfccFrameSamples * sizeof(float)));
  state->tables = static_cast<AqcFloatMfccTables*>(RtAlloc(runtime, sizeof(AqcFloatMfccTables)));
  // One check covers all seven requests; whatever was obtained is given back, so a failed Init
  // leaves no arrays to free.
  if (state->frame == nullptr || state->re == nullptr || state->im == nullptr || state->lowerChannel == nullptr ||
      state->weight == nullptr || state->window == nullptr || state->tables == nullptr) {
    FreeArrays(state);
    return kAqcMfccFailed;
  }
  BuildFilterbank(state);
  BuildTables(state->tables, state->lowerChannel);
  // The zero padding of the transform input, never written per frame.
  for (uint32_t i = kAqcMfccFrameSamples; i < kAqcMfccFftLength; ++i) state->frame[i] = 0.0F;
  // Hamming window, 0.08 at both ends; dividing by the frame length minus 1 makes it symmetric.
  for (uint32_t i = 0; i < kAqcMfccFrameSamples; ++i) {
    state->window[i] = 0.54F - 0.46F * std::cos(2.0F * kPiF * static_cast<float>(i) /
                                                 static_cast<float>(kAqcMfccFrameSamples - 1));
  }
  return kAqcMfccOk;
}

// The setting survives AqcFloatMfccReset but not AqcFloatMfccInit.
void AqcFloatMfccSetCallback(AqcFloatMfcc* state, AqcFloatDeltaCallback callback, void* user) {
  state->ring.callback = callback;
  state->ring.user = user;
}

// Buffered frames are dropped without reaching the callback; tables, callback and frameCount stay.
void AqcFloatMfccReset(AqcFloatMfcc* state) { ClearPositions(&state->ring); }

// Computes one frame without touching the ring. Nothing is checked here: the state must be
// initialised and samples must hold a full frame.
void AqcFloatMfccStatic(AqcFloatMfcc* state, const int16_t* samples, float out[kAqcMfccValues]) {
  float* x = state->frame;
  // The running sum in single precision of 400 integers of at most 32768 in
  // magnitude stays an integer below 2^24 in magnitude, so every step is
  // exact: the integer sum converted gives the same value.
  int32_t sum = 0;
  for (uint32_t i = 0; i < kAqcMfccFrameSamples; ++i) {
    x[i] = static_cast<float>(samples[i]);
    sum += samples[i];
  }
  const float mean = static_cast<float>(sum) / static_cast<float>(kAqcMfccFrameSamples);
  for (uint32_t i = 0; i < kAqcMfccFrameSamples; ++i) x[i] -= mean;
  // Runs downwards so that x[i - 1] is still the unfiltered sample; upwards, each result would
  // feed into the next.
  for (uint32_t i = kAqcMfccFrameSamples - 1; i >= 1; --i) x[i] -= state->preEmphasis * x[i - 1];
  // The first sample has no predecessor and acts as its own, which leaves 0.03 of it.
  x[0] *= 1.0F - state->preEmphasis;
  for (uint32_t i = 0; i < kAqcMfccFrameSamples; ++i) x[i] *= state->window[i];

  const AqcFloatMfccTables& tables = *state->tables;
  Transform(tables, x, state->re, state->im);

  // Channel n sums, bin by bin upwards, power * w over the bins whose lower
  // channel it is, then (1 - w) * power over those whose upper channel it
  // is: the order in which a pass over the bins adding into both channels
  // would reach it, one register chain per channel.
  float power[kAqcMfccBinEntries];
  // Only these entries of power are filled, and the channel ranges below stay within them.
  for (uint32_t k = kAqcMfccFirstEntry; k <= kAqcMfccLastEntry; ++k) {
    power[k] = state->re[k + 1] * state->re[k + 1] + state->im[k + 1] * state->im[k + 1];
  }
  for (uint32_t n = 0; n < kAqcMfccChannels; ++n) {
    float acc = 0.0F;
    for (uint32_t k = tables.firstEntry[n]; k < tables.firstEntry[n + 1]; ++k) acc += power[k] * state->weight[k];
    for (uint32_t k = tables.firstEntry[n + 1]; k < tables.firstEntry[n + 2]; ++k) {
      acc += (1.0F - state->weight[k]) * power[k];
    }
    state->fbank[n] = acc;
  }
  for (uint32_t n = 0; n < kAqcMfccChannels; ++n) {
    // A frame of equal samples has no energy after mean removal, so each channel becomes log(1) =
    // 0 and all output values are 0.
    state->fbank[n] = std::log(state->fbank[n] > kLogFloor ? state->fbank[n] : kLogFloor);
  }

  const float scale = std::sqrt(2.0F / static_cast<float>(kAqcMfccChannels));
  for (uint32_t i = 0; i < kAqcMfccCepstra; ++i) {
    float acc = 0.0F;
    for (uint32_t j = 0; j < kAqcMfccChannels; ++j) acc += state->fbank[j] * tables.cosines[i][j];
    out[i] = scale * acc * state->lifter[i];
  }
  // The last value is the scaled sum of the log energies, without liftering.
  float total = 0.0F;
  for (uint32_t j = 0; j < kAqcMfccChannels; ++j) total += state->fbank[j];
  out[kAqcMfccCepstra] = scale * total;
}

// The frame pointer is tested too, which catches a state that was freed or whose Init failed.
// Callbacks run inside this call, and a refusing one makes it fail with the ring emptied and the
// frame not counted.
int32_t AqcFloatMfccFrame(AqcFloatMfcc* state, const int16_t* samples) {
  if (state == nullptr || samples == nullptr || state->frame == nullptr) return kAqcMfccNullState;
  float values[kAqcMfccValues];
  AqcFloatMfccStatic(state, samples, values);
  if (RingPush(&state->ring, values) != 0) return kAqcMfccFailed;
  ++state->frameCount;
  return kAqcMfccOk;
}

// Call at the end of a stream and before AqcFloatMfccFree, which does not deliver waiting frames.
int32_t AqcFloatDeltaFlush(AqcFloatMfcc* state) {
  if (state == nullptr) return kAqcMfccNullState;
  return RingFlush(&state->ring) != 0 ? kAqcMfccFailed : kAqcMfccOk;
}

// Releases the arrays only; the state structure itself remains the caller's.
void AqcFloatMfccFree(AqcFloatMfcc* state) {
  if (state == nullptr) return;
  FreeArrays(state);
}

}  // namespace Corvane::Engines
