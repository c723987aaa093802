// The SVM image loader: the analytic model read back and predicting its
// hand-computed values; the analytic, a three-class and the shipped model
// predicting through svm_predict what libsvm's own svm-predict program
// prints for the same model in libsvm's text form; every malformed image,
// every truncation and every failing allocation refused with -1, with
// nothing left on the heap (LeakSanitizer, asked after each group).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <libsvm/svm.h>

#include "engines/quality/AqcSvmImage.h"
#include "tests/engines/quality/AqcModuleTestSupport.h"
#include "tools/aqcmodels/AqcSvmWriter.h"

namespace Corvane::Engines {
namespace {

using Testing::ExpectNoLeaks;
using Tools::SvmFault;
using Tools::SvmSpec;


// The caller owns the returned model and must pass it to AqcSvmFree. EXPECT_EQ doesn't stop the
// test, so callers check the pointer with ASSERT_NE before they use it.
AqcSvmModel* LoadOrFail(const std::vector<uint8_t>& image) {
  AqcSvmModel* model = nullptr;
  EXPECT_EQ(AqcSvmLoad(&model, image.data(), image.size()), 0);
  return model;
}

// A dense vector as libsvm nodes 1 to n and the terminator.
std::vector<svm_node> Nodes(const std::vector<double>& x) {
  std::vector<svm_node> nodes;
  // libsvm numbers features from 1, hence i + 1. Zeros are kept as explicit nodes: {0.5, 0}
  // becomes (1, 0.5), (2, 0), (-1, 0).
  for (uint64_t i = 0; i < x.size(); ++i) nodes.push_back({static_cast<int>(i + 1), x[i]});
  // libsvm has no length field for a vector; it reads nodes until index -1, so without this one
  // svm_predict would run past the end.
  nodes.push_back({-1, 0.0});
  return nodes;
}

TEST(AqcSvmImageTest, TheAnalyticModelIsFilledAsLibsvmLaysItOut) {
  AqcSvmModel* svm = LoadOrFail(Tools::WriteSvmImage(Tools::AnalyticSvm()));
  ASSERT_NE(svm, nullptr);
  const svm_model& m = svm->model;
  EXPECT_EQ(m.param.svm_type, EPSILON_SVR);
  EXPECT_EQ(m.param.kernel_type, LINEAR);
  EXPECT_EQ(m.param.degree, 3);
  EXPECT_EQ(m.param.gamma, 0.1);
  EXPECT_EQ(m.nr_class, 2);
  EXPECT_EQ(m.l, 1);
  EXPECT_EQ(m.rho[0], Tools::kAnalyticSvmRho);
  EXPECT_EQ(m.sv_coef[0][0], Tools::kAnalyticSvmCoef);
  EXPECT_EQ(m.free_sv, 1);
  // This model carries no probability estimates and no support vector indices, and svm_predict
  // needs none of them here, so the pointers are expected to be null.
  EXPECT_EQ(m.probA, nullptr);
  EXPECT_EQ(m.probB, nullptr);
  EXPECT_EQ(m.sv_indices, nullptr);
  ASSERT_NE(m.SV[0], nullptr);
  // The support vector is stored sparsely: features 1, 3 and 10 only, with the terminator directly
  // after the third node. Features left out count as zero in the kernel.
  const svm_node* sv = m.SV[0];
  EXPECT_EQ(sv[0].index, 1);
  EXPECT_EQ(sv[0].value, 0.5);
  EXPECT_EQ(sv[1].index, 3);
  EXPECT_EQ(sv[1].value, -2.0);
  EXPECT_EQ(sv[2].index, 10);
  EXPECT_EQ(sv[3].index, -1);
  EXPECT_EQ(svm->featureCount, 10);
  EXPECT_EQ(svm->storedWord, 7);
  EXPECT_EQ(svm->storedValues[5], 2.5);
  // The bounds are indexed by feature number, like libsvm's nodes. Slot 0 belongs to no feature
  // and stays 0, so the loop below runs from 1 to 10 inclusive.
  EXPECT_EQ(svm->featureMax[0], 0.0);
  EXPECT_EQ(svm->featureMin[0], 0.0);
  for (int32_t f = 1; f <= 10; ++f) {
    EXPECT_EQ(svm->featureMax[f], 1.0) << f;
    EXPECT_EQ(svm->featureMin[f], 0.0) << f;
  }
  // The model has to be freed before the leak check, or its own blocks would be reported.
  AqcSvmFree(svm);
  ExpectNoLeaks("analytic");
}

// f(x) = 2.5 (0.5 x1 - 2 x3 + 4 x10) - 0.75, worked by hand.
TEST(AqcSvmImageTest, TheAnalyticModelPredictsItsHandValues) {
  struct Case {
    std::vector<double> x;
    double expected;
  };
  // Only features 1, 3 and 10 have weight. The others are set to 0.9 or 5 in two cases, so a value
  // taken from the wrong index changes the result. Second case: 0.5 x 0.2 - 2 x 0.1 + 4 x 0.3 =
  // 1.1.
  const std::vector<Case> kCases = {
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 5.5},                             // 2.5 x 2.5 - 0.75
      {{0.2, 0.9, 0.1, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.3}, 2.0},         // 2.5 x 1.1 - 0.75
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.75},
      {{0, 5, 1, 5, 5, 5, 5, 5, 5, 0}, -5.75},                           // 2.5 x -2 - 0.75
  };
  AqcSvmModel* svm = LoadOrFail(Tools::WriteSvmImage(Tools::AnalyticSvm()));
  ASSERT_NE(svm, nullptr);
  for (const Case& c : kCases) {
    const std::vector<svm_node> nodes = Nodes(c.x);
    // Inputs such as 0.1 and 0.3 have no exact binary form, so the comparison allows a few units
    // in the last place.
    EXPECT_DOUBLE_EQ(svm_predict(&svm->model, nodes.data()), c.expected);
  }
  AqcSvmFree(svm);
}

