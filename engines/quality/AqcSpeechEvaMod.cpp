#include "engines/quality/AqcSpeechEvaMod.h"

#include <cstddef>
#include <cstring>

#include "engines/quality/AqcAudioState.h"
#include "engines/quality/AqcCodes.h"
#include "engines/quality/AqcContext.h"
#include "engines/quality/AqcModels.h"
#include "engines/quality/AqcParam.h"
#include "engines/runtime/EngineRuntime.h"
#include "engines/vad/VadMixture.h"

namespace Corvane::Engines {

namespace {

constexpr uint32_t kRate8k = 8000;
constexpr uint32_t kPercent = 100;

EngineRuntime* RuntimeOf(const AqcSpeechEvaMod* module) { return module->header.context->runtime; }

AqcAudioState* AudioOf(const AqcSpeechEvaMod* module) { return module->header.context->audio; }

bool Is8k(const AqcAudioState* audio) { return audio->input.rate == kRate8k; }

// A plausible pitch frame counts for the copy being measured. The slot's
// static value is the frame's frequency in Hz (0 when unvoiced).
int32_t OnPitchFrame(const AqcDeltaSlot* slot, void* user) {
  auto* module = static_cast<AqcSpeechEvaMod*>(user);
  const float frequencyHz = slot->staticValue[0];
  if (!(frequencyHz > 0.0F && frequencyHz < kAqcEdgePitchCeilingHz)) return kRtOk;
  AqcAudioState* audio = AudioOf(module);
  if (audio == nullptr) return kRtOk;
  if (module->pitchMode == kAqcEdgePitchFront) {
    ++audio->measures.frontPitchFrames;
  } else {
    ++audio->measures.tailPitchFrames;
  }
  return kRtOk;
}

// A fresh tracker in `mode`; the earlier one must have been freed. 1 when
// it cannot be set up (nothing stays allocated).
int32_t StartTracker(AqcSpeechEvaMod* module, int32_t mode) {
  module->tracker.runtime = RuntimeOf(module);
  const int32_t reset = AqcPitchReset(&module->tracker);
  if (reset != kAqcPitchOk) {
    AqcPitchFree(&module->tracker);
    module->pitchActive = 0;
    return reset;
  }
  AqcPitchInstallCallback(&module->tracker, &OnPitchFrame, module);
  module->pitchMode = mode;
  module->pitchActive = -1;
  return kRtOk;
}

void ClearCounts(AqcSpeechEvaMod* module) {
  module->frontDone = 0;
  module->tailDone = 0;
  module->frontPosition = 0;
  module->tailPosition = 0;
  module->frontSpeechFrames = 0;
  module->tailSpeechFrames = 0;
}

// One copy of `copyBytes` bytes through the front-end and the pitch tracker
// (see the header): the writes, the features of `frames` frames into
// `features`, the tracker's end, and the frames accepted with `threshold`
// (Q13) into `*outSpeechFrames`. `*inoutPosition` follows the writes.
int32_t MeasureCopy(AqcSpeechEvaMod* module, const int16_t* copy, uint32_t copyBytes, uint32_t* inoutPosition,
                    int16_t* features, uint32_t frames, int32_t threshold, uint32_t* outSpeechFrames) {
  const bool halfRate = Is8k(AudioOf(module));
  const uint32_t firstBytes = halfRate ? kAqcEdgeFirstWriteBytes / 2 : kAqcEdgeFirstWriteBytes;
  const uint32_t stepBytes = halfRate ? kAqcEdgeStepWriteBytes / 2 : kAqcEdgeStepWriteBytes;
  const uint32_t copySamples = copyBytes / 2;
  const auto* bytes = reinterpret_cast<const uint8_t*>(copy);

  *inoutPosition = 0;
  bool first = true;
  while (*inoutPosition < copyBytes) {
    const uint32_t left = copyBytes - *inoutPosition;
    const uint32_t size = first ? (left < firstBytes ? left : firstBytes) : (left < stepBytes ? left : stepBytes);
    const uint32_t status = first ? kFtrChunkFirst : (size == left ? kFtrChunkLast : kFtrChunkMore);
    const FtrAudioData chunk{bytes + *inoutPosition, size, 0, status};
    const int32_t written = FtrAudioWrite(module->frontEnd, &chunk);
    if (written != kRtOk) return written;
    if (module->pitchActive != 0) {
      // 160 samples from the write's start, or what the copy still holds
      // there; the tracker pads a short hop with zeros.
      const uint32_t start = *inoutPosition / 2;
      const uint32_t remaining = copySamples - start;
      const uint32_t count = remaining < kAqcEdgePitchSamples ? remaining : kAqcEdgePitchSamples;
      const int32_t fed = AqcPitchProcess(&module->tracker, copy + start, count);
      if (fed != kAqcPitchOk) return fed;
    }
    *inoutPosition += size;
    // A copy of one window had no last write: an empty one ends it.
    if (first && *inoutPosition >= copyBytes) {
      const FtrAudioData last{bytes + *inoutPosition, 0, 0, kFtrChunkLast};
      const int32_t ended = FtrAudioWrite(module->frontEnd, &last);
      if (ended != kRtOk) return ended;
    }
    first = false;
  }

  // Frames the front-end did not make (a copy cut short of its size cannot
  // reach here, but a front-end of another rate makes fewer) read as zeros.
  const uint64_t featureBytes = uint64_t{frames} * kAqcEdgeFrameBytes;
  std::memset(features, 0, featureBytes);
  FtrFeatureBuf buf{features, 0};
  const int32_t read = FtrGetFeature(&buf, static_cast<int32_t>(featureBytes), module->frontEnd);
  if (read != kRtOk) return read;
  const int32_t stopped = FtrStop(module->frontEnd);
  if (stopped != kRtOk) return stopped;

  if (module->pitchActive != 0) {
    const int32_t ended = AqcPitchEnd(&module->tracker);
    module->pitchActive = 0;
    if (ended != kAqcPitchOk) return ended;
  }

  uint32_t accepted = 0;
  if (module->model != nullptr) {
    for (uint32_t i = 0; i < frames; ++i) {
      int16_t x[kVadMixtureDims];
      VadFrameVector(features, frames, i, x);
      if (VadClassifyFrame(*module->model, x, threshold)) ++accepted;
    }
  }
  *outSpeechFrames = accepted;
  return kRtOk;
}

// count x 100 / frames (integer division); count <= frames, so 0..100.
uint16_t Percent(uint32_t count, uint32_t frames) {
  if (frames == 0) return 0;
  return static_cast<uint16_t>(uint64_t{count} * kPercent / frames);
}

int32_t Init(AqcModule* header) {
  AqcSpeechEvaMod* module = AqcSpeechEvaModOf(header);
  const AqcContext* context = header->context;
  if (context->audio == nullptr || context->param == nullptr) return kAqcMissingRecord;
  if (context->shared == nullptr) return kRtBadArgument;
  EngineRuntime* runtime = RuntimeOf(module);
  const AqcParam& param = *context->param;
  // Both sums of two 16-bit settings: at most 131070 frames, 3407820 bytes.
  module->frontFrames = uint32_t{param.frontCheckFrames} + uint32_t{param.frontMinFrames};
  module->tailFrames = uint32_t{param.tailCheckFrames} + uint32_t{param.tailMinFrames};
  module->model = context->shared->vadMixture;
  ClearCounts(module);

  const uint32_t frontBytes = module->frontFrames * kAqcEdgeFrameBytes;
  const uint32_t tailBytes = module->tailFrames * kAqcEdgeFrameBytes;
  module->frontFeatures = static_cast<int16_t*>(RtAlloc(runtime, frontBytes > 0 ? frontBytes : 1));
  if (module->frontFeatures == nullptr) return kRtNoMemory;
  module->tailFeatures = static_cast<int16_t*>(RtAlloc(runtime, tailBytes > 0 ? tailBytes : 1));
  if (module->tailFeatures == nullptr) return kRtNoMemory;

  FtrInstance* instance = nullptr;
  const int32_t created = FtrCreateInstance(context->shared->frontEnd, &instance);
  if (created != kRtOk) return created;
  module->frontEnd = instance;
  const int32_t started = FtrStart(module->frontEnd);
  if (started != kRtOk) return started;
  module->frontEndStarted = -1;

  return StartTracker(module, kAqcEdgePitchFront);
}

int32_t Process(AqcModule* header) {
  AqcSpeechEvaMod* module = AqcSpeechEvaModOf(header);
  AqcAudioState* audio = AudioOf(module);
  if (audio == nullptr) return kAqcMissingRecord;
  const AqcInput& input = audio->input;
  if (module->frontDone != 0 || input.front == nullptr || input.frontSaved < input.frontBytes) return kRtOk;
  const int32_t threshold = Is8k(audio) ? kAqcEdgeFrontThreshold8k : kAqcEdgeFrontThreshold16k;
  const int32_t measured = MeasureCopy(module, input.front, input.frontBytes, &module->frontPosition,
                                       module->frontFeatures, module->frontFrames, threshold,
                                       &module->frontSpeechFrames);
  if (measured != kRtOk) return measured;
  audio->measures.frontSpeechPct = Percent(module->frontSpeechFrames, module->frontFrames);
  module->frontDone = -1;
  return kRtOk;
}

int32_t End(AqcModule* header) {
  AqcSpeechEvaMod* module = AqcSpeechEvaModOf(header);
  AqcAudioState* audio = AudioOf(module);
  if (audio == nullptr) return kAqcMissingRecord;
  // The front's tracker was ended: a fresh one for the tail. A tracker that
  // is still active never saw a sample (the front copy never filled) and
  // serves the tail as it is; either way its frames count for the tail.
  if (module->pitchActive == 0) {
    AqcPitchFree(&module->tracker);
    const int32_t started = StartTracker(module, kAqcEdgePitchTail);
    if (started != kRtOk) return started;
  }
  module->pitchMode = kAqcEdgePitchTail;

  const AqcInput& input = audio->input;
  if (module->tailDone != 0 || input.tail == nullptr || input.tailSaved < input.tailBytes) return kRtOk;
  if (module->frontEndStarted == 0) {
    const int32_t started = FtrStart(module->frontEnd);
    if (started != kRtOk) return started;
    module->frontEndStarted = -1;
  }
  const int32_t threshold = Is8k(audio) ? kAqcEdgeTailThreshold8k : kAqcEdgeTailThreshold16k;
  const int32_t measured = MeasureCopy(module, input.tail, input.tailBytes, &module->tailPosition,
                                       module->tailFeatures, module->tailFrames, threshold,
                                       &module->tailSpeechFrames);
  if (measured != kRtOk) return measured;
  audio->measures.tailSpeechPct = Percent(module->tailSpeechFrames, module->tailFrames);
  module->tailDone = -1;
  return kRtOk;
}

int32_t Reset(AqcModule* header) {
  AqcSpeechEvaMod* module = AqcSpeechEvaModOf(header);
  if (module->frontEndStarted != 0) {
    const int32_t stopped = FtrStop(module->frontEnd);
    if (stopped != kRtOk) return stopped;
    const int32_t started = FtrStart(module->frontEnd);
    if (started != kRtOk) return started;
  }
  AqcPitchFree(&module->tracker);
  ClearCounts(module);
  return StartTracker(module, kAqcEdgePitchFront);
}

int32_t Release(AqcModule* header) {
  AqcSpeechEvaMod* module = AqcSpeechEvaModOf(header);
  EngineRuntime* runtime = RuntimeOf(module);
  RtFree(runtime, module->frontFeatures);
  RtFree(runtime, module->tailFeatures);
  module->frontFeatures = nullptr;
  module->tailFeatures = nullptr;
  AqcPitchFree(&module->tracker);
  module->pitchActive = 0;
  int32_t answer = kRtOk;
  if (module->frontEnd != nullptr) {
    if (module->frontEndStarted != 0) answer = FtrStop(module->frontEnd);
    module->frontEndStarted = 0;
    const int32_t destroyed =
        FtrDestroyInstance(module->frontEnd, module->header.context->shared != nullptr
                                                 ? module->header.context->shared->frontEnd
                                                 : nullptr);
    if (answer == kRtOk) answer = destroyed;
    module->frontEnd = nullptr;
  }
  return answer;
}

int32_t Destroy(AqcModule* header) {
  AqcSpeechEvaMod* module = AqcSpeechEvaModOf(header);
  RtFree(RuntimeOf(module), module);
  return kRtOk;
}

}  // namespace

AqcSpeechEvaMod* AqcSpeechEvaModOf(AqcModule* header) {
  return reinterpret_cast<AqcSpeechEvaMod*>(reinterpret_cast<uint8_t*>(header) - offsetof(AqcSpeechEvaMod, header));
}

AqcModule* AqcSpeechEvaModRegister(AqcContext* context) {
  if (context == nullptr) return nullptr;
  auto* module = static_cast<AqcSpeechEvaMod*>(RtAlloc(context->runtime, sizeof(AqcSpeechEvaMod)));
  if (module == nullptr) return nullptr;
  std::memset(module, 0, sizeof *module);
  module->pitchMode = kAqcEdgePitchFront;
  AqcModuleFillHeader(&module->header, context, {&Init, &Process, &End, &Release, &Reset, &Destroy});
  return &module->header;
}

}  // namespace Corvane::Engines
