// The rate converter against sox: espeak-ng's own 22050 Hz output and its
// 44100 and 32000 Hz copies go through the converter as the input queue
// drives it (128 samples a call into a 128-sample buffer, no second
// buffer), and sox's very-high-quality conversion of the same files to the
// same rate (16036.36 Hz for the 11025 family, 16000 Hz from 32000) is the
// reference. After the whole-sample delay is removed, the cepstra of both
// (the front-end's own analysis, YatMfccAnalyse, with its lifter taken
// off) must agree on speech frames: C1-C12 within 0.12 nat on average and
// 0.4 at the 95th percentile, c0 within 0.3 on average. Fixtures: tests/data/evalfront,
// made by tools/fixtures/make-evalfront-fixtures.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "evaluation/EvalCoreInstance.h"
#include "evaluation/frontend/YatMfcc.h"
#include "evaluation/frontend/YatRateConv.h"

using namespace Corvane::Evaluation;

namespace {

struct Wav {
  uint32_t rateHz = 0;
  std::vector<int16_t> samples;
};

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A 16-bit mono PCM WAV of the fixture folder; empty samples when it cannot
// be read as one.
Wav ReadWav(const std::string& name) {
  Wav wav;
  std::ifstream file(std::string(AVU_EVALFRONT_DATA_DIR) + "/" + name, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return wav;
  }
  bool pcm16mono = false;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = Le32(&bytes[at + 4]);
    const uint8_t* body = &bytes[at + 8];
    if (uint64_t(at) + 8 + size > bytes.size()) break;
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16) {
      pcm16mono = Le16(body) == 1 && Le16(body + 2) == 1 && Le16(body + 14) == 16;
      wav.rateHz = Le32(body + 4);
    } else if (std::memcmp(&bytes[at], "data", 4) == 0 && pcm16mono) {
      wav.samples.resize(size / 2);
      for (size_t i = 0; i < wav.samples.size(); ++i) wav.samples[i] = int16_t(Le16(body + 2 * i));
    }
    at += 8 + size + (size & 1);
  }
  return wav;
}

// The converter driven as the input queue drives it.
std::vector<int16_t> ConvertLikeTheQueue(const std::vector<int16_t>& x, uint32_t in, uint32_t out) {
  YatRateConv conv;
  EXPECT_EQ(YatRateConvInit(&conv, in, out), qvORVU_OK);
  std::vector<int16_t> y;
  int16_t buffer[128];
  for (size_t at = 0; at < x.size(); at += 128) {
    const uint32_t n = uint32_t(std::min<size_t>(128, x.size() - at));
    uint32_t room = 128;
    EXPECT_EQ(YatRateConvRun(&conv, x.data() + at, n, buffer, &room, nullptr, nullptr), qvORVU_OK);
    y.insert(y.end(), buffer, buffer + room);
  }
  return y;
}

// The lag d (0..maxLag) for which ours[n + d] best matches reference[n]
// (largest normalised cross-correlation).
uint32_t WholeSampleDelay(const std::vector<int16_t>& ours, const std::vector<int16_t>& reference, uint32_t maxLag) {
  uint32_t best = 0;
  double bestScore = -2.0;
  for (uint32_t d = 0; d <= maxLag; ++d) {
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (size_t n = 0; n + d < ours.size() && n < reference.size(); ++n) {
      xy += double(ours[n + d]) * reference[n];
      xx += double(ours[n + d]) * ours[n + d];
      yy += double(reference[n]) * reference[n];
    }
    const double score = xy / std::sqrt(xx * yy + 1e-9);
    if (score > bestScore) {
      bestScore = score;
      best = d;
    }
  }
  return best;
}

