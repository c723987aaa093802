/*
 * Builds the engines and records that the quality modules share from the caller's image views, and
 * takes them down again. The voice-activity global comes first, because the front-end choice at
 * the end reads its model record; the model set, the optional SVM and the network view are handled
 * in between. Each pointer is stored in the zeroed record once its part exists, so a later failure
 * can hand the partly filled record to AqcModelsFree.
 */
#include "engines/quality/AqcModels.h"

#include <cstring>

#include "engines/features/FeatureFrontEnd.h"
#include "engines/quality/AqcModelSet.h"
#include "engines/quality/AqcSvmImage.h"
#include "engines/vad/VadEngineInternal.h"
#include "engines/vad/VadModelImage.h"
#include "engines/vad/VoiceActivity.h"

namespace Corvane::Engines {

namespace {

constexpr int32_t kBad = 3;

// The voice-activity engine of the quality checks: the four-threshold
// detector with model confirmation, no margins, 500-ms mixture windows, no
// time-outs, and stream memories of 40 s (16 kHz) or 10 s (8 kHz).
constexpr const char kVadText16k[] =
    "vad_type = four_threshold_model,vad_sample_rate = sample_rate_16k,vad_bos_margine = 0,vad_eos_margine = 0,"
    "vad_min_silence_len = 50,vad_min_speech_len = 100,vad_gmm_win_size = 500,vad_response_time_out = -1,"
    "vad_silence_wait = -1,vad_speech_memory_size = 40000,vad_silence_memory_size = 40000,vad_sensitivity = 0";
constexpr const char kVadText8k[] =
    "vad_type = four_threshold_model,vad_sample_rate = sample_rate_8k,vad_bos_margine = 0,vad_eos_margine = 0,"
    "vad_min_silence_len = 50,vad_min_speech_len = 100,vad_gmm_win_size = 500,vad_response_time_out = -1,"
    "vad_silence_wait = -1,vad_speech_memory_size = 10000,vad_silence_memory_size = 10000,vad_sensitivity = 0";

// The front-end when the voice-activity model brings none: 13 fixed-point
// MFCC values per 10-ms frame of 16-kHz audio, with mean normalisation.
constexpr const char kFallbackFrontEndText[] =
    "ftr_type = mfcc,ftr_dimsize = 13,ftr_sourcerate = 625,ftr_windowsize = 25,ftr_warpalpha = 100,"
    "ftr_fixedmodel = 1,ftr_hasenergy = 0,ftr_userpower = 1,ftr_liftertype = 0,ftr_cacheframe = 600,"
    "ftr_backframe  = 200,ftr_usecmn = 1,ftr_cmnupdatecnt = 1,ftr_lohifreq = 0~8000,ftr_qmean = 14,"
    "ftr_qmeancoef = 21#21#21#21#21#20#20#21#20#20#20#20#21#,"
    "ftr_meancoef = 19194#28575#27265#21698#20230#17065#19780#28759#22829#21665#21682#17873#21425#";

bool HasImage(const AqcModelImage& image) { return image.data != nullptr && image.bytes != 0; }

}  // namespace

const char* AqcVadTextForRate(uint16_t sampleRateHz) { return sampleRateHz == 16000 ? kVadText16k : kVadText8k; }

const char* AqcFallbackFrontEndText() { return kFallbackFrontEndText; }

int32_t AqcModelsInit(AqcShared* shared, EngineInitParam* block, EngineRuntime* runtime, const AqcModelImage* images,
                      const AqcParam* param) {
  if (shared == nullptr) return kBad;
  // Cleared before the other arguments are checked, so a refusal also leaves an all-null record. A
  // record that still holds parts must be released first, or their pointers are lost here.
  std::memset(shared, 0, sizeof(*shared));
  if (block == nullptr || runtime == nullptr || images == nullptr || param == nullptr) return kBad;

  // The voice-activity engine takes a 32-bit byte count.
  const AqcModelImage& vadImage = images[kAqcImageVoiceActivity];
  // Without this refusal the cast below would drop the high bits: 4294967301 bytes would be passed
  // on as 5.
  if (vadImage.bytes > UINT32_MAX) return kBad;
  VadGlobal* vad = nullptr;
  const int32_t vadAnswer = scVADInitialize(&vad, block, vadImage.data, static_cast<uint32_t>(vadImage.bytes),
                                            AqcVadTextForRate(param->sampleRateHz));
  if (vadAnswer != 0) return vadAnswer;
  shared->vad = vad;

  const AqcModelImage& setImage = images[kAqcImageModelSet];
  const int32_t setAnswer = AqcModelSetLoad(&shared->modelSet, runtime, setImage.data, setImage.bytes);
  if (setAnswer != 0) {
    // The answer of the release is dropped, so the caller gets the code that stopped the build.
    AqcModelsFree(shared, runtime);
    return setAnswer;
  }

  const AqcModelImage& svmImage = images[kAqcImageSvm];
  // An empty image is no error even when the setting asks for the SVM: svm stays null and the
  // build goes on. The setting must be exactly 1; a stored 2 builds nothing.
  if (HasImage(svmImage) && param->calcSnrSvm == 1) {
    if (AqcSvmLoad(&shared->svm, svmImage.data, svmImage.bytes) != 0) {
      AqcModelsFree(shared, runtime);
      return kAqcSvmBuildFailed;
    }
  }

  shared->dnn = images[kAqcImageNetwork];

  const VadModelRecord* record = vad->model;
  if (record != nullptr && record->frontEnd != nullptr) {
    // Borrowed from the voice-activity global: ownFrontEnd stays null so that the release does not
    // free this front-end separately. Both pointers set here are valid only as long as
    // shared->vad.
    shared->frontEnd = record->frontEnd;
    shared->vadMixture = &record->model;
    return 0;
  }

  // A voice-activity global without a model image has no front-end.
  FtrGlobal* frontEnd = nullptr;
  const int32_t ftrAnswer = FtrInitialize(&frontEnd, block, kFallbackFrontEndText);
  if (ftrAnswer != 0) {
    AqcModelsFree(shared, runtime);
    return ftrAnswer;
  }
  shared->frontEnd = frontEnd;
  // The second copy of the pointer marks ownership; AqcModelsFree looks at this field, not at
  // frontEnd.
  shared->ownFrontEnd = frontEnd;
  return 0;
}

int32_t AqcModelsFree(AqcShared* shared, EngineRuntime* runtime) {
  if (shared == nullptr) return kBad;
  AqcModelSetFree(shared->modelSet, runtime);
  AqcSvmFree(shared->svm);
  if (shared->ownFrontEnd != nullptr) FtrUninitialize(shared->ownFrontEnd);
  // Released last, since frontEnd and vadMixture may point into this global.
  const int32_t answer = shared->vad != nullptr ? scVADUnInitialize(shared->vad) : 0;
  // Removes the stale pointers, so a second call does not release the same parts again.
  std::memset(shared, 0, sizeof(*shared));
  return answer;
}

}  // namespace Corvane::Engines
