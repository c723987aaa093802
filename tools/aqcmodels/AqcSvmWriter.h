// Writes SVM models of the audio-quality engine in two forms: the engine's
// binary image (little-endian, field by field, sharing no structure with
// its loader) and libsvm's text model of the same model, so that libsvm's
// own svm-predict program is an outside oracle for what the engine's
// loaded model predicts.
//
// The text form writes every double with 17 significant digits, which
// libsvm reads back to the same bits, so both forms hold the same model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct svm_model;

namespace Corvane::Tools {

struct SvmNodeSpec {
  int32_t index;
  double value;
};

struct SvmSpec {
  int32_t svmType = 3;     // libsvm's numbering: 3 epsilon-SVR
  int32_t kernelType = 0;  // 0 linear, 1 polynomial, 2 RBF, 3 sigmoid
  int32_t degree = 3;
  double gamma = 0.0;
  double coef0 = 0.0;
  int32_t featureCount = 10;          // F as written
  int32_t word32 = 0;
  double stored[6] = {};
  std::vector<double> featureMax;     // features 1 to F
  std::vector<double> featureMin;
  int32_t classCount = 2;             // k as written
  int32_t nodeTotal = 0;              // T as written
  int32_t vectorCount = 0;            // l as written
  std::vector<int32_t> labels;
  std::vector<int32_t> supportCounts;
  std::vector<double> rho;
  std::vector<std::vector<double>> coef;  // k - 1 rows of l
  std::vector<int32_t> nodeCounts;        // per vector, the terminator included
  std::vector<SvmNodeSpec> nodes;         // every vector's nodes and terminator, in order
};

// The binary image of `spec`, exactly as its fields say.
std::vector<uint8_t> WriteSvmImage(const SvmSpec& spec);

// libsvm's text model of `spec` (which must be well formed).
std::string WriteSvmText(const SvmSpec& spec);

// The analytic model: epsilon-SVR, linear kernel, one support vector x_s
// with coefficient kAnalyticSvmCoef and rho kAnalyticSvmRho, so that
// f(x) = kAnalyticSvmCoef * <x_s, x> - kAnalyticSvmRho. x_s has the nodes
// (1, 0.5), (3, -2), (10, 4); features 1 to 10 have the bounds [0, 1].
constexpr double kAnalyticSvmCoef = 2.5;
constexpr double kAnalyticSvmRho = 0.75;
SvmSpec AnalyticSvm();

// The shipped model: epsilon-SVR with an RBF kernel, trained by libsvm's
// svm_train on kSvmTrainPairs synthetic 10-feature pairs drawn with a fixed
// seed; the features are scaled to [0, 1] by the training data's bounds,
// which the image carries.
constexpr int32_t kSvmTrainPairs = 400;
SvmSpec TrainedSvm();

// The description of a libsvm model with the given feature bounds (features 1 to
// F), the node counts and totals taken from the model.
SvmSpec SvmSpecFromModel(const svm_model& model, const std::vector<double>& featureMax,
                         const std::vector<double>& featureMin);

// Malformed variants of the analytic model (or of a three-class one where
// the fault needs classes), one fault each; the loader refuses every one.
enum class SvmFault {
  kFeaturesBelowTen,      // F = 9
  kFeaturesNegative,      // F = -1
  kHugeFeatures,          // F = 0x7FFFFFFF
  kUnknownSvmType,        // type 5
  kNegativeSvmType,       // type -1
  kUnknownKernel,         // kernel 5
  kPrecomputedKernel,     // kernel 4
  kOneClass,              // k = 1
  kRegressionThreeClass,  // k = 3 for epsilon-SVR
  kHugeClassCount,        // k = 0x7FFFFFFF, its labels beyond the image
  kPairCountOverflow,     // C-SVC with k = 32769, all its labels and counts, and
                          // 131072 bytes of constants: what the k(k-1)/2 constants'
                          // byte count wraps to in 32 bits
  kZeroVectors,           // l = 0
  kSupportSumWrong,       // class counts that do not sum to l
  kNegativeSupport,       // a class count -1 (and another l + 1)
  kNodeTotalWrong,        // T one more than the node counts' sum
  kNodeCountZero,         // a vector with node count 0 (T kept consistent)
  kNodeCountNegative,     // a node count -1
  kNoTerminator,          // the last node's index is 11, not -1
  kEarlyTerminator,       // -1 before a vector's last node
  kNotAscending,          // indices 3 then 1
  kRepeatedIndex,         // index 3 twice
  kNegativeIndex,         // index -2 before the terminator
  kTruncatedNodes,        // the image cut inside the last node
};
constexpr SvmFault kAllSvmFaults[] = {
    SvmFault::kFeaturesBelowTen, SvmFault::kFeaturesNegative,   SvmFault::kHugeFeatures,
    SvmFault::kUnknownSvmType,   SvmFault::kNegativeSvmType,    SvmFault::kUnknownKernel,
    SvmFault::kPrecomputedKernel, SvmFault::kOneClass,          SvmFault::kRegressionThreeClass,
    SvmFault::kHugeClassCount,   SvmFault::kPairCountOverflow, SvmFault::kZeroVectors,        SvmFault::kSupportSumWrong,
    SvmFault::kNegativeSupport,  SvmFault::kNodeTotalWrong,     SvmFault::kNodeCountZero,
    SvmFault::kNodeCountNegative, SvmFault::kNoTerminator,      SvmFault::kEarlyTerminator,
    SvmFault::kNotAscending,     SvmFault::kRepeatedIndex,      SvmFault::kNegativeIndex,
    SvmFault::kTruncatedNodes,
};
const char* SvmFaultName(SvmFault fault);
std::vector<uint8_t> WriteSvmWithFault(SvmFault fault);

// A well-formed three-class C-SVC model with a polynomial kernel (three
// support vectors of different lengths), for the classification layout.
SvmSpec ThreeClassSvm();

}  // namespace Corvane::Tools
