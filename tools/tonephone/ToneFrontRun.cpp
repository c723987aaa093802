/*
 * Runs a block of 16-bit samples through the engine's front-end and collects the feature frames
 * and status codes it gives. An engine core is created first and the front-end on top of it; then
 * the session settings are applied and the audio goes in block by block, with a drain and a read
 * after each so that the output keeps up with the input. Once the audio has ended, draining goes
 * on until the reader reports the end. A failure comes back as false with a text in the error
 * string.
 */
#include "tools/tonephone/ToneFrontRun.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "evaluation/core/OrvuInstance.h"
#include "evaluation/core/YatCore.h"
#include "evaluation/core/YatSesState.h"
#include "evaluation/frontend/YatFront.h"

namespace Corvane::Tools {

namespace Eval = Corvane::Evaluation;

namespace {

void* Alloc(void*, uint32_t, uint32_t size) { return std::malloc(size); }
void Free(void*, void* memory) { std::free(memory); }

// Reads every ready feature; false on a refusal.
bool ReadReady(Eval::YatFront* front, ToneFrontResult* out, bool* done, std::string* error) {
  for (;;) {
    Eval::YatFeatureOut feature{};
    const Eval::OrvuCode code = Eval::YatFrontReadFeature(front, &feature);
    // Empty is the normal end of a round: the caller goes on and reads again later. Only the done
    // code sets the flag that the last loop of Run waits for.
    if (code == Eval::qvORVU_BUFFEREMPTY) return true;
    if (code == Eval::qvORVU_DONE) {
      *done = true;
      return true;
    }
    if (code != Eval::qvORVU_OK) {
      *error = "YatFrontReadFeature gave " + std::to_string(code);
      return false;
    }
    // Frames are stored flat, so frame i starts at i * kYatFeatureDims.
    out->features.insert(out->features.end(), feature.v, feature.v + Eval::kYatFeatureDims);
    ++out->frameCount;
  }
}

bool Run(Eval::YatFront* front, const std::vector<int16_t>& samples, ToneFrontResult* out, std::string* error) {
  const Eval::OrvuParamBlock params = [] {
    Eval::OrvuParamBlock p;
    Eval::YatParamDefaults(&p);
    return p;
  }();
  Eval::YatSesState start;
  Eval::YatSesStateDefault(&start);
  Eval::YatMfccMeanRecord means{};
  std::memcpy(means.mean, start.aCmn.mean, sizeof means.mean);
  // All bits set stands for 1000 ms here; passed on as it is, the cast below would turn it into
  // -1.
  const uint32_t silenceWaitMs = params.silenceWaitMs == 0xFFFFFFFFu ? 1000u : params.silenceWaitMs;
  // The calls run from left to right and stop at the first refusal, so the reset is reached only
  // when every setting before it was accepted.
  if (Eval::YatFrontSetSampleRate(front, params.sampleRateHz) != Eval::qvORVU_OK ||
      Eval::YatFrontSetVad(front, params.vadSwitch == 0) != Eval::qvORVU_OK ||
      Eval::YatFrontSetDiscard(front, static_cast<int32_t>(params.discardMs)) != Eval::qvORVU_OK ||
      Eval::YatFrontSetResponseTime(front, static_cast<int32_t>(params.responseTimeoutMs)) != Eval::qvORVU_OK ||
      Eval::YatFrontSetSilWaitTime(front, static_cast<int32_t>(silenceWaitMs)) != Eval::qvORVU_OK ||
      Eval::YatFrontSetCMN(&means, &front->mfcc) != Eval::qvORVU_OK ||
      Eval::YatFrontReset(front, nullptr, 0) != Eval::qvORVU_OK) {
    *error = "the front-end refused a session setting";
    return false;
  }
  bool done = false;
  auto drain = [&]() {
    // One round may take several calls. A code with the top bit set is an error; any other code
    // besides OK and done is recorded as a status and draining goes on, except that a response
    // timeout ends the round once recorded.
    for (;;) {
      const Eval::OrvuCode code = Eval::YatFrontDrain(front);
      if (code == Eval::qvORVU_OK) return true;
      if (code == Eval::qvORVU_DONE) return true;
      if ((code & 0x80000000u) != 0) {
        *error = "YatFrontDrain gave " + std::to_string(code);
        return false;
      }
      out->statuses.push_back(code);
      if (code == Eval::qvORVU_RESPONSETIMEOUT) return true;
    }
  };
  for (size_t at = 0; at < samples.size(); at += kToneBlockSamples) {
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(kToneBlockSamples, samples.size() - at));
    Eval::OrvuCode code = Eval::YatFrontAppendAudio(front, samples.data() + at, count);
    // On a full buffer, draining and reading make room and the same block is offered once more; a
    // second refusal falls through to the error below.
    if (code == Eval::qvORVU_BUFFERFULL) {
      if (!drain() || !ReadReady(front, out, &done, error)) return false;
      code = Eval::YatFrontAppendAudio(front, samples.data() + at, count);
    }
    if (code != Eval::qvORVU_OK) {
      *error = "YatFrontAppendAudio gave " + std::to_string(code);
      return false;
    }
    if (!drain() || !ReadReady(front, out, &done, error)) return false;
  }
  Eval::YatFrontEndAudio(front);
  // After the end the drain reports the level flags one call each, then
  // finishes with 34 (and 34 again from then on).
  for (uint32_t guard = 0; guard < 8 && !done; ++guard) {
    const Eval::OrvuCode code = Eval::YatFrontDrain(front);
    if ((code & 0x80000000u) != 0) {
      *error = "YatFrontDrain gave " + std::to_string(code);
      return false;
    }
    if (code != Eval::qvORVU_OK && code != Eval::qvORVU_DONE) out->statuses.push_back(code);
    if (!ReadReady(front, out, &done, error)) return false;
  }
  // Only ReadReady sets the flag, so a done code from the drain alone does not count. The limit of
  // eight rounds turns a front-end that never finishes into this error instead of an endless loop.
  if (!done) {
    *error = "the front-end did not finish";
    return false;
  }
  return true;
}

}  // namespace

bool RunToneFront(const std::vector<uint8_t>& config, const std::vector<int16_t>& samples, ToneFrontResult* out,
                  std::string* error) {
  *out = ToneFrontResult{};
  // YatFrontCreate gets a bare pointer without a length, so the size has to be checked before the
  // call.
  if (config.size() < Eval::kYatFrontConfigBytes) {
    *error = "the front-end configuration is short";
    return false;
  }
  Eval::OrvuInitBlock block{};
  block.nSize = sizeof block;
  block.pfnAlloc = Alloc;
  block.pfnFree = Free;
  Eval::OrvuInstance* instance = nullptr;
  if (Eval::YatCoreCreate(&instance, &block) != Eval::qvORVU_OK) {
    *error = "no engine core";
    return false;
  }
  auto* front = static_cast<Eval::YatFront*>(std::calloc(1, sizeof(Eval::YatFront)));
  bool ok = front != nullptr && Eval::YatFrontCreate(front, &instance->core, config.data()) == Eval::qvORVU_OK;
  if (!ok) *error = "YatFrontCreate failed";
  if (ok) ok = Run(front, samples, out, error);
  // Runs after a failed create too, as long as the memory was obtained. The core goes last because
  // the front-end was created on it.
  if (front != nullptr) Eval::YatFrontDestroy(front);
  std::free(front);
  Eval::YatCoreDestroy(instance);
  return ok;
}

}  // namespace Corvane::Tools
