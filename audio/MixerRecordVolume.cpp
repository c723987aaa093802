/*
 * Gives the gain control a recording level on a fixed scale, whatever range the sound card's
 * capture element uses. GetRecordLevel and SetRecordLevel both start with OpenCapture, which picks
 * the device, opens its mixer and fetches a range that can be divided by. LevelToValue and
 * ValueToLevel then convert between the two scales. Only the device choice is kept between calls;
 * the mixer belongs to a local pointer and goes away on return.
 */
#include "audio/MixerRecordVolume.h"

#include <memory>
#include <utility>

#include "audio/MvxHelper.h"
#include "base/LogFacade.h"
#include "platform/AudioResult.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LogStream;
using Platform::AudioResult;

namespace {

// Opens the capture element of the chosen recording device's card and
// reads its range. False (with a log line) when any of it fails.
bool OpenCapture(const DeviceChoice& choice, const char* caller, std::unique_ptr<Platform::AudioMixer>* outMixer,
                 long* outMin, long* outMax) {
  const DeviceChoice::Selection selection =
      choice.Select(Platform::AudioDirection::kCapture, DeviceChoice::Form::kMixer);
  AudioResult r = choice.System().OpenMixer(selection.device.mixerName, MvxHelper::ApplicationElements(), outMixer);
  if (r != AudioResult::kOk || !*outMixer) {
    LogStream(LOG_LVL_ERR) << "MixerRecordVolume::" << caller << " - mixer " << selection.device.mixerName
                           << " cannot be opened: " << Platform::AudioResultDescription(r);
    return false;
  }
  // From here on the caller's pointer may hold an open mixer even when false is returned; the
  // caller's unique_ptr releases it.
  if (!(*outMixer)->HasCapture()) {
    LogStream(LOG_LVL_ERR) << "MixerRecordVolume::" << caller << " - mixer " << selection.device.mixerName
                           << " has no recording volume";
    return false;
  }
  r = (*outMixer)->GetCaptureRange(outMin, outMax);
  // A range of zero width is refused too, because ValueToLevel divides by its width.
  if (r != AudioResult::kOk || *outMax <= *outMin) {
    LogStream(LOG_LVL_ERR) << "MixerRecordVolume::" << caller << " - no usable recording range on "
                           << selection.device.mixerName;
    return false;
  }
  return true;
}

}  // namespace

MixerRecordVolume::MixerRecordVolume(DeviceChoice choice) : _choice(std::move(choice)) {}

MixerRecordVolume::~MixerRecordVolume() = default;

// Levels outside the scale are clamped, so the result stays within the element's range. On a 0 to
// 100 element level 1000 gives (100000 + 32767) / 65535 = 2, where plain division would give 1.
long MixerRecordVolume::LevelToValue(int32_t level, long minValue, long maxValue) {
  if (level < 0) level = 0;
  if (level > kScaleMax) level = kScaleMax;
  // Widened before the subtraction, so a wide range cannot overflow where long has 32 bits.
  const int64_t span = static_cast<int64_t>(maxValue) - minValue;
  // Rounded to the nearest value: half a step is added before the division.
  const int64_t offset = (int64_t{level} * span + kScaleMax / 2) / kScaleMax;
  return static_cast<long>(minValue + offset);
}

// The reverse of LevelToValue, rounded the same way: 50 on a 0 to 100 element gives (3276750 + 50)
// / 100 = 32768, which LevelToValue turns back into 50. Values outside the range are clamped; a
// range without width gives -1.
int32_t MixerRecordVolume::ValueToLevel(long value, long minValue, long maxValue) {
  const int64_t span = static_cast<int64_t>(maxValue) - minValue;
  if (span <= 0) return -1;
  int64_t offset = static_cast<int64_t>(value) - minValue;
  if (offset < 0) offset = 0;
  if (offset > span) offset = span;
  return static_cast<int32_t>((offset * kScaleMax + span / 2) / span);
}

// Failure is -1, which no real level can be because ValueToLevel clamps at 0.
int32_t MixerRecordVolume::GetRecordLevel() {
  std::unique_ptr<Platform::AudioMixer> mixer;
  long minValue = 0;
  long maxValue = 0;
  if (!OpenCapture(_choice, "GetRecordLevel", &mixer, &minValue, &maxValue)) return -1;
  long value = 0;
  const AudioResult r = mixer->GetCaptureVolume(&value);
  if (r != AudioResult::kOk) {
    LogStream(LOG_LVL_ERR) << "MixerRecordVolume::GetRecordLevel - the recording volume cannot be read: "
                           << Platform::AudioResultDescription(r);
    return -1;
  }
  return ValueToLevel(value, minValue, maxValue);
}

bool MixerRecordVolume::SetRecordLevel(int32_t level) {
  std::unique_ptr<Platform::AudioMixer> mixer;
  long minValue = 0;
  long maxValue = 0;
  if (!OpenCapture(_choice, "SetRecordLevel", &mixer, &minValue, &maxValue)) return false;
  // No check of the level is needed before this call, since LevelToValue clamps it.
  const AudioResult r = mixer->SetCaptureVolumeAll(LevelToValue(level, minValue, maxValue));
  if (r != AudioResult::kOk) {
    LogStream(LOG_LVL_ERR) << "MixerRecordVolume::SetRecordLevel - the recording volume cannot be set: "
                           << Platform::AudioResultDescription(r);
    return false;
  }
  return true;
}

}  // namespace Corvane::SoundUtility
