// The capture cache between the capture thread and the recorder's worker
// thread. The capture thread writes each 3200-byte block into a ring under
// a short lock and never waits for the worker: a full ring doubles (8, 16,
// 32 ... blocks) up to 8192 blocks; beyond that new blocks are dropped with
// an ERR line. The worker reads the blocks in capture order.
//
// The end of a capture: when the device reports that no buffer follows (a
// stop) or that it broke down, the blocks already cached are still read
// out, in order, before Read reports the end, so a stop or a device failure
// loses nothing that was captured.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "workers/RecBlockRing.h"

namespace Corvane::SoundUtility::Recorder2Impl {

class Cache4RecData {
 public:
  static constexpr int32_t kDefaultBufferSize = RecBlockRing::kBlockBytes;
  // Read's wait for a block: 5 ms polls, giving up after 1001 failed ones
  // (about 5 seconds without data).
  static constexpr int kPollMs = 5;
  static constexpr int kMaxPolls = 1001;

  enum class ReadResult {
    kBlock,  // a block was copied, the length is 3200
    kEnd,    // no block comes: the capture ended, broke down, or stalled
    kRetry,  // no block yet, and `yield` asked to stop waiting (a pause)
  };

  Cache4RecData();
  Cache4RecData(const Cache4RecData&) = delete;
  Cache4RecData& operator=(const Cache4RecData&) = delete;

  // The capture function of the capture device (its context is the
  // cache): a null buffer marks the end of the capture, size -1 a device
  // exception; only whole 3200-byte blocks are stored. Returns 1 when the
  // block was handed to Write.
  static int32_t OnCapture(const char* data, int32_t size, void* cache);

  // Stores one block (at most 3200 bytes are taken; shorter data is
  // zero-filled). Capture thread.
  void Write(const char* data, int size);

  // Copies the next block into `*out` (at least 3200 bytes of room) and
  // sets `*len` to 3200, or to 0 when none comes. While nothing is cached
  // it polls every 5 ms; `yield`, when given, is asked before each poll and
  // makes Read return kRetry when it answers true. Worker thread.
  ReadResult Read(char** out, int* len, const std::function<bool()>& yield = nullptr);

  // For a new recording: both indices back to "none", the exception flag
  // cleared. The grown ring stays.
  void Reset();
  // The capture has not ended yet (for a new recording's start).
  void ClearNoBuffer() { _nobuffer = 0; }

  int32_t Count() const;
  bool RecordException() const { return _recordException != 0; }
  bool NoBuffer() const { return _nobuffer != 0; }
  // Blocks written and not yet read.
  int32_t Unread() const;

 private:
  mutable std::mutex _lock;  // guards the indices, the ring and `count`
  int64_t writeIndex = -1;
  int64_t readIndex = -1;
  std::unique_ptr<RecBlockRing> _ring;
  int32_t count = RecBlockRing::kInitialBlocks;
  std::atomic<uint8_t> _recordException{0};
  std::atomic<uint8_t> _nobuffer{0};
};

}  // namespace Corvane::SoundUtility::Recorder2Impl
