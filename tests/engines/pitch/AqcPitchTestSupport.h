// A harness for the audio-quality pitch tracker (a runtime on the counting
// allocator, the tracker, the frames its callback saw) and the
// double-precision signals of known F0 that its tests feed it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "../EngineTestHost.h"
#include "engines/pitch/AqcPitchTracker.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines::Testing {

// What the callback saw of one frame.
struct PitchOutput {
  float frequencyHz;
  float delta;
  float acceleration;
  float strength;
};

class PitchHarness {
 public:
  PitchHarness();
  ~PitchHarness();
  PitchHarness(const PitchHarness&) = delete;
  PitchHarness& operator=(const PitchHarness&) = delete;

  // AqcPitchReset and the callback installed; the result of the reset.
  int32_t Reset();
  // 160-sample hops from the start of `x` (the last one shorter when x is
  // not a multiple of 160); stops at the first failure and returns it.
  int32_t FeedHops(const std::vector<int16_t>& x);
  int32_t Process(const int16_t* samples, uint32_t count) { return AqcPitchProcess(&tracker, samples, count); }
  int32_t End() { return AqcPitchEnd(&tracker); }
  void Free() { AqcPitchFree(&tracker); }

  EngineTestHost host;
  EngineRuntime* runtime = nullptr;
  int64_t baselineBlocks = 0;
  AqcPitchTracker tracker{};
  std::vector<PitchOutput> outputs;
};

// Kinds of periodic test signals.
enum class Wave { kSine, kSawtooth, kPulseTrain, kVowel };
const char* WaveName(Wave wave);

// Instantaneous F0 over time (seconds) and its phase integral
// 2 pi * integral of f from 0 to t (radians).
struct F0Track {
  std::function<double(double)> hz;
  std::function<double(double)> phase;
  double maxHz;
};
F0Track SteadyF0(double hz);
// Exponential glide from `fromHz` to `toHz` over `seconds`.
F0Track GlideF0(double fromHz, double toHz, double seconds);
// `hz` with a sinusoidal vibrato of `rateHz` and relative depth `depth`.
F0Track VibratoF0(double hz, double rateHz, double depth);

// `samples` of the wave at 16 kHz, synthesised in double precision:
// sine; band-limited sawtooth and pulse train (harmonics below 7800 Hz at
// the highest F0); a vowel /a/ from a glottal-like source (harmonics falling
// by 12 dB per octave) through resonators at 700, 1220 and 2600 Hz. Scaled
// to `levelDbfs` (re 32768) as RMS, or as peak for the pulse train, rounded
// and clipped to 16 bits. A vowel's peaks stand well above its RMS: at
// -6 dBFS RMS the low vowels clip at about 6 % of their samples, as a
// recording that loud would.
std::vector<int16_t> Synthesise(Wave wave, const F0Track& f0, double levelDbfs, uint32_t samples);

std::vector<int16_t> GaussianNoise(uint32_t seed, double rmsDbfs, uint32_t samples);

// The centre time in seconds of analysed frame k (window 160k .. 160k+549).
inline double FrameCentreS(uint32_t k) { return (160.0 * k + 274.5) / 16000.0; }

// Frames the tracker analyses from n samples fed in 160-sample hops: frame
// k needs 1100 samples from 160k on.
uint32_t AnalysedFrames(uint32_t samples);

}  // namespace Corvane::Engines::Testing
