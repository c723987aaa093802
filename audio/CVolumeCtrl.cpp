/*
 * Converts between percent and the mixer element's own units around short-lived mixer sessions.
 * Each get or set opens the mixer, checks that the element exists, asks for its range and only
 * then reads or writes; the mixer object is released on return. Only the audio system and the
 * mixer name are kept between calls, so a changed range or level is picked up by the next call.
 */
#include "audio/CVolumeCtrl.h"

#include <cmath>
#include <utility>

#include "platform/AlsaAudioSystem.h"

namespace Corvane::SoundUtility {

using Platform::AudioResult;

CVolumeCtrl::CVolumeCtrl() : CVolumeCtrl(Platform::AlsaAudioSystem::Shared()) {}

CVolumeCtrl::CVolumeCtrl(std::shared_ptr<Platform::AudioSystem> system, std::string mixerName)
    : _system(std::move(system)), _mixerName(std::move(mixerName)) {}

CVolumeCtrl::~CVolumeCtrl() = default;

const Platform::MixerElementNames& CVolumeCtrl::SystemElements() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const Platform::MixerElementNames names{{"Master", "PCM"}, {"Capture"}};
  return names;
}

float CVolumeCtrl::PercentToScalar(int32_t percent) {
  // Clamping here keeps the value computed by ScalarToValue inside the element's range.
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  return static_cast<float>(percent) / 100.0f;
}

int32_t CVolumeCtrl::ScalarToPercent(float scalar) {
  // The test is negated because comparisons with NaN are false; NaN would otherwise reach the
  // integer cast, where its result is undefined.
  if (!(scalar > 0.0f)) return 0;  // NaN too
  // Adding a half before truncating rounds to the nearest percent: 0.994 gives 99.9 and so 99.
  const double percent = static_cast<double>(scalar) * 100 + 0.5;
  if (percent >= 100.0) return 100;
  return static_cast<int32_t>(percent);
}

long CVolumeCtrl::ScalarToValue(float scalar, long minValue, long maxValue) {
  // Subtracted as doubles, since the difference of two extreme long values could overflow.
  const double span = static_cast<double>(maxValue) - static_cast<double>(minValue);
  // On a range of -1000 to 3000, 0.25 gives -1000 + 1000 = 0; ValueToScalar turns 0 back into 1000
  // / 4000 = 0.25.
  return minValue + static_cast<long>(std::lround(static_cast<double>(scalar) * span));
}

float CVolumeCtrl::ValueToScalar(long value, long minValue, long maxValue) {
  const double span = static_cast<double>(maxValue) - static_cast<double>(minValue);
  return static_cast<float>((static_cast<double>(value) - static_cast<double>(minValue)) / span);
}

std::unique_ptr<Platform::AudioMixer> CVolumeCtrl::OpenMixer() const {
  std::unique_ptr<Platform::AudioMixer> mixer;
  // A missing system and a failed open both come back as null, so callers need a single test.
  if (!_system || _system->OpenMixer(_mixerName, SystemElements(), &mixer) != AudioResult::kOk) return nullptr;
  return mixer;
}

int32_t CVolumeCtrl::GetPlayVolume() {
  std::unique_ptr<Platform::AudioMixer> mixer = OpenMixer();
  if (!mixer || !mixer->HasPlayback()) return 0;
  long minValue = 0;
  long maxValue = 0;
  long value = 0;
  // An empty range has to be turned away before ValueToScalar, which divides by max - min.
  if (mixer->GetPlaybackRange(&minValue, &maxValue) != AudioResult::kOk || maxValue <= minValue) return 0;
  if (mixer->GetPlaybackVolume(0, &value) != AudioResult::kOk) return 0;
  return ScalarToPercent(ValueToScalar(value, minValue, maxValue));
}

int32_t CVolumeCtrl::GetRecordVolume() {
  std::unique_ptr<Platform::AudioMixer> mixer = OpenMixer();
  if (!mixer || !mixer->HasCapture()) return 0;
  long minValue = 0;
  long maxValue = 0;
  long value = 0;
  if (mixer->GetCaptureRange(&minValue, &maxValue) != AudioResult::kOk || maxValue <= minValue) return 0;
  if (mixer->GetCaptureVolume(&value) != AudioResult::kOk) return 0;
  return ScalarToPercent(ValueToScalar(value, minValue, maxValue));
}

bool CVolumeCtrl::SetPlayVolume(int32_t percent) {
  const float scalar = PercentToScalar(percent);
  std::unique_ptr<Platform::AudioMixer> mixer = OpenMixer();
  if (!mixer || !mixer->HasPlayback()) return false;
  long minValue = 0;
  long maxValue = 0;
  if (mixer->GetPlaybackRange(&minValue, &maxValue) != AudioResult::kOk || maxValue <= minValue) return false;
  // Writing one value to every channel also evens out channels that stood at different levels.
  return mixer->SetPlaybackVolumeAll(ScalarToValue(scalar, minValue, maxValue)) == AudioResult::kOk;
}

bool CVolumeCtrl::SetRecordVolume(int32_t percent) {
  const float scalar = PercentToScalar(percent);
  std::unique_ptr<Platform::AudioMixer> mixer = OpenMixer();
  if (!mixer || !mixer->HasCapture()) return false;
  long minValue = 0;
  long maxValue = 0;
  if (mixer->GetCaptureRange(&minValue, &maxValue) != AudioResult::kOk || maxValue <= minValue) return false;
  // On a coarse range the percent can shift: 50 on 0 to 63 is 31.5, rounded to 32, which reads
  // back as 51.
  return mixer->SetCaptureVolumeAll(ScalarToValue(scalar, minValue, maxValue)) == AudioResult::kOk;
}

}  // namespace Corvane::SoundUtility