// Vectors of ten features as the verdict passes them: scaled values, most
// in [0, 1], a few outside.
std::vector<std::vector<double>> OracleVectors(int32_t dims) {
  std::vector<std::vector<double>> vectors;
  // A fixed seed gives the same 40 vectors on every run, so a mismatch can be reproduced by its
  // vector number.
  uint64_t state = 12345;
  for (int32_t v = 0; v < 40; ++v) {
    std::vector<double> x;
    for (int32_t d = 0; d < dims; ++d) {
      // The unsigned 64-bit product wraps modulo 2^64, which is well defined and is what the
      // generator relies on.
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      // The shift keeps the top 53 bits, as many as a double holds exactly; dividing by 2^53 gives
      // u in [0, 1).
      const double u = static_cast<double>(state >> 11) / 9007199254740992.0;
      // Vectors 9, 19, 29 and 39 are stretched to [-1, 2): u = 0.1 becomes -0.7 and u = 0.9
      // becomes 1.7.
      x.push_back(v % 10 == 9 ? 3.0 * u - 1.0 : u);
    }
    vectors.push_back(x);
  }
  return vectors;
}

// What svm-predict prints for `vectors` against the text model.
std::vector<double> OutsidePredictions(const std::string& modelText, const std::vector<std::vector<double>>& vectors,
                                       const std::string& name) {
  return Testing::SvmPredictOutside(AVU_SVM_PREDICT, std::filesystem::path(AVU_TEST_TMP_DIR) / name, modelText,
                                    vectors);
}

void ExpectSameAsOutsideProgram(const std::vector<uint8_t>& image, const std::string& text, int32_t dims,
                                const std::string& name) {
  const std::vector<std::vector<double>> vectors = OracleVectors(dims);
  const std::vector<double> outside = OutsidePredictions(text, vectors, name);
  // The loop below indexes both lists by v, so a short answer from the program has to end the
  // helper here.
  ASSERT_EQ(outside.size(), vectors.size()) << name;
  AqcSvmModel* svm = LoadOrFail(image);
  ASSERT_NE(svm, nullptr) << name;
  for (uint64_t v = 0; v < vectors.size(); ++v) {
    const std::vector<svm_node> nodes = Nodes(vectors[v]);
    // The outside value comes from printed text, so it is compared within an absolute 1e-9 rather
    // than bit for bit.
    EXPECT_NEAR(svm_predict(&svm->model, nodes.data()), outside[v], 1e-9) << name << " vector " << v;
  }
  AqcSvmFree(svm);
}

