/*
 * Builds PCM signals whose F0 is known at every instant and runs them through a tracker that
 * records each frame its callback receives. A track supplies frequency and phase as closed
 * formulas; synthesis evaluates the phase per sample, shapes and scales the wave, then rounds it
 * to 16 bits. The harness must be reset successfully before it is fed, and ending the run delivers
 * the frames still waiting. Tests then compare the recorded outputs with the track's frequency at
 * each frame's centre.
 */
#include "AqcPitchTestSupport.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace Corvane::Engines::Testing {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 16000.0;

int32_t Collect(const AqcDeltaSlot* slot, void* user) {
  static_cast<std::vector<PitchOutput>*>(user)->push_back(
      PitchOutput{slot->staticValue[0], slot->delta[0], slot->acceleration[0], slot->raw[0]});
  return 0;
}

// Clamps before the cast, because converting a double outside the int16_t range is undefined;
// 40000 becomes 32767.
std::vector<int16_t> ToPcm(const std::vector<double>& x, double scale) {
  std::vector<int16_t> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const double v = std::round(x[i] * scale);
    out[i] = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, v)));
  }
  return out;
}

// Two-pole resonator at `hz` with bandwidth `bw`, unity gain at DC.
void Resonate(std::vector<double>& x, double hz, double bw) {
  // The poles have radius exp(-pi * bw / rate), about 0.975 for 130 Hz, and c is minus its square.
  // Choosing a = 1 - b - c makes the DC gain a / (1 - b - c) exactly 1.
  const double c = -std::exp(-2.0 * kPi * bw / kRate);
  const double b = 2.0 * std::exp(-kPi * bw / kRate) * std::cos(2.0 * kPi * hz / kRate);
  const double a = 1.0 - b - c;
  double y1 = 0.0;
  double y2 = 0.0;
  for (double& v : x) {
    const double y = a * v + b * y1 + c * y2;
    y2 = y1;
    y1 = y;
    v = y;
  }
}

}  // namespace

PitchHarness::PitchHarness() {
  EngineInitParam block = host.Block();
  // Counts the blocks the runtime itself holds, so tests can tell when the tracker has returned
  // all of its own.
  if (RtCreate(&runtime, &block, 0) == 0) baselineBlocks = host.OutstandingBlocks();
  tracker.runtime = runtime;
}

PitchHarness::~PitchHarness() {
  // The tracker goes first because it still points to the runtime.
  AqcPitchFree(&tracker);
  RtDestroy(runtime);
}

int32_t PitchHarness::Reset() {
  outputs.clear();
  const int32_t result = AqcPitchReset(&tracker);
  // The callback keeps the address of `outputs`, so the harness has to stay in place while the
  // tracker is used.
  if (result == 0) AqcPitchInstallCallback(&tracker, Collect, &outputs);
  return result;
}

int32_t PitchHarness::FeedHops(const std::vector<int16_t>& x) {
  for (size_t at = 0; at < x.size(); at += 160) {
    // 400 samples go in as 160, 160 and 80; the tracker pads the last piece itself.
    const auto n = static_cast<uint32_t>(std::min<size_t>(160, x.size() - at));
    const int32_t result = AqcPitchProcess(&tracker, x.data() + at, n);
    if (result != 0) return result;
  }
  return 0;
}

const char* WaveName(Wave wave) {
  switch (wave) {
    case Wave::kSine:
      return "sine";
    case Wave::kSawtooth:
      return "sawtooth";
    case Wave::kPulseTrain:
      return "pulse train";
    case Wave::kVowel:
      return "vowel";
  }
  return "?";
}

F0Track SteadyF0(double hz) {
  return F0Track{[hz](double) { return hz; }, [hz](double t) { return 2.0 * kPi * hz * t; }, hz};
}

