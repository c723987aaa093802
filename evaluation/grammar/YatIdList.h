// The list of compiled command grammars that the command-recognition mode
// reads: in append order, each a heap block of the instance that the list
// owns. Its capacity is fixed when it is set up (the grammar's most
// appends); a grammar that a full list cannot take is given back to the
// heap at once, so no copy is ever left without an owner.
//
// A grammar is named by the address of its block (the id).
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/OrvuInstance.h"

namespace Corvane::Evaluation {

// One owned command grammar: its heap block and its size in bytes.
struct YatIdRecord {
  uint8_t* grammar;
  uint32_t bytes;
};

struct YatIdList {
  // The instance whose heap holds the array and the grammars.
  OrvuInstance* instance;
  // `capacity` records, the first `count` in use; null before the first
  // init and after a release.
  YatIdRecord* records;
  uint16_t count;
  uint16_t capacity;
};

// Gives back the grammars held and the array, then takes a zeroed array of
// `capacity` records. 0; 0x80000003 for a null list, a list without
// instance or capacity 0; 0x80000004 when the array cannot be had (the list
// is then empty, without array).
OrvuCode YatIdListInit(YatIdList* list, uint16_t capacity);

// Appends `grammar` (`bytes` bytes, a block of the list's heap). On
// success the list owns it. 0x80000003 for a null list, no array, a full
// list or a null grammar: a non-null grammar is then freed.
OrvuCode YatIdListAdd(YatIdList* list, uint8_t* grammar, uint32_t bytes);

// Frees the first grammar whose address is `id` and moves the later ones
// one place down (order kept, the last used slot cleared). 0x80000003 for
// a null list, no array, an empty list or an id not in it (nothing
// changes).
OrvuCode YatIdListRemove(YatIdList* list, const uint8_t* id);

// Gives back every grammar held and the array; pointer, count and capacity
// become 0 (the instance stays). Null does nothing.
void YatIdListRelease(YatIdList* list);

}  // namespace Corvane::Evaluation
