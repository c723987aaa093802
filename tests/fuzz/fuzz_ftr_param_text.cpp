// The front-end's ftr_* text as a model image carries it: applied on the
// defaults, then, when accepted, used to start an instance and analyse a
// few frames, so that every accepted combination of settings either runs
// or is refused with 3 at the start. Refusals must be 3 and leave the
// record's chain settings within their ranges.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/features/FeatureFrontEnd.h"
#include "engines/features/FtrParam.h"
#include "tests/HeapEngineBlock.h"

using namespace Corvane::Engines;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();

  FtrParam param;
  FtrParamSetDefaults(&param);
  const int32_t applied = FtrApplyText(&param, text.c_str());
  if (applied != 0 && applied != 3) __builtin_trap();
  if (param.chain.warpIndex > 24 || param.chain.bandIndex > 3) __builtin_trap();
  if (param.chain.dimension != 13 && param.chain.dimension != 39) __builtin_trap();
  if (param.chain.pitchSize != 0 || param.pitch.pitchType != 0) __builtin_trap();
  if (applied != 0) return 0;
  // Instances of huge histories or caches are not worth the memory here.
  if (param.chain.backFrames > 4096 || param.chain.cacheFrames > 4096) return 0;

  EngineInitParam block = HeapEngineBlock::Block();
  FtrGlobal* global = nullptr;
  if (FtrInitialize(&global, &block, text.c_str()) != 0) __builtin_trap();
  FtrInstance* instance = nullptr;
  if (FtrCreateInstance(global, &instance) != 0) __builtin_trap();
  const int32_t started = FtrStart(instance);
  if (started != 0 && started != 3) __builtin_trap();
  if (started == 0) {
    std::vector<uint8_t> audio(2 * 400 + 6 * 320);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<uint8_t>(i * 37u + size);
    const FtrAudioData chunk{audio.data(), static_cast<uint32_t>(audio.size()), 0, 0};
    const int32_t written = FtrAudioWrite(instance, &chunk);
    if (written != 0 && written != 4) __builtin_trap();
    const FtrAudioData last{nullptr, 0, 0, 2};
    FtrAudioWrite(instance, &last);
    uint8_t out[1024];
    FtrFeatureBuf buf{out, 0};
    if (FtrGetFeature(&buf, sizeof(out), instance) != 0) __builtin_trap();
  }
  if (FtrDestroyInstance(instance, global) != 0) __builtin_trap();
  if (FtrUninitialize(global) != 0) __builtin_trap();
  return 0;
}
