// The sound of the tone-phone fixture: every tone phone is one steady tone
// complex of two partials, and a reading is its words' phones sounded one
// after the other, with chosen durations, between two stretches of
// silence. The phone boundaries are known to the sample.
//
// Partials: the 24 centres of a mel scale over 0-8000 Hz,
// centre(i) = 700 (10^(mel(8000) (i + 1) / 25 / 2595) - 1) Hz, i = 0..23;
// phone k sounds the centres 2 + k and 13 + k (k = 0..10: about 190-1100 Hz
// and 1500-6900 Hz), each at half the reading's level, so no two phones
// share a partial and the peak stays at or below the level. Each phone
// starts at phase 0 and fades in and out over kToneRampSamples (a raised
// cosine) so a boundary makes no click.
//
// Durations: the n-th phone of a reading (n = 0, 1, ...) lasts
// kToneDurations[(durationSeed + 3 n) mod 7] frames of 160 samples.
// Silence: zeros (the front-end dithers them) or Gaussian noise of the
// given standard deviation, from a 64-bit Mersenne twister and Box-Muller
// normals written here, so a seed gives the same samples everywhere.
#pragma once

#include <cstdint>
#include <vector>

namespace Corvane::Tools {

constexpr uint32_t kToneRateHz = 16000;
constexpr uint32_t kToneFrameSamples = 160;
constexpr uint32_t kToneRampSamples = 40;
inline constexpr uint32_t kToneDurations[7] = {9, 13, 17, 11, 15, 10, 14};
// The analysis window of a frame (frame f covers samples 160 f ..
// 160 f + 399), for the frame that a sample's phone is credited with.
constexpr uint32_t kToneWindowSamples = 400;

struct ToneStyle {
  // Peak amplitude of a phone (sum of both partials), 1-32767.
  double level = 7000.0;
  // Standard deviation of the silence, 0 for zeros.
  double silenceNoise = 0.0;
  uint32_t leadFrames = 30;
  uint32_t tailFrames = 40;
  uint32_t durationSeed = 0;
  uint64_t noiseSeed = 1;
};

struct ToneSegment {
  // Fixture phone index, -1 for silence.
  int32_t phone;
  // Index of the word in the reading, -1 for silence.
  int32_t word;
  uint32_t startSample;
  uint32_t endSample;  // exclusive
};

struct ToneReading {
  std::vector<int16_t> samples;
  std::vector<ToneSegment> segments;
};

// The two partial frequencies of phone k (0-10), Hz.
double TonePartialHz(uint32_t phone, uint32_t partial);

// The reading of the words (indexes into ToneWords()).
ToneReading SynthesizeReading(const std::vector<uint32_t>& words, const ToneStyle& style);

// The frame whose window centre (160 f + 200) lies first at or after
// `sample`: the first frame credited to a phone starting there.
uint32_t ToneFrameOfSample(uint32_t sample);

// Per frame of `frameCount`, the segment (index into reading.segments) its
// window centre falls in; -1 past the last segment.
std::vector<int32_t> ToneFrameLabels(const ToneReading& reading, uint32_t frameCount);

}  // namespace Corvane::Tools
