// Trains the shipped network image of the audio-quality engine
// (resource/DNNModel_F.bin): avu_aqcdnntrain SOURCE_DIR OUT.bin.
//
// Training data: clean espeak-ng recordings, those of the voice-activity
// training fixtures (tests/data/vadtrain) except t04, t08 and t12, which are
// held out for the test of the shipped network, and the network's own
// training recordings (tests/data/aqctrain, 36 voice settings). Each
// recording is mixed with white and with pink noise at 12 SNRs, four drawn
// uniformly in each band (20..40, 10..20 and -5..10 dB), every mixture with
// noise of its own seed (from 1000 on; the test uses other noise). The
// windows of each mixture (AqcDnnTrainer.h) are labelled with its band.
//
// After training, the image is loaded by the engine's own loader and every
// training window scored by the engine's forward pass; the program prints
// the largest difference from the double-precision network and the share of
// mixtures whose band with the largest mean output is the true one.
//
// For model selection only (the shipped image is made without them):
// --validate leaves six training recordings out and scores their mixtures
// at 0..30 dB in steps of 3 dB (other noise seeds) every 5 epochs; h1=, h2=,
// epochs=, batch=, lr=, l2=, mix=, tie= override the shipped settings.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engines/quality/AqcDnnInstance.h"
#include "engines/quality/AqcDnnModel.h"
#include "tools/aqcmodels/AqcDnnTrainer.h"
#include "tools/aqcmodels/AqcDnnWriter.h"

