// The byte queue with wrap-around between the engines' input and their frame
// processing. Its storage lives on the owner runtime's heap. Besides writing
// and reading it offers a peek that consumes less than it copies (how
// overlapping analysis windows are cut from a stream) and a transfer from one
// ring to another.
//
// Invariants: fill + room = size; both positions lie in [base, base + size];
// a position at base + size counts as base (only the read position can stand
// there, after a transfer that ended exactly at the end of the storage).
// Callers move whole samples or feature words; the ring only sees bytes.
//
// Results: 0 success, 4 no room in the target (or, for a transfer, not as
// many bytes in the source), 7 no memory, 10 ring not created.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

struct EngineRuntime;

constexpr int32_t kRingOk = 0;
constexpr int32_t kRingNoRoom = 4;
constexpr int32_t kRingNoMemory = 7;
constexpr int32_t kRingNotCreated = 10;

struct RingBuffer {
  // Set by the owner before RingCreate; RingDestroy clears it too.
  EngineRuntime* owner;
  uint8_t* base;
  // Capacity in bytes; 0: not created.
  uint32_t size;
  // The oldest byte.
  uint8_t* readPos;
  uint32_t fill;
  // Where the next byte goes.
  uint8_t* writePos;
  uint32_t room;
};

// Storage of `size` bytes from the owner's heap, cleared, and the ring empty.
// 7 (ring left uncreated) when there is no memory. A size of 0 leaves the
// ring uncreated.
int32_t RingCreate(RingBuffer* ring, uint32_t size);

// Clears the storage and empties the ring when it is created. Always 0.
int32_t RingReset(RingBuffer* ring);

// `*inoutCount` bytes wanted (-1: all); copies min(wanted, fill) bytes to
// `destination`, consumes them and stores the number in `*inoutCount`. A
// negative count other than -1 copies nothing. 10 on an uncreated ring
// (count not written).
int32_t RingRead(RingBuffer* ring, int32_t* inoutCount, void* destination);

// As RingRead, but consumes only `consume` bytes of what it copied (clamped
// to 0 ... the copied count), so successive peeks can overlap.
int32_t RingPeek(RingBuffer* ring, int32_t* inoutCount, int32_t consume, void* destination);

// Appends `n` bytes; 4 (nothing written) when n exceeds the room.
int32_t FtrRingWrite(RingBuffer* ring, const void* source, uint32_t n);

// Frees the storage and sets all seven fields to 0, the owner included.
// Always 0.
int32_t RingDestroy(RingBuffer* ring);

// Moves `n` bytes from the source's read position to the target's write
// position. An uncreated target: 0, nothing moved. 4, both rings unchanged,
// when the target's room or the source's fill is below n.
int32_t RingTransfer(RingBuffer* target, RingBuffer* source, uint32_t n);

}  // namespace Corvane::Engines
