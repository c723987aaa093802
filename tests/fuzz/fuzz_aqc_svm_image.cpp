// The audio-quality engine's SVM image. An accepted image must give a
// libsvm model that predicts a ten-feature vector without reading outside
// its arrays (the sanitizers watch svm_predict) and whose 1-based feature
// bounds hold F values; a refusal must be -1 with no model. Release goes
// through libsvm's own svm_free_model_content, so a model filled unlike
// libsvm's layout leaks or frees wrongly, which the sanitizers report.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <libsvm/svm.h>

#include "engines/quality/AqcSvmImage.h"

using namespace Corvane::Engines;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input, so that a read past it is seen.
  std::vector<uint8_t> image(data, data + size);
  AqcSvmModel* svm = nullptr;
  const int32_t loaded = AqcSvmLoad(&svm, image.empty() ? nullptr : image.data(), image.size());
  if (loaded == 0) {
    if (svm == nullptr || svm->featureCount < kAqcSvmMinFeatures) __builtin_trap();
    // The verdict's ten scaled features, nodes 1 to 10 and the terminator.
    svm_node x[11];
    for (int32_t f = 1; f <= 10; ++f) {
      const double range = svm->featureMax[f] - svm->featureMin[f];
      x[f - 1].index = f;
      x[f - 1].value = range != 0.0 ? (0.1 * f - svm->featureMin[f]) / range : 0.0;
    }
    x[10].index = -1;
    x[10].value = 0.0;
    volatile double sink = svm_predict(&svm->model, x) + svm->featureMin[svm->featureCount];
    (void)sink;
    AqcSvmFree(svm);
  } else if (loaded != -1 || svm != nullptr) {
    __builtin_trap();
  }
  return 0;
}