namespace Corvane::Tools {
namespace {

namespace E = Corvane::Engines;

constexpr uint32_t kNoiseSeed = 1000;
constexpr uint32_t kSnrSeed = 4242;
constexpr uint32_t kSnrsPerBand = 4;
// Training SNRs of the bands 0, 1, 2: 20..40, 10..20, -5..10 dB.
constexpr double kBandLow[3] = {20.0, 10.0, -5.0};
constexpr double kBandSpan[3] = {20.0, 10.0, 15.0};
constexpr uint32_t kValidationSeed = 90000;
constexpr uint64_t kValidationCount = 6;
constexpr const char* kVadTraining[] = {"t01", "t02", "t03", "t05", "t06", "t07", "t09", "t10", "t11"};
constexpr uint64_t kVadTrainingCount = sizeof kVadTraining / sizeof kVadTraining[0];
constexpr const char* kAqcTraining[] = {"a01", "a02", "a03", "a04", "a05", "a06", "a07", "a08", "a09", "a10", "a11", "a12", "a13", "a14", "a15", "a16", "a17", "a18", "a19", "a20", "a21", "a22", "a23", "a24", "a25", "a26", "a27", "a28", "a29", "a30", "a31", "a32", "a33", "a34", "a35", "a36"};

double Uniform(std::mt19937& rng) { return static_cast<double>(rng()) / 4294967296.0; }

// Share of mixtures whose band with the largest mean output is the true one,
// from per-window outputs (kDnnTrainBands each).
double MixtureAccuracy(const DnnTrainSet& set, const std::vector<double>& outputs, int32_t groups,
                       bool print = false) {
  std::vector<double> sums(static_cast<uint64_t>(groups) * kDnnTrainBands, 0.0);
  std::vector<int32_t> truth(static_cast<uint64_t>(groups), -1);
  // A mixture without a window has no outputs: it counts as wrong.
  for (uint64_t i = 0; i < set.Count(); ++i) {
    const uint64_t g = static_cast<uint64_t>(set.group[i]);
    truth[g] = set.bands[i];
    for (uint32_t k = 0; k < kDnnTrainBands; ++k) sums[g * kDnnTrainBands + k] += outputs[i * kDnnTrainBands + k];
  }
  int32_t right = 0;
  int32_t counted = 0;
  for (int32_t g = 0; g < groups; ++g) {
    ++counted;
    if (truth[static_cast<uint64_t>(g)] < 0) continue;
    const double* s = &sums[static_cast<uint64_t>(g) * kDnnTrainBands];
    int32_t best = 0;
    for (int32_t k = 1; k < static_cast<int32_t>(kDnnTrainBands); ++k) best = s[k] > s[best] ? k : best;
    right += best == truth[static_cast<uint64_t>(g)] ? 1 : 0;
    if (print) {
      std::printf("mixture %d: %.3f %.3f %.3f true %d%s\n", g, s[0], s[1], s[2], truth[static_cast<uint64_t>(g)],
                  best == truth[static_cast<uint64_t>(g)] ? "" : "  WRONG");
    }
  }
  return counted == 0 ? 0.0 : static_cast<double>(right) / counted;
}

struct Recording {
  const char* dir;
  const char* name;
};

// Mixtures of `recordings` with both noises: at `snrs` when given, else
// kSnrsPerBand SNRs drawn in each band; noise seeds from *seed on.
bool AddMixtures(DnnWindowCapture& capture, const std::string& source, const std::vector<Recording>& recordings,
                 const std::vector<double>& snrs, std::mt19937& snrRng, uint32_t* seed, int32_t* group,
                 DnnTrainSet* set) {
  for (const Recording& r : recordings) {
    const std::vector<int16_t> clean = AqcReadWav(source + "/tests/data/" + r.dir + "/" + r.name + ".wav");
    if (clean.empty() || DnnSpeechFrameRms(clean) <= 0.0) {
      std::fprintf(stderr, "cannot read %s/%s\n", r.dir, r.name);
      return false;
    }
    for (DnnNoiseKind kind : {DnnNoiseKind::kWhite, DnnNoiseKind::kPink}) {
      std::vector<double> plan = snrs;
      // The same number of mixtures in each band, uniform within it.
      for (uint32_t band = 0; snrs.empty() && band < kDnnTrainBands; ++band) {
        for (uint32_t i = 0; i < kSnrsPerBand; ++i) plan.push_back(kBandLow[band] + kBandSpan[band] * Uniform(snrRng));
      }
      for (double snr : plan) {
        const uint64_t before = set->windows.size();
        if (!capture.Windows(DnnMix(clean, kind, snr, (*seed)++), &set->windows)) {
          std::fprintf(stderr, "capture failed: %s/%s\n", r.dir, r.name);
          return false;
        }
        const uint64_t added = (set->windows.size() - before) / kDnnTrainInputs;
        set->bands.insert(set->bands.end(), added, DnnSnrBand(snr));
        set->group.insert(set->group.end(), added, *group);
        ++*group;
      }
    }
  }
  return true;
}

// Per-window outputs of the double-precision network.
std::vector<double> FloatOutputs(const DnnFloatNet& net, const DnnTrainSet& set) {
  std::vector<double> out(set.Count() * kDnnTrainBands);
  std::vector<double> x(kDnnTrainInputs);
  for (uint64_t i = 0; i < set.Count(); ++i) {
    DnnQuantisedInput(net, &set.windows[i * kDnnTrainInputs], x.data());
    DnnForward(net, x.data(), &out[i * kDnnTrainBands]);
  }
  return out;
}

int Run(const std::string& source, const std::string& outPath, bool validate, const DnnTrainConfig& config) {
  const auto started = std::chrono::steady_clock::now();
  DnnWindowCapture capture;
  if (!capture.Open(AqcReadFile(source + "/resource/AccousticModel_16k.bin"),
                    AqcReadFile(source + "/resource/hmmset_complex.or"))) {
    std::fprintf(stderr, "cannot initialise the engine with the shipped models\n");
    return 1;
  }
  std::vector<Recording> training;
  std::vector<Recording> validation;
  for (const char* name : kVadTraining) training.push_back({"vadtrain", name});
  for (const char* name : kAqcTraining) training.push_back({"aqctrain", name});
  if (validate) {
    // Model selection only: the last recordings of both lists are left out
    // of training and scored on a grid of SNRs, with noise of other seeds.
    for (uint64_t i = 0; i < kValidationCount; ++i) {
      validation.push_back(training[i % 2 == 0 ? kVadTrainingCount - 1 - i / 2 : training.size() - 1 - i / 2]);
    }
    std::vector<Recording> kept;
    for (const Recording& r : training) {
      bool out = false;
      for (const Recording& v : validation) out = out || (v.dir == r.dir && std::string(v.name) == r.name);
      if (!out) kept.push_back(r);
    }
    training = kept;
  }
  DnnTrainSet set;
  std::mt19937 snrRng(kSnrSeed);
  uint32_t seed = kNoiseSeed;
  int32_t group = 0;
  if (!AddMixtures(capture, source, training, {}, snrRng, &seed, &group, &set)) return 1;
  DnnTrainSet held;
  int32_t heldGroups = 0;
  if (validate) {
    std::vector<double> grid;
    for (int32_t step = 0; step <= 10; ++step) grid.push_back(3.0 * step);
    uint32_t heldSeed = kValidationSeed;
    if (!AddMixtures(capture, source, validation, grid, snrRng, &heldSeed, &heldGroups, &held)) return 1;
  }
  const double captureSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%d mixtures, %llu windows (capture %.1f s)\n", group, static_cast<unsigned long long>(set.Count()),
              captureSeconds);