TEST(AqcSvmImageTest, PredictionsEqualTheOutsideProgram) {
  const SvmSpec analytic = Tools::AnalyticSvm();
  ExpectSameAsOutsideProgram(Tools::WriteSvmImage(analytic), Tools::WriteSvmText(analytic), 10, "analytic");
  const SvmSpec classes = Tools::ThreeClassSvm();
  ExpectSameAsOutsideProgram(Tools::WriteSvmImage(classes), Tools::WriteSvmText(classes), 12, "three_class");
  ExpectNoLeaks("oracle");
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  // A file that can't be opened yields an empty vector and no error, which is why the caller
  // asserts that both files are non-empty.
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The shipped image and the text form the trainer wrote beside it.
TEST(AqcSvmImageTest, TheShippedModelPredictsAsItsTextForm) {
  const std::vector<uint8_t> image = ReadFile(std::string(AVU_SOURCE_DIR) + "/resource/svmmodel.bin");
  const std::vector<uint8_t> textBytes = ReadFile(std::string(AVU_SOURCE_DIR) + "/tests/data/aqc/svmmodel.txt");
  ASSERT_FALSE(image.empty());
  ASSERT_FALSE(textBytes.empty());
  AqcSvmModel* svm = LoadOrFail(image);
  ASSERT_NE(svm, nullptr);
  EXPECT_EQ(svm->model.param.svm_type, EPSILON_SVR);
  EXPECT_EQ(svm->model.param.kernel_type, RBF);
  EXPECT_EQ(svm->featureCount, 10);
  // The comparison is strict: a feature whose two bounds coincide fails.
  for (int32_t f = 1; f <= 10; ++f) EXPECT_LT(svm->featureMin[f], svm->featureMax[f]) << f;
  AqcSvmFree(svm);
  ExpectSameAsOutsideProgram(image, std::string(textBytes.begin(), textBytes.end()), 10, "shipped");
}

TEST(AqcSvmImageTest, EveryMalformedImageIsRefused) {
  for (SvmFault fault : Tools::kAllSvmFaults) {
    const std::vector<uint8_t> image = Tools::WriteSvmWithFault(fault);
    // The pointer starts out non-null, holding its own address, so the null check below proves
    // that a refusing loader clears it. It is never dereferenced.
    AqcSvmModel* svm = reinterpret_cast<AqcSvmModel*>(&svm);
    EXPECT_EQ(AqcSvmLoad(&svm, image.data(), image.size()), -1) << Tools::SvmFaultName(fault);
    EXPECT_EQ(svm, nullptr) << Tools::SvmFaultName(fault);
  }
  ExpectNoLeaks("faults");
}

TEST(AqcSvmImageTest, EveryTruncationIsRefused) {
  for (const SvmSpec& spec : {Tools::AnalyticSvm(), Tools::ThreeClassSvm()}) {
    const std::vector<uint8_t> image = Tools::WriteSvmImage(spec);
    // Each length from 0 to one byte short of the whole image is tried, whichever field the cut
    // falls in.
    for (uint64_t size = 0; size < image.size(); ++size) {
      AqcSvmModel* svm = nullptr;
      ASSERT_EQ(AqcSvmLoad(&svm, image.data(), size), -1) << size;
    }
    // The full length must still load, which shows that the refusals above came from the missing
    // bytes and not from the image.
    AqcSvmModel* svm = nullptr;
    ASSERT_EQ(AqcSvmLoad(&svm, image.data(), image.size()), 0);
    AqcSvmFree(svm);
  }
  ExpectNoLeaks("truncations");
}

// A malloc that fails its k-th call (1-based; 0 never).
struct FailingHeap {
  int64_t failAt = 0;
  int64_t calls = 0;
  static void* Alloc(void* user, uint64_t bytes) {
    auto* heap = static_cast<FailingHeap*>(user);
    // The count is raised before the comparison, so the first call is number 1 and failAt = 0
    // never matches. The failing call is counted too.
    if (++heap->calls == heap->failAt) return nullptr;
    return std::malloc(bytes);
  }
};

TEST(AqcSvmImageTest, EveryFailingAllocationIsRefused) {
  for (const SvmSpec& spec : {Tools::AnalyticSvm(), Tools::ThreeClassSvm()}) {
    const std::vector<uint8_t> image = Tools::WriteSvmImage(spec);
    int64_t k = 1;
    // Each round fails one later allocation, with a fresh counter, until a load finishes before
    // reaching its k-th call.
    for (;; ++k) {
      FailingHeap heap;
      heap.failAt = k;
      AqcSvmModel* svm = nullptr;
      const int32_t answer = AqcSvmLoad(&svm, image.data(), image.size(), FailingHeap::Alloc, &heap);
      // Fewer than k calls means that the planned failure never happened. With two classes a load
      // makes 10 allocations: k = 10 fails the last one, k = 11 sees only 10 calls and ends the
      // loop, leaving k - 1 = 10.
      if (heap.calls < k) {
        // Every allocation succeeded.
        ASSERT_EQ(answer, 0);
        AqcSvmFree(svm);
        break;
      }
      ASSERT_EQ(answer, -1) << k;
      ASSERT_EQ(svm, nullptr) << k;
    }
    // Record, two bounds, labels, counts, constants, the row table, its
    // rows, the vector table and the node block.
    EXPECT_EQ(k - 1, 9 + spec.classCount - 1) << spec.classCount;
  }
  ExpectNoLeaks("allocation failures");
}

TEST(AqcSvmImageTest, NullArguments) {
  const std::vector<uint8_t> image = Tools::WriteSvmImage(Tools::AnalyticSvm());
  AqcSvmModel* svm = nullptr;
  EXPECT_EQ(AqcSvmLoad(nullptr, image.data(), image.size()), -1);
  EXPECT_EQ(AqcSvmLoad(&svm, nullptr, image.size()), -1);
  // Freeing null must simply return; the test passes by getting past this call.
  AqcSvmFree(nullptr);
}

}  // namespace
}  // namespace Corvane::Engines
