/*
 * Runs an automatic adjustment of the record volume over incoming audio. AgcBegin prepares the row
 * and the buffers, AgcWrite takes the chunks, and AgcEnd gives the outcome. The first kWindowCalls
 * chunks fill a window; whenever it is full the strategy judges it and adjusts the shared row,
 * whose volume is then set. Later chunks gather in the long buffer, which AgcEnd has analysed for
 * the final decision, asking the outside check when the strategy's result is not 0.
 */
#include "audio/AgcCore.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "audio/AgcStrategyGear7.h"
#include "audio/MixerRecordVolume.h"
#include "base/LogFacade.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LOG_LVL_INF;
using Base::LOG_LVL_VBS;
using Base::LogStream;

AgcCore::AgcCore() : AgcCore(std::make_shared<MixerRecordVolume>(DeviceChoice::Default()), &CheckAudioLoader::Instance()) {}

// Both arguments may be null: without a volume control the start level counts as -1 and settings
// are skipped, and without a loader AgcEnd reports kCheckUnavailable where it needs the check.
AgcCore::AgcCore(std::shared_ptr<AgcVolumeControl> volume, CheckAudioLoader* loader)
    : _pWindow(std::make_unique<AgcBuffer>(kWindowBytes)),
      _pLong(std::make_unique<AgcBuffer>(kLongBytes)),
      _pStrategy(std::make_unique<AgcStrategyGear7>()),
      _volume(std::move(volume)),
      _loader(loader) {}

AgcCore::~AgcCore() = default;

// Only a failed allocation becomes null; other exceptions reach the caller.
std::unique_ptr<AgcCore> AgcCore::Create() {
  try {
    return std::make_unique<AgcCore>();
  } catch (const std::bad_alloc&) {
    LogStream(LOG_LVL_ERR) << "AgcCore::Create - out of memory";
    return nullptr;
  }
}

void AgcCore::AgcBegin() {
  _row = GearRow{0, 0, 0};
  if (_bCurVolAtStart) {
    const int32_t current = _volume ? _volume->GetRecordLevel() : -1;
    _row.volume = current < 0 ? -1 : current;
  }
  _pStrategy->Begin(&_row, _bCurVolAtStart);
  if (!_bCurVolAtStart) inner_SetRecVolume(_row.volume);
  _pWindow->Clear();
  _pLong->Clear();
}

void AgcCore::AgcWrite(const uint8_t* chunk, size_t length) {
  if (chunk == nullptr && length != 0) {
    LogStream(LOG_LVL_ERR) << "AgcCore::AgcWrite - no chunk data for " << length << " bytes";
    return;
  }
  // An empty chunk counts as a call too; a null chunk with a length was turned away above and does
  // not.
  ++_nCalls;
  // The equality makes this happen on one call only, before that call's own chunk goes to the long
  // buffer.
  if (_nCalls == kWindowCalls + 1) {
    _pStrategy->Settle(&_row);
    inner_SetRecVolume(_row.volume);
  }
  if (_nCalls > kWindowCalls) {
    // Only whole chunks go in; the count grows by every chunk offered, so
    // that once a chunk has not fitted no later one is taken either.
    AgcBuffer& buffer = *_pLong;
    if (buffer.filled + length <= buffer.bytes.size() && length > 0) {
      std::memcpy(buffer.bytes.data() + buffer.filled, chunk, length);
    }
    buffer.filled += length;
    return;
  }
  AgcBuffer& window = *_pWindow;
  const size_t room = window.bytes.size() - static_cast<size_t>(window.filled);
  // What does not fit is dropped, not carried into the next window: with 100 bytes of room, a
  // chunk of 160 gives its first 100.
  const size_t taken = std::min(room, length);
  if (taken > 0) std::memcpy(window.bytes.data() + window.filled, chunk, taken);
  window.filled += taken;
  if (window.filled >= window.bytes.size()) {
    const int32_t verdict = _pStrategy->Analyse(window.bytes.data(), window.bytes.size());
    window.Clear();
    _pStrategy->Adjust(&_row, verdict);
    inner_SetRecVolume(_row.volume);
  }
}

bool AgcCore::AgcEnd(int32_t* outErrCode) {
  const int32_t verdict = _pStrategy->Analyse(_pLong->bytes.data(), _pLong->bytes.size());
  int32_t suitable = 0;
  const int32_t result = _pStrategy->Decide(verdict, &suitable);
  int32_t errcode = 0;
  if (result == 0) {
    inner_SetRecVolume(suitable);
  } else {
    CheckAudioLoader::CheckAudioProcessFn check = _loader ? _loader->Function() : nullptr;
    if (check == nullptr) {
      LogStream(LOG_LVL_ERR) << "AgcCore::AgcEnd - the outside check cannot be consulted, the result stays "
                             << result;
      errcode = kCheckUnavailable;
    } else {
      float value1 = 0.0f;
      float value2 = 0.0f;
      float value3 = 0.0f;
      errcode = check(_pLong->bytes.data(), static_cast<int32_t>(kLongBytes), &value1, &value2, &value3,
                      kLongSeconds);
    }
  }
  _pLong->Clear();
  // The outside check can overrule the strategy: a result other than 0 with errcode 0 still counts
  // as success.
  const bool failed = result != 0 && errcode != 0;
  LogStream(LOG_LVL_INF) << "AgcCore::AgcEnd AGC= " << (failed ? "ER" : "OK") << ", errcode =" << errcode
                         << ", suggestion=" << verdict;
  if (outErrCode != nullptr) *outErrCode = errcode;
  return !failed;
}

// Every volume change of the run passes here, so with _bAdjustVol off the analysis goes on but the
// device level stays untouched.
void AgcCore::inner_SetRecVolume(int32_t volume) {
  if (!_bAdjustVol) {
    LogStream(LOG_LVL_VBS) << "AgcCore::inner_SetRecVolume not change volume!";
    return;
  }
  // A failure is logged by the volume control; the run goes on regardless.
  if (_volume) _volume->SetRecordLevel(volume);
}

}  // namespace Corvane::SoundUtility