  DnnFloatNet net;
  DnnFitNormalisation(set, &net);
  const auto report = [&](uint32_t epoch, const DnnFloatNet& now) {
    if (validate && epoch % 5 == 0) {
      std::printf("epoch %u: validation mixtures right %.1f %%, training %.1f %%\n", epoch,
                  100.0 * MixtureAccuracy(held, FloatOutputs(now, held), heldGroups),
                  100.0 * MixtureAccuracy(set, FloatOutputs(now, set), group));
    }
  };
  DnnTrain(set, config, &net, !validate, report);
  if (validate) {
    std::printf("validation mixtures right: %.1f %% of %d (double)\n",
                100.0 * MixtureAccuracy(held, FloatOutputs(net, held), heldGroups, true), heldGroups);
  }

  const DnnSpec spec = DnnQuantise(net);
  const std::vector<uint8_t> image = WriteDnnImage(spec);
  std::printf("shape %u-%u-%u-%u, q = %u %u %u, accumulator q = %u %u %u\n", kDnnTrainInputs, net.rows[0],
              net.rows[1], net.rows[2], spec.q[0], spec.q[1], spec.q[2], spec.q[10], spec.q[11], spec.q[12]);

  // The engine's loader and forward pass on every training window.
  E::DnnModel* model = nullptr;
  E::DnnInstance* instance = nullptr;
  if (E::DnnLoad(&model, image.data(), image.size()) != 0 || E::DnnCreate(&instance, model) != 0) {
    std::fprintf(stderr, "the engine refuses the image\n");
    E::DnnModelFree(model);
    return 1;
  }
  std::vector<double> floatOut(set.Count() * kDnnTrainBands);
  std::vector<double> engineOut(set.Count() * kDnnTrainBands);
  std::vector<float> destination(set.Count() * kDnnTrainBands);
  std::vector<double> x(kDnnTrainInputs);
  int32_t delivered = 0;
  bool ok = true;
  for (uint64_t i = 0; i < set.Count(); ++i) {
    DnnQuantisedInput(net, &set.windows[i * kDnnTrainInputs], x.data());
    DnnForward(net, x.data(), &floatOut[i * kDnnTrainBands]);
    const int32_t flush = i + 1 == set.Count() ? 1 : 0;
    ok = ok && E::DnnProcess(instance, &set.windows[i * kDnnTrainInputs], &destination[i * kDnnTrainBands], flush,
                             &delivered) == 0;
  }
  E::DnnDestroy(instance);
  E::DnnModelFree(model);
  if (!ok || static_cast<uint64_t>(delivered) != set.Count()) {
    std::fprintf(stderr, "the engine's forward pass failed\n");
    return 1;
  }
  double largest = 0.0;
  for (uint64_t i = 0; i < engineOut.size(); ++i) {
    engineOut[i] = destination[i];
    largest = std::max(largest, std::fabs(engineOut[i] - floatOut[i]));
  }
  std::printf("training mixtures right: %.1f %% (double), %.1f %% (engine); largest output difference %.5f\n",
              100.0 * MixtureAccuracy(set, floatOut, group), 100.0 * MixtureAccuracy(set, engineOut, group),
              largest);

  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", outPath.c_str());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%zu bytes, %.1f s\n", image.size(), seconds);
  return 0;
}

}  // namespace
}  // namespace Corvane::Tools

int main(int argc, char** argv) {
  // Beyond the two paths, for model selection only (see above).
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SOURCE_DIR OUT.bin [--validate] [h1=N h2=N epochs=N batch=N lr=X l2=X mix=X tie=0|1]\n",
                 argv[0]);
    return 2;
  }
  bool validate = false;
  Corvane::Tools::DnnTrainConfig config;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    const std::string key = arg.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
    if (arg == "--validate") {
      validate = true;
    } else if (key == "h1") {
      config.hidden1 = static_cast<uint32_t>(std::stoul(value));
    } else if (key == "h2") {
      config.hidden2 = static_cast<uint32_t>(std::stoul(value));
    } else if (key == "epochs") {
      config.epochs = static_cast<uint32_t>(std::stoul(value));
    } else if (key == "batch") {
      config.batch = static_cast<uint32_t>(std::stoul(value));
    } else if (key == "lr") {
      config.learningRate = std::stod(value);
    } else if (key == "tie") {
      config.tieFrames = value == "1";
    } else if (key == "mix") {
      config.mixtureShare = std::stod(value);
    } else if (key == "l2") {
      config.l2 = std::stod(value);
    } else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  return Corvane::Tools::Run(argv[1], argv[2], validate, config);
}