F0Track GlideF0(double fromHz, double toHz, double seconds) {
  // Growth rate per second, ln(5) / 2 = 0.805 for 90 to 450 Hz in 2 s. The two frequencies must
  // differ, since the phase divides by k.
  const double k = std::log(toHz / fromHz) / seconds;
  return F0Track{[=](double t) { return fromHz * std::exp(k * std::min(t, seconds)); },
                 [=](double t) {
                   const double tc = std::min(t, seconds);
                   // The second term is zero during the glide and afterwards continues the phase
                   // at `toHz` without a jump.
                   return 2.0 * kPi * (fromHz * (std::exp(k * tc) - 1.0) / k + toHz * (t - tc));
                 },
                 std::max(fromHz, toHz)};
}

F0Track VibratoF0(double hz, double rateHz, double depth) {
  const double w = 2.0 * kPi * rateHz;
  return F0Track{[=](double t) { return hz * (1.0 + depth * std::sin(w * t)); },
                 [=](double t) { return 2.0 * kPi * hz * (t + depth * (1.0 - std::cos(w * t)) / w); },
                 hz * (1.0 + depth)};
}

std::vector<int16_t> Synthesise(Wave wave, const F0Track& f0, double levelDbfs, uint32_t samples) {
  // Counted at the highest F0 so that no harmonic crosses the 8000 Hz Nyquist limit along the
  // track: a 463.5 Hz maximum gives 16, the top one at 7416 Hz.
  const auto harmonics = static_cast<int32_t>(std::floor(7800.0 / f0.maxHz));
  std::vector<double> x(samples);
  for (uint32_t n = 0; n < samples; ++n) {
    const double phase = f0.phase(static_cast<double>(n) / kRate);
    double v = 0.0;
    switch (wave) {
      case Wave::kSine:
        v = std::sin(phase);
        break;
      case Wave::kSawtooth:
        for (int32_t k = 1; k <= harmonics; ++k) v += std::sin(k * phase) / k;
        break;
      case Wave::kPulseTrain:
        for (int32_t k = 1; k <= harmonics; ++k) v += std::cos(k * phase);
        break;
      case Wave::kVowel:
        for (int32_t k = 1; k <= harmonics; ++k) v += std::cos(k * phase) / (static_cast<double>(k) * k);
        break;
    }
    x[n] = v;
  }
  // Runs before the level is measured, so the resonators' gain does not shift the requested level.
  if (wave == Wave::kVowel) {
    Resonate(x, 700.0, 130.0);
    Resonate(x, 1220.0, 70.0);
    Resonate(x, 2600.0, 160.0);
  }
  const double target = 32768.0 * std::pow(10.0, levelDbfs / 20.0);
  double measure = 0.0;
  // N equal cosines peak at N with an RMS of sqrt(N / 2). For 86 harmonics the peak is 13 times
  // the RMS, so an RMS target of -6 dBFS would clip heavily.
  if (wave == Wave::kPulseTrain) {
    for (double v : x) measure = std::max(measure, std::fabs(v));
  } else {
    double sum = 0.0;
    for (double v : x) sum += v * v;
    measure = std::sqrt(sum / static_cast<double>(samples));
  }
  return ToPcm(x, target / measure);
}

std::vector<int16_t> GaussianNoise(uint32_t seed, double rmsDbfs, uint32_t samples) {
  std::mt19937 generator(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> x(samples);
  for (double& v : x) v = normal(generator);
  double sum = 0.0;
  for (double v : x) sum += v * v;
  // Divides by the measured RMS, not the nominal 1, so the level before rounding and clipping is
  // exact for each seed.
  return ToPcm(x, 32768.0 * std::pow(10.0, rmsDbfs / 20.0) / std::sqrt(sum / samples));
}

uint32_t AnalysedFrames(uint32_t samples) {
  // Hops of 160 (the last zero-padded) feed ceil(n / 160) * 160 samples.
  const uint32_t fed = (samples + 159) / 160 * 160;
  // The guard keeps the unsigned subtraction from wrapping. 960 samples give 0 frames, 1120 give
  // 1, and 8000 give 6900 / 160 + 1 = 44.
  return fed < 1100 ? 0 : (fed - 1100) / 160 + 1;
}

}  // namespace Corvane::Engines::Testing
