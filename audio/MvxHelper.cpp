/*
 * Reads and sets recording and playback volumes in percent on a sound card's mixer. A volume call
 * with a negative identifier first goes through GetPlayHardWare or GetRecHardWare, which probe the
 * default stream and turn the chosen device into a position in MixerNames, and then calls itself
 * with that position. With a position in hand it opens the mixer and passes it to DoPlayVolume or
 * DoRecVolume. These workers check the element and its range before PercentToValue or
 * ValueToPercent does the scaling.
 */
#include "audio/MvxHelper.h"

#include <algorithm>
#include <cmath>

#include "base/LogFacade.h"
#include "base/TextConvert.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LogStream;
using Base::LogStreamA;
using Platform::AudioDirection;
using Platform::AudioMixer;
using Platform::AudioResult;

MvxHelper::MvxHelper() : MvxHelper(DeviceChoice::Default()) {}

MvxHelper::MvxHelper(DeviceChoice choice) : _choice(std::move(choice)) {}

MvxHelper::~MvxHelper() = default;

// The helper is built on the first call, and only once even when several threads arrive together.
MvxHelper& MvxHelper::Instance() {
  // Destroyed with the library's other statics when it unloads; a heap
  // object would be left behind by every unload.
  static MvxHelper helper;
  return helper;
}

// MixerRecordVolume opens its mixer with these names too, so a change here also moves the gain
// control to other elements.
const Platform::MixerElementNames& MvxHelper::ApplicationElements() {
  static const Platform::MixerElementNames names{{"PCM", "Master"}, {"Capture"}};
  return names;
}

// The fraction is dropped: 25 percent of 0 to 255 is 63.75 and sets 63. ValueToPercent rounds up
// to make good for this, and reads 63 (24.7 percent) as 25 again. On coarse ranges the round trip
// can still lose a little: 50 percent of 0 to 31 sets 15, which reads as 49.
long MvxHelper::PercentToValue(int percent, long minValue, long maxValue) {
  const int clamped = std::clamp(percent, 0, 100);
  const double scaled = static_cast<double>(clamped) / 100.0 * static_cast<double>(maxValue - minValue);
  return minValue + static_cast<long>(scaled);
}

int MvxHelper::ValueToPercent(long value, long minValue, long maxValue) {
  const double percent = static_cast<double>(value - minValue) * 100.0 / static_cast<double>(maxValue - minValue);
  const double rounded = std::ceil(percent);
  // Written as a negation so that NaN, which a zero-width range gives when value equals minValue,
  // also ends as 0. Converting NaN to int would be undefined.
  if (!(rounded > 0.0)) return 0;
  if (rounded >= 100.0) return 100;
  return static_cast<int>(rounded);
}

bool MvxHelper::UsableRange(AudioResult result, long minValue, long maxValue) {
  return result == AudioResult::kOk && maxValue > minValue;
}

// The order is what gives identifiers their meaning: capture devices on mixers A and B and
// playback devices on A and C give default, A, B, C, so C is 3. The list is built anew on each
// call, so an identifier holds only as long as the device lists stay the same.
std::vector<std::string> MvxHelper::MixerNames() const {
  std::vector<std::string> names{Platform::kDefaultMixerName};
  for (AudioDirection direction : {AudioDirection::kCapture, AudioDirection::kPlayback}) {
    for (const auto& device : _choice.System().ListDevices(direction)) {
      // Several devices can share one card's mixer, for example its capture and playback sides;
      // the first one seen fixes the position.
      if (std::find(names.begin(), names.end(), device.mixerName) == names.end()) {
        names.push_back(device.mixerName);
      }
    }
  }
  return names;
}

bool MvxHelper::OpenMixer(int mixer, std::unique_ptr<AudioMixer>* out) const {
  const std::vector<std::string> names = MixerNames();
  // The sign is tested first, because a negative number cast to size_t would become a huge one.
  if (mixer < 0 || static_cast<size_t>(mixer) >= names.size()) return false;
  return _choice.System().OpenMixer(names[static_cast<size_t>(mixer)], ApplicationElements(), out) ==
         AudioResult::kOk;
}