TEST(YatRateConvSox, CepstraOfConvertedSpeechMatchSoxReference) {
  struct Row {
    const char* input;
    uint32_t in;
    uint32_t out;
    double outHz;  // actual output rate
    const char* reference;
  } rows[] = {
      {"phrase-22050.wav", 22050, 16000, 22050 * 8 / 11.0, "phrase-22050-sox16036.wav"},  // table C
      {"phrase-44100.wav", 44100, 16000, 44100 * 4 / 11.0, "phrase-44100-sox16036.wav"},  // table B
      {"phrase-32000.wav", 32000, 16000, 16000, "phrase-32000-sox16000.wav"},             // table A
  };
  Testing::EvalCoreInstance instance;
  std::vector<uint8_t> config(kYatMfccConfigBytes, 0);
  YatMfcc mfcc;
  ASSERT_EQ(YatMfccCreate(&mfcc, instance.core(), config.data()), qvORVU_OK);
  // The analysis gives ln-domain cepstra in Q15 divided by 4, C_n lifted
  // by 1 + 11 sin(pi n / 22).
  const double toNat = 4.0 / 32768.0;
  const auto lifter = [](uint32_t n) { return 1.0 + 11.0 * std::sin(3.14159265358979323846 * n / 22.0); };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    const Wav input = ReadWav(row.input);
    const Wav reference = ReadWav(row.reference);
    ASSERT_EQ(input.rateHz, row.in);
    ASSERT_FALSE(input.samples.empty());
    ASSERT_FALSE(reference.samples.empty());
    const std::vector<int16_t> converted = ConvertLikeTheQueue(input.samples, row.in, row.out);
    // The converter's delay is that of its 50 taps, 24.5 input samples
    // (give or take the rational kind's branch offsets of under one input
    // sample); sox's is none.
    const uint32_t delay = WholeSampleDelay(converted, reference.samples, 40);
    EXPECT_NEAR(delay, 24.5 * row.outHz / row.in, 1.5);
    const std::vector<int16_t> ours(converted.begin() + delay, converted.end());
    const size_t length = std::min(ours.size(), reference.samples.size());
    ASSERT_GT(length, 400u * 10);

    struct Frame {
      double energy;
      int32_t ours[kYatCepstra];
      int32_t reference[kYatCepstra];
    };
    std::vector<Frame> frames;
    for (size_t at = 0; at + 400 <= length; at += 160) {
      Frame f{};
      for (size_t i = 0; i < 400; ++i) f.energy += double(reference.samples[at + i]) * reference.samples[at + i];
      ASSERT_EQ(YatMfccAnalyse(&mfcc, ours.data() + at, f.ours), qvORVU_OK);
      ASSERT_EQ(YatMfccAnalyse(&mfcc, reference.samples.data() + at, f.reference), qvORVU_OK);
      frames.push_back(f);
    }
    // Speech frames: energy within 40 dB of the loudest frame's.
    double loudest = 0.0;
    for (const Frame& f : frames) loudest = std::max(loudest, f.energy);
    std::vector<double> cepstral;
    double c0Sum = 0.0;
    size_t speech = 0;
    for (const Frame& f : frames) {
      if (f.energy < loudest * 1e-4) continue;
      ++speech;
      for (uint32_t c = 0; c < 12; ++c) {
        cepstral.push_back(std::fabs(double(f.ours[c] - f.reference[c])) * toNat / lifter(c + 1));
      }
      c0Sum += std::fabs(double(f.ours[12] - f.reference[12])) * toNat;
    }
    ASSERT_GT(speech, 50u);
    double mean = 0.0;
    for (double d : cepstral) mean += d;
    mean /= double(cepstral.size());
    std::sort(cepstral.begin(), cepstral.end());
    const double p95 = cepstral[size_t(0.95 * double(cepstral.size() - 1))];
    const double c0Mean = c0Sum / double(speech);
    EXPECT_LE(mean, 0.12);
    EXPECT_LE(p95, 0.4);
    EXPECT_LE(c0Mean, 0.3);
    RecordProperty(std::string(row.input) + " C1-C12 mean/p95, c0 mean",
                   std::to_string(mean) + " " + std::to_string(p95) + " " + std::to_string(c0Mean));
  }
  YatMfccDestroy(&mfcc);
}

}  // namespace
