// The models of an audio-quality global: what AqcModelsInit builds from the
// four images (the voice-activity global with the text of the rate, the
// model's own front-end and mixtures or the fallback front-end, the model
// set, the SVM model only with aqc_calc_snr_svm 1, the network image's
// view), that every failure releases what was built, and an allocation
// failure sweep over build and release with nothing outstanding.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engines/EngineTestHost.h"
#include "engines/features/FeatureFrontEnd.h"
#include "engines/quality/AqcModelSet.h"
#include "engines/quality/AqcModels.h"
#include "engines/quality/AqcSvmImage.h"
#include "engines/runtime/EngineRuntime.h"
#include "engines/vad/VadEngineInternal.h"
#include "engines/vad/VadModelImage.h"
#include "tools/aqcmodels/AqcModelSetWriter.h"
#include "tools/aqcmodels/AqcSvmWriter.h"

namespace Corvane::Engines {
namespace {

using Testing::EngineTestHost;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class AqcModelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _vadImage = ReadFile(std::string(AVU_SOURCE_DIR) + "/resource/AccousticModel_16k.bin");
    ASSERT_FALSE(_vadImage.empty());
    _setImage = Tools::WriteModelSet(Tools::AnalyticModelSet());
    _svmImage = Tools::WriteSvmImage(Tools::AnalyticSvm());
    _images[kAqcImageVoiceActivity] = {_vadImage.data(), _vadImage.size()};
    _images[kAqcImageModelSet] = {_setImage.data(), _setImage.size()};
    _images[kAqcImageSvm] = {_svmImage.data(), _svmImage.size()};
    _images[kAqcImageNetwork] = {_network, sizeof(_network)};
    _block = _host.Block();
    ASSERT_EQ(RtCreate(&_runtime, &_block, kRtMinPoolFeatures), 0);
    _baseBlocks = _host.OutstandingBlocks();
    ASSERT_EQ(AqcParamDefaults(&_param), 0);
  }
  void TearDown() override {
    RtDestroy(_runtime);
    EXPECT_EQ(_host.OutstandingBlocks(), 0);
    EXPECT_FALSE(_host.UnknownFree());
  }
  int32_t Init() { return AqcModelsInit(&_shared, &_block, _runtime, _images, &_param); }
  int64_t Leftover() const { return _host.OutstandingBlocks() - _baseBlocks; }
  void ExpectAllClear() {
    const AqcShared zero{};
    EXPECT_EQ(std::memcmp(&_shared, &zero, sizeof(zero)), 0);
  }

  EngineTestHost _host;
  EngineInitParam _block{};
  EngineRuntime* _runtime = nullptr;
  int64_t _baseBlocks = 0;
  std::vector<uint8_t> _vadImage;
  std::vector<uint8_t> _setImage;
  std::vector<uint8_t> _svmImage;
  uint8_t _network[16] = {1, 2, 3};
  AqcModelImage _images[kAqcModelImageCount] = {};
  AqcParam _param{};
  AqcShared _shared{};
};

TEST_F(AqcModelsTest, TheGlobalsModelsAtTheDefaults) {
  ASSERT_EQ(Init(), 0);
  ASSERT_NE(_shared.vad, nullptr);
  ASSERT_NE(_shared.vad->model, nullptr);
  // The voice-activity model's own front-end and mixtures.
  EXPECT_EQ(_shared.frontEnd, _shared.vad->model->frontEnd);
  EXPECT_EQ(_shared.vadMixture, &_shared.vad->model->model);
  EXPECT_EQ(_shared.ownFrontEnd, nullptr);
  EXPECT_EQ(_shared.reserved, 0u);
  ASSERT_NE(_shared.modelSet, nullptr);
  EXPECT_EQ(_shared.modelSet->modelCount, 4u);
  // aqc_calc_snr_svm 0: the SVM image is ignored.
  EXPECT_EQ(_shared.svm, nullptr);
  EXPECT_EQ(_shared.dnn.data, _network);
  EXPECT_EQ(_shared.dnn.bytes, sizeof(_network));
  // The voice-activity engine has a runtime of its own on the same block.
  EXPECT_NE(_shared.vad->owner, _runtime);
  EXPECT_EQ(_shared.vad->ownRuntime, -1);
  EXPECT_EQ(AqcModelsFree(&_shared, _runtime), 0);
  ExpectAllClear();
  EXPECT_EQ(Leftover(), 0);
}

