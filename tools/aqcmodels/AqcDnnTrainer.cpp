#include "tools/aqcmodels/AqcDnnTrainer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "engines/quality/AqcEngine.h"

namespace Corvane::Tools {

namespace E = Corvane::Engines;

namespace {

constexpr uint32_t kFrameSamples = 160;
constexpr double kSpeechFrameDb = -50.0;
constexpr double kFullScale = 32768.0;
constexpr uint32_t kPinkWarmUp = 8192;
constexpr double kQ11 = 2048.0;
constexpr int64_t kI32Max = 2147483647;
constexpr int64_t kI16Max = 32767;
constexpr int32_t kMaxAccExponent = 27;
constexpr int32_t kMinAccExponent = 8;
constexpr int32_t kActivationQ = 11;
constexpr double kAdamBeta1 = 0.9;
constexpr double kAdamBeta2 = 0.999;
constexpr double kAdamEpsilon = 1e-8;

double Uniform(std::mt19937& rng) { return static_cast<double>(rng()) / 4294967296.0; }

double Sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

}  // namespace

int32_t DnnSnrBand(double snrDb) {
  if (snrDb >= kDnnBandClean) return 0;
  return snrDb >= kDnnBandNoisy ? 1 : 2;
}

std::vector<double> DnnNoise(DnnNoiseKind kind, uint64_t samples, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<double> x(samples);
  // Pink: the sum of one-pole low-passes of the white values, poles and
  // gains spaced so that the sum falls by about 3 dB per octave.
  double b[7] = {};
  const auto next = [&]() {
    double u = 0.0;
    for (int32_t k = 0; k < 4; ++k) u += Uniform(rng) - 0.5;
    if (kind == DnnNoiseKind::kWhite) return u;
    b[0] = 0.99886 * b[0] + u * 0.0555179;
    b[1] = 0.99332 * b[1] + u * 0.0750759;
    b[2] = 0.96900 * b[2] + u * 0.1538520;
    b[3] = 0.86650 * b[3] + u * 0.3104856;
    b[4] = 0.55000 * b[4] + u * 0.5329522;
    b[5] = -0.7616 * b[5] - u * 0.0168980;
    const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + u * 0.5362;
    b[6] = u * 0.115926;
    return pink;
  };
  if (kind == DnnNoiseKind::kPink) {
    for (uint32_t i = 0; i < kPinkWarmUp; ++i) next();
  }
  double power = 0.0;
  for (double& v : x) {
    v = next();
    power += v * v;
  }
  if (power > 0.0) {
    const double gain = 1.0 / std::sqrt(power / static_cast<double>(samples));
    for (double& v : x) v *= gain;
  }
  return x;
}

double DnnSpeechFrameRms(const std::vector<int16_t>& clean) {
  double total = 0.0;
  uint64_t frames = 0;
  for (uint64_t at = 0; at + kFrameSamples <= clean.size(); at += kFrameSamples) {
    double e = 0.0;
    for (uint32_t i = 0; i < kFrameSamples; ++i) e += static_cast<double>(clean[at + i]) * static_cast<double>(clean[at + i]);
    if (e > 0.0 && 10.0 * std::log10(e / kFrameSamples / (kFullScale * kFullScale)) > kSpeechFrameDb) {
      total += e;
      ++frames;
    }
  }
  return frames == 0 ? 0.0 : std::sqrt(total / static_cast<double>(frames * kFrameSamples));
}

std::vector<int16_t> DnnMix(const std::vector<int16_t>& clean, DnnNoiseKind kind, double snrDb, uint32_t seed) {
  const std::vector<double> noise = DnnNoise(kind, clean.size(), seed);
  const double gain = DnnSpeechFrameRms(clean) * std::pow(10.0, -snrDb / 20.0);
  std::vector<int16_t> out(clean.size());
  for (uint64_t i = 0; i < clean.size(); ++i) {
    const double y = std::round(static_cast<double>(clean[i]) + gain * noise[i]);
    out[i] = static_cast<int16_t>(std::clamp(y, -32768.0, 32767.0));
  }
  return out;
}

// --- capture ------------------------------------------------------------------------------------

bool DnnWindowCapture::Open(const std::vector<uint8_t>& vadModel, const std::vector<uint8_t>& modelSet) {
  return engine_.Open(vadModel, modelSet);
}

bool DnnWindowCapture::Windows(const std::vector<int16_t>& samples, std::vector<float>* out) {
  if (samples.empty()) return false;
  uint32_t taken = 0;
  // The network module's cut of the new frames (it runs after the voicing
  // module on every piece, its End too).
  const auto cut = [&](E::AqcInstance* instance) {
    const E::AqcFeatureFrames& store = instance->audio.features.speech;
    if (store.count <= taken || store.count - taken < kDnnTrainWindowFrames) return;
    const uint32_t windows = (store.count - taken) / kDnnTrainWindowFrames;
    const float* first = store.frames + uint64_t{taken} * kDnnTrainFrameValues;
    out->insert(out->end(), first, first + uint64_t{windows} * kDnnTrainInputs);
    taken = store.count;
  };
  return engine_.Run(samples, nullptr, cut, nullptr);
}

// --- training -----------------------------------------------------------------------------------

void DnnFitNormalisation(const DnnTrainSet& set, DnnFloatNet* net) {
  double sum[kDnnTrainFrameValues] = {};
  double square[kDnnTrainFrameValues] = {};
  const uint64_t frames = set.Count() * kDnnTrainWindowFrames;
  for (uint64_t f = 0; f < frames; ++f) {
    for (uint32_t d = 0; d < kDnnTrainFrameValues; ++d) {
      const double v = set.windows[f * kDnnTrainFrameValues + d];
      sum[d] += v;
      square[d] += v * v;
    }
  }
  for (uint32_t d = 0; d < kDnnTrainFrameValues; ++d) {
    const double mean = frames == 0 ? 0.0 : sum[d] / static_cast<double>(frames);
    const double var = frames == 0 ? 1.0 : square[d] / static_cast<double>(frames) - mean * mean;
    net->means[d] = static_cast<float>(mean);
    net->scales[d] = static_cast<float>(var > 1e-12 ? 1.0 / std::sqrt(var) : 1.0);
  }
}

void DnnQuantisedInput(const DnnFloatNet& net, const float* window, double* out) {
  for (uint32_t i = 0; i < kDnnTrainInputs; ++i) {
    const uint32_t d = i % kDnnTrainFrameValues;
    const float n = (window[i] - net.means[d]) * net.scales[d];
    double q = std::isnan(n) ? 0.0 : std::trunc(static_cast<double>(n) * kQ11);
    q = std::clamp(q, -32768.0, 32767.0);
    out[i] = q / kQ11;
  }
}

namespace {

// Activations of one forward pass.
struct Pass {
  std::vector<double> h1;
  std::vector<double> h2;
  double y[kDnnTrainBands];
};

void Layer(const DnnFloatNet& net, int32_t k, const double* in, double* out, bool sigmoid) {
  const uint32_t cols = net.cols[k];
  for (uint32_t j = 0; j < net.rows[k]; ++j) {
    const double* w = &net.w[k][uint64_t{j} * cols];
    double acc = net.b[k][j];
    for (uint32_t i = 0; i < cols; ++i) acc += w[i] * in[i];
    out[j] = sigmoid ? Sigmoid(acc) : acc;
  }
}

void Run(const DnnFloatNet& net, const double* x, Pass* pass) {
  pass->h1.resize(net.rows[0]);
  pass->h2.resize(net.rows[1]);
  Layer(net, 0, x, pass->h1.data(), true);
  Layer(net, 1, pass->h1.data(), pass->h2.data(), true);
  Layer(net, 2, pass->h2.data(), pass->y, false);
}

// Replaces each first-layer row's values of value d in the 10 frames by
// their mean, so that every frame gets the same weights.
void TieFrames(std::vector<double>& w, uint32_t rows) {
  for (uint32_t j = 0; j < rows; ++j) {
    double* row = &w[uint64_t{j} * kDnnTrainInputs];
    for (uint32_t d = 0; d < kDnnTrainFrameValues; ++d) {
      double sum = 0.0;
      for (uint32_t f = 0; f < kDnnTrainWindowFrames; ++f) sum += row[f * kDnnTrainFrameValues + d];
      for (uint32_t f = 0; f < kDnnTrainWindowFrames; ++f) row[f * kDnnTrainFrameValues + d] = sum / kDnnTrainWindowFrames;
    }
  }
}

}  // namespace

void DnnForward(const DnnFloatNet& net, const double* input, double* outputs) {
  Pass pass;
  Run(net, input, &pass);
  for (uint32_t k = 0; k < kDnnTrainBands; ++k) outputs[k] = pass.y[k];
}

void DnnTrain(const DnnTrainSet& set, const DnnTrainConfig& config, DnnFloatNet* net, bool log,
              const std::function<void(uint32_t, const DnnFloatNet&)>& afterEpoch) {
  const uint32_t sizes[4] = {kDnnTrainInputs, config.hidden1, config.hidden2, kDnnTrainBands};
  std::mt19937 rng(config.seed);
  for (int32_t k = 0; k < 3; ++k) {
    net->rows[k] = sizes[k + 1];
    net->cols[k] = sizes[k];
    net->w[k].assign(uint64_t{sizes[k + 1]} * sizes[k], 0.0);
    net->b[k].assign(sizes[k + 1], 0.0);
    // Uniform in +-sqrt(6 / (fan-in + fan-out)).
    const double limit = std::sqrt(6.0 / (sizes[k] + sizes[k + 1]));
    for (double& w : net->w[k]) w = (2.0 * Uniform(rng) - 1.0) * limit;
  }
  if (config.tieFrames) TieFrames(net->w[0], config.hidden1);
  const uint64_t n = set.Count();
  std::vector<double> inputs(n * kDnnTrainInputs);
  for (uint64_t i = 0; i < n; ++i) {
    DnnQuantisedInput(*net, &set.windows[i * kDnnTrainInputs], &inputs[i * kDnnTrainInputs]);
  }

  // Parameters, gradients and the two Adam moments, layer by layer.
  std::vector<double> gw[3], gb[3], mw[3], mb[3], vw[3], vb[3];
  for (int32_t k = 0; k < 3; ++k) {
    gw[k].assign(net->w[k].size(), 0.0);
    mw[k] = gw[k];
    vw[k] = gw[k];
    gb[k].assign(net->b[k].size(), 0.0);
    mb[k] = gb[k];
    vb[k] = gb[k];
  }
  // The mixtures: runs of windows of one group.
  std::vector<uint64_t> starts;
  for (uint64_t i = 0; i < n; ++i) {
    if (i == 0 || set.group[i] != set.group[i - 1]) starts.push_back(i);
  }
  const uint64_t mixtures = starts.size();
  starts.push_back(n);
  std::vector<uint64_t> order(mixtures);
  for (uint64_t i = 0; i < mixtures; ++i) order[i] = i;
  std::vector<Pass> passes;
  std::vector<double> d1(config.hidden1), d2(config.hidden2);
  const double share = config.mixtureShare;
  uint64_t step = 0;
  for (uint32_t epoch = 0; epoch < config.epochs; ++epoch) {
    // Fisher-Yates with the generator's raw values (std::shuffle's use of
    // the generator is left to the library).
    for (uint64_t i = mixtures; i > 1; --i) std::swap(order[i - 1], order[rng() % i]);
    // The step size falls linearly to a tenth over the epochs.
    const double rate = config.learningRate * (1.0 - 0.9 * static_cast<double>(epoch) / config.epochs);
    double loss = 0.0;
    for (uint64_t start = 0; start < mixtures; start += config.batch) {
      const uint64_t end = std::min<uint64_t>(mixtures, start + config.batch);
      const double perMixture = 1.0 / static_cast<double>(end - start);
      for (int32_t k = 0; k < 3; ++k) {
        std::fill(gw[k].begin(), gw[k].end(), 0.0);
        std::fill(gb[k].begin(), gb[k].end(), 0.0);
      }
      for (uint64_t s = start; s < end; ++s) {
        const uint64_t first = starts[order[s]];
        const uint64_t count = starts[order[s] + 1] - first;
        double target[kDnnTrainBands];
        for (uint32_t o = 0; o < kDnnTrainBands; ++o) target[o] = set.bands[first] == static_cast<int32_t>(o) ? 1.0 : 0.0;
        passes.resize(count);
        double mean[kDnnTrainBands] = {};
        for (uint64_t w = 0; w < count; ++w) {
          Run(*net, &inputs[(first + w) * kDnnTrainInputs], &passes[w]);
          for (uint32_t o = 0; o < kDnnTrainBands; ++o) mean[o] += passes[w].y[o] / static_cast<double>(count);
        }
        for (uint32_t o = 0; o < kDnnTrainBands; ++o) loss += share * 0.5 * (mean[o] - target[o]) * (mean[o] - target[o]);
        for (uint64_t w = 0; w < count; ++w) {
          const Pass& pass = passes[w];
          const double* x = &inputs[(first + w) * kDnnTrainInputs];
          double dy[kDnnTrainBands];
          for (uint32_t o = 0; o < kDnnTrainBands; ++o) {
            const double own = pass.y[o] - target[o];
            loss += (1.0 - share) * 0.5 * own * own / static_cast<double>(count);
            dy[o] = perMixture * ((1.0 - share) * own + share * (mean[o] - target[o])) / static_cast<double>(count);
          }
          std::fill(d2.begin(), d2.end(), 0.0);
          for (uint32_t o = 0; o < kDnnTrainBands; ++o) {
            gb[2][o] += dy[o];
            for (uint32_t j = 0; j < config.hidden2; ++j) {
              gw[2][uint64_t{o} * config.hidden2 + j] += dy[o] * pass.h2[j];
              d2[j] += net->w[2][uint64_t{o} * config.hidden2 + j] * dy[o];
            }
          }
          std::fill(d1.begin(), d1.end(), 0.0);
          for (uint32_t j = 0; j < config.hidden2; ++j) {
            const double dz = d2[j] * pass.h2[j] * (1.0 - pass.h2[j]);
            gb[1][j] += dz;
            for (uint32_t i1 = 0; i1 < config.hidden1; ++i1) {
              gw[1][uint64_t{j} * config.hidden1 + i1] += dz * pass.h1[i1];
              d1[i1] += net->w[1][uint64_t{j} * config.hidden1 + i1] * dz;
            }
          }
          for (uint32_t i1 = 0; i1 < config.hidden1; ++i1) {
            const double dz = d1[i1] * pass.h1[i1] * (1.0 - pass.h1[i1]);
            gb[0][i1] += dz;
            double* g = &gw[0][uint64_t{i1} * kDnnTrainInputs];
            for (uint32_t c = 0; c < kDnnTrainInputs; ++c) g[c] += dz * x[c];
          }
        }
      }
      if (config.tieFrames) TieFrames(gw[0], config.hidden1);
      ++step;
      const double c1 = 1.0 - std::pow(kAdamBeta1, static_cast<double>(step));
      const double c2 = 1.0 - std::pow(kAdamBeta2, static_cast<double>(step));
      const auto update = [&](std::vector<double>& p, const std::vector<double>& g, std::vector<double>& m,
                              std::vector<double>& v, double decay) {
        for (uint64_t i = 0; i < p.size(); ++i) {
          const double grad = g[i] + decay * p[i];
          m[i] = kAdamBeta1 * m[i] + (1.0 - kAdamBeta1) * grad;
          v[i] = kAdamBeta2 * v[i] + (1.0 - kAdamBeta2) * grad * grad;
          p[i] -= rate * (m[i] / c1) / (std::sqrt(v[i] / c2) + kAdamEpsilon);
        }
      };
      for (int32_t k = 0; k < 3; ++k) {
        update(net->w[k], gw[k], mw[k], vw[k], config.l2);
        update(net->b[k], gb[k], mb[k], vb[k], 0.0);
      }
    }
    if (log) std::printf("epoch %u: loss %.6f\n", epoch + 1, loss / static_cast<double>(mixtures));
    if (afterEpoch) afterEpoch(epoch + 1, *net);
  }
}

// --- quantisation -------------------------------------------------------------------------------

namespace {

// Layer k's weights at exponent q, or false when a weight leaves 16 bits
// or a dot product over inputs of magnitude up to `inputMax` (integer) can
// leave 32 bits. `rowSums` gets sum |W| per row.
bool WeightsAt(const DnnFloatNet& net, int32_t k, int32_t q, int64_t inputMax, std::vector<int32_t>* out,
               std::vector<int64_t>* rowSums) {
  out->assign(net.w[k].size(), 0);
  rowSums->assign(net.rows[k], 0);
  const double unit = std::ldexp(1.0, q);
  for (uint32_t j = 0; j < net.rows[k]; ++j) {
    int64_t sum = 0;
    for (uint32_t i = 0; i < net.cols[k]; ++i) {
      const uint64_t at = uint64_t{j} * net.cols[k] + i;
      const double w = std::round(net.w[k][at] * unit);
      if (std::fabs(w) > static_cast<double>(kI16Max)) return false;
      (*out)[at] = static_cast<int32_t>(w);
      sum += std::llabs(static_cast<int64_t>(w));
    }
    if (sum * inputMax > kI32Max) return false;
    (*rowSums)[j] = sum;
  }
  return true;
}

// The biases at exponent e with raw sums of exponent s (e <= s): false when
// a bias or an accumulator after the bias step can leave 32 bits.
bool BiasesAt(const DnnFloatNet& net, int32_t k, int32_t e, int32_t s, int64_t inputMax,
              const std::vector<int64_t>& rowSums, std::vector<int32_t>* out) {
  out->assign(net.rows[k], 0);
  const double unit = std::ldexp(1.0, e);
  for (uint32_t j = 0; j < net.rows[k]; ++j) {
    const double b = std::round(net.b[k][j] * unit);
    const int64_t shifted = ((rowSums[j] * inputMax) >> (s - e)) + 1;
    if (std::fabs(b) + static_cast<double>(shifted) > static_cast<double>(kI32Max)) return false;
    (*out)[j] = static_cast<int32_t>(b);
  }
  return true;
}

}  // namespace

DnnSpec DnnQuantise(const DnnFloatNet& net) {
  DnnSpec spec = DnnShapedSpec(0, static_cast<int16_t>(kDnnTrainWindowFrames),
                               static_cast<int16_t>(kDnnTrainFrameValues), {net.rows[0], net.rows[1], net.rows[2]}, 0,
                               0);
  for (int32_t k = 0; k < 3; ++k) {
    // Largest input magnitude in Q11: any saturated input at layer 0, 1.0
    // after a sigmoid.
    const int64_t inputMax = k == 0 ? kI16Max : int64_t{1} << kActivationQ;
    std::vector<int32_t> weights;
    std::vector<int64_t> rowSums;
    int32_t q = 30;
    while (q > 0 && !WeightsAt(net, k, q, inputMax, &weights, &rowSums)) --q;
    WeightsAt(net, k, q, inputMax, &weights, &rowSums);
    const int32_t s = q + kActivationQ;
    std::vector<int32_t> biases;
    int32_t e = std::min(kMaxAccExponent, s);
    while (e > kMinAccExponent && !BiasesAt(net, k, e, s, inputMax, rowSums, &biases)) --e;
    BiasesAt(net, k, e, s, inputMax, rowSums, &biases);
    spec.q[k] = static_cast<uint8_t>(q);
    spec.q[kDnnSpecLayers + k] = static_cast<uint8_t>(e);
    spec.weights[static_cast<uint64_t>(k)] = weights;
    spec.biases[static_cast<uint64_t>(k)] = biases;
  }
  spec.means.assign(net.means, net.means + kDnnTrainFrameValues);
  spec.scales.assign(net.scales, net.scales + kDnnTrainFrameValues);
  return spec;
}

}  // namespace Corvane::Tools
