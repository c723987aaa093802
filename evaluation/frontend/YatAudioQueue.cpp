/*
 * Buffers incoming samples in a ring and hands them out as overlapping windows, with a half-rate
 * window carried along beside them. The append functions move only the write index, and taking a
 * frame moves only the read index. When the input and output rates differ, taking a frame first
 * drains the input ring through a converter into a second ring and cuts the window from there.
 * After creation, and after a change of rate, a reset must come before the first frame, because it
 * sets up the converters and the second ring.
 */
#include "evaluation/frontend/YatAudioQueue.h"

#include "evaluation/frontend/YatDitherTable.h"

namespace Corvane::Evaluation {

namespace {

constexpr uint32_t kRingAllocBytes = (kYatQueueCapacity + kYatQueueSlack) * sizeof(int16_t);
// The first 8 kHz window is made from frame samples 0..551; later ones
// move by 80 outputs made from samples 392..551 (the 160 new samples).
constexpr uint32_t kWin8kFirstInput = 552;
constexpr uint32_t kWin8kStepInput = 160;
constexpr uint32_t kWin8kStepOutput = 80;
// Frames start 160 samples apart, so sample 392 of one frame is sample 552 of the frame before.
// Feeding 392..551 therefore continues the stream without a gap or repeat, which holds only while
// the frame step equals kWin8kStepInput.
constexpr uint32_t kWin8kStepFrom = 392;

// Copies `count` samples into a ring at `*write`, in two pieces when they
// pass its end; the caller has checked the room.
void CopyIntoRing(int16_t* ring, uint32_t capacity, uint32_t* write, const int16_t* samples,
                  uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    ring[*write] = samples[i];
    *write = (*write + 1 == capacity) ? 0 : *write + 1;
  }
}

// Room check of the two append operations: level + count must stay below
// capacity (and, for the input ring, be positive).
bool Fits(uint32_t level, uint32_t count, uint32_t capacity, bool refuseEmpty) {
  // Summed in 64 bits so that a huge count cannot wrap round and pass the test.
  const uint64_t after = uint64_t{level} + count;
  if (after > uint64_t{capacity} - 1) return false;
  return !(refuseEmpty && after == 0);
}

// One converter call with a single output buffer of `room` samples; the
// number written comes back through `*outCount`.
bool Convert(YatRateConv* conv, const int16_t* in, uint32_t inCount, int16_t* out, uint32_t room,
             uint32_t* outCount) {
  // The converter takes the room through this variable and leaves the number written in it.
  uint32_t count1 = room;
  uint32_t count2 = 0;
  if (YatRateConvRun(conv, in, inCount, out, &count1, nullptr, &count2) != qvORVU_OK) return false;
  *outCount = count1;
  return true;
}

// Copies the window of frameLength samples from `read` (wrapping) into
// frame and advances read by frameStep; false when too few are queued.
bool TakeWindow(YatAudioQueue* queue, const int16_t* ring, uint32_t write, uint32_t* read) {
  const uint32_t capacity = queue->capacity;
  // Needing the full 800 samples also guarantees that the later advance by 160 cannot carry read
  // past write; the other 640 samples stay queued for the next window.
  if (YatQueueLevel(write, *read, capacity) < queue->frameLength) return false;
  // A separate position, since read moves by the step and not by the window. With read at 81800,
  // 120 samples come from the end of the ring and 680 from its start, and read becomes 40.
  uint32_t pos = *read;
  for (uint32_t i = 0; i < queue->frameLength; ++i) {
    queue->frame[i] = ring[pos];
    pos = (pos + 1 == capacity) ? 0 : pos + 1;
  }
  *read = (*read + queue->frameStep) % capacity;
  return true;
}

}  // namespace

uint32_t YatQueueLevel(uint32_t write, uint32_t read, uint32_t capacity) {
  // With write 100, read 81900 and capacity 81920 the level is 120.
  return write >= read ? write - read : write + capacity - read;
}

