// The in-process fake backend of the audio platform layer, for the unit
// tests of the devices above it. It keeps real time, as a sound card does:
// a started stream plays or captures 16000 frames a second, so the timing
// code of the devices runs unchanged. Faults are injected by script, and
// they come deterministically, after a given number of frames.
//
// Everything that happens to the streams is written to a journal, one line
// per event, in this form:
//   "open <capture|playback> <pcm name> <channels>"
//   "open failed <capture|playback> <pcm name>"
//   "start", "write <frames>", "drain", "drain timed out", "drop", "close",
//   "underrun", "overrun", "broke down"
// The system may be used from several threads at once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/AudioSystem.h"

namespace Corvane::Platform {

struct FakeStreamScript {
  AudioResult openResult = AudioResult::kOk;
  AudioResult startResult = AudioResult::kOk;
  AudioResult dropResult = AudioResult::kOk;
  AudioResult closeResult = AudioResult::kOk;
  // After this many frames (counted over the open, across restarts) every
  // call fails with `failResult`. -1: never.
  int64_t failAfterFrames = -1;
  AudioResult failResult = AudioResult::kBrokeDown;
  // After this many frames the position stops: nothing more is played or
  // captured. -1: never.
  int64_t stallAfterFrames = -1;
  // What capture returns, from the first frame of the open on; silence
  // after its end.
  std::vector<uint8_t> captureData;
};

struct FakeMixerElement {
  std::string name;
  bool playback = true;
  bool capture = false;
  long minValue = 0;
  long maxValue = 65535;
  unsigned channels = 2;
  long values[2] = {0, 0};
};

struct FakeMixerScript {
  AudioResult openResult = AudioResult::kOk;
  AudioResult rangeResult = AudioResult::kOk;
  AudioResult getResult = AudioResult::kOk;
  AudioResult setResult = AudioResult::kOk;
  std::vector<FakeMixerElement> elements;
};

// The state that the fake system shares with its streams and mixers.
struct FakeAudioState {
  mutable std::mutex mutex;
  std::vector<AudioDeviceInfo> capture;
  std::vector<AudioDeviceInfo> playback;
  std::map<std::string, FakeStreamScript> scripts;
  std::map<std::string, FakeMixerScript> mixers;
  // PCM names whose open streams have broken down because the device was
  // removed.
  std::vector<std::string> removed;
  std::map<std::string, std::vector<uint8_t>> played;
  std::vector<std::string> journal;

  void Note(std::string line);
};

class FakeAudioSystem : public AudioSystem {
 public:
  FakeAudioSystem();
  ~FakeAudioSystem() override;

  // Lists a device (at the end of its direction's list).
  void AddDevice(AudioDirection direction, AudioDeviceInfo info);
  // Takes the device of this PCM name off both lists; streams open on it
  // break down.
  void RemoveDevice(const std::string& pcmName);
  // The behaviour of streams opened on `pcmName` (kDefaultPcmName included)
  // from the next open on. Without a script a stream simply works.
  void SetScript(const std::string& pcmName, FakeStreamScript script);
  void SetMixer(const std::string& mixerName, FakeMixerScript script);
  // The mixer's current state (its elements' values included).
  FakeMixerScript Mixer(const std::string& mixerName) const;

  std::vector<std::string> Journal() const;
  void ClearJournal();
  // Every byte written to streams of this PCM name, in order.
  std::vector<uint8_t> Played(const std::string& pcmName) const;

  std::vector<AudioDeviceInfo> ListDevices(AudioDirection direction) override;
  AudioResult OpenPcm(const PcmRequest& request, std::unique_ptr<AudioPcm>* out) override;
  AudioResult OpenMixer(const std::string& mixerName, const MixerElementNames& names,
                        std::unique_ptr<AudioMixer>* out) override;

 private:
  std::shared_ptr<FakeAudioState> _state;
};

}  // namespace Corvane::Platform
