/*
 * Tests set up devices, scripts and mixers here, the library opens streams and mixers through the
 * same object, and both meet in one shared state guarded by one mutex. Streams and mixers hold a
 * shared pointer to that state, so it stays alive as long as one of them does. A stream gets its
 * own copy of its script at open, while a mixer keeps using the shared one. Afterwards the test
 * reads the journal, the played bytes and the mixer values as copies.
 */
#include "platform/FakeAudioSystem.h"

#include <algorithm>

#include "platform/FakeAudioMixer.h"
#include "platform/FakeAudioPcm.h"

namespace Corvane::Platform {

namespace {

const char* DirectionWord(AudioDirection direction) {
  return direction == AudioDirection::kCapture ? "capture" : "playback";
}

}  // namespace

// Does not lock: the caller must hold the mutex, as OpenPcm and FakeAudioPcm::Note do.
void FakeAudioState::Note(std::string line) { journal.push_back(std::move(line)); }

FakeAudioSystem::FakeAudioSystem() : _state(std::make_shared<FakeAudioState>()) {}

FakeAudioSystem::~FakeAudioSystem() = default;

void FakeAudioSystem::AddDevice(AudioDirection direction, AudioDeviceInfo info) {
  std::lock_guard<std::mutex> lock(_state->mutex);
  auto& list = direction == AudioDirection::kCapture ? _state->capture : _state->playback;
  // Clears the mark of an earlier removal, or opening the device again would fail with kBadDevice.
  // It must come before `info` is moved from.
  _state->removed.erase(std::remove(_state->removed.begin(), _state->removed.end(), info.pcmName),
                        _state->removed.end());
  list.push_back(std::move(info));
}

void FakeAudioSystem::RemoveDevice(const std::string& pcmName) {
  std::lock_guard<std::mutex> lock(_state->mutex);
  for (auto* list : {&_state->capture, &_state->playback}) {
    list->erase(std::remove_if(list->begin(), list->end(),
                               [&](const AudioDeviceInfo& d) { return d.pcmName == pcmName; }),
                list->end());
  }
  // Marked even if no list had the name, so a stream opened on an unlisted name can be broken too.
  // Open streams look for the mark at their next Update.
  _state->removed.push_back(pcmName);
}

void FakeAudioSystem::SetScript(const std::string& pcmName, FakeStreamScript script) {
  std::lock_guard<std::mutex> lock(_state->mutex);
  // Replaces the whole script; streams already open keep the copy they were given.
  _state->scripts[pcmName] = std::move(script);
}

void FakeAudioSystem::SetMixer(const std::string& mixerName, FakeMixerScript script) {
  std::lock_guard<std::mutex> lock(_state->mutex);
  // Replaces the element values as well, and mixers already open under this name see the new
  // script at their next call.
  _state->mixers[mixerName] = std::move(script);
}

FakeMixerScript FakeAudioSystem::Mixer(const std::string& mixerName) const {
  std::lock_guard<std::mutex> lock(_state->mutex);
  auto it = _state->mixers.find(mixerName);
  // An unknown name gives a default script with no elements, which looks the same as a mixer set
  // up empty.
  return it == _state->mixers.end() ? FakeMixerScript{} : it->second;
}

std::vector<std::string> FakeAudioSystem::Journal() const {
  std::lock_guard<std::mutex> lock(_state->mutex);
  return _state->journal;
}

// Clears only the event lines; the bytes that Played returns stay and keep growing.
void FakeAudioSystem::ClearJournal() {
  std::lock_guard<std::mutex> lock(_state->mutex);
  _state->journal.clear();
}

std::vector<uint8_t> FakeAudioSystem::Played(const std::string& pcmName) const {
  std::lock_guard<std::mutex> lock(_state->mutex);
  auto it = _state->played.find(pcmName);
  return it == _state->played.end() ? std::vector<uint8_t>{} : it->second;
}

std::vector<AudioDeviceInfo> FakeAudioSystem::ListDevices(AudioDirection direction) {
  std::lock_guard<std::mutex> lock(_state->mutex);
  return direction == AudioDirection::kCapture ? _state->capture : _state->playback;
}

// The name need not be on a device list: an unlisted one opens with the default script unless it
// was marked as removed. On failure `out` is left empty.
AudioResult FakeAudioSystem::OpenPcm(const PcmRequest& request, std::unique_ptr<AudioPcm>* out) {
  out->reset();
  FakeStreamScript script;
  {
    std::lock_guard<std::mutex> lock(_state->mutex);
    auto it = _state->scripts.find(request.pcmName);
    if (it != _state->scripts.end()) script = it->second;
    const bool removed =
        std::find(_state->removed.begin(), _state->removed.end(), request.pcmName) != _state->removed.end();
    // A scripted open failure wins over the removal, so a test can choose the error for a missing
    // device.
    if (removed && script.openResult == AudioResult::kOk) script.openResult = AudioResult::kBadDevice;
    if (script.openResult != AudioResult::kOk || request.channels < 1 || request.channels > 2) {
      _state->Note(std::string("open failed ") + DirectionWord(request.direction) + " " + request.pcmName);
      return script.openResult != AudioResult::kOk ? script.openResult : AudioResult::kBadFormat;
    }
    // The state's own Note is used because the mutex is already held here.
    _state->Note(std::string("open ") + DirectionWord(request.direction) + " " + request.pcmName + " " +
                 std::to_string(request.channels));
  }
  *out = std::make_unique<FakeAudioPcm>(_state, request, std::move(script));
  return AudioResult::kOk;
}

AudioResult FakeAudioSystem::OpenMixer(const std::string& mixerName, const MixerElementNames& names,
                                       std::unique_ptr<AudioMixer>* out) {
  out->reset();
  std::lock_guard<std::mutex> lock(_state->mutex);
  auto it = _state->mixers.find(mixerName);
  if (it == _state->mixers.end()) return AudioResult::kBadDevice;
  if (it->second.openResult != AudioResult::kOk) return it->second.openResult;
  // The order of the wanted names decides, not that of the elements: with elements A and B,
  // wanting B then A gives index 1. An element of the right name but the wrong direction is passed
  // over.
  auto find = [&](const std::vector<std::string>& wanted, bool playback) -> int {
    for (const std::string& name : wanted) {
      const auto& elements = it->second.elements;
      for (size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].name == name && (playback ? elements[i].playback : elements[i].capture)) {
          return static_cast<int>(i);
        }
      }
    }
    // The mixer still opens without a match; calls for that direction then answer kFailed.
    return -1;
  };
  *out = std::make_unique<FakeAudioMixer>(_state, mixerName, find(names.playback, true), find(names.capture, false));
  return AudioResult::kOk;
}

}  // namespace Corvane::Platform
