// What tests put in the place of the text-analysis module (a scripted
// driver and a listener that records the events of create) and of the
// router's processing modules.
#pragma once
#include <cstdint>

#include "textfrontend/TfeInstance.h"
#include "textfrontend/TfeRouter.h"

namespace Corvane::TextFrontEnd {

struct TfeCreateSeams {
  // With a run function, replaces the text-analysis module (its listener
  // included); without one, create makes the module as usual.
  TfeTextAnalysis textAnalysis;
  // With a count above 0, the router's module list (copied; at most
  // kTfeRouterMaxSessions) instead of the instance's own.
  TfeProcessingModule* const* modules = nullptr;
  uint8_t moduleCount = 0;
};

uint16_t TfeCreateWith(TfeInstance** out, void* block, const SoundUtility::OrvuResource* resource,
                       const TfeCreateSeams* seams);

}  // namespace Corvane::TextFrontEnd
