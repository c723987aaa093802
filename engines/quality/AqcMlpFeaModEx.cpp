/*
 * Feeds stored speech feature frames to a neural network in fixed windows and averages its
 * outputs. The registrar returns a header embedded in the module's record, and the callbacks step
 * back from it to that record. framesTaken is the module's read position in the shared feature
 * store, while sums and windows carry the running totals from one Process call to the next until
 * End divides them. Reset builds its instance from the model that Init loaded, and Destroy frees
 * the record alone, so Release has to run before it.
 */
#include "engines/quality/AqcMlpFeaModEx.h"

#include <cstddef>
#include <cstring>

#include "engines/quality/AqcAudioState.h"
#include "engines/quality/AqcCodes.h"
#include "engines/quality/AqcContext.h"
#include "engines/quality/AqcDnnInstance.h"
#include "engines/quality/AqcDnnModel.h"
#include "engines/quality/AqcModels.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {

namespace {

constexpr uint32_t kInputBytes = kAqcMlpInputValues * sizeof(float);

EngineRuntime* RuntimeOf(const AqcMlpFeaModEx* module) { return module->header.context->runtime; }

void ClearCounts(AqcMlpFeaModEx* module) {
  module->lastWindow = 0;
  module->framesTaken = 0;
  module->windows = 0;
  for (float& sum : module->sums) sum = 0.0F;
}

void FreeOutputs(AqcMlpFeaModEx* module) {
  RtFree(RuntimeOf(module), module->outputs);
  module->outputs = nullptr;
  module->outputCount = 0;
}

// An early return undoes nothing: whatever was made by then stays in the record, where Release
// finds it.
int32_t Init(AqcModule* header) {
  AqcMlpFeaModEx* module = AqcMlpFeaModExOf(header);
  const AqcContext* context = header->context;
  if (context->audio == nullptr) return kAqcMissingRecord;
  if (context->shared == nullptr) return kRtBadArgument;
  const AqcModelImage& image = context->shared->dnn;
  const int32_t loaded = DnnLoad(&module->model, image.data, image.bytes);
  if (loaded != 0) return loaded;
  // The windows are 10 frames of 39 values and three outputs: a network of
  // other shapes would read or write past them.
  if (int64_t{module->model->frames} * module->model->inputDims != kAqcMlpInputValues ||
      module->model->outputs != static_cast<int16_t>(kAqcMlpOutputs)) {
    return kDnnFailed;
  }
  const int32_t created = DnnCreate(&module->instance, module->model);
  if (created != 0) return created;
  ClearCounts(module);
  module->input = static_cast<float*>(RtAlloc(RuntimeOf(module), kInputBytes));
  if (module->input == nullptr) return kRtNoMemory;
  std::memset(module->input, 0, kInputBytes);
  return kRtOk;
}

int32_t Process(AqcModule* header) {
  AqcMlpFeaModEx* module = AqcMlpFeaModExOf(header);
  AqcAudioState* audio = header->context->audio;
  if (audio == nullptr) return kAqcMissingRecord;
  const AqcFeatureFrames& store = audio->features.speech;
  // Also keeps the unsigned subtraction below from wrapping when the store holds fewer frames than
  // were taken.
  if (store.count <= module->framesTaken) return kRtOk;
  uint32_t n = store.count - module->framesTaken;
  // framesTaken does not move here, so a short rest waits for the next call: 6 new frames are left
  // alone, and 7 more make 13, enough for one window.
  if (n < kAqcMlpWindowFrames || store.frames == nullptr || module->instance == nullptr) return kRtOk;

  const uint32_t windowCount = n / kAqcMlpWindowFrames;
  FreeOutputs(module);
  // At most 3 x (2^32 / 10) floats: checked in 64 bits against the runtime's
  // 32-bit request.
  const uint64_t outputBytes = uint64_t{windowCount} * kAqcMlpOutputs * sizeof(float);
  if (outputBytes > UINT32_MAX) return kRtNoMemory;
  module->outputs = static_cast<float*>(RtAlloc(RuntimeOf(module), static_cast<uint32_t>(outputBytes)));
  if (module->outputs == nullptr) return kRtNoMemory;
  // Cannot wrap, since four times this value has just passed the 32-bit check.
  module->outputCount = windowCount * kAqcMlpOutputs;
  std::memset(module->outputs, 0, outputBytes);

  module->lastWindow = 0;
  int32_t delivered = 0;
  const uint64_t first = module->framesTaken;
  for (uint32_t w = 0; w < windowCount; ++w) {
    n -= kAqcMlpWindowFrames;
    // n now counts the frames behind window w. With 27 new frames it falls to 17 and then to 7, so
    // the second window is the one flagged.
    if (n < kAqcMlpWindowFrames) module->lastWindow = -1;
    // The index is computed in 64 bits, so a long recording cannot wrap it. With 40 frames taken
    // earlier, window 1 starts at frame 50.
    const float* window = store.frames + (first + uint64_t{w} * kAqcMlpWindowFrames) * kAqcFeatureValues;
    std::memcpy(module->input, window, kInputBytes);
    const int32_t scored = DnnProcess(module->instance, module->input, module->outputs + uint64_t{w} * kAqcMlpOutputs,
                                      module->lastWindow, &delivered);
    if (scored != 0) break;
  }
  // Every new frame counts as taken, the tail behind the last window too.
  module->framesTaken = store.count;

  // The outputs arrive batch by batch in window order: the first
  // `delivered` windows hold theirs.
  for (int32_t w = 0; w < delivered; ++w) {
    // The sums run on over all batches since the last ClearCounts.
    for (uint32_t k = 0; k < kAqcMlpOutputs; ++k) module->sums[k] += module->outputs[uint64_t(w) * kAqcMlpOutputs + k];
  }
  module->windows += static_cast<uint32_t>(delivered);
  return kRtOk;
}

// Reads the totals without clearing them; that is left to Reset.
int32_t End(AqcModule* header) {
  AqcMlpFeaModEx* module = AqcMlpFeaModExOf(header);
  AqcAudioState* audio = header->context->audio;
  if (audio == nullptr) return kAqcMissingRecord;
  if (module->windows == 0) return kRtOk;
  const float windows = static_cast<float>(module->windows);
  for (uint32_t k = 0; k < kAqcMlpOutputs; ++k) audio->measures.dnnOutputs[k] = module->sums[k] / windows;
  return kRtOk;
}

int32_t Reset(AqcModule* header) {
  AqcMlpFeaModEx* module = AqcMlpFeaModExOf(header);
  DnnDestroy(module->instance);
  // Stays null if the input buffer cannot be had below, and Process then returns without scoring.
  module->instance = nullptr;
  FreeOutputs(module);
  ClearCounts(module);
  // The buffer normally survives a reset; it is allocated here only when an earlier attempt left
  // none.
  if (module->input == nullptr) module->input = static_cast<float*>(RtAlloc(RuntimeOf(module), kInputBytes));
  if (module->input == nullptr) return kAqcNoBufferMemory;
  std::memset(module->input, 0, kInputBytes);
  if (DnnCreate(&module->instance, module->model) != 0) return kAqcNoBufferMemory;
  return kRtOk;
}

int32_t Release(AqcModule* header) {
  AqcMlpFeaModEx* module = AqcMlpFeaModExOf(header);
  // The instance was created on the model, so it goes before the model does.
  DnnDestroy(module->instance);
  module->instance = nullptr;
  DnnModelFree(module->model);
  module->model = nullptr;
  RtFree(RuntimeOf(module), module->input);
  module->input = nullptr;
  FreeOutputs(module);
  return kRtOk;
}

int32_t Destroy(AqcModule* header) {
  AqcMlpFeaModEx* module = AqcMlpFeaModExOf(header);
  RtFree(RuntimeOf(module), module);
  return kRtOk;
}

}  // namespace

AqcMlpFeaModEx* AqcMlpFeaModExOf(AqcModule* header) {
  // Valid only for a header that sits inside an AqcMlpFeaModEx; another module's header would
  // yield a wrong address.
  return reinterpret_cast<AqcMlpFeaModEx*>(reinterpret_cast<uint8_t*>(header) - offsetof(AqcMlpFeaModEx, header));
}

AqcModule* AqcMlpFeaModExRegister(AqcContext* context) {
  if (context == nullptr) return nullptr;
  auto* module = static_cast<AqcMlpFeaModEx*>(RtAlloc(context->runtime, sizeof(AqcMlpFeaModEx)));
  if (module == nullptr) return nullptr;
  // Gives the pointers a null start, which Process relies on to detect that there is no instance
  // yet.
  std::memset(module, 0, sizeof *module);
  // Release stands before Reset in this list, unlike in the definitions above. The callbacks share
  // one signature, so the compiler would accept a swapped pair.
  AqcModuleFillHeader(&module->header, context, {&Init, &Process, &End, &Release, &Reset, &Destroy});
  return &module->header;
}

}  // namespace Corvane::Engines