// The voice-activity text follows the global's rate: the detector type,
// the rate, and the stream memories (40 s or 10 s, in 10-ms frames).
TEST_F(AqcModelsTest, TheVoiceActivityTextFollowsTheRate) {
  struct Case {
    const char* text;
    uint16_t vadRate;
    int16_t memoryFrames;
  };
  for (const Case& c : {Case{"aqc_min_snr=150", 16000, 4000}, Case{"aqc_sample_rate=8000", 8000, 1000},
                        Case{"aqc_sample_rate=16000", 16000, 4000}}) {
    ASSERT_EQ(AqcParamDefaults(&_param), 0);
    ASSERT_EQ(AqcParamApplyText(&_param, c.text), 0);
    ASSERT_EQ(Init(), 0) << c.text;
    const VadParam& vad = _shared.vad->param;
    EXPECT_EQ(vad.sampleRateHz, c.vadRate);
    EXPECT_EQ(vad.detectorType, kVadTypeFourThresholdModel);
    EXPECT_EQ(vad.speechMemoryFrames, c.memoryFrames);
    EXPECT_EQ(vad.silenceMemoryFrames, c.memoryFrames);
    EXPECT_EQ(vad.leadingMarginFrames, 0);
    EXPECT_EQ(vad.trailingMarginFrames, 0);
    EXPECT_EQ(vad.minSilenceFrames, 5);
    EXPECT_EQ(vad.minSpeechFrames, 10);
    EXPECT_EQ(vad.modelWindowFrames, 50);
    EXPECT_EQ(vad.responseTimeOutFrames, -1);
    EXPECT_EQ(vad.silenceWaitFrames, -1);
    EXPECT_EQ(vad.sensitivity, 0);
    EXPECT_EQ(AqcModelsFree(&_shared, _runtime), 0);
  }
  EXPECT_NE(std::string(AqcVadTextForRate(8000)).find("sample_rate_8k"), std::string::npos);
  EXPECT_NE(std::string(AqcVadTextForRate(16000)).find("sample_rate_16k"), std::string::npos);
  EXPECT_EQ(Leftover(), 0);
}

TEST_F(AqcModelsTest, TheSvmModelOnlyWithTheKeyAndAnImage) {
  struct Case {
    uint16_t calcSnrSvm;
    bool withImage;
    bool built;
  };
  for (const Case& c : {Case{0, true, false}, Case{1, true, true}, Case{1, false, false}, Case{2, true, false}}) {
    _param.calcSnrSvm = c.calcSnrSvm;
    _images[kAqcImageSvm] = c.withImage ? AqcModelImage{_svmImage.data(), _svmImage.size()} : AqcModelImage{};
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(_shared.svm != nullptr, c.built) << c.calcSnrSvm << " " << c.withImage;
    if (_shared.svm != nullptr) {
      EXPECT_EQ(_shared.svm->model.l, 1);
    }
    EXPECT_EQ(AqcModelsFree(&_shared, _runtime), 0);
  }
  EXPECT_EQ(Leftover(), 0);
}

// Without a voice-activity image the global has no model: the fallback
// front-end is built on the block and released with the rest.
TEST_F(AqcModelsTest, TheFallbackFrontEndWithoutAVoiceActivityModel) {
  _images[kAqcImageVoiceActivity] = {};
  ASSERT_EQ(Init(), 0);
  ASSERT_NE(_shared.vad, nullptr);
  EXPECT_EQ(_shared.vad->model, nullptr);
  ASSERT_NE(_shared.frontEnd, nullptr);
  EXPECT_EQ(_shared.frontEnd, _shared.ownFrontEnd);
  EXPECT_EQ(_shared.vadMixture, nullptr);
  EXPECT_EQ(_shared.frontEnd->param.chain.dimension, 13);
  EXPECT_EQ(_shared.frontEnd->param.chain.sampleRateHz, 16000u);
  EXPECT_EQ(AqcModelsFree(&_shared, _runtime), 0);
  ExpectAllClear();
  EXPECT_EQ(Leftover(), 0);
}

