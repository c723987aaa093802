// What the sound devices tell the host: the event codes and texts of their
// failures, and the notify function they are sent through. The instance binds
// the notify function to its own notify member, which forwards code, text
// and user pointer to the host unchanged.
//
// The codes are those of the host's event callback (AVU_EVENT_* in the
// public header); they are repeated here so that the devices do not depend
// on the export layer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/AudioResult.h"

namespace Corvane::SoundUtility {

// AVU_EVENT_REC_DEVICE_FAIL: the recording device failed.
inline constexpr int32_t kRecDeviceFailEvent = 0x4238;
// AVU_EVENT_PLAY_DEVICE_FAIL: the playback device failed.
inline constexpr int32_t kPlayDeviceFailEvent = 0x4242;
// AVU_EVENT_DEVICE_SERVICE: no driver (sound server) is present.
inline constexpr int32_t kDeviceServiceEvent = 0x4244;

inline constexpr char16_t kTextThreadFailed[] = u"CreateThread faild";
inline constexpr char16_t kTextNoRecDevice[] = u"无录音设备可用。";
inline constexpr char16_t kTextRecDeviceBroke[] = u"录音过程中，设备中断";
inline constexpr char16_t kTextRecDeviceBroke2[] = u"录音过程中，设备中断2";
inline constexpr char16_t kTextNoPlayDevice[] = u"无播放设备可用。";
inline constexpr char16_t kTextPlayDeviceBroke[] = u"播放过程中，设备中断。";
inline constexpr char16_t kTextPlayDeviceGone[] = u"播放过程中，设备中断";
inline constexpr char16_t kTextCheckService[] = u"请检查服务是否启动。";

// (code, text, user pointer). The text lives only for the duration of the
// call. It may be called on the capture thread.
using DeviceNotifyFunction = std::function<void(int32_t code, const std::u16string& text, void* user)>;

// The number that the devices' log lines show for a result, in the scale of
// the system's multimedia results: 0 done, 2 bad device identifier (no such
// device), 4 allocated (busy), 6 no driver (no sound server), 32 bad format,
// 1 any other error.
uint32_t DeviceResultCode(Platform::AudioResult result);

}  // namespace Corvane::SoundUtility
