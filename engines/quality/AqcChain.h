// The module chain of an audio-quality instance: the measuring modules named
// by "aqc_modules", built once at the first start and called in list order.
//
// Building: "aqc_modules" is cut into names (AqcSplitModules: more than 7
// names give 332). Each name, in list order, is looked up among the entries,
// which hold the seven names of the registrar table; the entry of exactly
// that name is built (registrar, then Init). Unknown names, names of 32
// characters or more and names without a registrar are skipped; a name
// listed twice is built twice. A registrar without memory
// gives 7, and the first Init that fails ends the build with its answer.
// A failed build leaves nothing: the module whose Init failed and every
// module built before it get their Release and Destroy, and the entries go.
//
// Running: without "last", Process of every module in chain order; with
// "last", Process and then End of each module in turn (module n's End runs
// before module n+1's Process). The first non-zero answer stops the walk.
// Reset: every module's Reset in order, up to the first failure. Free:
// every module's Release (the first non-zero answer is returned) and
// Destroy, in chain order, then the entries.
#pragma once

#include <cstdint>

#include "engines/quality/AqcModule.h"
#include "engines/quality/AqcParam.h"

namespace Corvane::Engines {

struct AqcContext;
struct AqcModelImage;

constexpr uint32_t kAqcChainEntries = 10;

// One entry: the zero-filled name and the registrar.
struct AqcModuleEntry {
  char name[kAqcModuleNameChars + 1];
  AqcRegistrar registrar;
};

struct AqcModChain {
  AqcContext* context;
  uint32_t count;  // modules built
  const AqcModelImage* models;
  uint32_t modelCount;
  AqcModule* modules[kAqcChainEntries];
  AqcModuleEntry* entries[kAqcChainEntries];
  // The registrars (kAqcModuleKinds, by AqcModuleKind) the entries are
  // filled from; null: kAqcModuleRegistrars.
  const AqcRegistrar* registrars;
};

// Chooses other registrars (an array of kAqcModuleKinds, indexed by
// AqcModuleKind; it must outlive the chain) for the next build. Tests
// register their modules under the seven names this way; null goes back to
// the built-in table. 3 for a null chain.
int32_t AqcModChainUseRegistrars(AqcModChain* chain, const AqcRegistrar* registrars);

// Builds the chain for `chain->context` from `moduleNames` (may be null: no
// modules) with the instance's model list. 3 for a null chain, 7 for no
// memory, 332 for more than 7 names, or the first failing Init's answer.
int32_t AqcModChainBuild(AqcModChain* chain, const char* moduleNames, const AqcModelImage* models,
                         uint32_t modelCount);
// `last` non-zero: the piece is the recording's last. 3 for a null chain.
int32_t AqcModChainRun(AqcModChain* chain, int32_t last);
int32_t AqcModChainReset(AqcModChain* chain);
// Leaves the chain empty (count 0, no entries) and answers the first
// non-zero Release; 3 for a null chain.
int32_t AqcModChainFree(AqcModChain* chain);

}  // namespace Corvane::Engines