// Every failure after the voice-activity global releases it (and what else
// was built), so the creation block's allocator has nothing outstanding.
TEST_F(AqcModelsTest, FailuresReleaseWhatWasBuilt) {
  const std::vector<uint8_t> badSet = Tools::WriteModelSetWithFault(Tools::ModelSetFault::kStatesOne);
  const std::vector<uint8_t> badSvm = Tools::WriteSvmWithFault(Tools::SvmFault::kFeaturesBelowTen);
  struct Case {
    const char* name;
    AqcModelImage vad;
    AqcModelImage set;
    AqcModelImage svm;
    int32_t answer;
  };
  const AqcModelImage vad = _images[kAqcImageVoiceActivity];
  const AqcModelImage set = _images[kAqcImageModelSet];
  const AqcModelImage svm = _images[kAqcImageSvm];
  const std::vector<uint8_t> shortVad(_vadImage.begin(), _vadImage.begin() + 40);
  const Case kCases[] = {
      {"bad model set", vad, {badSet.data(), badSet.size()}, svm, 3},
      {"no model set", vad, {}, svm, 3},
      {"bad svm", vad, set, {badSvm.data(), badSvm.size()}, -1},
      {"bad voice-activity image", {shortVad.data(), shortVad.size()}, set, svm, 3},
  };
  _param.calcSnrSvm = 1;
  for (const Case& c : kCases) {
    _images[kAqcImageVoiceActivity] = c.vad;
    _images[kAqcImageModelSet] = c.set;
    _images[kAqcImageSvm] = c.svm;
    EXPECT_EQ(Init(), c.answer) << c.name;
    ExpectAllClear();
    EXPECT_EQ(Leftover(), 0) << c.name;
    EXPECT_EQ(_host.OutstandingBlocks(), _baseBlocks) << c.name;
  }
}

TEST_F(AqcModelsTest, NullArguments) {
  EXPECT_EQ(AqcModelsInit(nullptr, &_block, _runtime, _images, &_param), 3);
  EXPECT_EQ(AqcModelsInit(&_shared, nullptr, _runtime, _images, &_param), 3);
  EXPECT_EQ(AqcModelsInit(&_shared, &_block, nullptr, _images, &_param), 3);
  EXPECT_EQ(AqcModelsInit(&_shared, &_block, _runtime, nullptr, &_param), 3);
  EXPECT_EQ(AqcModelsInit(&_shared, &_block, _runtime, _images, nullptr), 3);
  ExpectAllClear();
  EXPECT_EQ(AqcModelsFree(nullptr, _runtime), 3);
  // A cleared record releases nothing.
  EXPECT_EQ(AqcModelsFree(&_shared, _runtime), 0);
  EXPECT_EQ(Leftover(), 0);
}

// Allocation k of the build fails, for every k until the build succeeds:
// the answer is the engines' code for no memory and nothing is left; the
// successful build then releases everything. With and without the SVM
// model (whose memory is the general-purpose heap's, checked by the
// sanitizer's leak check at exit) and with the fallback front-end.
TEST_F(AqcModelsTest, AllocationFailureSweep) {
  struct Case {
    const char* name;
    bool withVadImage;
    uint16_t calcSnrSvm;
  };
  for (const Case& c : {Case{"model", true, 0}, Case{"model and svm", true, 1}, Case{"fallback", false, 0}}) {
    _images[kAqcImageVoiceActivity] =
        c.withVadImage ? AqcModelImage{_vadImage.data(), _vadImage.size()} : AqcModelImage{};
    _param.calcSnrSvm = c.calcSnrSvm;
    int64_t k = 1;
    for (;; ++k) {
      const int64_t start = _host.AllocationCalls();
      _host.FailAllocationAt(start + k);
      const int32_t answer = Init();
      const bool reached = _host.AllocationCalls() >= start + k;
      _host.FailAllocationAt(0);
      if (!reached) {
        ASSERT_EQ(answer, 0) << c.name << " k " << k;
        ASSERT_EQ(AqcModelsFree(&_shared, _runtime), 0);
        ASSERT_EQ(Leftover(), 0) << c.name;
        break;
      }
      ASSERT_EQ(answer, 7) << c.name << " k " << k;
      ExpectAllClear();
      ASSERT_EQ(Leftover(), 0) << c.name << " k " << k;
    }
    EXPECT_GT(k, 3) << c.name;
  }
}

}  // namespace
}  // namespace Corvane::Engines
