// The outside check of the gain control: "check_audio_process" in
// "check_audio.so", loaded from the library's own folder on the first
// consultation and kept until the process ends.
//
// The function is called with seven seconds of 16 kHz 16-bit mono PCM as
// (data, 224000, three floats set to 0 first, 7.0) and answers 0 when it
// finds the recording acceptable, otherwise its error code.
#pragma once

#include <cstdint>
#include <string>

#include "audio/BaseLoader4DealyInit.h"

namespace Corvane::SoundUtility {

class CheckAudioLoader : public BaseLoader4DealyInit {
 public:
  using CheckAudioProcessFn = int32_t (*)(const void* data, int32_t size, float* out1, float* out2, float* out3,
                                          double seconds);

  explicit CheckAudioLoader(std::string path);
  ~CheckAudioLoader() override;

  // The process-wide loader, made on first use, for the library's folder.
  static CheckAudioLoader& Instance();
  // `moduleDir` (with its final "/") followed by "check_audio.so"; empty
  // when the folder is not known.
  static std::string PathIn(const std::string& moduleDir);

  // The function, loading the library on the first call; null when the
  // library or the function is missing (logged once, at the load).
  CheckAudioProcessFn Function();

 protected:
  bool Resolve() override;

 private:
  CheckAudioProcessFn _function = nullptr;
};

}  // namespace Corvane::SoundUtility