// Overwrites the whole struct, so a queue that still owns rings must be destroyed first. The
// converters are not set up here.
OrvuCode YatQueueCreate(YatAudioQueue* queue, YatCore* heap) {
  if (queue == nullptr) return qvORVU_ERR_STATE;
  *queue = YatAudioQueue{};
  queue->heap = heap;
  queue->inRate = kYatInternalRateHz;
  queue->outRate = kYatInternalRateHz;
  queue->capacity = kYatQueueCapacity;
  queue->frameLength = kYatFrameLength;
  queue->frameStep = kYatFrameStep;
  queue->ring = static_cast<int16_t*>(YatHeapAlloc(heap, kRingAllocBytes));
  if (queue->ring == nullptr) return qvORVU_ERR_MEMORY;
  return qvORVU_OK;
}

void YatQueueDestroy(YatAudioQueue* queue) {
  if (queue == nullptr) return;
  if (queue->ring16k != nullptr) YatHeapFree(queue->heap, queue->ring16k);
  if (queue->ring != nullptr) YatHeapFree(queue->heap, queue->ring);
  // Cleared pointers make a second destroy harmless and let the append and frame functions refuse
  // the queue.
  queue->ring16k = nullptr;
  queue->ring = nullptr;
}

OrvuCode YatQueueReset(YatAudioQueue* queue) {
  if (queue == nullptr) return qvORVU_ERR_STATE;
  queue->write = 0;
  queue->read = 0;
  queue->write16k = 0;
  queue->read16k = 0;
  queue->discardLeft = queue->discard;
  // Zero makes the next frame fill the whole 8 kHz window instead of shifting old samples.
  queue->win8kCount = 0;
  if (YatRateConvInit(&queue->conv8k, kYatInternalRateHz, kYatInternalRateHz / 2) != qvORVU_OK) {
    return qvORVU_ERR_ARGUMENT;
  }
  if (queue->inRate == queue->outRate) return qvORVU_OK;
  if (YatRateConvInit(&queue->convIn, queue->inRate, queue->outRate) != qvORVU_OK) {
    return qvORVU_ERR_ARGUMENT;
  }
  if (queue->ring16k == nullptr) {
    queue->ring16k = static_cast<int16_t*>(YatHeapAlloc(queue->heap, kRingAllocBytes));
    if (queue->ring16k == nullptr) return qvORVU_ERR_MEMORY;
  }
  return qvORVU_OK;
}

OrvuCode YatDither(YatAudioQueue* queue, const int16_t* samples, int16_t* out, uint32_t count) {
  if (queue == nullptr || samples == nullptr || out == nullptr || count >= queue->capacity) {
    return qvORVU_ERR_ARGUMENT;
  }
  const int16_t* table = YatDitherTable();
  for (uint32_t i = 0; i < count; ++i) {
    // Tested before use, so the position may rest at the table size between calls.
    if (queue->ditherPos >= kYatDitherTableSize) queue->ditherPos = 0;
    const int32_t sum = int32_t{samples[i]} + YatDitherScaled(table[queue->ditherPos]);
    // A sample of 32765 with dither 5 would reach 32770, so 32765 is stored as it is, not clipped
    // to 32767.
    out[i] = (sum >= INT16_MIN && sum <= INT16_MAX) ? static_cast<int16_t>(sum) : samples[i];
    queue->ditherPos += 1;
  }
  return qvORVU_OK;
}

OrvuCode YatQueueAppend(YatAudioQueue* queue, const int16_t* samples, uint32_t count) {
  if (queue == nullptr || queue->ring == nullptr) return qvORVU_ERR_STATE;
  if (samples == nullptr) return qvORVU_ERR_ARGUMENT;
  if (!Fits(YatQueueLevel(queue->write, queue->read, queue->capacity), count, queue->capacity, true)) {
    return qvORVU_BUFFERFULL;
  }
  CopyIntoRing(queue->ring, queue->capacity, &queue->write, samples, count);
  return qvORVU_OK;
}

