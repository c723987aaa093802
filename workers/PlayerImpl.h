// The playback worker ("_PLAYERIMPL_"): plays a sound file or sound data in
// memory through the playback device, one 100 ms chunk per step, scaled by
// the play volume ("zoom") and mixed down to one channel when "mix_play" is
// on; it also plays single blocks that the host hands over outside a run
// (PlayData).
//
// Threads: doStart, SetParam, the mix settings and PlayData on the host
// thread; doWorkBegin, doWorking and doWorkEnd on the worker thread. The
// settings are single atomic words: a change during a play is picked up at
// the next chunk (a "mix_play" change reopens the device for the other
// channel count). The device serialises PlayData and a running play.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/DeviceChoice.h"
#include "workers/SoundWorker.h"

namespace Corvane::SoundUtility {

class SoundOut;

class PlayerImpl : public SoundWorker {
 public:
  // The playback device on ALSA with "resource/avuKit.ini".
  PlayerImpl();
  // The playback device on another device choice (the tests' fake system).
  explicit PlayerImpl(DeviceChoice choice);
  ~PlayerImpl() override;

  virtual void GetMixPlay(uint8_t* out);
  // Each rate is clamped to 0..100 percent.
  virtual void SetMixRate(int left, int right);
  virtual void GetMixRate(int* left, int* right);
  // Play volume in percent, applied to every chunk; 100 leaves it unchanged.
  virtual void SetZoom(int32_t percent);
  virtual int32_t GetZoom() const;
  // Plays one block outside a run on the same device; 0 when it was queued,
  // 1 when the device refused it (or the length is negative).
  virtual int PlayData(const char* data, int len);
  // Where the playback device reports its failures; handed to the device
  // before each play and each PlayData.
  virtual void SetDeviceNotifyCallback(NotifyCallback callback);
  // Drops a range stored for the next start (one whose start then failed
  // must not apply to a later play).
  void ClearStoredRange();
  // The base's "manual_close", then "mix_play" 0 or 1.
  int SetParam(const std::u16string& text) override;

  // For inspection by tests: the device's state.
  const SoundOut& Device() const { return *_pSoundOut; }

 protected:
  bool doStart(WorkDataInfo* record) override;
  // Ends the run at once: the run event is reset (the loop leaves at its
  // next check, and the end text says "media_stop":1) and the device's
  // waits for a free buffer and for the drain are cut short, so Stop
  // returns within a few milliseconds instead of after its first join step
  // and a full drain.
  bool doStop(WorkDataInfo* record) override;
  bool doWorkBegin(WorkDataInfo* record) override;
  int doWorking(WorkDataInfo* record, char** chunk, int* len) override;
  bool doWorkEnd(WorkDataInfo* record) override;

 private:
  void HandNotifyToDevice();
  // Opens the device for one channel (`mono`) or two; false with the
  // given log line.
  bool OpenDevice(bool mono, const char* failure);

  std::mutex _notifyLock;  // guards _deviceNotify
  NotifyCallback _deviceNotify;
  std::unique_ptr<SoundOut> _pSoundOut;
  std::atomic<int32_t> _zoom{100};
  std::atomic<int> _leftMixRate{100};
  std::atomic<int> _rightMixRate{100};
  std::vector<char> _mixBuffer;  // one mixed mono chunk
  // The device mode: worker thread only, except `_wantMono`, which
  // SetParam writes.
  bool _modeInit = false;
  int32_t _deviceMono = 0;
  std::atomic<int32_t> _wantMono{0};
};

}  // namespace Corvane::SoundUtility
