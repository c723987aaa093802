// Trains the shipped model set of the audio-quality engine
// (resource/hmmset_complex.or): avu_aqcsettrain SOURCE_DIR OUT.or.
//
// The features are the voicing module's own: each recording goes through the
// engine's API with the module list "AqcVadMod#AqcPropCalcMod#AqcRateMod"
// (the signal-property module consumes the input buffer, as in a check), so
// the chunks are staged, batched and mean-normalised exactly as in a check,
// and the module's capture seam (AqcRateObserver) hands over every
// classified record with its stream. The chain scores against the writer's
// analytic set while capturing; those scores are not used.
//
// Training data: the voice-activity training fixtures (tests/data/vadtrain,
// 16 kHz mono 16-bit), whose speech stream trains model 1 and whose
// non-speech stream trains model 0, and six seeded noise recordings (white
// and low-passed, three levels each, 8 s), all of whose frames train model 0.
// The speech fixtures of tests/data/speech are not used: they are held out.
//
// Each model: one emitting state (N = 3) of kComponents diagonal Gaussians in
// 39 dimensions, fitted by EM in double precision from a fixed seed
// (means start at frames picked by a seeded mt19937, variances at the data's
// variance), 60 iterations, every variance floored at 1 % of the data's
// variance in its dimension. Written as log weight ln w, constant
// sum ln var + 39 ln 2 pi and inverse variances, so that the engine's score
// -0.5 (c + sum (x - m)^2 / var) + ln w is the component's log density.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engines/quality/AqcEngine.h"
#include "engines/quality/AqcRateMod.h"
#include "tools/aqcmodels/AqcCaptureEngine.h"
#include "tools/aqcmodels/AqcModelSetWriter.h"

