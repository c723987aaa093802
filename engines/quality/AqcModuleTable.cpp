#include "engines/quality/AqcModuleTable.h"

#include "engines/quality/AqcExpDtctMod.h"
#include "engines/quality/AqcMlpFeaModEx.h"
#include "engines/quality/AqcPropCalcMod.h"
#include "engines/quality/AqcRateMod.h"
#include "engines/quality/AqcSpeechEvaMod.h"
#include "engines/quality/AqcVadMod.h"
#include "engines/quality/AqcVadProMod.h"

namespace Corvane::Engines {

// The voice-activity modules, the signal-property module, the
// speech-at-the-edges module, the voicing module, the neural-network module
// and the verdict module, in the order of AqcModuleKind.
const AqcRegistrar kAqcModuleRegistrars[kAqcModuleKinds] = {
    &AqcVadModRegister,     // kAqcModVad
    &AqcVadProModRegister,  // kAqcModVadPro
    &AqcPropCalcModRegister,  // kAqcModPropCalc
    &AqcSpeechEvaModRegister,  // kAqcModSpeechEva
    &AqcRateModRegister,  // kAqcModRate
    &AqcMlpFeaModExRegister,  // kAqcModMlpFeaEx
    &AqcExpDtctModRegister,  // kAqcModExpDtct
};

}  // namespace Corvane::Engines
