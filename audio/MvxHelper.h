// The application volumes behind "recvol" and "playvol": the recording
// volume of the chosen recording device and the playback volume (mono or
// per channel) of the chosen playback device, in percent 0..100. A mixer
// identifier below 0 means: find the mixer of the chosen device first; the
// library always passes -1. The helper keeps no state between calls.
//
// This build has no mixer: every set fails, every read answers its failure
// value (-1, or the empty text), each with an ERR line.
#pragma once

#include <string>

namespace Corvane::SoundUtility {

class MvxHelper {
 public:
  MvxHelper();
  virtual ~MvxHelper();
  MvxHelper(const MvxHelper&) = delete;
  MvxHelper& operator=(const MvxHelper&) = delete;

  // The process-wide helper.
  static MvxHelper& Instance();

  virtual bool SetPlayVolume(int mixer, int percent);
  virtual bool SetPlayVolumeStereo(int mixer, int leftPercent, int rightPercent);
  // Percent, or -1 on failure.
  virtual int GetPlayVolume(int mixer);
  // {"left":"L","right":"R"}, or the empty text on failure.
  virtual std::u16string GetPlayVolumeStereo(int mixer);
  virtual bool SetRecVolume(int mixer, int percent);
  // Percent, or -1 on failure.
  virtual int GetRecVolume(int mixer);
};

}  // namespace Corvane::SoundUtility
