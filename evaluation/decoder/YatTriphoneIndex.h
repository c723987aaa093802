// The model of a phone in its context: the special phone codes map to
// fixed models, every other phone reads the 51 x 51 x 51 triphone table.
//
// Phone codes: 0 and 1 silence models, 2-49 speech phones, 50 the pause
// between words, 51 no phone, 52 a further special model.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"

namespace Corvane::Evaluation {

// Codes 0-50 index the table.
constexpr uint32_t kYatTriphoneCodes = 51;
constexpr uint32_t kYatTriphoneEntries = kYatTriphoneCodes * kYatTriphoneCodes * kYatTriphoneCodes;  // 132651

constexpr uint16_t kYatPhoneSilence = 0;
constexpr uint16_t kYatPhoneSilence2 = 1;
constexpr uint16_t kYatPhonePause = 50;
constexpr uint16_t kYatPhoneNone = 51;
constexpr uint16_t kYatPhoneSpecial = 52;
// The "no context" that a lookup without neighbours passes.
constexpr uint16_t kYatNoContext = 0xFFFF;
// The model id of "no model" (phone 51).
constexpr int16_t kYatNoModel = -1;

// A validated triphone table (YatTriphoneTableLoad of YatModelSet.h): 132651
// model ids, each below modelCount (at most 32767, so every id is a
// non-negative i16), indexed by (left x 51 + centre) x 51 + right.
struct YatTriphoneTable {
  uint16_t* entries;
  uint32_t modelCount;
};

// The model of `centre` between `left` and `right`: centre 0 -> 0, 1 -> 1,
// 50 -> 2, 51 -> -1 (no model), 52 -> 4, whatever the contexts and without
// a table. Any other centre reads the table, a context of 50 counting as 0.
// Codes: 0 with *outModel set; qvORVU_ERR_ARGUMENT for a null outModel, a
// table lookup without a table, or a centre or context (after 50 -> 0)
// above 50, which lies outside the table (so the background model of a
// phone other than 0, 1, 50, 51 and 52, looked up with kYatNoContext on
// both sides, is refused). *outModel is left alone on failure.
OrvuCode YatTriphoneIndex(uint16_t centre, uint16_t left, uint16_t right, const YatTriphoneTable* table,
                          int16_t* outModel);

// The background model of a network header: YatTriphoneIndex(phone,
// kYatNoContext, kYatNoContext, table), so only 0, 1, 50, 51 and 52 are
// accepted (-> 0, 1, 2, -1, 4); any other phone gives qvORVU_ERR_ARGUMENT.
OrvuCode YatBackgroundModel(uint16_t phone, int16_t* outModel);

}  // namespace Corvane::Evaluation
