// The features that the engine's model confirmation classifies are, byte
// for byte, the trainer's: the front-end of the image's text (no mean
// normalisation) makes every frame a function of its own 400-sample
// window, so the frames of a confirmation's short run (ten history frames,
// then up to forty) equal those of one run over the whole recording at the
// same stream frames. Frames whose window reaches before the stream (the
// history's zeros) have no counterpart and are left out.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "VadModelTestSupport.h"
#include "tools/vadimage/VadImageWriter.h"
#include "tools/vadtrain/VadTrainFeatures.h"

namespace Corvane::Engines::Testing {
namespace {

using Tools::kVadTrainFrameValues;

TEST(VadFeatureEquality, ConfirmationFramesAreTheTrainersFrames) {
  const std::vector<uint8_t> image = ShippedModelImage();
  ASSERT_FALSE(image.empty());
  uint32_t decisions = 0;
  uint32_t compared = 0;
  for (const Recording& r : AccuracyRecordings()) {
    SCOPED_TRACE(r.name);
    std::vector<int16_t> whole;
    ASSERT_EQ(Tools::VadTrainFrames(r.samples, Tools::VadAnalyticFrontEndText(), &whole), 0);
    const auto wholeFrames = static_cast<int32_t>(whole.size() / kVadTrainFrameValues);
    // The segmenter's 1024-byte chunks and the recorder's 3200-byte ones.
    for (uint32_t chunk : {1024u, 3200u}) {
      const VadRun run = RunVad(image, kSegmenterText, r.samples, chunk);
      ASSERT_EQ(run.error, 0);
      ASSERT_FALSE(run.decisions.empty());
      for (const Decision& d : run.decisions) {
        ++decisions;
        const auto delivered = static_cast<int32_t>(d.features.size() / kVadTrainFrameValues);
        EXPECT_LE(delivered, d.fedFrames);
        for (int32_t j = 0; j < delivered; ++j) {
          const int32_t frame = d.firstStreamFrame + j;
          if (frame < 0) continue;
          ASSERT_LT(frame, wholeFrames);
          ASSERT_EQ(std::memcmp(&d.features[static_cast<size_t>(j) * kVadTrainFrameValues],
                                &whole[static_cast<size_t>(frame) * kVadTrainFrameValues],
                                kVadTrainFrameValues * sizeof(int16_t)),
                    0)
              << "stream frame " << frame << " (decision from " << d.firstStreamFrame << ", chunk " << chunk << ")";
          ++compared;
        }
      }
    }
  }
  // Every decision of a full course compares its 50 frames but those before
  // the stream: most of them.
  EXPECT_GT(decisions, 30u);
  EXPECT_GT(compared, 40u * decisions);
}

}  // namespace
}  // namespace Corvane::Engines::Testing
