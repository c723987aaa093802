// The voice detection of Debian's libwebrtc-audio-processing as an outside
// reference: 16 kHz mono samples in 10-ms frames through ProcessStream, one
// decision per frame from stream_has_voice().
#pragma once

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace BenchWebRtc {

constexpr size_t kFrameSamples = 160;  // 10 ms at 16 kHz

// One decision (1 voice, 0 none) per whole frame of `samples` into
// `*decisions`; false when the detector did not start or a frame failed.
inline bool VoiceDetection(const std::vector<int16_t>& samples, std::vector<int8_t>* decisions) {
  const size_t frames = samples.size() / kFrameSamples;
  decisions->assign(frames, 0);
  std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
  if (apm == nullptr || apm->voice_detection()->Enable(true) != webrtc::AudioProcessing::kNoError) return false;
  webrtc::AudioFrame frame;
  for (size_t k = 0; k < frames; ++k) {
    frame.UpdateFrame(0, static_cast<uint32_t>(k * kFrameSamples), samples.data() + k * kFrameSamples, kFrameSamples,
                      16000, webrtc::AudioFrame::kNormalSpeech, webrtc::AudioFrame::kVadUnknown, 1);
    if (apm->ProcessStream(&frame) != webrtc::AudioProcessing::kNoError) return false;
    (*decisions)[k] = apm->voice_detection()->stream_has_voice() ? 1 : 0;
  }
  return true;
}

}  // namespace BenchWebRtc
