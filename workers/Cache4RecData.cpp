/*
 * Hands captured audio blocks from one thread to another through a ring addressed by two
 * ever-growing indices. OnCapture turns the device's calls into end flags or a Write, and Read
 * drains the ring before it obeys those flags. One lock covers indices, ring and capacity, while
 * the flags are atomics outside it. Before a new recording both Reset and ClearNoBuffer are
 * needed, since Reset leaves _nobuffer set.
 */
#include "workers/Cache4RecData.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "base/LogFacade.h"

namespace Corvane::SoundUtility::Recorder2Impl {

using Base::LOG_LVL_ERR;
using Base::LOG_LVL_WAN;
using Base::LogStream;

Cache4RecData::Cache4RecData() : _ring(std::make_unique<RecBlockRing>(RecBlockRing::kInitialBlocks)) {}

int32_t Cache4RecData::OnCapture(const char* data, int32_t size, void* cache) {
  auto* self = static_cast<Cache4RecData*>(cache);
  if (self == nullptr) return 0;
  // A call with null data and size -1 sets both flags; Read tests the exception first, so that is
  // the reason it logs.
  if (data == nullptr) self->_nobuffer = 1;
  if (size == -1) self->_recordException = 1;
  if (data != nullptr && size == kDefaultBufferSize) {
    self->Write(data, size);
    return 1;
  }
  return 0;
}

void Cache4RecData::Write(const char* data, int size) {
  if (size != kDefaultBufferSize) {
    LogStream(LOG_LVL_WAN) << "Recorder2Impl::Cache4RecData::Write size: " << size;
    LogStream(LOG_LVL_WAN) << "Recorder2Impl::Cache4RecData::Write kDefaultBufferSize: " << kDefaultBufferSize;
  }
  const int taken = size < 0 ? 0 : (size > kDefaultBufferSize ? kDefaultBufferSize : size);
  int32_t grownTo = 0;
  {
    std::unique_lock<std::mutex> lock(_lock);
    // Both indices start at -1, so after 8 unread writes they are 7 and -1: the difference 8
    // equals the capacity, and the ninth block needs growth first.
    if (writeIndex - readIndex >= count) {
      if (!_ring->Grow(count * 2, readIndex + 1, writeIndex)) {
        lock.unlock();
        LogStream(LOG_LVL_ERR) << "Recorder2Impl::Cache4RecData::Write - The Cache is full!";
        return;
      }
      count = _ring->Count();
      grownTo = count;
    }
    ++writeIndex;
    char* block = _ring->Block(writeIndex);
    if (taken > 0 && data != nullptr) std::memcpy(block, data, static_cast<size_t>(taken));
    if (taken < kDefaultBufferSize) std::memset(block + taken, 0, static_cast<size_t>(kDefaultBufferSize - taken));
  }
  // Logged outside the lock: the worker must not wait for a log line.
  if (grownTo != 0) LogStream(LOG_LVL_WAN) << "Recorder2Impl::Cache4RecData::Write - Add Cache size to " << grownTo;
}

Cache4RecData::ReadResult Cache4RecData::Read(char** out, int* len, const std::function<bool()>& yield) {
  for (int attempt = 1;; ++attempt) {
    // The end marks are read before the ring: the capture thread sets them
    // after its last block, so a mark seen here means that every block of
    // the capture is in the ring already, and they are all read out before
    // the end is reported.
    const bool exception = _recordException != 0;
    const bool noBuffer = _nobuffer != 0;
    {
      std::lock_guard<std::mutex> lock(_lock);
      if (readIndex < writeIndex) {
        ++readIndex;
        // Copied under the lock, because the advanced readIndex already lets Write reuse this
        // slot.
        std::memcpy(*out, _ring->Block(readIndex), static_cast<size_t>(kDefaultBufferSize));
        *len = kDefaultBufferSize;
        return ReadResult::kBlock;
      }
    }
    *len = 0;
    if (exception) {
      LogStream(LOG_LVL_WAN) << "_recordException " << 1;
      return ReadResult::kEnd;
    }
    if (noBuffer) {
      LogStream(LOG_LVL_WAN) << "_nobuffer so record stop ";
      return ReadResult::kEnd;
    }
    // Asked after the end flags, so a finished capture reports kEnd even during a pause, and
    // without the lock held.
    if (yield && yield()) return ReadResult::kRetry;
    if (attempt > kMaxPolls) return ReadResult::kEnd;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    // Warnings start at the 36th empty poll, after roughly 180 ms of waiting.
    if (attempt >= 36) LogStream(LOG_LVL_WAN) << "Recorder2Impl::Cache4RecData::Read - cnt" << attempt;
  }
}

void Cache4RecData::Reset() {
  std::lock_guard<std::mutex> lock(_lock);
  writeIndex = -1;
  readIndex = -1;
  _recordException = 0;
}

int32_t Cache4RecData::Count() const {
  std::lock_guard<std::mutex> lock(_lock);
  return count;
}

int32_t Cache4RecData::Unread() const {
  std::lock_guard<std::mutex> lock(_lock);
  return static_cast<int32_t>(writeIndex - readIndex);
}

}  // namespace Corvane::SoundUtility::Recorder2Impl
