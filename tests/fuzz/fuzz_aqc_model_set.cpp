// The audio-quality engine's model-set image, loaded on a runtime of a
// counting allocator. An accepted image must give a set whose every model,
// state and component lies inside the set's block (walked here, and the
// first emitting state of models 0 and 1 scored, so the sanitizers see any
// read beyond it); a refusal must be 3 or 7 with no set. Release must
// leave nothing allocated.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engines/quality/AqcModelSet.h"
#include "engines/runtime/EngineRuntime.h"
#include "tests/HeapEngineBlock.h"

using namespace Corvane::Engines;

namespace {

// Every value of the set once, so that a record outside the block is read.
float Walk(const AqcModelSet& set) {
  if (set.modelCount < 2) __builtin_trap();
  float sum = 0.0f;
  for (uint32_t m = 0; m < set.modelCount; ++m) {
    const AqcGmmModel& model = set.models[m];
    if (model.stateCount < 2 || model.emittingCount != model.stateCount - 2) __builtin_trap();
    if (m < 2 && model.emittingCount == 0) __builtin_trap();
    for (uint64_t i = 0; i < uint64_t{model.stateCount} * model.stateCount; ++i) sum += static_cast<float>(model.transitions[i] & 1u);
    for (uint32_t s = 0; s < model.emittingCount; ++s) {
      const AqcGmmState& state = model.states[s];
      for (uint32_t c = 0; c < state.componentCount; ++c) {
        const AqcGmmComponent& component = state.components[c];
        sum += component.logWeight + component.constant + component.mean[39] + component.inverseVariance[39];
      }
    }
  }
  return sum;
}

// The mixture score of a model's first emitting state against a fixed frame.
float Score(const AqcGmmModel& model) {
  const AqcGmmState& state = model.states[0];
  float total = -1e10f;
  for (uint32_t c = 0; c < state.componentCount; ++c) {
    const AqcGmmComponent& component = state.components[c];
    float s = component.constant;
    for (uint32_t d = 0; d < kAqcGmmScoredValues; ++d) {
      const float diff = 0.5f * static_cast<float>(d) - component.mean[d];
      s += diff * diff * component.inverseVariance[d];
    }
    total = std::fmax(total, -0.5f * s + component.logWeight);
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input, so that a read past it is seen.
  std::vector<uint8_t> image(data, data + size);
  EngineInitParam block = HeapEngineBlock::Block();
  EngineRuntime* runtime = nullptr;
  if (RtCreate(&runtime, &block, kRtMinPoolFeatures) != 0) __builtin_trap();
  AqcModelSet* set = nullptr;
  const int32_t loaded = AqcModelSetLoad(&set, runtime, image.empty() ? nullptr : image.data(), image.size());
  if (loaded == 0) {
    if (set == nullptr) __builtin_trap();
    volatile float sink = Walk(*set) + Score(set->models[0]) + Score(set->models[1]);
    (void)sink;
    AqcModelSetFree(set, runtime);
  } else if ((loaded != 3 && loaded != 7) || set != nullptr) {
    __builtin_trap();
  }
  RtDestroy(runtime);
  if (HeapEngineBlock::Live() != 0) __builtin_trap();
  return 0;
}
