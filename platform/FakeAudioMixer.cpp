/*
 * Each volume call goes through one helper that locks the shared state, finds the mixer by name
 * and lets a small lambda read or change one element. The lookup is repeated on every call, so a
 * script replaced by SetMixer takes effect on mixers that are already open. Values are kept in the
 * shared state and not in the object, so they outlive it.
 */
#include "platform/FakeAudioMixer.h"

#include <algorithm>

namespace Corvane::Platform {

FakeAudioMixer::FakeAudioMixer(std::shared_ptr<FakeAudioState> state, std::string mixerName, int playbackIndex,
                               int captureIndex)
    : _state(std::move(state)),
      _mixerName(std::move(mixerName)),
      _playbackIndex(playbackIndex),
      _captureIndex(captureIndex) {}

FakeAudioMixer::~FakeAudioMixer() = default;

// `fn` runs with the state's mutex held, so it must not call anything that locks the state again.
template <typename Fn>
AudioResult FakeAudioMixer::With(int index, Op op, Fn fn) {
  if (index < 0) return AudioResult::kFailed;
  std::lock_guard<std::mutex> lock(_state->mutex);
  auto it = _state->mixers.find(_mixerName);
  // The index was found at open time; a script set since then may have fewer elements or be gone.
  if (it == _state->mixers.end() || static_cast<size_t>(index) >= it->second.elements.size()) {
    return AudioResult::kBrokeDown;
  }
  const AudioResult scripted =
      op == Op::kRange ? it->second.rangeResult : op == Op::kGet ? it->second.getResult : it->second.setResult;
  // A scripted failure returns before `fn`, leaving the element and the caller's outputs
  // untouched.
  if (scripted != AudioResult::kOk) return scripted;
  fn(it->second.elements[static_cast<size_t>(index)]);
  return AudioResult::kOk;
}

namespace {

// A one-channel element answers its channel for both.
size_t Slot(const FakeMixerElement& e, unsigned channel) { return channel == 1 && e.channels > 1 ? 1 : 0; }

// With the default range of 0 to 65535, 70000 is stored as 65535 and -5 as 0.
long Clamp(const FakeMixerElement& e, long value) { return std::clamp(value, e.minValue, e.maxValue); }

}  // namespace

AudioResult FakeAudioMixer::GetPlaybackRange(long* outMin, long* outMax) {
  return With(_playbackIndex, Op::kRange, [&](FakeMixerElement& e) {
    *outMin = e.minValue;
    *outMax = e.maxValue;
  });
}

AudioResult FakeAudioMixer::GetPlaybackVolume(unsigned channel, long* outValue) {
  return With(_playbackIndex, Op::kGet, [&](FakeMixerElement& e) { *outValue = e.values[Slot(e, channel)]; });
}

AudioResult FakeAudioMixer::SetPlaybackVolume(unsigned channel, long value) {
  return With(_playbackIndex, Op::kSet, [&](FakeMixerElement& e) {
    // Without this, Slot would map channel 1 to 0 and overwrite the only channel; the call still
    // answers kOk.
    if (channel == 1 && e.channels < 2) return;
    e.values[Slot(e, channel)] = Clamp(e, value);
  });
}

AudioResult FakeAudioMixer::SetPlaybackVolumeAll(long value) {
  return With(_playbackIndex, Op::kSet, [&](FakeMixerElement& e) { e.values[0] = e.values[1] = Clamp(e, value); });
}

AudioResult FakeAudioMixer::GetCaptureRange(long* outMin, long* outMax) {
  return With(_captureIndex, Op::kRange, [&](FakeMixerElement& e) {
    *outMin = e.minValue;
    *outMax = e.maxValue;
  });
}

AudioResult FakeAudioMixer::GetCaptureVolume(long* outValue) {
  return With(_captureIndex, Op::kGet, [&](FakeMixerElement& e) { *outValue = e.values[0]; });
}

AudioResult FakeAudioMixer::SetCaptureVolumeAll(long value) {
  return With(_captureIndex, Op::kSet, [&](FakeMixerElement& e) { e.values[0] = e.values[1] = Clamp(e, value); });
}

}  // namespace Corvane::Platform
