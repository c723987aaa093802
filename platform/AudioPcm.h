// A PCM stream of the audio platform layer: 16-bit little-endian samples at
// 16000 Hz, one or two channels interleaved, opened by an AudioSystem.
//
// A stream is used by one thread at a time. The only call that may come from
// any thread is the wake-up given at the open (AudioWakeup::Set): it ends
// every wait of the stream with kInterrupted until it is cleared.
//
// Every wait ends at an absolute deadline (kNoDeadline: none). Overruns and
// underruns are recovered from inside the calls and logged; a recovery that
// fails gives kBrokeDown.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/AudioResult.h"
#include "platform/AudioWakeup.h"

namespace Corvane::Platform {

enum class AudioDirection { kPlayback, kCapture };

inline constexpr unsigned kPcmRateHz = 16000;
inline constexpr size_t kPcmSampleBytes = 2;

struct PcmRequest {
  AudioDirection direction = AudioDirection::kPlayback;
  // An AudioDeviceInfo::pcmName, or kDefaultPcmName.
  std::string pcmName;
  // 1 or 2.
  unsigned channels = 1;
  // The size of one period and the number of periods in the buffer; the
  // device may round both.
  size_t periodFrames = 1600;
  size_t periodCount = 4;
  // Ends the stream's waits when set; may be null.
  std::shared_ptr<AudioWakeup> wakeup;
};

class AudioPcm {
 public:
  virtual ~AudioPcm();

  virtual unsigned Channels() const = 0;
  virtual size_t PeriodFrames() const = 0;
  virtual size_t BufferFrames() const = 0;
  size_t FrameBytes() const { return kPcmSampleBytes * Channels(); }

  // Capture: starts capturing. Playback: starts playing what was written
  // (playback also starts by itself once a period has been written).
  virtual AudioResult Start() = 0;

  // Reads `frameCount` frames into `out`, waiting for them until the
  // deadline. `outFrames` receives the frames read, also when the result is
  // not kOk (kTimedOut and kInterrupted leave a partly filled block).
  virtual AudioResult Read(void* out, size_t frameCount, AudioDeadline deadline, size_t* outFrames) = 0;

  // Writes `frameCount` frames, waiting for room until the deadline;
  // `outFrames` receives the frames written.
  virtual AudioResult Write(const void* data, size_t frameCount, AudioDeadline deadline, size_t* outFrames) = 0;

  // Playback: waits until at least `frameCount` frames of the buffer are
  // free (at most the buffer size counts).
  virtual AudioResult WaitForRoom(size_t frameCount, AudioDeadline deadline) = 0;

  // Playback: the frames written but not yet played.
  virtual AudioResult QueuedFrames(size_t* outFrames) = 0;

  // Playback: waits until everything written has been played, then stops
  // the stream. kTimedOut leaves the rest queued (Drop discards it).
  virtual AudioResult Drain(AudioDeadline deadline) = 0;

  // Stops the stream at once and discards what is queued.
  virtual AudioResult Drop() = 0;

  // Makes a stopped stream ready to start again.
  virtual AudioResult Prepare() = 0;

  // Releases the device; the destructor closes a stream not yet closed.
  // Any later call fails.
  virtual AudioResult Close() = 0;
};

}  // namespace Corvane::Platform
