// The automatic gain control of one ten-second run: it receives the audio
// chunk by chunk (100 ms of 16 kHz 16-bit mono PCM, 3200 bytes), judges each
// of the first three seconds and moves the recording volume through the
// gears after each, settles on a gear after the third second, collects the
// next seven seconds and judges them once at the end. When that judgement
// is not good, the outside check (CheckAudioLoader) gives a second opinion.
//
// Lifetime: AgcBegin → AgcWrite per chunk → AgcEnd once → release, all on
// the gain worker's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/AgcStrategy.h"
#include "audio/AgcVolumeControl.h"
#include "audio/CheckAudioLoader.h"

namespace Corvane::SoundUtility {

// A buffer of fixed size and the number of bytes counted into it.
struct AgcBuffer {
  explicit AgcBuffer(size_t sizeInBytes) : bytes(sizeInBytes, 0) {}
  void Clear() {
    std::fill(bytes.begin(), bytes.end(), uint8_t{0});
    filled = 0;
  }

  std::vector<uint8_t> bytes;
  // 64-bit: the long buffer counts every chunk it is offered, also those it
  // has no room for.
  uint64_t filled = 0;
};

class AgcCore {
 public:
  static constexpr size_t kWindowBytes = 32000;   // one second
  static constexpr size_t kLongBytes = 224000;    // seven seconds
  static constexpr uint32_t kWindowCalls = 30;    // chunks of the three windows
  static constexpr double kLongSeconds = 7.0;
  // The error code when the outside check cannot be consulted.
  static constexpr int32_t kCheckUnavailable = -1;

  // The shipped set-up: the chosen recording device's mixer and the
  // process-wide outside check.
  AgcCore();
  // `loader` must outlive the core; null means no outside check.
  AgcCore(std::shared_ptr<AgcVolumeControl> volume, CheckAudioLoader* loader);
  ~AgcCore();
  AgcCore(const AgcCore&) = delete;
  AgcCore& operator=(const AgcCore&) = delete;

  // Null when the core cannot be made (out of memory).
  static std::unique_ptr<AgcCore> Create();

  void SetAdjustVol(bool on) { _bAdjustVol = on; }
  void SetCurVolAtStart(bool on) { _bCurVolAtStart = on; }

  void AgcBegin();
  void AgcWrite(const uint8_t* chunk, size_t length);
  // True (OK) unless the judgement was not good and the outside check
  // found fault too (or could not be consulted); `*outErrCode` is the
  // outside check's code, 0 when it was not consulted.
  bool AgcEnd(int32_t* outErrCode);
  void inner_SetRecVolume(int32_t volume);

  const AgcStrategy& Strategy() const { return *_pStrategy; }
  uint32_t Calls() const { return _nCalls; }
  const AgcBuffer& LongBuffer() const { return *_pLong; }

 private:
  std::unique_ptr<AgcBuffer> _pWindow;
  std::unique_ptr<AgcBuffer> _pLong;
  std::unique_ptr<AgcStrategy> _pStrategy;
  uint32_t _nCalls = 0;
  bool _bAdjustVol = true;
  bool _bCurVolAtStart = false;

  std::shared_ptr<AgcVolumeControl> _volume;
  CheckAudioLoader* _loader;
  GearRow _row{0, 0, 0};
};

}  // namespace Corvane::SoundUtility
