// Tells the two resource records of a creation block apart: the acoustic
// model is the package that holds all three of its sections, the other one
// is the text front-end's dictionary. The host may give them in either
// order.
#pragma once

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/OrvuInstance.h"
#include "evaluation/core/YatGuid.h"

namespace Corvane::Evaluation {

// The three sections of an acoustic-model package: the grammar compiler's
// triphone table, the model set (whose first 300 bytes configure the audio
// front-end) and the scoring resources.
constexpr YatGuid kYatTriphoneSectionGuid = {0xBC4B0B29u, 0x7714, 0x4B48,
                                             {0xA0, 0x35, 0xA4, 0x08, 0x88, 0xEF, 0x15, 0x47}};
constexpr YatGuid kYatModelSetSectionGuid = {0xD82DE045u, 0xC940, 0x4376,
                                             {0x93, 0x49, 0x9E, 0x0D, 0xCD, 0x12, 0xA4, 0xFB}};
constexpr YatGuid kYatScoringSectionGuid = {0xD6EBF920u, 0xAFB2, 0x44B4,
                                            {0x97, 0xE3, 0x6B, 0xF8, 0x3C, 0x07, 0x26, 0x05}};

// With the two consecutive records of the core's block word 14 (read as
// they are, never written): the first one is the acoustic model when a
// size query finds all three sections in it, else the second one when it
// does; the other record is the dictionary. Both are copied into the
// instance and acousticModel points at the acoustic copy. Codes: 0;
// 0x80000003 for a null instance; 0x80000007 when the block has no records
// or neither record holds all three sections (the instance's records are
// then untouched); 0x80000004 when the reader got no scratch memory.
OrvuCode YatBindResources(OrvuInstance* instance);

}  // namespace Corvane::Evaluation
