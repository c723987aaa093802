// The playback device: plays 16 kHz 16-bit PCM, mono (Start) or stereo
// (Start_Stereo), through the device that the device-choice rule picks.
// PlayData takes data of any length and collects it into four rotating
// buffers of 3200 bytes; each full buffer is written to the device, and at
// most four buffers (400 ms of mono sound) are queued ahead of it. A writer
// that finds all four queued waits at most 2500 ms for one to play;
// otherwise it closes and reopens the device once per open, and fails the
// second time.
//
// The player owns one SoundOut; the instance's play-data action writes
// host data through the same object from the host thread. Every public
// call takes the object's one lock, so the two never interleave; only
// RequestStop runs without it, from any thread.
//
// Failures go to the notify function (kPlayDeviceFailEvent or
// kDeviceServiceEvent with the texts of DeviceNotify.h, a null user
// pointer), sent after the lock is released.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/DeviceChoice.h"
#include "audio/DeviceNotify.h"
#include "platform/AudioPcm.h"

namespace Corvane::SoundUtility {

class SoundOut {
 public:
  static constexpr uint32_t kBufferBytes = 3200;
  static constexpr int kBufferCount = 4;
  // How long a writer waits for a queued buffer to play.
  static constexpr int64_t kPlayTimeoutMs = 2500;
  // What Close allows beyond the queued sound's own duration.
  static constexpr int64_t kDrainSlackMs = 1000;

  // The ALSA backend and "resource/avuKit.ini" beside the host executable.
  SoundOut();
  explicit SoundOut(DeviceChoice choice);
  // Drops and closes a device still open.
  ~SoundOut();
  SoundOut(const SoundOut&) = delete;
  SoundOut& operator=(const SoundOut&) = delete;

  // The notify function for what follows (the player sets it before each
  // open and play-data call); an empty function sends nothing.
  void SetNotify(DeviceNotifyFunction notify);

  // Open the chosen device for one or two channels. A device still open is
  // closed first (with its queued sound played). Every open clears the
  // failed state, the one automatic reopen and a stop request, and starts
  // with empty buffers.
  bool Start();
  bool Start_Stereo();

  // Queues `length` bytes. On a closed device it first opens one for one
  // channel (which also clears a failed state). False when the data could
  // not be played; the object is then failed, and every PlayData fails
  // until the device is closed or opened again. True with length 0. After
  // RequestStop the data not yet written is dropped and the result is true.
  bool PlayData(const char* data, uint32_t length);

  // Plays the partly filled buffer and waits for everything queued to play
  // (at most the queued time and one second more), then closes the device.
  // After RequestStop it drops the queued sound at once instead. True when
  // no device was open; false when the opened device is no longer listed
  // (it was taken away while playing).
  bool Close();

  // From any thread: ends the waits of PlayData and Close, and makes the
  // next Close drop the queued sound. Cleared by the next open and by Close.
  void RequestStop();

  // The device-choice rule for playback devices.
  uint32_t SelectDevice() const;

  // For inspection.
  bool IsOpen() const;
  bool IsFailed() const;
  // False when the wake-up could not be made (no file descriptor left):
  // such a device can never play.
  bool IsReady() const;
  bool IsStereo() const;
  int CurrentBuffer() const;
  uint32_t CurrentFill() const;
  std::u16string DeviceName() const;

 private:
  struct Pending {
    int32_t code;
    const char16_t* text;
  };

  bool OpenLocked(bool stereo, std::vector<Pending>* pending);
  // `playOut`: play the partial buffer and what is queued first (unless a
  // stop was requested or the object has failed); otherwise drop at once.
  bool CloseLocked(bool playOut, std::vector<Pending>* pending);
  bool PlayDataLocked(const char* data, uint32_t length, std::vector<Pending>* pending);
  // Writes the current (full) buffer and waits until at most three buffers
  // are queued. kTimedOut means the device stalled.
  Platform::AudioResult WriteCurrentBuffer();
  void FailLocked(Platform::AudioResult result, std::vector<Pending>* pending);
  bool DeviceStillListed() const;
  void Send(const std::vector<Pending>& pending);
  size_t FramesPerBuffer() const;

  DeviceChoice _choice;
  mutable std::mutex _mutex;
  std::unique_ptr<Platform::AudioPcm> _pcm;
  std::shared_ptr<Platform::AudioWakeup> _wakeup;
  std::atomic<bool> _stopRequested{false};
  uint32_t _nDeviceID = kWaveMapper;
  std::u16string _strDeviceName;
  int _nCurBuffer = 0;
  std::array<std::vector<char>, kBufferCount> _buffers;
  std::array<uint32_t, kBufferCount> _fills{};
  bool _bFailed = false;
  bool _bReopened = false;
  bool _bStereo = false;
  DeviceNotifyFunction wavOutBackHandler;
};

}  // namespace Corvane::SoundUtility
