// STABLE INTERFACE: the audio-quality API and the modules are written against
// this header; change it only together with them.
//
// What an audio-quality global makes of its four model images (AqcShared),
// and how it builds and releases it.
//
// The images come as views (address and byte count) of buffers that the
// caller read whole and keeps until the global is gone; every byte of them
// is read through the bounded reader. In order:
//   0  voice-activity model        -> a voice-activity global (its own
//                                     runtime on the creation block), whose
//                                     model's front-end and mixtures the
//                                     modules use
//   1  Gaussian-mixture model set  -> native records on the AQC runtime
//                                     (AqcModelSet.h)
//   2  SVM model (may be empty)    -> a libsvm model on the general-purpose
//                                     heap (AqcSvmImage.h), built only with
//                                     aqc_calc_snr_svm 1
//   3  neural-network model        -> kept as given (not copied, not parsed)
#pragma once

#include <cstdint>

#include "engines/quality/AqcParam.h"
#include "engines/runtime/EngineTypes.h"

namespace Corvane::Engines {

struct AqcModelSet;
struct AqcSvmModel;
struct EngineRuntime;
struct FtrGlobal;
struct VadGlobal;
struct VadMixtureModel;

// A view of one model image the caller holds; data null or bytes 0: none.
struct AqcModelImage {
  const void* data;
  uint64_t bytes;
};

constexpr int32_t kAqcModelImageCount = 4;
constexpr int32_t kAqcImageVoiceActivity = 0;
constexpr int32_t kAqcImageModelSet = 1;
constexpr int32_t kAqcImageSvm = 2;
constexpr int32_t kAqcImageNetwork = 3;

// The answer of AqcModelsInit when the SVM model could not be built.
constexpr int32_t kAqcSvmBuildFailed = -1;

// All null (0) before the build and after the release.
struct AqcShared {
  // The voice-activity global.
  VadGlobal* vad;
  // The feature front-end global the modules use: the voice-activity
  // model's own front-end (on the voice-activity runtime), else the fallback
  // below.
  FtrGlobal* frontEnd;
  // Stays 0.
  uint32_t reserved;
  // The voice-activity model's fixed-point mixtures; null when the
  // voice-activity model has no front-end.
  const VadMixtureModel* vadMixture;
  // The model set, on the AQC runtime.
  AqcModelSet* modelSet;
  // The SVM model, or null (not built, no image).
  AqcSvmModel* svm;
  // The neural-network image as the caller gave it.
  AqcModelImage dnn;
  // The fallback front-end that this record owns (released with it), when
  // the voice-activity model brought none; null otherwise.
  FtrGlobal* ownFrontEnd;
};

// Fixed texts of the inner engines. The voice-activity text is chosen by the
// global's aqc_sample_rate: 16000 gives the 16 kHz text, any other rate the
// 8 kHz one (an instance's later aqc_sample_rate does not change it).
const char* AqcVadTextForRate(uint16_t sampleRateHz);
// The fallback front-end's text (13 fixed-point MFCC values, 16 kHz).
const char* AqcFallbackFrontEndText();

// Builds `shared` (which is cleared first) from `images` (kAqcModelImageCount
// views) with the global's `param`: the voice-activity global on `block`
// with the text of param->sampleRateHz, the model set on `runtime`, the SVM
// model when the SVM image is given and param->calcSnrSvm is 1, the network
// image's view, and the front-end (the voice-activity model's, else a
// fallback on `block`). Results: 0; 3 for a null argument (`images`,
// `shared`, `block`, `runtime`, `param`) or a model set that its checks
// refuse; 7 when the runtime has no room for the model set; -1
// (kAqcSvmBuildFailed) when the SVM model cannot be built; the codes of
// scVADInitialize and FtrInitialize unchanged. On failure every part built
// so far is released and `shared` is all 0 again.
int32_t AqcModelsInit(AqcShared* shared, EngineInitParam* block, EngineRuntime* runtime, const AqcModelImage* images,
                      const AqcParam* param);

// Releases what AqcModelsInit built: the model set (on `runtime`), the SVM
// model, the fallback front-end, and the voice-activity global, in that
// order; `shared` is all 0 afterwards. Answer: 3 for a null `shared`, else
// that of the voice-activity release (0 when there was none); every part is
// released whatever an earlier release answered.
int32_t AqcModelsFree(AqcShared* shared, EngineRuntime* runtime);

}  // namespace Corvane::Engines
