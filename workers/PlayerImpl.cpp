#include "workers/PlayerImpl.h"

#include <algorithm>

#include "base/LogFacade.h"

namespace Corvane::SoundUtility {

PlayerImpl::PlayerImpl() : SoundWorker(u"_PLAYERIMPL_", 0) {}

PlayerImpl::~PlayerImpl() = default;

void PlayerImpl::GetMixPlay(uint8_t* out) {
  if (out) *out = _mixPlay.load();
}

void PlayerImpl::SetMixRate(int left, int right) {
  _leftMixRate = std::clamp(left, 0, 100);
  _rightMixRate = std::clamp(right, 0, 100);
}

void PlayerImpl::GetMixRate(int* left, int* right) {
  if (left) *left = _leftMixRate.load();
  if (right) *right = _rightMixRate.load();
}

void PlayerImpl::SetZoom(int32_t percent) { _zoom = percent; }

int32_t PlayerImpl::GetZoom() const { return _zoom.load(); }

int PlayerImpl::PlayData(const char*, int len) {
  Base::LogStream(Base::LOG_LVL_ERR) << "PlayerImpl::PlayData - no playback device in this build, "
                                     << len << " bytes not played";
  return 1;
}

// Without a playback device nothing ever reports through it.
void PlayerImpl::SetDeviceNotifyCallback(NotifyCallback) {}

int PlayerImpl::SetParam(const std::u16string& text) {
  SoundWorker::SetParam(text);
  if (HasOnlyFrameParams(text)) return 0;
  Base::LogStream(Base::LOG_LVL_ERR) << "PlayerImpl::SetParam - no playback device in this build, "
                                     << "the player's parameters are not applied: " << text;
  return 1;
}

bool PlayerImpl::doStart(WorkDataInfo*) {
  Base::LogStream(Base::LOG_LVL_ERR) << "PlayerImpl::doStart - no playback device in this build, nothing is played";
  return false;
}

// No run ever gets past doStart, so the steps below never run; they answer
// as a run without a device would.
bool PlayerImpl::doStop(WorkDataInfo*) { return true; }

bool PlayerImpl::doWorkBegin(WorkDataInfo*) { return false; }

int PlayerImpl::doWorking(WorkDataInfo*, char**, int* len) {
  if (len) *len = 0;
  return kWorkError;
}

bool PlayerImpl::doWorkEnd(WorkDataInfo*) { return true; }

}  // namespace Corvane::SoundUtility
