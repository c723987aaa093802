/*
 * Supplies the input signals and the floating-point reference results that feature tests can
 * compare against. Signals come from WAV fixtures, which can then be halved in rate or scaled to a
 * peak, or are synthesised as tones and noise. ModelMfccFrame carries one frame from samples to
 * cepstrum with an exact DFT but takes its window and mel tables from the caller, so an error in
 * those tables passes into the model too. ModelDurbinCepstrum covers the linear-prediction route
 * from autocorrelation to cepstrum. The functions keep no state between calls.
 */
#include "FeatureTestSupport.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

namespace Corvane::Engines::Testing {

namespace {
constexpr double kPi = 3.14159265358979323846;

// The top byte is widened to unsigned first, since shifting a value of 128 or more by 24 would not
// fit a signed int.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
}  // namespace

std::vector<std::string> SpeechFixtureNames() {
  return {"clean-us-m.wav", "clean-gb-slow.wav", "clean-us-f-fast.wav", "white-snr20.wav", "white-snr0.wav",
          "pink-snr10.wav", "clipped.wav",       "quiet.wav",           "padded.wav"};
}

// An unreadable file, a wrong header and a missing data chunk all return an empty vector, so
// callers should check for that. The format chunk is skipped unread: the data is taken as 16-bit
// little-endian, and the caller must know the rate.
std::vector<int16_t> ReadSpeechFixture(const std::string& name) {
  std::ifstream in(std::string(AVU_SPEECH_DATA_DIR) + "/" + name, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF") return {};
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string id(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at) + 4);
    const uint32_t size = Le32(&bytes[at + 4]);
    if (id == "data") {
      // A chunk size larger than the file is cut to the bytes present, and an odd last byte is
      // dropped.
      const size_t end = std::min(bytes.size(), at + 8 + size);
      std::vector<int16_t> samples;
      for (size_t i = at + 8; i + 1 < end; i += 2) {
        samples.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
      }
      return samples;
    }
    // RIFF chunks are padded to even length: a 5-byte chunk advances by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1u);
  }
  return {};
}

// Low-pass filters with a Hamming-windowed sinc, then keeps every second sample. The 3600 Hz
// cut-off assumes 16 kHz input and leaves room below the new 4000 Hz limit. Five samples in give
// three out.
std::vector<int16_t> HalveRate(const std::vector<int16_t>& x) {
  constexpr int kTaps = 63;
  double h[kTaps];
  const double cutoff = 3600.0 / 16000.0;
  for (int i = 0; i < kTaps; ++i) {
    const double t = i - (kTaps - 1) / 2.0;
    // At the centre tap, i = 31, the quotient would be 0 / 0, so its limit is used.
    const double sinc = t == 0 ? 2 * cutoff : std::sin(2 * kPi * cutoff * t) / (kPi * t);
    h[i] = sinc * (0.54 - 0.46 * std::cos(2 * kPi * i / (kTaps - 1)));
  }
  std::vector<int16_t> out;
  for (size_t n = 0; n < x.size(); n += 2) {
    double acc = 0;
    for (int i = 0; i < kTaps; ++i) {
      // Adding half the filter length cancels its delay, so output n / 2 lines up with input n.
      // Positions outside the input count as zero.
      const auto k = static_cast<std::ptrdiff_t>(n) - i + (kTaps - 1) / 2;
      if (k >= 0 && k < static_cast<std::ptrdiff_t>(x.size())) acc += h[i] * x[static_cast<size_t>(k)];
    }
    out.push_back(static_cast<int16_t>(std::lround(std::clamp(acc, -32768.0, 32767.0))));
  }
  return out;
}

std::vector<int16_t> ScaleToPeak(const std::vector<int16_t>& x, double peakDbfs) {
  // Starting at 1 keeps the division valid for empty or silent input.
  int32_t peak = 1;
  for (int16_t v : x) peak = std::max(peak, std::abs(int32_t{v}));
  const double gain = 32767.0 * std::pow(10.0, peakDbfs / 20.0) / peak;
  std::vector<int16_t> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    out[i] = static_cast<int16_t>(std::lround(std::clamp(x[i] * gain, -32768.0, 32767.0)));
  }
  return out;
}

// Nothing clamps the product, so peakDbfs must not exceed 0.
std::vector<int16_t> Tone(double hz, double rateHz, double peakDbfs, uint32_t samples, double phase) {
  const double amplitude = 32767.0 * std::pow(10.0, peakDbfs / 20.0);
  std::vector<int16_t> out(samples);
  for (uint32_t i = 0; i < samples; ++i) {
    out[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * kPi * hz * i / rateHz + phase)));
  }
  return out;
}

