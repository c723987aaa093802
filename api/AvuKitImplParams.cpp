// The parameter keywords of an instance: what setting each keyword does,
// what reading it answers, with the checks, messages and results.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "api/AvuKitComponents.h"
#include "api/AvuKitImpl.h"
#include "api/ParamKeywords.h"
#include "api/ParamText.h"
#include "audio/CVolumeCtrl.h"
#include "audio/HardwareMonitorImpl.h"
#include "audio/MvxHelper.h"
#include "base/JsonParam.h"
#include "base/LogFacade.h"
#include "base/NumberText.h"
#include "workers/AudiocheckerImpl.h"
#include "workers/PlayerImpl.h"
#include "workers/RecorderImpl.h"
#include "workers/ScanfileImpl.h"

namespace Corvane::SoundUtility {

using Base::JsonParam;
using Base::LOG_LVL_ERR;
using Base::LogStream;
using Base::LogStreamA;

namespace {

bool Is(const std::u16string& key, ParamKey keyword) { return key == Keyword(keyword); }

std::u16string Member(ParamKey keyword) { return std::u16string(Keyword(keyword)); }

std::u16string FlagText(bool flag) { return flag ? u"1" : u"0"; }

constexpr char16_t kIllegalDigital[] = u"The data is illegal digital!";
constexpr char16_t kNotZeroOrOne[] = u"The values is not 0 or 1.";
constexpr char16_t kLeftIllegal[] = u"Left data is illegal digital!";
constexpr char16_t kRightIllegal[] = u"Right data is illegal digital!";

// Logging and the failing result 1 are joined here so that a check can refuse a value in a single
// return statement.
int Refuse(const char16_t* message) {
  LogStream(LOG_LVL_ERR) << message;
  return 1;
}

// The play or scan volume after a "zoom" request of z: z + 100 percent when
// that is above 0. The sum is taken in 64 bits (z may be any 32-bit number)
// and clamped to the 32-bit range the workers keep.
bool ZoomPercent(int32_t z, int32_t* outPercent) {
  const int64_t percent = static_cast<int64_t>(z) + 100;
  // A z of -30 gives 70 percent. A z of -100 gives 0 and is refused, and *outPercent then keeps
  // the value it had, so callers must test the result before using it.
  if (percent <= 0) return false;
  *outPercent = static_cast<int32_t>(std::min<int64_t>(percent, std::numeric_limits<int32_t>::max()));
  return true;
}

}  // namespace

// The flag changes only when the converted number is 1 or 0. A 2, for example, is refused with
// result 1 and the flag stays as it was.
int AvuKitImpl::SetFlag(std::atomic<bool>& flag, const std::u16string& value) {
  const int32_t n = WStringToInt(value);
  if (n == 1) {
    flag = true;
  } else if (n == 0) {
    flag = false;
  } else {
    return Refuse(kNotZeroOrOne);
  }
  return 0;
}

// Wraps one key and its value into the parameter-set text that the recorder, player and scan
// worker take in their SetParam. *outText is written only on success, so a caller has to stop on
// false.
bool AvuKitImpl::MakeOneMemberText(const std::u16string& key, const std::u16string& value,
                                   std::u16string* outText) {
  // The parameter set prints values as they are, without escapes: a double
  // quote in the value would end it early and let the rest be read as more
  // pairs (another worker setting smuggled in with this key).
  if (value.find(u'"') != std::u16string::npos) {
    LogStream(LOG_LVL_ERR) << "AvuKitImpl::SetParam - the value of " << key
                           << " holds a double quote and is refused: " << value;
    return false;
  }
  JsonParam param;
  param.SetString(key, value);
  *outText = param.ToText();
  return true;
}

// Accepts either a plain number or a set holding a left member, a right member or both. The
// members present decide the form, and a value with neither is treated as a plain number. The
// result is 0 only if the volume was applied.
int AvuKitImpl::SetPlayVolume(const std::u16string& value) {
  MvxHelper& volumes = _components->AppVolumes();
  const JsonParam param(value);
  const bool hasLeft = param.Has(Member(ParamKey::kLeft));
  const bool hasRight = param.Has(Member(ParamKey::kRight));
  bool ok = false;
  if (hasLeft && hasRight) {
    const std::u16string left = param.GetString(Member(ParamKey::kLeft));
    const std::u16string right = param.GetString(Member(ParamKey::kRight));
    // Both sides are checked before the volume is touched, so an illegal right value does not
    // leave a changed left one behind.
    if (!IsAllDigits(left)) return Refuse(kLeftIllegal);
    if (!IsAllDigits(right)) return Refuse(kRightIllegal);
    ok = volumes.SetPlayVolumeStereo(-1, WStringToInt(left), WStringToInt(right));
  } else if (hasLeft || hasRight) {
    const std::u16string requested = param.GetString(Member(hasLeft ? ParamKey::kLeft : ParamKey::kRight));
    if (!IsAllDigits(requested)) return Refuse(hasLeft ? kLeftIllegal : kRightIllegal);
    // The stereo setter takes both sides at once, so a request for one side needs the present
    // value of the other to write back. With 80 left and 60 right, a request for left 30 ends in a
    // call with 30 and 60.
    const std::u16string current = volumes.GetPlayVolumeStereo(-1);
    // An empty text means the present volumes could not be read, as in GetParam. There is then no
    // value to keep for the other side, so nothing is set.
    if (current.empty()) return 1;
    const JsonParam now(current);
    if (hasLeft) {
      ok = volumes.SetPlayVolumeStereo(-1, WStringToInt(requested), now.GetInt(Member(ParamKey::kRight)));
    } else {
      ok = volumes.SetPlayVolumeStereo(-1, now.GetInt(Member(ParamKey::kLeft)), WStringToInt(requested));
    }
  } else {
    if (!IsAllDigits(value)) return Refuse(kIllegalDigital);
    ok = volumes.SetPlayVolume(-1, WStringToInt(value));
  }
  return ok ? 0 : 1;
}

// Takes the same forms as SetPlayVolume, but with its own member names and with the player as the
// target. Nothing is read back from SetMixRate, so a 0 says that the text passed the checks.
int AvuKitImpl::SetMixPlayRate(const std::u16string& value) {
  const JsonParam param(value);
  const bool hasLeft = param.Has(Member(ParamKey::kLeftMix));
  const bool hasRight = param.Has(Member(ParamKey::kRightMix));
  if (hasLeft && hasRight) {
    const std::u16string left = param.GetString(Member(ParamKey::kLeftMix));
    const std::u16string right = param.GetString(Member(ParamKey::kRightMix));
    if (!IsAllDigits(left)) return Refuse(kLeftIllegal);
    if (!IsAllDigits(right)) return Refuse(kRightIllegal);
    _player->SetMixRate(WStringToInt(left), WStringToInt(right));
  } else if (hasLeft || hasRight) {
    int currentLeft = 0;
    int currentRight = 0;
    // The player takes the two rates as a pair. The current pair is fetched so that the side not
    // named in the request is passed back unchanged.
    _player->GetMixRate(&currentLeft, &currentRight);
    const std::u16string requested =
        param.GetString(Member(hasLeft ? ParamKey::kLeftMix : ParamKey::kRightMix));
    if (!IsAllDigits(requested)) return Refuse(hasLeft ? kLeftIllegal : kRightIllegal);
    if (hasLeft) {
      _player->SetMixRate(WStringToInt(requested), currentRight);
    } else {
      _player->SetMixRate(currentLeft, WStringToInt(requested));
    }
  } else {
    if (!IsAllDigits(value)) return Refuse(kIllegalDigital);
    const int rate = WStringToInt(value);
    // A plain number serves both sides: "50" becomes the pair 50 and 50.
    _player->SetMixRate(rate, rate);
  }
  return 0;
}

int AvuKitImpl::SetCheckHardware(const std::u16string& value) {
  // Stopping asks for exactly the text "0", while starting goes by the converted number. A text
  // such as "00" therefore does not stop the monitor.
  if (value == u"0") {
    // The thread ends after its current poll; the instance's destruction
    // waits for it.
    _monitor->RequestStop();
    return 0;
  }
  if (WStringToInt(value) == 1) {
    // Start keeps one monitor thread: while it runs this changes nothing.
    return _monitor->Start(Bound(&AvuKitImpl::OnNotify)) ? 0 : 1;
  }
  return Refuse(u"The value is not 0 or 1.");
}

// Finds the branch of the keyword and answers 0 for accepted or 1 for refused, except where a
// worker's own result is passed on. Values arrive as text, and each branch applies its own checks,
// so how strictly a value is read differs from keyword to keyword.
int AvuKitImpl::SetParam(const std::u16string& key, const std::u16string& value) {
  if (Is(key, ParamKey::kWideLogHook)) {
    // The hook is kept behind GetLogHooks and not in a member, so this is not a setting of this
    // instance alone. The address is cast without a check and must belong to a function of the
    // WideLogHook type.
    Base::GetLogHooks().wide = reinterpret_cast<Base::WideLogHook>(ReadCallbackAddress(value));
    return 0;
  }
  if (Is(key, ParamKey::kNarrowLogHook)) {
    Base::GetLogHooks().narrow = reinterpret_cast<Base::NarrowLogHook>(ReadCallbackAddress(value));
    return 0;
  }
  if (Is(key, ParamKey::kWaveNum)) {
    if (!IsAllDigits(value)) return Refuse(kIllegalDigital);
    const int32_t n = WStringToInt(value);
    // Even numbers from 2 to 1600 pass. 7 is refused as odd, 0 as too small and 1602 as too large.
    if (n < 2 || n % 2 != 0 || n > 1600) return Refuse(u"The input data is illegal!");
    _waveNum = n;
    // The step is derived from the number, so the two must be changed together. The division drops
    // the remainder: 6 gives 533. The range check above rules out a division by zero and keeps the
    // step at 2 or more.
    _waveStep = 3200 / n;
    return 0;
  }
  if (Is(key, ParamKey::kNotify)) {
    // The address is not tested: the host is trusted with its own function.
    _pNotify = reinterpret_cast<AvuNotifyCallback>(ReadCallbackAddress(value));
    return 0;
  }
  if (Is(key, ParamKey::kDataStream)) {
    // An empty value or "0" switches the stream off. The senders load this pointer for each chunk
    // and skip the call when it is null.
    _pDataStream = (value.empty() || value == u"0")
                       ? nullptr
                       : reinterpret_cast<AvuDataStreamCallback>(ReadCallbackAddress(value));
    return 0;
  }
  if (Is(key, ParamKey::kLevelTone)) {
    LogStream(LOG_LVL_ERR) << value;
    // Any number other than 0 counts as on here, unlike the keywords that go through SetFlag,
    // where a 2 is refused.
    const bool on = WStringToInt(value) != 0;
    return _components->SetLevelTone(on ? 0xb3 : 0xff, on ? 0xb3 : 0xff) ? 0 : 1;
  }
  if (Is(key, ParamKey::kLevelToneCheck)) {
    LogStream(LOG_LVL_ERR) << value;
    _levelToneCheck = WStringToInt(value) != 0;
    return 0;
  }
  if (Is(key, ParamKey::kNotifyEnergy)) return SetFlag(_notifyEnergy, value);
  if (Is(key, ParamKey::kAudioCheckModel) || Is(key, ParamKey::kAudioThresholdModel)) {
    // The checker takes the key and the bare value, not the one-member text that the recorder and
    // the player get.
    return _checker->SetParam(key, value);
  }
  if (Is(key, ParamKey::kNotifyWaveform)) return SetFlag(_notifyWaveform, value);
  if (Is(key, ParamKey::kNotifyCurPlayPos)) {
    // The result is held back because the player has to be rebound before returning. RebindPlayer
    // reads the flag just set and chooses between the callbacks that carry a position text and the
    // plain ones.
    const int result = SetFlag(_notifyCurPlayPos, value);
    // Also after a refused value: the player is bound to the flag as it is.
    RebindPlayer();
    return result;
  }
  if (Is(key, ParamKey::kSysRecVol)) {
    if (!IsAllDigits(value)) return Refuse(kIllegalDigital);
    if (!CVolumeCtrlInstance->SetRecordVolume(WStringToInt(value))) {
      LogStreamA(LOG_LVL_ERR) << " CVolumeCtrlInstance.SetRecordVolume::Set up the system for recording volume failure!";
      return 1;
    }
    return 0;
  }
  if (Is(key, ParamKey::kRecVol)) {
    if (!IsAllDigits(value)) return Refuse(kIllegalDigital);
    if (!_components->AppVolumes().SetRecVolume(-1, WStringToInt(value))) {
      LogStreamA(LOG_LVL_ERR) << "Application settings for recording volume failure!";
      return 1;
    }
    return 0;
  }
  if (Is(key, ParamKey::kSysPlayVol)) {
    if (!IsAllDigits(value)) return Refuse(kIllegalDigital);
    return CVolumeCtrlInstance->SetPlayVolume(WStringToInt(value)) ? 0 : 1;
  }
  if (Is(key, ParamKey::kPlayVol)) return SetPlayVolume(value);
  if (Is(key, ParamKey::kMixPlayRate)) return SetMixPlayRate(value);
  if (Is(key, ParamKey::kPlayParam)) {
    // PlayParam writes its answer over its argument, so it works on a copy here and the answer is
    // dropped. A zoom that is not applied still gives 0; a host that wants the answer uses
    // GetParam with the same keyword.
    std::u16string request = value;
    PlayParam(request);
    return 0;
  }
  if (Is(key, ParamKey::kScanfileParam)) {
    std::u16string request = value;
    ScanfileParam(request);
    return 0;
  }
  if (Is(key, ParamKey::kCheckHardware)) return SetCheckHardware(value);
  if (Is(key, ParamKey::kRejectThresholdModel) || Is(key, ParamKey::kPaperFile) ||
      Is(key, ParamKey::kVadSilenceTime) || Is(key, ParamKey::kVadSpeechTime)) {
    std::u16string text;
    if (!MakeOneMemberText(key, value, &text)) return 1;
    // The recorder is asked first, and the scan worker only after it accepts. For the shared
    // keywords the scan worker's answer becomes the result, so a failure may also mean that the
    // recorder has taken the value and the scan worker has not.
    const int result = _recorder->SetParam(text);
    // One test paper and one reject model serve recordings and scans alike.
    if (result == 0 && (Is(key, ParamKey::kPaperFile) || Is(key, ParamKey::kRejectThresholdModel))) {
      return _components->ScanWorker().SetParam(text);
    }
    return result;
  }
  if (Is(key, ParamKey::kVadCheck)) {
    std::u16string text;
    if (!MakeOneMemberText(key, value, &text)) return 1;
    return _recorder->SetParam(text);
  }
  if (Is(key, ParamKey::kMixPlay)) {
    std::u16string text;
    if (!MakeOneMemberText(key, value, &text)) return 1;
    return _player->SetParam(text);
  }
  if (Is(key, ParamKey::kDataStreamType)) {
    const int32_t n = WStringToInt(value);
    // With 1, StreamChunk encodes mono chunks to Speex records before the host gets them; with 0
    // they go out as PCM. Stereo chunks are passed on as they are in both cases.
    if (n != 0 && n != 1) {
      LogStreamA(LOG_LVL_ERR) << "The values is not 0 or 1.";
      return 1;
    }
    _dataStreamType = n;
    return 0;
  }
  // An unknown keyword fails without a log message.
  return 1;
}

// The text is both request and answer. For a zoom of -30 the player gets 70 and the answer holds
// zoom 1; for -100 the player is left alone and the answer holds zoom 0.
void AvuKitImpl::PlayParam(std::u16string& text) {
  const JsonParam request(text);
  JsonParam answer;
  const bool hasManualClose = request.Has(u"manual_close");
  const bool hasZoom = request.Has(u"zoom");
  if (hasManualClose) {
    // The worker base reads "manual_close" from the whole request.
    _player->SetParam(text);
    answer.SetInt(u"manual_close", 1);
  }
  if (hasZoom) {
    int32_t percent = 0;
    const bool applied = ZoomPercent(request.GetInt(u"zoom"), &percent);
    if (applied) _player->SetZoom(percent);
    answer.SetInt(u"zoom", applied ? 1 : 0);
  }
  // The request is replaced only now, because the player needed the whole of it above. A request
  // with neither member comes back unchanged.
  if (hasManualClose || hasZoom) text = answer.ToText();
}

void AvuKitImpl::ScanfileParam(std::u16string& text) {
  const JsonParam request(text);
  // This member is stored but not answered, so a request holding nothing else returns with its
  // text unchanged.
  if (request.Has(u"autosave")) _autosave = request.GetString(u"autosave");
  if (request.Has(u"zoom")) {
    JsonParam answer;
    int32_t percent = 0;
    const bool applied = ZoomPercent(request.GetInt(u"zoom"), &percent);
    if (applied) _components->ScanWorker().SetZoom(percent);
    answer.SetInt(u"zoom", applied ? 1 : 0);
    text = answer.ToText();
  }
}

// The text is usually an output, but for the play and scan-file parameters it first brings in a
// request. An unknown keyword gives 1 and leaves it as it was.
int AvuKitImpl::GetParam(const std::u16string& key, std::u16string& text) {
  if (Is(key, ParamKey::kRecVol)) {
    const int volume = _components->AppVolumes().GetRecVolume(-1);
    // The text is written before the test, so a failed reading hands back "-1" together with the
    // result 1.
    text = Base::IntToWString(volume);
    if (volume == -1) {
      LogStreamA(LOG_LVL_ERR) << "Gets the application for recording volume failure!";
      return 1;
    }
    return 0;
  }
  if (Is(key, ParamKey::kSysRecVol)) {
    text = Base::IntToWString(CVolumeCtrlInstance->GetRecordVolume());
    return 0;
  }
  if (Is(key, ParamKey::kLevelToneCheck)) {
    text = FlagText(_levelToneCheck.load());
    return 0;
  }
  if (Is(key, ParamKey::kWaveInAudioInfo)) {
    text = _monitor->GetWaveInInfo();
    return 0;
  }
  if (Is(key, ParamKey::kWaveOutAudioInfo)) {
    text = _monitor->GetWaveOutInfo();
    return 0;
  }
  if (Is(key, ParamKey::kAudioCheckModel) || Is(key, ParamKey::kAudioThresholdModel)) {
    return _checker->GetParam(key, &text);
  }
  if (Is(key, ParamKey::kPlayVol)) {
    const std::u16string volumes = _components->AppVolumes().GetPlayVolumeStereo(-1);
    if (volumes.empty()) return 1;
    text = volumes;
    return 0;
  }
  if (Is(key, ParamKey::kSysPlayVol)) {
    text = Base::IntToWString(CVolumeCtrlInstance->GetPlayVolume());
    return 0;
  }
  if (Is(key, ParamKey::kPlayParam)) {
    // Reading this keyword can change the player: the incoming text is carried out as a request
    // and then replaced by the answer.
    PlayParam(text);
    return 0;
  }
  if (Is(key, ParamKey::kScanfileParam)) {
    ScanfileParam(text);
    return 0;
  }
  if (Is(key, ParamKey::kDataStreamType)) {
    text = Base::IntToWString(_dataStreamType.load());
    return 0;
  }
  if (Is(key, ParamKey::kNotifyEnergy)) {
    text = FlagText(_notifyEnergy.load());
    return 0;
  }
  if (Is(key, ParamKey::kNotifyWaveform)) {
    text = FlagText(_notifyWaveform.load());
    return 0;
  }
  if (Is(key, ParamKey::kNotifyCurPlayPos)) {
    text = FlagText(_notifyCurPlayPos.load());
    return 0;
  }
  if (Is(key, ParamKey::kDataStream)) {
    text = CallbackAddressText(reinterpret_cast<uintptr_t>(_pDataStream.load()));
    return 0;
  }
  if (Is(key, ParamKey::kNotify)) {
    text = CallbackAddressText(reinterpret_cast<uintptr_t>(_pNotify.load()));
    return 0;
  }
  if (Is(key, ParamKey::kPaperFile) || Is(key, ParamKey::kRejectThresholdModel) || Is(key, ParamKey::kVadCheck) ||
      Is(key, ParamKey::kVadSilenceTime) || Is(key, ParamKey::kVadSpeechTime)) {
    // The recorder alone answers, also for the two keywords that SetParam passes on to the scan
    // worker.
    return _recorder->GetParam(key, &text);
  }
  if (Is(key, ParamKey::kCheckHardware)) {
    // This tells whether the monitor is running, not which value was last set.
    text = FlagText(_monitor->IsRunning());
    return 0;
  }
  if (Is(key, ParamKey::kRecNum)) {
    text = Base::IntToWString(_monitor->GetWaveInCount());
    return 0;
  }
  if (Is(key, ParamKey::kPlayNum)) {
    text = Base::IntToWString(_monitor->GetWaveOutCount());
    return 0;
  }
  if (Is(key, ParamKey::kMixPlay)) {
    uint8_t mixPlay = 0;
    _player->GetMixPlay(&mixPlay);
    text = Base::IntToWString(mixPlay);
    return 0;
  }
  if (Is(key, ParamKey::kMixPlayRate)) {
    int left = 0;
    int right = 0;
    _player->GetMixRate(&left, &right);
    JsonParam answer;
    // The rates are stored as strings under the names that SetMixPlayRate looks for, so the answer
    // has the form that setting this keyword accepts.
    answer.SetString(Member(ParamKey::kLeftMix), Base::IntToWString(left));
    answer.SetString(Member(ParamKey::kRightMix), Base::IntToWString(right));
    text = answer.ToText();
    return 0;
  }
  if (Is(key, ParamKey::kWaveNum)) {
    text = Base::IntToWString(_waveNum.load());
    return 0;
  }
  return 1;
}

}  // namespace Corvane::SoundUtility
