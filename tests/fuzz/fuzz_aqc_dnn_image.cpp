// The network image of the audio-quality engine. An accepted image must give
// a network that an instance runs over a full batch and a flushed partial
// one without reading or writing outside its arrays (the sanitizers watch
// every layer), every output delivered once; a refusal must be -1 or 10007
// with no model.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engines/quality/AqcDnnInstance.h"
#include "engines/quality/AqcDnnModel.h"
#include "engines/runtime/RtDiagnostics.h"

using namespace Corvane::Engines;

namespace {
void Quiet(const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RtSetDiagnosticSink(&Quiet);
  // A copy of exactly the input, so that a read past it is seen.
  std::vector<uint8_t> image(data, data + size);
  DnnModel* model = nullptr;
  const int32_t loaded = DnnLoad(&model, image.empty() ? nullptr : image.data(), image.size());
  if (loaded != 0) {
    if ((loaded != kDnnFailed && loaded != kDnnLayersExceeded) || model != nullptr) __builtin_trap();
    return 0;
  }
  if (model == nullptr) __builtin_trap();
  DnnInstance* instance = nullptr;
  if (DnnCreate(&instance, model) != 0 || instance == nullptr) __builtin_trap();
  const size_t values = static_cast<size_t>(model->frames) * static_cast<size_t>(model->inputDims);
  const size_t outputs = static_cast<size_t>(model->outputs);
  std::vector<float> x(values);
  for (size_t i = 0; i < values; ++i) x[i] = static_cast<float>(i % 7) - 3.0F;
  std::vector<float> y(6 * outputs);
  int32_t count = 0;
  for (int32_t v = 0; v < 6; ++v) {
    if (DnnProcess(instance, x.data(), y.data() + static_cast<size_t>(v) * outputs, v == 5 ? 1 : 0, &count) != 0) {
      __builtin_trap();
    }
  }
  if (count != 6) __builtin_trap();
  DnnDestroy(instance);
  DnnModelFree(model);
  return 0;
}
