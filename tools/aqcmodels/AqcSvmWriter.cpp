/*
 * Builds descriptions of SVM models and serialises them either to a packed little-endian byte
 * image or to libsvm's text format. Everything passes through one plain struct, SvmSpec: the two
 * hand-written models fill it directly, while the trained one draws synthetic data, runs libsvm
 * and copies the resulting model into it. The image writer emits the counts as the struct states
 * them and never compares them with the array lengths. The fault writer relies on this: it damages
 * a small valid description, or cuts its finished image, and sends it through the same writer.
 */
#include "tools/aqcmodels/AqcSvmWriter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <libsvm/svm.h>

namespace Corvane::Tools {

namespace {

// Works on the unsigned bit pattern, lowest byte first, so the result doesn't depend on the host's
// byte order: 10 gives 0A 00 00 00 and -1 gives FF FF FF FF.
void PutI32(std::vector<uint8_t>& out, int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  for (int32_t shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>((bits >> shift) & 0xFF));
}

// Copies the bits rather than converting the value, so infinities, NaNs and the sign of zero
// survive. With IEEE doubles, 1.0 gives six zero bytes, then F0 3F.
void PutF64(std::vector<uint8_t>& out, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  for (int32_t shift = 0; shift < 64; shift += 8) out.push_back(static_cast<uint8_t>((bits >> shift) & 0xFF));
}

// 0.1 comes out as 0.10000000000000001, the digits needed to get the same bits back. The decimal
// point follows the C locale setting, so the process must keep one that uses a dot. The longest
// result is about 24 characters, well inside the buffer.
std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.17g", value);
  return text;
}

// The position in the table is libsvm's own type number and the words are the ones its model
// reader compares against, so neither order nor spelling may change.
const char* SvmTypeName(int32_t type) {
  static const char* const kNames[] = {"c_svc", "nu_svc", "one_class", "epsilon_svr", "nu_svr"};
  return type >= 0 && type < 5 ? kNames[type] : "?";
}

const char* KernelName(int32_t kernel) {
  static const char* const kNames[] = {"linear", "polynomial", "rbf", "sigmoid", "precomputed"};
  return kernel >= 0 && kernel < 5 ? kNames[kernel] : "?";
}

// C-SVC and nu-SVC only. These are the types for which the text model carries label and nr_sv
// lines.
bool IsClassification(int32_t type) { return type == 0 || type == 1; }

// A fixed-seed generator (splitmix64), the same on every platform.
class Random {
 public:
  // The whole sequence follows from the seed, so equal seeds give equal training data.
  explicit Random(uint64_t seed) : _state(seed) {}
  uint64_t Next() {
    // The addition is meant to wrap modulo 2^64, which unsigned arithmetic guarantees.
    uint64_t z = (_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1) with 53 bits.
  double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  // Consumes exactly one draw. Adding, removing or reordering calls therefore shifts every later
  // value and changes the trained model.
  double Between(double low, double high) { return low + (high - low) * Uniform(); }

 private:
  uint64_t _state;
};

// libsvm takes a null print function as a request for its default output to stdout, so silencing
// it needs a real function that does nothing.
void Silent(const char*) {}

}  // namespace

// The order of these writes is the file format. Nothing is aligned: gamma starts at byte 12,
// straight after three 4-byte words. For the analytic model the fixed head takes 36 bytes, the
// stored values 48, the bounds 160, the three counts 12, labels and class counts 16, rho and
// coefficient 16, the node count 4 and four nodes 64, 356 bytes in all.
std::vector<uint8_t> WriteSvmImage(const SvmSpec& spec) {
  std::vector<uint8_t> out;
  PutI32(out, spec.svmType);
  PutI32(out, spec.kernelType);
  PutI32(out, spec.degree);
  PutF64(out, spec.gamma);
  PutF64(out, spec.coef0);
  PutI32(out, spec.featureCount);
  PutI32(out, spec.word32);
  for (double value : spec.stored) PutF64(out, value);
  for (double value : spec.featureMax) PutF64(out, value);
  for (double value : spec.featureMin) PutF64(out, value);
  PutI32(out, spec.classCount);
  PutI32(out, spec.nodeTotal);
  PutI32(out, spec.vectorCount);
  for (int32_t label : spec.labels) PutI32(out, label);
  for (int32_t count : spec.supportCounts) PutI32(out, count);
  for (double value : spec.rho) PutF64(out, value);
  // Row by row: all vectors' coefficients of the first row, then those of the second. The text
  // form runs the other way, vector by vector.
  for (const std::vector<double>& row : spec.coef) {
    for (double value : row) PutF64(out, value);
  }
  for (int32_t count : spec.nodeCounts) PutI32(out, count);
  // Each node takes 16 bytes: index, a zero word and the value. Terminators are written like any
  // other node.
  for (const SvmNodeSpec& node : spec.nodes) {
    PutI32(out, node.index);
    PutI32(out, 0);  // padding
    PutF64(out, node.value);
  }
  return out;
}

// Feature bounds, word32 and the stored values have no place in this format, so inputs given to
// libsvm for comparison must already be scaled.
std::string WriteSvmText(const SvmSpec& spec) {
  std::string text;
  text += std::string("svm_type ") + SvmTypeName(spec.svmType) + "\n";
  text += std::string("kernel_type ") + KernelName(spec.kernelType) + "\n";
  text += "degree " + std::to_string(spec.degree) + "\n";
  text += "gamma " + Number(spec.gamma) + "\n";
  text += "coef0 " + Number(spec.coef0) + "\n";
  // Has to come before rho, label and nr_sv, because libsvm's reader sizes those arrays from the
  // class count it has read so far.
  text += "nr_class " + std::to_string(spec.classCount) + "\n";
  text += "total_sv " + std::to_string(spec.vectorCount) + "\n";
  text += "rho";
  for (double value : spec.rho) text += " " + Number(value);
  text += "\n";
  // Regression models go without these lines, and libsvm then leaves its label and count arrays
  // null.
  if (IsClassification(spec.svmType)) {
    text += "label";
    for (int32_t label : spec.labels) text += " " + std::to_string(label);
    text += "\nnr_sv";
    for (int32_t count : spec.supportCounts) text += " " + std::to_string(count);
    text += "\n";
  }
  text += "SV\n";
  // Runs on through the shared node list across all vectors and is not reset for each one.
  uint64_t node = 0;
  for (int32_t i = 0; i < spec.vectorCount; ++i) {
    // Takes column i of the coefficient rows. In the three-class model the first line is "1 0.25
    // 1:1 2:-0.5 ", with one coefficient from each of the two rows before the nodes.
    for (const std::vector<double>& row : spec.coef) text += Number(row[static_cast<uint64_t>(i)]) + " ";
    // The text form has no terminator: libsvm adds it when it reads.
    for (int32_t n = 0; n + 1 < spec.nodeCounts[static_cast<uint64_t>(i)]; ++n, ++node) {
      text += std::to_string(spec.nodes[node].index) + ":" + Number(spec.nodes[node].value) + " ";
    }
    // Steps over the terminator the inner loop left out. Without it every later vector would start
    // one node too early.
    ++node;
    text += "\n";
  }
  return text;
}

// Small enough to check by hand: for an input with 1 in every feature, the product is 0.5 - 2 + 4
// = 2.5 and the result 2.5 * 2.5 - 0.75 = 5.5.
SvmSpec AnalyticSvm() {
  SvmSpec spec;
  spec.svmType = 3;
  spec.kernelType = 0;
  spec.degree = 3;
  spec.gamma = 0.1;
  spec.coef0 = 0.0;
  spec.featureCount = 10;
  spec.word32 = 7;
  for (int32_t i = 0; i < 6; ++i) spec.stored[i] = 0.5 * i;
  spec.featureMax.assign(10, 1.0);
  spec.featureMin.assign(10, 0.0);
  spec.classCount = 2;
  spec.vectorCount = 1;
  // Regression has no classes, but the layout still has two entries. Labels are 0 and the first
  // class holds the single vector, the same convention SvmSpecFromModel uses.
  spec.labels = {0, 0};
  spec.supportCounts = {1, 0};
  spec.rho = {kAnalyticSvmRho};
  spec.coef = {{kAnalyticSvmCoef}};
  spec.nodes = {{1, 0.5}, {3, -2.0}, {10, 4.0}, {-1, 0.0}};
  // Three real nodes and the terminator. With one vector this is also the node total.
  spec.nodeCounts = {4};
  spec.nodeTotal = 4;
  return spec;
}

SvmSpec ThreeClassSvm() {
  SvmSpec spec;
  spec.svmType = 0;
  spec.kernelType = 1;
  spec.degree = 2;
  spec.gamma = 0.5;
  spec.coef0 = 1.0;
  spec.featureCount = 12;
  for (int32_t f = 0; f < 12; ++f) {
    spec.featureMax.push_back(10.0 + f);
    // The first minimum is -1.0 * 0, which is negative zero, so its sign bit is set in the image.
    // Writing it as 0.0 would change the bytes.
    spec.featureMin.push_back(-1.0 * f);
  }
  spec.classCount = 3;
  spec.vectorCount = 3;
  // Neither sorted nor all positive: labels are values to report, not indices into the other
  // arrays.
  spec.labels = {7, -3, 12};
  spec.supportCounts = {1, 1, 1};
  // One constant for each class pair, in the order (0,1), (0,2), (1,2).
  spec.rho = {0.25, -0.5, 1.5};
  // Each vector has a coefficient for each of the other two classes. By libsvm's rule, pair (0,2)
  // takes row 1 for the vector of class 0 and row 0 for the vector of class 2.
  spec.coef = {{1.0, -0.75, 0.5}, {0.25, 0.5, -1.25}};
  spec.nodes = {{1, 1.0}, {2, -0.5}, {-1, 0.0},                  // vector 0
                {4, 0.75}, {-1, 0.0},                            // vector 1
                {1, 0.125}, {5, 2.0}, {9, -1.0}, {10, 0.5}, {-1, 0.0}};  // vector 2
  spec.nodeCounts = {3, 2, 5};
  spec.nodeTotal = 10;
  return spec;
}

// Copies all it needs, so the model can be freed afterwards. Both bounds must have the same
// length, as the feature count comes from featureMax alone. word32 and the stored values keep
// their defaults for the caller to set.
SvmSpec SvmSpecFromModel(const svm_model& model, const std::vector<double>& featureMax,
                         const std::vector<double>& featureMin) {
  SvmSpec spec;
  spec.svmType = model.param.svm_type;
  spec.kernelType = model.param.kernel_type;
  spec.degree = model.param.degree;
  spec.gamma = model.param.gamma;
  spec.coef0 = model.param.coef0;
  spec.featureCount = static_cast<int32_t>(featureMax.size());
  spec.featureMax = featureMax;
  spec.featureMin = featureMin;
  spec.classCount = model.nr_class;
  spec.vectorCount = model.l;
  const uint64_t k = static_cast<uint64_t>(model.nr_class);
  const uint64_t l = static_cast<uint64_t>(model.l);
  for (uint64_t c = 0; c < k; ++c) {
    spec.labels.push_back(model.label != nullptr ? model.label[c] : 0);
    // Regression and one-class models keep no per-class counts: all
    // vectors count for the first class.
    spec.supportCounts.push_back(model.nSV != nullptr ? model.nSV[c] : (c == 0 ? model.l : 0));
  }
  // For regression libsvm reports two classes, which gives one rho here and one coefficient row
  // below.
  for (uint64_t p = 0; p < k * (k - 1) / 2; ++p) spec.rho.push_back(model.rho[p]);
  for (uint64_t row = 0; row + 1 < k; ++row) spec.coef.emplace_back(model.sv_coef[row], model.sv_coef[row] + l);
  for (uint64_t i = 0; i < l; ++i) {
    int32_t count = 0;
    // The terminator is the only thing that ends this loop. It is stored and counted before the
    // test, so the node counts include it.
    for (const svm_node* node = model.SV[i];; ++node) {
      spec.nodes.push_back({node->index, node->value});
      ++count;
      if (node->index == -1) break;
    }
    spec.nodeCounts.push_back(count);
  }
  spec.nodeTotal = static_cast<int32_t>(spec.nodes.size());
  return spec;
}

SvmSpec TrainedSvm() {
  // Synthetic measurements of recordings (in the verdict's order): the mean
  // pitch strength, the low, high and segment levels (dB), the noise
  // level, the truncated low and high levels, and three network outputs.
  // The target is a signal-to-noise score x 100 that depends mostly
  // linearly on them, with a bend in the strength and some noise.
  constexpr int32_t kFeatures = 10;
  // The seed and the order of the draws below together determine the data set.
  Random random(0x5EED2026ull);
  std::vector<std::vector<double>> raw(kSvmTrainPairs, std::vector<double>(kFeatures));
  std::vector<double> target(kSvmTrainPairs);
  for (int32_t i = 0; i < kSvmTrainPairs; ++i) {
    std::vector<double>& f = raw[static_cast<uint64_t>(i)];
    f[0] = random.Between(0.0, 0.6);
    f[1] = random.Between(10.0, 50.0);
    // Built on the low level, so the high level lies above it by at least about 10.
    f[2] = f[1] + random.Between(10.0, 45.0);
    f[3] = random.Between(20.0, 80.0);
    f[4] = random.Between(0.0, 60.0);
    // Jitter first, then truncation: a low level of 30.4 with a draw of -1.0 becomes 29.
    f[5] = std::floor(f[1] + random.Between(-2.0, 2.0));
    f[6] = std::floor(f[2] + random.Between(-2.0, 2.0));
    f[7] = random.Uniform();
    f[8] = random.Uniform();
    f[9] = random.Uniform();
    const double linear = 0.1641075313 + 3.9607906342 * f[0] - 0.0093811350 * f[1] + 0.0171285775 * f[2] -
                          0.0685015470 * f[3] + 0.0008817170 * f[4] - 0.0013379965 * f[5] + 0.0256175343 * f[6] +
                          0.2535426915 * f[7] + 0.1024982482 * f[8] + 0.0353091471 * f[9];
    // The sum of two uniform draws favours small values and stays within about 0.2 either way, or
    // 20 once the target is scaled by 100.
    const double noise = random.Between(-0.1, 0.1) + random.Between(-0.1, 0.1);
    target[static_cast<uint64_t>(i)] = 100.0 * (linear + 0.4 * std::sin(6.0 * f[0]) + noise);
  }

  // Starting from the opposite extremes lets the first sample replace both bounds.
  std::vector<double> featureMax(kFeatures, -HUGE_VAL);
  std::vector<double> featureMin(kFeatures, HUGE_VAL);
  for (const std::vector<double>& f : raw) {
    for (int32_t d = 0; d < kFeatures; ++d) {
      featureMax[static_cast<uint64_t>(d)] = std::fmax(featureMax[static_cast<uint64_t>(d)], f[static_cast<uint64_t>(d)]);
      featureMin[static_cast<uint64_t>(d)] = std::fmin(featureMin[static_cast<uint64_t>(d)], f[static_cast<uint64_t>(d)]);
    }
  }

  // Scaled as the engine scales: (f - min) / (max - min), nodes 1 to 10.
  std::vector<svm_node> nodes(static_cast<uint64_t>(kSvmTrainPairs) * (kFeatures + 1));
  // These point into the flat node buffer of 400 * 11 entries, which must not be resized once they
  // are set.
  std::vector<svm_node*> rows(kSvmTrainPairs);
  for (int32_t i = 0; i < kSvmTrainPairs; ++i) {
    svm_node* row = &nodes[static_cast<uint64_t>(i) * (kFeatures + 1)];
    rows[static_cast<uint64_t>(i)] = row;
    for (int32_t d = 0; d < kFeatures; ++d) {
      const uint64_t u = static_cast<uint64_t>(d);
      row[d].index = d + 1;
      // Needs a feature that varies over the data, or the divisor would be zero. With bounds 10
      // and 50, a level of 30 becomes 0.5.
      row[d].value = (raw[static_cast<uint64_t>(i)][u] - featureMin[u]) / (featureMax[u] - featureMin[u]);
    }
    row[kFeatures].index = -1;
    row[kFeatures].value = 0.0;
  }
  // Holds only pointers. The model svm_train returns also points at these nodes instead of copying
  // them, so the buffers must live until SvmSpecFromModel has finished.
  svm_problem problem;
  problem.l = kSvmTrainPairs;
  problem.y = target.data();
  problem.x = rows.data();

  svm_parameter param;
  // Also clears the class weight count and its pointers, which are not set below.
  std::memset(&param, 0, sizeof(param));
  param.svm_type = EPSILON_SVR;
  param.kernel_type = RBF;
  param.degree = 3;
  param.gamma = 1.0 / kFeatures;
  param.coef0 = 0.0;
  param.cache_size = 16.0;
  param.eps = 1e-3;
  param.C = 100.0;
  // The width of the error-free tube, in units of the target. As the target is scaled by 100, 15
  // stands for 0.15 of the unscaled score.
  param.p = 15.0;
  param.shrinking = 1;
  // Probability estimates would make libsvm run a cross-validation that shuffles with rand(), and
  // this keeps that out of the training.
  param.probability = 0;

  // The setting is global to libsvm and must be in place before training starts to print.
  svm_set_print_string_function(Silent);
  svm_model* model = svm_train(&problem, &param);
  SvmSpec spec = SvmSpecFromModel(*model, featureMax, featureMin);
  spec.word32 = kSvmTrainPairs;
  // Only after the copy above, since the support vector array and coefficients go with the model.
  svm_free_and_destroy_model(&model);
  return spec;
}

// Without a default case, compilers can warn when a new enumerator has no name here. The final
// return handles values outside the enumeration.
const char* SvmFaultName(SvmFault fault) {
  switch (fault) {
    case SvmFault::kFeaturesBelowTen: return "FeaturesBelowTen";
    case SvmFault::kFeaturesNegative: return "FeaturesNegative";
    case SvmFault::kHugeFeatures: return "HugeFeatures";
    case SvmFault::kUnknownSvmType: return "UnknownSvmType";
    case SvmFault::kNegativeSvmType: return "NegativeSvmType";
    case SvmFault::kUnknownKernel: return "UnknownKernel";
    case SvmFault::kPrecomputedKernel: return "PrecomputedKernel";
    case SvmFault::kOneClass: return "OneClass";
    case SvmFault::kRegressionThreeClass: return "RegressionThreeClass";
    case SvmFault::kHugeClassCount: return "HugeClassCount";
    case SvmFault::kPairCountOverflow: return "PairCountOverflow";
    case SvmFault::kZeroVectors: return "ZeroVectors";
    case SvmFault::kSupportSumWrong: return "SupportSumWrong";
    case SvmFault::kNegativeSupport: return "NegativeSupport";
    case SvmFault::kNodeTotalWrong: return "NodeTotalWrong";
    case SvmFault::kNodeCountZero: return "NodeCountZero";
    case SvmFault::kNodeCountNegative: return "NodeCountNegative";
    case SvmFault::kNoTerminator: return "NoTerminator";
    case SvmFault::kEarlyTerminator: return "EarlyTerminator";
    case SvmFault::kNotAscending: return "NotAscending";
    case SvmFault::kRepeatedIndex: return "RepeatedIndex";
    case SvmFault::kNegativeIndex: return "NegativeIndex";
    case SvmFault::kTruncatedNodes: return "TruncatedNodes";
  }
  return "?";
}

// Where the fault allows it, the rest of the description is adjusted to match, so that the image
// differs from a valid one in a single respect.
std::vector<uint8_t> WriteSvmWithFault(SvmFault fault) {
  SvmSpec spec = AnalyticSvm();
  switch (fault) {
    case SvmFault::kFeaturesBelowTen:
      spec.featureCount = 9;
      // The bounds shrink with the count, so the fields after them stay where a reader of nine
      // features expects them.
      spec.featureMax.resize(9);
      spec.featureMin.resize(9);
      break;
    case SvmFault::kFeaturesNegative:
      spec.featureCount = -1;
      break;
    case SvmFault::kHugeFeatures:
      spec.featureCount = 0x7FFFFFFF;
      break;
    case SvmFault::kUnknownSvmType:
      spec.svmType = 5;
      break;
    case SvmFault::kNegativeSvmType:
      spec.svmType = -1;
      break;
    case SvmFault::kUnknownKernel:
      spec.kernelType = 5;
      break;
    case SvmFault::kPrecomputedKernel:
      spec.kernelType = 4;
      break;
    case SvmFault::kOneClass:
      spec.classCount = 1;
      spec.labels = {0};
      spec.supportCounts = {1};
      // One class has no pairs and no coefficient rows, so both are empty and the layout agrees
      // with k = 1.
      spec.rho = {};
      spec.coef = {};
      break;
    case SvmFault::kRegressionThreeClass:
      spec = ThreeClassSvm();
      spec.svmType = 3;
      break;
    case SvmFault::kHugeClassCount:
      spec.classCount = 0x7FFFFFFF;
      break;
    case SvmFault::kPairCountOverflow:
      // k(k-1)/2 = 2^29 + 16384: its bytes wrap to 131072 in 32 bits,
      // which the image holds.
      spec.svmType = 0;
      // 32769 * 16384 constants of 8 bytes are 2^32 + 131072 bytes. The 16384 constants written
      // below are exactly those 131072.
      spec.classCount = 32769;
      spec.labels.clear();
      spec.supportCounts.assign(32769, 0);
      spec.supportCounts[0] = 1;
      for (int32_t c = 0; c < 32769; ++c) spec.labels.push_back(c);
      spec.rho.assign(16384, 0.0);
      break;
    case SvmFault::kZeroVectors:
      spec.vectorCount = 0;
      spec.supportCounts = {0, 0};
      spec.coef = {{}};
      spec.nodeCounts = {};
      spec.nodes = {};
      spec.nodeTotal = 0;
      break;
    case SvmFault::kSupportSumWrong:
      spec = ThreeClassSvm();
      spec.supportCounts = {1, 1, 2};
      break;
    case SvmFault::kNegativeSupport:
      // The sum is still 1, the number of vectors, so a check of the sum alone would not notice
      // the negative count.
      spec.supportCounts = {2, -1};
      break;
    case SvmFault::kNodeTotalWrong:
      spec.nodeTotal = 5;
      // The extra node makes the array as long as the stated total of 5, leaving the node counts,
      // which sum to 4, as the odd one out.
      spec.nodes.push_back({-1, 0.0});
      break;
    case SvmFault::kNodeCountZero:
      spec = ThreeClassSvm();
      spec.nodeCounts = {0, 5, 5};
      break;
    case SvmFault::kNodeCountNegative:
      spec = ThreeClassSvm();
      // -1 + 6 + 5 is still 10, so the total agrees and only the sign is wrong.
      spec.nodeCounts = {-1, 6, 5};
      break;
    case SvmFault::kNoTerminator:
      spec.nodes.back().index = 11;
      break;
    case SvmFault::kEarlyTerminator:
      spec.nodes[1].index = -1;
      break;
    case SvmFault::kNotAscending:
      spec.nodes[0].index = 3;
      spec.nodes[1].index = 1;
      break;
    case SvmFault::kRepeatedIndex:
      spec.nodes[0].index = 3;
      break;
    case SvmFault::kNegativeIndex:
      // The indices -2, 3, 10 still ascend, which separates this fault from the ordering ones.
      spec.nodes[0].index = -2;
      break;
    case SvmFault::kTruncatedNodes: {
      std::vector<uint8_t> image = WriteSvmImage(spec);
      // Leaves 5 of the 8 bytes of the last node's value, 353 bytes in all.
      image.resize(image.size() - 3);
      return image;
    }
  }
  return WriteSvmImage(spec);
}

}  // namespace Corvane::Tools
