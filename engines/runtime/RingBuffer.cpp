#include "engines/runtime/RingBuffer.h"

#include <cstring>

#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {

namespace {

uint8_t* EndOf(const RingBuffer* ring) { return ring->base + ring->size; }

// Bytes from `position` to the end of the storage.
uint32_t Contiguous(const RingBuffer* ring, const uint8_t* position) {
  return static_cast<uint32_t>(EndOf(ring) - position);
}

// The position `count` bytes after `position` by the wrap rule of every
// copy: short of the end it simply advances; reaching or passing the end it
// continues from base (so a copy ending exactly at the end gives base).
uint8_t* Advance(const RingBuffer* ring, uint8_t* position, uint32_t count) {
  const uint32_t contiguous = Contiguous(ring, position);
  if (count < contiguous) return position + count;
  return ring->base + (count - contiguous);
}

// Copies `count` bytes out of the ring from `position`, wrapping once.
void CopyOut(const RingBuffer* ring, const uint8_t* position, uint32_t count, uint8_t* to) {
  const uint32_t contiguous = Contiguous(ring, position);
  if (count < contiguous) {
    std::memcpy(to, position, count);
    return;
  }
  std::memcpy(to, position, contiguous);
  std::memcpy(to + contiguous, ring->base, count - contiguous);
}

// How many bytes a read or peek of `count` takes: all of fill for -1 or a
// count beyond it, nothing for any other negative count.
uint32_t Taken(const RingBuffer* ring, int32_t count) {
  if (count == -1) return ring->fill;
  if (count < 0) return 0;
  return static_cast<uint32_t>(count) > ring->fill ? ring->fill : static_cast<uint32_t>(count);
}

}  // namespace

int32_t RingCreate(RingBuffer* ring, uint32_t size) {
  void* storage = RtAlloc(ring->owner, size);
  if (storage == nullptr) return kRingNoMemory;
  ring->base = static_cast<uint8_t*>(storage);
  std::memset(ring->base, 0, size);
  ring->size = size;
  RingReset(ring);
  return kRingOk;
}

int32_t RingReset(RingBuffer* ring) {
  if (ring->size == 0) return kRingOk;
  std::memset(ring->base, 0, ring->size);
  ring->readPos = ring->base;
  ring->writePos = ring->base;
  ring->fill = 0;
  ring->room = ring->size;
  return kRingOk;
}

int32_t RingRead(RingBuffer* ring, int32_t* inoutCount, void* destination) {
  if (ring->size == 0) return kRingNotCreated;
  const uint32_t taken = Taken(ring, *inoutCount);
  if (taken == 0) {
    *inoutCount = 0;
    return kRingOk;
  }
  CopyOut(ring, ring->readPos, taken, static_cast<uint8_t*>(destination));
  ring->readPos = Advance(ring, ring->readPos, taken);
  ring->fill -= taken;
  ring->room += taken;
  *inoutCount = static_cast<int32_t>(taken);
  return kRingOk;
}

int32_t RingPeek(RingBuffer* ring, int32_t* inoutCount, int32_t consume, void* destination) {
  if (ring->size == 0) return kRingNotCreated;
  const uint32_t taken = Taken(ring, *inoutCount);
  if (taken != 0) CopyOut(ring, ring->readPos, taken, static_cast<uint8_t*>(destination));
  // A consume beyond what was copied would drive fill below zero.
  uint32_t consumed = consume < 0 ? 0 : static_cast<uint32_t>(consume);
  if (consumed > taken) consumed = taken;
  if (consumed != 0) {
    ring->readPos = Advance(ring, ring->readPos, consumed);
    ring->fill -= consumed;
    ring->room += consumed;
  }
  *inoutCount = static_cast<int32_t>(taken);
  return kRingOk;
}

int32_t FtrRingWrite(RingBuffer* ring, const void* source, uint32_t n) {
  if (n > ring->room) return kRingNoRoom;
  if (n == 0) return kRingOk;
  const auto* from = static_cast<const uint8_t*>(source);
  const uint32_t contiguous = Contiguous(ring, ring->writePos);
  if (n < contiguous) {
    std::memcpy(ring->writePos, from, n);
  } else {
    std::memcpy(ring->writePos, from, contiguous);
    std::memcpy(ring->base, from + contiguous, n - contiguous);
  }
  ring->writePos = Advance(ring, ring->writePos, n);
  ring->fill += n;
  ring->room -= n;
  return kRingOk;
}

int32_t RingDestroy(RingBuffer* ring) {
  if (ring->base != nullptr) RtFree(ring->owner, ring->base);
  *ring = RingBuffer{};
  return kRingOk;
}

int32_t RingTransfer(RingBuffer* target, RingBuffer* source, uint32_t n) {
  if (target->size == 0) return kRingOk;
  if (n > target->room || n > source->fill) return kRingNoRoom;
  if (n == 0) return kRingOk;

  // Up to three pieces: each ends where one of the rings wraps.
  uint8_t* from = source->readPos;
  uint8_t* to = target->writePos;
  uint32_t left = n;
  while (left != 0) {
    if (from == EndOf(source)) from = source->base;
    if (to == EndOf(target)) to = target->base;
    uint32_t piece = left;
    if (Contiguous(source, from) < piece) piece = Contiguous(source, from);
    if (Contiguous(target, to) < piece) piece = Contiguous(target, to);
    std::memmove(to, from, piece);
    from += piece;
    to += piece;
    left -= piece;
  }

  target->writePos = Advance(target, target->writePos, n);
  target->fill += n;
  target->room -= n;
  // Without a wrap the source's read position simply advances, and may then
  // stand at the end of the storage.
  source->readPos = n <= Contiguous(source, source->readPos) ? source->readPos + n
                                                             : Advance(source, source->readPos, n);
  source->fill -= n;
  source->room += n;
  return kRingOk;
}

}  // namespace Corvane::Engines
