// The acoustic model set of the decoder: the model-set section of the
// acoustic package read field by field once, validated, and kept on the
// engine heap; and the triphone section, read and validated the same way.
//
// Model-set section (little-endian; offsets from the section start). Bytes
// 0-299 are the front-end configuration; the tables follow it.
//    0  u32       format tag kYatModelSetTag ("YMS1")
//   12  u16       nModelFlag (0: the 64-word grammar budget; non-zero: 30
//                 words and the shorter mode limits)
//   20  u32       model table offset
//   24  u32       state count, 1 or more
//   28  u32       state table offset
//   32  u32       model count, 1-32767
//   36  u32       mixture table offset
//   40  u32       mixture count, 0 or more
//   52  39 x i32  feature scales of the front end (Q15; the low half is
//                 used and must hold the whole value: -32768..32767)
//  208  39 x u16  feature shifts of the front end
//  286  u8        scoring shift s, 0-23: differences are shifted right by
//                 s + 8 (at most 31)
//  294  u16       dimension: feature values scored, a multiple of 3 in
//                 3-39
// Every other byte of 0-299 is 0. Tables, each lying whole inside the
// section at or after byte 300, none overlapping another:
//  model   8 bytes: u16 state id of emitting states 1-3, u16 number of
//          emitting states (1-3); the ids in use name states of the table,
//          unused ids are 0
//  state   8 bytes: u16 mixture count, u16 self-loop cost, u16 exit cost
//          (positive Q13 nats, subtracted), u16 first mixture; the
//          mixtures first .. first + count - 1 lie in the mixture table
//  mixture 160 bytes: i32 constant (Q13 nats), 39 x i16 mean, 39 x u16
//          inverse standard deviation
//
// Triphone section: the u32 at byte 16 is the offset of 132651 u16 model
// ids (YatTriphoneIndex.h) lying whole inside the section; every id is
// below the model count of the set it goes with.
//
// A refused section leaves nothing allocated.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/YatCore.h"
#include "evaluation/core/YatFeatureFormat.h"
#include "evaluation/decoder/YatTriphoneIndex.h"

namespace Corvane::Evaluation {

// "YMS1" read as a little-endian u32.
constexpr uint32_t kYatModelSetTag = 0x31534D59u;

// Field offsets of the model-set section.
constexpr uint32_t kYatMsTagOffset = 0;
constexpr uint32_t kYatMsModelFlagOffset = 12;
constexpr uint32_t kYatMsModelTableOffset = 20;
constexpr uint32_t kYatMsStateCountOffset = 24;
constexpr uint32_t kYatMsStateTableOffset = 28;
constexpr uint32_t kYatMsModelCountOffset = 32;
constexpr uint32_t kYatMsMixtureTableOffset = 36;
constexpr uint32_t kYatMsMixtureCountOffset = 40;
constexpr uint32_t kYatMsScalesOffset = 52;
constexpr uint32_t kYatMsShiftsOffset = 208;
constexpr uint32_t kYatMsScoreShiftOffset = 286;
constexpr uint32_t kYatMsDimensionOffset = 294;

constexpr uint32_t kYatModelRecordBytes = 8;
constexpr uint32_t kYatStateRecordBytes = 8;
constexpr uint32_t kYatMixtureRecordBytes = 160;

// Limits: model ids are i16 in the network (-1 = no model).
constexpr uint32_t kYatMaxModels = 32767;
constexpr uint16_t kYatMaxEmittingStates = 3;
constexpr uint8_t kYatMaxScoreShift = 23;

// Triphone section: the u32 at this offset locates the table.
constexpr uint32_t kYatTriphoneTableFieldOffset = 16;

struct YatHmmModel {
  // Emitting states 1 .. stateCount; unused entries are 0.
  uint16_t state[kYatMaxEmittingStates];
  // 1-3.
  uint16_t stateCount;
};

struct YatHmmState {
  uint16_t mixtureCount;
  // Q13 nats, subtracted.
  uint16_t selfLoopCost;
  uint16_t exitCost;
  uint16_t firstMixture;
};

struct YatMixture {
  // Q13 nats.
  int32_t constant;
  int16_t mean[kYatFeatureDims];
  uint16_t invStd[kYatFeatureDims];
};

struct YatModelSet {
  // The front-end configuration, byte for byte.
  uint8_t frontConfig[kYatFrontConfigBytes];
  uint16_t modelFlag;
  int16_t scale[kYatFeatureDims];
  uint16_t shift[kYatFeatureDims];
  // The scoring shift s (differences >> (s + 8)).
  uint8_t scoreShift;
  uint16_t dimension;
  uint32_t modelCount;
  uint32_t stateCount;
  uint32_t mixtureCount;
  // In the same heap block as the set.
  YatHmmModel* models;
  YatHmmState* states;
  // Null when mixtureCount is 0.
  YatMixture* mixtures;
};

// Reads and validates the model-set section of `size` bytes at `section`
// into one heap block. Codes: 0 with *outSet; qvORVU_ERR_ARGUMENT for a
// null core, section or outSet; qvORVU_ERR_RESOURCE for a section that
// breaks any rule of the layout above; qvORVU_ERR_MEMORY when the heap
// cannot hold the set. *outSet is null on failure.
OrvuCode YatModelSetLoad(YatCore* core, const uint8_t* section, uint32_t size, YatModelSet** outSet);

// Gives the set back; null is ignored.
void YatModelSetFree(YatCore* core, YatModelSet* set);

// Reads and validates the triphone section against `modelCount` (the
// model count of the set it goes with, 1-32767) into a heap copy of the
// table; `out` is filled. Codes: 0; qvORVU_ERR_ARGUMENT for a null core,
// section or out, or a model count outside 1-32767; qvORVU_ERR_RESOURCE
// when the table does not lie in the section or an entry is not below
// modelCount; qvORVU_ERR_MEMORY. `out` is cleared on failure.
OrvuCode YatTriphoneTableLoad(YatCore* core, const uint8_t* section, uint32_t size, uint32_t modelCount,
                              YatTriphoneTable* out);

// Gives the table's entries back and clears it; null is ignored.
void YatTriphoneTableFree(YatCore* core, YatTriphoneTable* table);

}  // namespace Corvane::Evaluation