namespace Corvane::Tools {
namespace {

namespace E = Corvane::Engines;

constexpr uint32_t kDims = 39;
constexpr uint32_t kComponents = 4;
constexpr uint32_t kIterations = 60;
constexpr double kFloorShare = 0.01;
constexpr uint32_t kSeed = 20261227;
constexpr uint32_t kNoiseSeed = 7001;
constexpr uint32_t kRate = 16000;

// Seeded noise: `lowPass` false gives white noise (a sum of four uniform
// values), true the same through a one-pole low-pass (pole 0.95); scaled to
// an RMS of `rms`.
std::vector<int16_t> Noise(bool lowPass, double rms, uint32_t seconds, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<double> x(size_t{seconds} * kRate);
  double state = 0.0;
  double power = 0.0;
  for (double& v : x) {
    double u = 0.0;
    for (int k = 0; k < 4; ++k) u += static_cast<double>(rng()) / 4294967296.0 - 0.5;
    state = lowPass ? 0.95 * state + u : u;
    v = state;
    power += v * v;
  }
  const double gain = rms / std::sqrt(power / static_cast<double>(x.size()));
  std::vector<int16_t> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const double y = std::round(x[i] * gain);
    out[i] = static_cast<int16_t>(y > 32767.0 ? 32767.0 : (y < -32768.0 ? -32768.0 : y));
  }
  return out;
}

// --- capture through the engine -----------------------------------------------------------------

struct Captured {
  std::vector<float> speech;     // kDims per frame
  std::vector<float> nonSpeech;  // kDims per frame
};

void OnFrame(void* user, int32_t stream, const float* values) {
  auto* captured = static_cast<Captured*>(user);
  std::vector<float>& to = stream == E::kAqcRateStreamSpeech ? captured->speech : captured->nonSpeech;
  to.insert(to.end(), values, values + kDims);
}

// Runs `samples` through the chain and appends the captured frames; false
// when a call fails.
bool Capture(AqcCaptureEngine& engine, const std::vector<int16_t>& samples, Captured* out) {
  const E::AqcRateObserver observer{&OnFrame, out};
  // The chain builds its modules in the order of the list: AqcRateMod is the third.
  const auto seam = [](E::AqcInstance* instance) {
    return instance->chain.count == 3 ? E::AqcRateModOf(instance->chain.modules[2]) : nullptr;
  };
  return engine.Run(
      samples,
      [&](E::AqcInstance* instance) {
        if (seam(instance) == nullptr) {
          std::fprintf(stderr, "no AqcRateMod in the chain (%u modules)\n", instance->chain.count);
          return false;
        }
        seam(instance)->observer = &observer;
        return true;
      },
      nullptr,
      [&](E::AqcInstance* instance) {
        if (seam(instance) != nullptr) seam(instance)->observer = nullptr;
      });
}

// --- EM -----------------------------------------------------------------------------------------

struct Gaussian {
  double weight;
  double mean[kDims];
  double var[kDims];
};

double LogDensity(const Gaussian& g, const float* x) {
  double s = kDims * std::log(2.0 * M_PI);
  for (uint32_t d = 0; d < kDims; ++d) {
    const double e = x[d] - g.mean[d];
    s += std::log(g.var[d]) + e * e / g.var[d];
  }
  return std::log(g.weight) - 0.5 * s;
}

std::vector<Gaussian> FitMixture(const std::vector<float>& data, uint32_t seed) {
  const size_t n = data.size() / kDims;
  double mean[kDims] = {};
  double var[kDims] = {};
  for (size_t i = 0; i < n; ++i) {
    for (uint32_t d = 0; d < kDims; ++d) mean[d] += data[i * kDims + d];
  }
  for (double& m : mean) m /= static_cast<double>(n);
  for (size_t i = 0; i < n; ++i) {
    for (uint32_t d = 0; d < kDims; ++d) {
      const double e = data[i * kDims + d] - mean[d];
      var[d] += e * e;
    }
  }
  double floor[kDims];
  for (uint32_t d = 0; d < kDims; ++d) {
    var[d] /= static_cast<double>(n);
    floor[d] = std::max(kFloorShare * var[d], 1e-8);
  }
  std::mt19937 rng(seed);
  std::vector<Gaussian> mix(kComponents);
  for (Gaussian& g : mix) {
    const size_t pick = rng() % n;
    g.weight = 1.0 / kComponents;
    for (uint32_t d = 0; d < kDims; ++d) {
      g.mean[d] = data[pick * kDims + d];
      g.var[d] = std::max(var[d], floor[d]);
    }
  }
  std::vector<double> resp(n * kComponents);
  for (uint32_t it = 0; it < kIterations; ++it) {
    for (size_t i = 0; i < n; ++i) {
      double l[kComponents];
      double top = -1e300;
      for (uint32_t k = 0; k < kComponents; ++k) {
        l[k] = LogDensity(mix[k], &data[i * kDims]);
        top = std::max(top, l[k]);
      }
      double sum = 0.0;
      for (uint32_t k = 0; k < kComponents; ++k) sum += std::exp(l[k] - top);
      for (uint32_t k = 0; k < kComponents; ++k) resp[i * kComponents + k] = std::exp(l[k] - top) / sum;
    }
    for (uint32_t k = 0; k < kComponents; ++k) {
      double nk = 0.0;
      double m[kDims] = {};
      for (size_t i = 0; i < n; ++i) {
        const double r = resp[i * kComponents + k];
        nk += r;
        for (uint32_t d = 0; d < kDims; ++d) m[d] += r * data[i * kDims + d];
      }
      if (nk < 1e-6) continue;  // an empty component keeps its parameters
      for (double& v : m) v /= nk;
      double v2[kDims] = {};
      for (size_t i = 0; i < n; ++i) {
        const double r = resp[i * kComponents + k];
        for (uint32_t d = 0; d < kDims; ++d) {
          const double e = data[i * kDims + d] - m[d];
          v2[d] += r * e * e;
        }
      }
      Gaussian& g = mix[k];
      g.weight = nk / static_cast<double>(n);
      for (uint32_t d = 0; d < kDims; ++d) {
        g.mean[d] = m[d];
        g.var[d] = std::max(v2[d] / nk, floor[d]);
      }
    }
  }
  return mix;
}

uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

ModelSetModel ToModel(const std::vector<Gaussian>& mix) {
  ModelSetModel model;
  model.stateCount = 3;
  model.pointerWords = 1;
  // Log transition probabilities as f32 bits: entry to the state, stay or leave at 0.5.
  const float never = -1e10F;
  const float half = static_cast<float>(std::log(0.5));
  const float rows[9] = {never, 0.0F, never, never, half, half, never, never, never};
  for (float v : rows) model.transitions.push_back(FloatBits(v));
  ModelSetState state;
  state.componentCount = static_cast<uint32_t>(mix.size());
  for (const Gaussian& g : mix) {
    ModelSetComponent c;
    c.filler = 0;
    c.logWeight = static_cast<float>(std::log(g.weight));
    double constant = kDims * std::log(2.0 * M_PI);
    for (uint32_t d = 0; d < kDims; ++d) {
      constant += std::log(g.var[d]);
      c.mean[d] = static_cast<float>(g.mean[d]);
      c.inverseVariance[d] = static_cast<float>(1.0 / g.var[d]);
    }
    c.constant = static_cast<float>(constant);
    state.components.push_back(c);
  }
  model.states.push_back(state);
  return model;
}

int Run(const std::string& source, const std::string& outPath) {
  const std::vector<uint8_t> vad = AqcReadFile(source + "/resource/AccousticModel_16k.bin");
  if (vad.empty()) {
    std::fprintf(stderr, "cannot read the voice-activity model\n");
    return 1;
  }
  AqcCaptureEngine engine;
  if (!engine.Open(vad, WriteModelSet(AnalyticModelSet()))) {
    std::fprintf(stderr, "AQCInitialize failed\n");
    return 1;
  }
  Captured speechFiles;
  Captured noise;
  bool ok = true;
  char name[32];
  for (int i = 1; ok && i <= 12; ++i) {
    std::snprintf(name, sizeof name, "/t%02d.wav", i);
    const std::vector<int16_t> samples = AqcReadWav(source + "/tests/data/vadtrain" + name);
    ok = !samples.empty() && Capture(engine, samples, &speechFiles);
    if (!ok) std::fprintf(stderr, "capture failed: %s\n", name);
  }
  const double levels[3] = {100.0, 600.0, 3000.0};
  uint32_t seed = kNoiseSeed;
  for (int lowPass = 0; ok && lowPass < 2; ++lowPass) {
    for (double rms : levels) {
      ok = ok && Capture(engine, Noise(lowPass != 0, rms, 8, seed++), &noise);
    }
  }
  engine.Close();
  if (!ok) return 1;
  std::vector<float> nonSpeech = speechFiles.nonSpeech;
  nonSpeech.insert(nonSpeech.end(), noise.speech.begin(), noise.speech.end());
  nonSpeech.insert(nonSpeech.end(), noise.nonSpeech.begin(), noise.nonSpeech.end());
  if (speechFiles.speech.size() < kDims * kComponents || nonSpeech.size() < kDims * kComponents) {
    std::fprintf(stderr, "too few frames\n");
    return 1;
  }
  ModelSetSpec spec;
  spec.models.push_back(ToModel(FitMixture(nonSpeech, kSeed)));
  spec.models.push_back(ToModel(FitMixture(speechFiles.speech, kSeed + 1)));
  spec.modelCountWritten = 2;
  spec.tableWords = 2;
  const std::vector<uint8_t> image = WriteModelSet(spec);
  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", outPath.c_str());
    return 1;
  }
  std::printf("speech frames %zu, non-speech frames %zu, %zu bytes\n", speechFiles.speech.size() / kDims,
              nonSpeech.size() / kDims, image.size());
  return 0;
}

}  // namespace
}  // namespace Corvane::Tools

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOURCE_DIR OUT.or\n", argv[0]);
    return 2;
  }
  return Corvane::Tools::Run(argv[1], argv[2]);
}
