// The token hash of the resynchronisation test: 1200 key slots with a
// value beside each, chained by linear probing. A slot holds 0xFFFFFFFF
// when empty; otherwise its low 16 bits hold the key and its high 16 bits
// the next slot of the chain (0xFFFF ends the chain). Keys are the
// non-negative i16 numbers 0 .. 0x7FFF (a key of 0xFFFF at a chain's end
// would read as an empty slot); the resynchronisation keys a segment by its
// middle frame.
#pragma once

#include <cstdint>

#include "evaluation/decoder/YatSearch.h"

namespace Corvane::Evaluation {

// Marks of a key slot.
constexpr uint32_t kYatTokenSlotEmpty = 0xFFFFFFFFu;
constexpr uint32_t kYatTokenChainEnd = 0xFFFFu;

// The home slot: (signed low byte x 65537 + signed high byte), taken as
// unsigned 32-bit, modulo 1200. Only the low 16 bits of the key count.
uint32_t YatTokenHashSlot(int32_t key);

// The slot that holds `key` (walking the chain from its home slot and
// comparing the low 16 bits), or -1 when the key is absent, outside
// 0 .. 0x7FFF, or the table is null.
int32_t YatTokenHashFind(int32_t key, const YatTokenHash* table);

// Stores `value` under `key`: into the home slot when that is empty, else
// into the next empty slot after the chain's last slot (wrapping at 1200),
// which that last slot then links. Returns the slot; -1 for a key outside
// 0 .. 0x7FFF, a key already in its chain or a null table (the table
// unchanged); 1200 when no slot is free (the table unchanged).
int32_t YatTokenHashInsert(int32_t key, int32_t value, YatTokenHash* table);

// Every key slot empty, every value 0. Null does nothing.
void YatTokenHashClear(YatTokenHash* table);

}  // namespace Corvane::Evaluation
