// The playback worker ("_PLAYERIMPL_"): plays a sound file or sound data in
// memory, scaled by the play volume ("zoom") and mixed down to one channel
// when "mix_play" is on, and plays single blocks that the host hands over.
//
// This build has no playback device: doStart refuses every run, so a start
// fails after the worker frame has opened the sound (ERR lines, state
// 0x9999, no thread), and PlayData refuses its block (ERR line). The
// frame's own parameter ("manual_close") is read; the player's own ones are
// refused. The settings that are plain stored values (zoom, mix rates) are
// kept, so the instance can read back what it set.
#pragma once

#include <atomic>
#include <cstdint>

#include "workers/SoundWorker.h"

namespace Corvane::SoundUtility {

class PlayerImpl : public SoundWorker {
 public:
  PlayerImpl();
  ~PlayerImpl() override;

  virtual void GetMixPlay(uint8_t* out);
  // Each rate is clamped to 0..100.
  virtual void SetMixRate(int left, int right);
  virtual void GetMixRate(int* left, int* right);
  // Play volume in percent, applied to every chunk; 100 leaves it unchanged.
  virtual void SetZoom(int32_t percent);
  virtual int32_t GetZoom() const;
  // Plays one block outside a run; 0 when it was queued.
  virtual int PlayData(const char* data, int len);
  // Where the playback device reports its failures.
  virtual void SetDeviceNotifyCallback(NotifyCallback callback);
  int SetParam(const std::u16string& text) override;

 protected:
  bool doStart(WorkDataInfo* record) override;
  bool doStop(WorkDataInfo* record) override;
  bool doWorkBegin(WorkDataInfo* record) override;
  int doWorking(WorkDataInfo* record, char** chunk, int* len) override;
  bool doWorkEnd(WorkDataInfo* record) override;

 private:
  std::atomic<uint8_t> _mixPlay{0};
  std::atomic<int> _leftMixRate{100};
  std::atomic<int> _rightMixRate{100};
  std::atomic<int32_t> _zoom{100};
};

}  // namespace Corvane::SoundUtility
