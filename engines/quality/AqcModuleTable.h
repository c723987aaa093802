// The registrar table of the audio-quality chain: one registrar per module
// name of "aqc_modules" (AqcModuleKind, kAqcModuleNames of AqcParam.h), in
// the order the chain's entries are filled.
//
// The measuring modules join the table with their own code; a name whose
// registrar is still null is treated as an unknown name (skipped).
#pragma once

#include "engines/quality/AqcModule.h"
#include "engines/quality/AqcParam.h"

namespace Corvane::Engines {

// Indexed by AqcModuleKind.
extern const AqcRegistrar kAqcModuleRegistrars[kAqcModuleKinds];

}  // namespace Corvane::Engines