OrvuCode YatQueueAppend16k(YatAudioQueue* queue, const int16_t* samples, uint32_t count) {
  if (queue == nullptr || queue->ring16k == nullptr) return qvORVU_ERR_STATE;
  if (samples == nullptr) return qvORVU_ERR_ARGUMENT;
  if (!Fits(YatQueueLevel(queue->write16k, queue->read16k, queue->capacity), count, queue->capacity,
            false)) {
    return qvORVU_BUFFERFULL;
  }
  CopyIntoRing(queue->ring16k, queue->capacity, &queue->write16k, samples, count);
  return qvORVU_OK;
}

OrvuCode YatQueueAppendDithered(YatAudioQueue* queue, const int16_t* samples, uint32_t count) {
  // These tests cover all that YatDither refuses, which is why its results can be ignored below.
  if (queue == nullptr || samples == nullptr || count >= queue->capacity) return qvORVU_ERR_ARGUMENT;
  if (queue->ring == nullptr) return qvORVU_ERR_STATE;
  if (!Fits(YatQueueLevel(queue->write, queue->read, queue->capacity), count, queue->capacity, true)) {
    return qvORVU_BUFFERFULL;
  }
  // At most two pieces: up to the end of the ring, then from its start.
  const uint32_t first = count < queue->capacity - queue->write ? count : queue->capacity - queue->write;
  YatDither(queue, samples, queue->ring + queue->write, first);
  // The dither position runs on from the first piece. With write at 81900 and 100 samples, 20 go
  // to the end, 80 to the start, and write becomes 80; without a wrap this call has count 0 and
  // changes nothing.
  YatDither(queue, samples + first, queue->ring, count - first);
  queue->write = (queue->write + count) % queue->capacity;
  return qvORVU_OK;
}

bool YatQueueNextFrame(YatAudioQueue* queue) {
  if (queue == nullptr || queue->ring == nullptr) return false;
  const uint32_t capacity = queue->capacity;
  if (queue->inRate == queue->outRate) {
    if (!TakeWindow(queue, queue->ring, queue->write, &queue->read)) return false;
  } else {
    if (queue->ring16k == nullptr) return false;
    // Convert while a whole chunk is queued and ring16k can take every
    // output of it (at most 128); what does not fit stays queued.
    while (YatQueueLevel(queue->write, queue->read, capacity) >= kYatConvChunk &&
           YatQueueLevel(queue->write16k, queue->read16k, capacity) + kYatConvChunk <= capacity - 1) {
      // The chunk may pass the end of the ring, while the converter needs it in one contiguous
      // block.
      for (uint32_t i = 0; i < kYatConvChunk; ++i) {
        queue->chunkIn[i] = queue->ring[(queue->read + i) % capacity];
      }
      queue->read = (queue->read + kYatConvChunk) % capacity;
      uint32_t produced = 0;
      if (!Convert(&queue->convIn, queue->chunkIn, kYatConvChunk, queue->chunkOut, kYatConvChunk,
                   &produced)) {
        return false;
      }
      if (produced > 0 && YatQueueAppend16k(queue, queue->chunkOut, produced) != qvORVU_OK) return false;
    }
    if (!TakeWindow(queue, queue->ring16k, queue->write16k, &queue->read16k)) return false;
  }
  uint32_t produced = 0;
  if (queue->win8kCount == 0) {
    if (!Convert(&queue->conv8k, queue->frame, kWin8kFirstInput, queue->win8k, kYatWin8kLength,
                 &produced) ||
        produced != kYatWin8kLength) {
      return false;
    }
  } else {
    // Keeps the newest 196 samples by moving them to the front, which frees places 196..275 for
    // the new outputs.
    for (uint32_t i = 0; i + kWin8kStepOutput < kYatWin8kLength; ++i) {
      queue->win8k[i] = queue->win8k[i + kWin8kStepOutput];
    }
    if (!Convert(&queue->conv8k, queue->frame + kWin8kStepFrom, kWin8kStepInput,
                 queue->win8k + (kYatWin8kLength - kWin8kStepOutput), kWin8kStepOutput, &produced) ||
        produced != kWin8kStepOutput) {
      return false;
    }
  }
  // Counted only after success, so a failed first fill is tried again as a first fill.
  queue->win8kCount += 1;
  return true;
}

}  // namespace Corvane::Evaluation
