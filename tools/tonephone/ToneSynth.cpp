/*
 * Renders a list of word indexes as 16-bit samples and works out which sound each analysis frame
 * belongs to. SynthesizeReading appends leading silence, the phones and trailing silence to one
 * ToneReading, and records each stretch as a segment that starts where the previous one ended.
 * ToneFrameLabels relies on that gapless order when it maps window centres back to segments. One
 * Noise generator serves both silences, so the tail continues the random sequence of the lead.
 */
#include "tools/tonephone/ToneSynth.h"

#include <cmath>
#include <random>

#include "tools/tonephone/TonePhoneLexicon.h"

namespace Corvane::Tools {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kMelChannels = 24;

double Mel(double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); }
double Hz(double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); }

// Box-Muller normals from a 64-bit Mersenne twister (53-bit uniforms).
class Noise {
 public:
  explicit Noise(uint64_t seed) : _random(seed) {}
  double Normal() {
    if (_haveSpare) {
      _haveSpare = false;
      return _spare;
    }
    // A uniform of exactly 0 is drawn again, because its logarithm would be minus infinity.
    double u1 = 0.0;
    do {
      u1 = static_cast<double>(_random() >> 11) * 0x1.0p-53;
    } while (u1 <= 0.0);
    const double u2 = static_cast<double>(_random() >> 11) * 0x1.0p-53;
    const double r = std::sqrt(-2.0 * std::log(u1));
    _spare = r * std::sin(2.0 * kPi * u2);
    _haveSpare = true;
    return r * std::cos(2.0 * kPi * u2);
  }

 private:
  std::mt19937_64 _random;
  bool _haveSpare = false;
  double _spare = 0.0;
};

int16_t Clip(double v) {
  const double r = std::nearbyint(v);
  if (r > 32767.0) return 32767;
  if (r < -32768.0) return -32768;
  return static_cast<int16_t>(r);
}

void AddSilence(uint32_t frames, const ToneStyle& style, Noise* noise, ToneReading* out) {
  const uint32_t start = static_cast<uint32_t>(out->samples.size());
  for (uint32_t i = 0; i < frames * kToneFrameSamples; ++i)
    out->samples.push_back(style.silenceNoise > 0.0 ? Clip(style.silenceNoise * noise->Normal()) : int16_t{0});
  out->segments.push_back(ToneSegment{-1, -1, start, static_cast<uint32_t>(out->samples.size())});
}

}  // namespace

double TonePartialHz(uint32_t phone, uint32_t partial) {
  const uint32_t channel = (partial == 0 ? 2u : 13u) + phone;
  return Hz(Mel(8000.0) * static_cast<double>(channel + 1) / static_cast<double>(kMelChannels + 1));
}

ToneReading SynthesizeReading(const std::vector<uint32_t>& words, const ToneStyle& style) {
  ToneReading out;
  Noise noise(style.noiseSeed);
  AddSilence(style.leadFrames, style, &noise, &out);
  uint32_t n = 0;
  for (size_t w = 0; w < words.size(); ++w) {
    for (uint32_t phone : ToneWords()[words[w]].phones) {
      // The counter n runs on across words. As 3 and 7 share no factor, seven phones in a row get
      // all seven durations: seed 0 gives 9, 11, 14, 17, 10, 13, 15 frames.
      const uint32_t frames = kToneDurations[(style.durationSeed + 3 * n++) % 7];
      const uint32_t count = frames * kToneFrameSamples;
      const uint32_t start = static_cast<uint32_t>(out.samples.size());
      const double w0 = 2.0 * kPi * TonePartialHz(phone, 0) / kToneRateHz;
      const double w1 = 2.0 * kPi * TonePartialHz(phone, 1) / kToneRateHz;
      for (uint32_t i = 0; i < count; ++i) {
        double gain = 1.0;
        // Distance to the nearer end of the phone, so one formula fades both in and out. The
        // shortest phone has 1440 samples, so the two 40-sample ramps never meet.
        const uint32_t edge = i < count - 1 - i ? i : count - 1 - i;
        if (edge < kToneRampSamples) gain = 0.5 - 0.5 * std::cos(kPi * (edge + 0.5) / kToneRampSamples);
        const double t = static_cast<double>(i);
        out.samples.push_back(Clip(gain * 0.5 * style.level * (std::sin(w0 * t) + std::sin(w1 * t))));
      }
      out.segments.push_back(ToneSegment{static_cast<int32_t>(phone), static_cast<int32_t>(w), start, start + count});
    }
  }
  AddSilence(style.tailFrames, style, &noise, &out);
  return out;
}

uint32_t ToneFrameOfSample(uint32_t sample) {
  const uint32_t half = kToneWindowSamples / 2;
  // Rounds up to the next window centre: sample 200 gives frame 0, samples 201 to 360 give frame
  // 1. The early return also keeps the unsigned subtraction from wrapping.
  return sample <= half ? 0u : (sample - half + kToneFrameSamples - 1) / kToneFrameSamples;
}

std::vector<int32_t> ToneFrameLabels(const ToneReading& reading, uint32_t frameCount) {
  std::vector<int32_t> labels(frameCount, -1);
  // Centres only grow, so the segment index never moves back. With 30 lead frames the first phone
  // starts at sample 4800: frame 28 (centre 4680) is still silence, frame 29 (centre 4840) is the
  // phone.
  size_t s = 0;
  for (uint32_t f = 0; f < frameCount; ++f) {
    const uint32_t centre = f * kToneFrameSamples + kToneWindowSamples / 2;
    while (s < reading.segments.size() && reading.segments[s].endSample <= centre) ++s;
    if (s < reading.segments.size()) labels[f] = static_cast<int32_t>(s);
  }
  return labels;
}

}  // namespace Corvane::Tools