// The stream is opened only to learn whether it can be; the local pointer releases it on return,
// before any mixer is opened.
bool MvxHelper::ProbeDefault(AudioDirection direction, unsigned channels) const {
  Platform::PcmRequest request;
  request.direction = direction;
  request.pcmName = Platform::kDefaultPcmName;
  request.channels = channels;
  std::unique_ptr<Platform::AudioPcm> probe;
  const AudioResult opened = _choice.System().OpenPcm(request, &probe);
  // A device that another program (or our own capture) holds is there all
  // the same; the volume is set on its mixer, not through the stream.
  return opened == AudioResult::kOk || opened == AudioResult::kBusy;
}

// Gives -1 when the selected mixer's name is not in the list. Callers must test for it, as a
// negative identifier would start the search for a device again.
int MvxHelper::MixerOf(const DeviceChoice::Selection& selection) const {
  const std::vector<std::string> names = MixerNames();
  const auto it = std::find(names.begin(), names.end(), selection.device.mixerName);
  return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

// The probe concerns the system's default device, while the mixer reported is that of the chosen
// device, so the two may be different cards.
bool MvxHelper::GetRecHardWare(int* outMixer) {
  *outMixer = -1;
  if (!ProbeDefault(AudioDirection::kCapture, 1)) {
    LogStream(LOG_LVL_ERR) << "MvxHelper::GetRecHardWare- waveInOpen failed";
    return false;
  }
  // An empty capture list is only logged; the selection below still runs and may give a usable
  // mixer. GetPlayHardWare treats an empty list as failure.
  if (_choice.System().ListDevices(AudioDirection::kCapture).empty()) {
    LogStreamA(LOG_LVL_ERR) << "Microphone not Existed!\n";
  }
  *outMixer = MixerOf(_choice.Select(AudioDirection::kCapture, DeviceChoice::Form::kMixer));
  return true;
}

bool MvxHelper::GetPlayHardWare(int channelCount, int* outMixer) {
  *outMixer = -1;
  // Any channel count other than 1 is probed as stereo.
  if (!ProbeDefault(AudioDirection::kPlayback, channelCount == 1 ? 1 : 2)) {
    LogStream(LOG_LVL_ERR) << "MvxHelper::GetPlayHardWare- waveOutOpen failed";
    return false;
  }
  if (_choice.System().ListDevices(AudioDirection::kPlayback).empty()) {
    LogStream(LOG_LVL_ERR) << "MvxHelper::GetPlayHardWare- waveOutGetNumDevs == 0";
    return false;
  }
  *outMixer = MixerOf(_choice.Select(AudioDirection::kPlayback, DeviceChoice::Form::kMixer));
  return true;
}

// Shared first step of both DoPlayVolume overloads. The order matters: the pointer is tested
// before it is used, and the element before its range is asked for. After true, *outMax is above
// *outMin, which the percent conversions rely on.
bool MvxHelper::PlaybackRange(AudioMixer* mixer, long* outMin, long* outMax) {
  if (mixer == nullptr) return false;
  if (!mixer->HasPlayback()) {
    LogStream(LOG_LVL_ERR) << "MvxHelper::DoPlayVolume- mixerGetLineInfo failed";
    return false;
  }
  const AudioResult range = mixer->GetPlaybackRange(outMin, outMax);
  if (!UsableRange(range, *outMin, *outMax)) {
    LogStream(LOG_LVL_ERR) << "MvxHelper::DoPlayVolume- mixerGetLineControls failed";
    return false;
  }
  return true;
}

// Reading looks at channel 0 alone, so a left and right set apart show up here as the left value;
// writing sets one value for the whole element. inoutPercent is written only on a successful read.
bool MvxHelper::DoPlayVolume(AudioMixer* mixer, int* inoutPercent, bool read) {
  long minValue = 0;
  long maxValue = 0;
  if (!PlaybackRange(mixer, &minValue, &maxValue)) return false;
  if (read) {
    long value = 0;
    if (mixer->GetPlaybackVolume(0, &value) != AudioResult::kOk) {
      LogStream(LOG_LVL_ERR) << "MvxHelper::DoPlayVolume- mixerGetControlDetails failed";
      return false;
    }
    *inoutPercent = ValueToPercent(value, minValue, maxValue);
    return true;
  }
  if (mixer->SetPlaybackVolumeAll(PercentToValue(*inoutPercent, minValue, maxValue)) != AudioResult::kOk) {
    LogStream(LOG_LVL_ERR) << "MvxHelper::DoPlayVolume- mixerSetControlDetails failed";
    return false;
  }
  return true;
}

// The per-channel overload, with channel 0 as left and channel 1 as right. Both reads must succeed
// before either percent is written, so a failed read leaves the caller's variables as they were.
bool MvxHelper::DoPlayVolume(AudioMixer* mixer, int* inoutLeftPercent, bool read, int* inoutRightPercent) {
  long minValue = 0;
  long maxValue = 0;
  if (!PlaybackRange(mixer, &minValue, &maxValue)) return false;
  if (read) {
    long left = 0;
    long right = 0;
    if (mixer->GetPlaybackVolume(0, &left) != AudioResult::kOk ||
        mixer->GetPlaybackVolume(1, &right) != AudioResult::kOk) {
      LogStream(LOG_LVL_ERR) << "MvxHelper::DoPlayVolume- mixerGetControlDetails failed";
      return false;
    }
    *inoutLeftPercent = ValueToPercent(left, minValue, maxValue);
    *inoutRightPercent = ValueToPercent(right, minValue, maxValue);
    return true;
  }
  // Left is set first, and a failure there skips right. When right fails, left has already changed
  // although the result is false.
  if (mixer->SetPlaybackVolume(0, PercentToValue(*inoutLeftPercent, minValue, maxValue)) != AudioResult::kOk ||
      mixer->SetPlaybackVolume(1, PercentToValue(*inoutRightPercent, minValue, maxValue)) != AudioResult::kOk) {
    LogStream(LOG_LVL_ERR) << "MvxHelper::DoPlayVolume- mixerSetControlDetails failed";
    return false;
  }
  return true;
}

// The capture counterpart of DoPlayVolume, with a single percent for the element. Note the
// parameter order: here read comes before the percent.
bool MvxHelper::DoRecVolume(AudioMixer* mixer, bool read, int* inoutPercent) {
  if (mixer == nullptr || !mixer->HasCapture()) {
    LogStream(LOG_LVL_ERR) << "MvxHelper::DoRecVolume- mixerGetLineInfo failed";
    return false;
  }
  long minValue = 0;
  long maxValue = 0;
  const AudioResult range = mixer->GetCaptureRange(&minValue, &maxValue);
  if (!UsableRange(range, minValue, maxValue)) {
    LogStream(LOG_LVL_ERR) << "MvxHelper::DoRecVolume- mixerGetLineControls failed";
    return false;
  }
  if (read) {
    long value = 0;
    if (mixer->GetCaptureVolume(&value) != AudioResult::kOk) {
      LogStream(LOG_LVL_ERR) << "MvxHelper::DoRecVolume- mixerGetControlDetails failed";
      return false;
    }
    *inoutPercent = ValueToPercent(value, minValue, maxValue);
    return true;
  }
  if (mixer->SetCaptureVolumeAll(PercentToValue(*inoutPercent, minValue, maxValue)) != AudioResult::kOk) {
    LogStream(LOG_LVL_ERR) << "MvxHelper::DoRecVolume- mixerSetControlDetails failed";
    return false;
  }
  return true;
}

// A negative identifier leads to one further call with the position found. The test for found < 0
// is what ends this, since GetPlayHardWare can succeed with -1 and the method would otherwise call
// itself without end.
bool MvxHelper::SetPlayVolume(int mixer, int percent) {
  if (mixer < 0) {
    int found = -1;
    if (!GetPlayHardWare(1, &found) || found < 0) return false;
    return SetPlayVolume(found, percent);
  }
  std::unique_ptr<AudioMixer> open;
  if (!OpenMixer(mixer, &open)) {
    LogStream(LOG_LVL_ERR) << "MvxHelper::SetPlayVolume- mixerOpen failed";
    return false;
  }
  // percent is this method's own copy; its address is passed because the worker takes one
  // parameter for both directions, and a write does not alter it.
  return DoPlayVolume(open.get(), &percent, false);
}

// Same path as SetPlayVolume, but the default device is probed with two channels and the two sides
// are scaled separately.
bool MvxHelper::SetPlayVolumeStereo(int mixer, int leftPercent, int rightPercent) {
  if (mixer < 0) {
    int found = -1;
    if (!GetPlayHardWare(2, &found) || found < 0) return false;
    return SetPlayVolumeStereo(found, leftPercent, rightPercent);
  }
  std::unique_ptr<AudioMixer> open;
  if (!OpenMixer(mixer, &open)) {
    LogStream(LOG_LVL_ERR) << "MvxHelper::SetPlayVolume- mixerOpen failed";
    return false;
  }
  return DoPlayVolume(open.get(), &leftPercent, false, &rightPercent);
}

// A muted-looking 0 and a failure stay apart: ValueToPercent never goes below 0, so -1 can only
// mean failure.
int MvxHelper::GetPlayVolume(int mixer) {
  if (mixer < 0) {
    int found = -1;
    if (!GetPlayHardWare(1, &found) || found < 0) return -1;
    return GetPlayVolume(found);
  }
  std::unique_ptr<AudioMixer> open;
  if (!OpenMixer(mixer, &open)) {
    LogStream(LOG_LVL_ERR) << "MvxHelper::GetPlayVolume- mixerOpen failed";
    return -1;
  }
  int percent = 0;
  return DoPlayVolume(open.get(), &percent, true) ? percent : -1;
}

std::u16string MvxHelper::GetPlayVolumeStereo(int mixer) {
  if (mixer < 0) {
    int found = -1;
    if (!GetPlayHardWare(2, &found) || found < 0) return std::u16string();
    return GetPlayVolumeStereo(found);
  }
  std::unique_ptr<AudioMixer> open;
  if (!OpenMixer(mixer, &open)) {
    LogStream(LOG_LVL_ERR) << "MvxHelper::GetPlayVolumeStereo- mixerOpen failed";
    return std::u16string();
  }
  int left = 0;
  int right = 0;
  if (!DoPlayVolume(open.get(), &left, true, &right)) return std::u16string();
  // The numbers stand in quotes, as strings: 40 and 60 give {"left":"40","right":"60"}. The text
  // is plain ASCII, so the ASCII conversion is enough.
  return Base::AsciiToWide("{\"left\":\"" + std::to_string(left) + "\",\"right\":\"" + std::to_string(right) + "\"}");
}

bool MvxHelper::SetRecVolume(int mixer, int percent) {
  if (mixer < 0) {
    int found = -1;
    if (!GetRecHardWare(&found)) {
      LogStream(LOG_LVL_ERR) << "MvxHelper::SetRecVolume- Couldn't get the current RecDevs.";
      return false;
    }
    // GetRecHardWare can return true with -1 when the chosen device's mixer is not in the list;
    // calling on with that would repeat the search endlessly.
    if (found < 0) return false;
    return SetRecVolume(found, percent);
  }
  std::unique_ptr<AudioMixer> open;
  if (!OpenMixer(mixer, &open)) {
    LogStream(LOG_LVL_ERR) << "MvxHelper::SetRecVolume- mixerOpen failed";
    return false;
  }
  if (!DoRecVolume(open.get(), false, &percent)) {
    LogStream(LOG_LVL_ERR) << "MvxHelper::SetRecVolume failed.";
    return false;
  }
  return true;
}

// Follows the same two stages as SetRecVolume: look up the position if none was given, then open
// and read. The result is 0 to 100, or -1 when any stage fails.
int MvxHelper::GetRecVolume(int mixer) {
  if (mixer < 0) {
    int found = -1;
    if (!GetRecHardWare(&found)) {
      LogStream(LOG_LVL_ERR) << "MvxHelper::GetRecVolume- Couldn't get the current RecDevs.";
      return -1;
    }
    return found >= 0 ? GetRecVolume(found) : -1;
  }
  std::unique_ptr<AudioMixer> open;
  if (!OpenMixer(mixer, &open)) return -1;
  int percent = 0;
  if (!DoRecVolume(open.get(), true, &percent)) {
    LogStream(LOG_LVL_ERR) << "MvxHelper::GetRecVolume failed.";
    return -1;
  }
  return percent;
}

}  // namespace Corvane::SoundUtility
