// What tests put in the place of the text-analysis module: a scripted
// driver and a listener that records the events of create.
#pragma once
#include <cstdint>

#include "textfrontend/TfeInstance.h"

namespace Corvane::TextFrontEnd {

struct TfeCreateSeams {
  // Replaces the stand-in text analysis (its listener included).
  TfeTextAnalysis textAnalysis;
};

uint16_t TfeCreateWith(TfeInstance** out, void* block, const SoundUtility::OrvuResource* resource,
                       const TfeCreateSeams* seams);

}  // namespace Corvane::TextFrontEnd
