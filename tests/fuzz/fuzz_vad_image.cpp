// The voice-activity engine's outside inputs. The first byte chooses:
//  - even: the rest is a model image, loaded on a runtime of a counting
//    allocator. An accepted image must give a model whose every index chain
//    stays inside its tables (walked here, then one frame classified, so the
//    sanitizers see any read beyond them) and a front-end of 13 fixed-point
//    values; a refusal must be 3 or 7. Release must leave nothing allocated.
//  - odd: the rest is a vad_* text, applied on the defaults: 0 or 3, and
//    every field within its range either way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/features/FeatureFrontEnd.h"
#include "engines/runtime/EngineRuntime.h"
#include "engines/vad/VadMixture.h"
#include "engines/vad/VadModelImage.h"
#include "engines/vad/VadParam.h"
#include "tests/HeapEngineBlock.h"

using namespace Corvane::Engines;

namespace {

void CheckModel(const VadModelRecord& record) {
  const VadMixtureModel& m = record.model;
  if (m.classCount < 1) __builtin_trap();
  for (uint32_t j = 0; j < m.classCount; ++j) {
    const VadMixtureClass& c = m.classes[j];
    if (uint64_t{c.firstStatePosition} + c.stateCount > m.stateListLength) __builtin_trap();
    for (uint32_t p = 0; p < c.stateCount; ++p) {
      const uint32_t s = m.stateList[c.firstStatePosition + p];
      if (s >= m.stateCount) __builtin_trap();
      if (uint64_t{m.states[s].firstGaussian} + m.states[s].gaussianCount > m.gaussianCount) __builtin_trap();
    }
  }
  const FtrChainBlock& chain = record.frontEnd->param.chain;
  if (chain.dimension != 13 || chain.fixedModel != 1 || chain.pitchSize != 0) __builtin_trap();
  int16_t x[kVadMixtureDims];
  for (uint32_t d = 0; d < kVadMixtureDims; ++d) x[d] = static_cast<int16_t>(d * 2999u - 20000);
  VadClassifyFrame(m, x, 4000);
}

void FuzzImage(const uint8_t* data, size_t size) {
  // A copy of exactly the input, so that a read past it is seen.
  std::vector<uint8_t> image(data, data + size);
  EngineInitParam block = HeapEngineBlock::Block();
  EngineRuntime* runtime = nullptr;
  int32_t own = 0;
  if (RtCreateOrShare(&runtime, &own, &block, kRtMinPoolVoiceActivity) != 0) __builtin_trap();
  VadModelRecord* record = nullptr;
  const int32_t loaded =
      VadModelLoad(&record, runtime, image.empty() ? nullptr : image.data(), static_cast<uint32_t>(image.size()));
  if (loaded == 0) {
    if (record == nullptr) __builtin_trap();
    CheckModel(*record);
    if (VadModelRelease(record) != 0) __builtin_trap();
  } else if ((loaded != 3 && loaded != 7) || record != nullptr) {
    __builtin_trap();
  }
  RtDestroy(runtime);
  if (HeapEngineBlock::Live() != 0) __builtin_trap();
}

void FuzzText(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  VadParam param;
  VadParamDefaults(&param);
  ParamItem items[kVadParamItems];
  const int32_t result = VadParseParamList(&param, items, text.c_str());
  if (result != 0 && result != 3) __builtin_trap();
  const VadParam& p = param;
  const bool inRange = p.leadingMarginFrames >= 0 && p.leadingMarginFrames <= 200 && p.trailingMarginFrames >= 0 &&
                       p.trailingMarginFrames <= 200 && p.minSilenceFrames >= 0 && p.minSilenceFrames <= 500 &&
                       p.minSpeechFrames >= 0 && p.minSpeechFrames <= 500 && p.modelWindowFrames >= 30 &&
                       p.modelWindowFrames <= 60 && p.responseTimeOutFrames >= -1 &&
                       p.responseTimeOutFrames <= 1000 && p.silenceWaitFrames >= -1 && p.silenceWaitFrames <= 1000 &&
                       p.speechMemoryFrames >= 0 && p.speechMemoryFrames <= 6000 && p.silenceMemoryFrames >= 0 &&
                       p.silenceMemoryFrames <= 6000 && p.sensitivity <= 10 && p.detectorType <= 4;
  if (!inRange) __builtin_trap();
  const bool wide = p.sampleRateHz == 16000;
  if (!wide && p.sampleRateHz != 8000) __builtin_trap();
  if (p.windowBytes != (wide ? 800 : 400) || p.shiftBytes != (wide ? 320 : 160)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 1u) == 0) {
    FuzzImage(data + 1, size - 1);
  } else {
    FuzzText(data + 1, size - 1);
  }
  return 0;
}