// The seed makes runs repeatable with one standard library; the distribution's exact output may
// differ in another.
std::vector<int16_t> WhiteNoise(uint32_t seed, double peakDbfs, uint32_t samples) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const double amplitude = 32767.0 * std::pow(10.0, peakDbfs / 20.0);
  std::vector<int16_t> out(samples);
  for (auto& v : out) v = static_cast<int16_t>(std::lround(amplitude * u(rng)));
  return out;
}

// Needs 1 <= n <= fftSize, n window values, and fftSize / 2 - 1 entries in each mel table, with
// indices up to 25.
ModelFrame ModelMfccFrame(const int16_t* x, uint32_t n, uint32_t fftSize, const int16_t* window,
                          const uint8_t* melIndex, const uint16_t* melWeight, bool usePower) {
  ModelFrame f{};
  int64_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += x[i];
  // Integer division cuts the mean toward zero: a sum of -3 over 2 samples gives -1.
  const int64_t mean = sum / static_cast<int64_t>(n);
  std::vector<double> y(fftSize, 0.0);
  int64_t energy = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(x[i] - mean);
    const double previous = i == 0 ? 0.0 : static_cast<double>(x[i - 1] - mean);
    y[i] = (i == 0 ? d : d - 31785.0 / 32768.0 * previous) * window[i] / 32768.0;
    if (i >= 1) {
      const int64_t di = x[i] - mean;
      // Energy uses the samples before pre-emphasis and windowing, and skips the first. Each term
      // is floored separately: a deviation of 181 adds 0 and 182 adds 1, so a quiet frame can
      // total 0, which the next step replaces with 1 to keep the logarithm finite.
      energy += (di * di) / 32768;  // floor: di * di >= 0
    }
  }
  f.logEnergy = std::log(static_cast<double>(energy == 0 ? 1 : energy) / 32768.0);
  const uint32_t m = fftSize / 2;
  // The exact DFT through a table of e^(-2 pi i k / fftSize).
  std::vector<std::complex<double>> turn(fftSize);
  for (uint32_t i = 0; i < fftSize; ++i) turn[i] = std::polar(1.0, -2 * kPi * i / fftSize);
  double channel[26] = {};
  for (uint32_t k = 1; k < m; ++k) {
    std::complex<double> acc = 0;
    // The factor repeats every fftSize steps, so the remainder picks the right table entry.
    for (uint32_t i = 0; i < n; ++i) acc += y[i] * turn[(k * i) % fftSize];
    const double value = usePower ? std::norm(acc) : std::abs(acc);
    const double w = melWeight[k - 1] / 32768.0;
    const uint32_t index = melIndex[k - 1];
    // With index 3 and w = 0.25, channel 3 gets three quarters and channel 2 one quarter.
    // Out-of-band bins, with index 25 and weight 0, fall into slot 25, which is not read below.
    channel[index] += value * (1 - w);
    if (index >= 1) channel[index - 1] += value * w;
  }
  double total = 0;
  for (uint32_t j = 0; j < 24; ++j) {
    f.channel[j] = channel[j];
    // There is no floor here: a channel of exactly 0 gives minus infinity, which carries into c0
    // and the cepstrum.
    f.logChannel[j] = std::log(channel[j]);
    total += f.logChannel[j];
  }
  const double norm = std::sqrt(2.0 / 24.0);
  for (uint32_t c = 1; c <= 12; ++c) {
    double s = 0;
    for (uint32_t j = 0; j < 24; ++j) s += f.logChannel[j] * std::cos(kPi * c * (j + 0.5) / 24.0);
    f.cepstrum[c - 1] = norm * s;
  }
  f.c0 = norm * total;
  return f;
}

// Solves for the predictor order by order and returns the remaining error. r[0] must be nonzero
// because it is the first divisor. With r[0] = 1 and r[1] = 0.5, the first step gives k = -0.5, an
// error of 0.75 and outCep[1] = 0.5.
double ModelDurbinCepstrum(const double r[13], double outCep[13]) {
  double a[13] = {};
  double err = r[0];
  for (int i = 1; i <= 12; ++i) {
    double acc = r[i];
    for (int m = 1; m < i; ++m) acc += a[m] * r[i - m];
    const double k = -acc / err;
    // The update pairs a[m] with a[i - m], so writing in place would overwrite values still
    // needed.
    double b[13] = {};
    b[i] = k;
    for (int m = 1; m < i; ++m) b[m] = a[m] + k * a[i - m];
    for (int m = 1; m <= i; ++m) a[m] = b[m];
    err *= 1 - k * k;
  }
  for (int n = 1; n <= 12; ++n) {
    double s = 0;
    // Each term uses the lower cepstra already written, so n must rise. outCep[0] is not read
    // here; it is set to 0 afterwards, and the gain is left to the returned error.
    for (int k = 1; k < n; ++k) s += (n - k) * a[k] * outCep[n - k];
    outCep[n] = -(a[n] + s / n);
  }
  outCep[0] = 0;
  return err;
}

}  // namespace Corvane::Engines::Testing
