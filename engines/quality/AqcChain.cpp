#include "engines/quality/AqcChain.h"

#include <cstring>

#include "engines/quality/AqcCodes.h"
#include "engines/quality/AqcContext.h"
#include "engines/quality/AqcModuleTable.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {

namespace {

EngineRuntime* RuntimeOf(const AqcModChain* chain) {
  return chain->context != nullptr ? chain->context->runtime : nullptr;
}

void FreeEntries(AqcModChain* chain) {
  for (AqcModuleEntry*& entry : chain->entries) {
    RtFree(RuntimeOf(chain), entry);
    entry = nullptr;
  }
}

// Release and Destroy of every built module, in chain order; the first
// non-zero Release answer.
int32_t ReleaseModules(AqcModChain* chain) {
  int32_t answer = kRtOk;
  for (uint32_t i = 0; i < chain->count; ++i) {
    AqcModule* module = chain->modules[i];
    const int32_t released = module->release(module);
    if (answer == kRtOk) answer = released;
    module->destroy(module);
    chain->modules[i] = nullptr;
  }
  chain->count = 0;
  return answer;
}

// A failed build: the modules built so far go, then the entries.
int32_t AbandonBuild(AqcModChain* chain, int32_t code) {
  ReleaseModules(chain);
  FreeEntries(chain);
  return code;
}

}  // namespace

int32_t AqcModChainUseRegistrars(AqcModChain* chain, const AqcRegistrar* registrars) {
  if (chain == nullptr) return kRtBadArgument;
  chain->registrars = registrars;
  return kRtOk;
}

int32_t AqcModChainBuild(AqcModChain* chain, const char* moduleNames, const AqcModelImage* models,
                         uint32_t modelCount) {
  if (chain == nullptr) return kRtBadArgument;
  EngineRuntime* runtime = RuntimeOf(chain);
  for (AqcModuleEntry*& entry : chain->entries) {
    entry = static_cast<AqcModuleEntry*>(RtAlloc(runtime, sizeof(AqcModuleEntry)));
    if (entry == nullptr) return AbandonBuild(chain, kRtNoMemory);
    std::memset(entry, 0, sizeof *entry);
  }
  chain->count = 0;
  chain->models = models;
  chain->modelCount = modelCount;

  const AqcRegistrar* registrars = chain->registrars != nullptr ? chain->registrars : kAqcModuleRegistrars;
  for (int32_t kind = 0; kind < kAqcModuleKinds; ++kind) {
    std::memcpy(chain->entries[kind]->name, kAqcModuleNames[kind], std::strlen(kAqcModuleNames[kind]));
    chain->entries[kind]->registrar = registrars[kind];
  }

  AqcModuleList names{};
  const int32_t split = AqcSplitModules(moduleNames, &names);
  if (split != kRtOk) return AbandonBuild(chain, split);

  for (int32_t i = 0; i < names.count; ++i) {
    // The kind is set only for a whole, exact match of one of the seven
    // names (a name of 32 or more characters never matches), and entry
    // `kind` holds that name: the first entry of that name.
    const int32_t kind = names.names[i].kind;
    if (kind < 0 || kind >= kAqcModuleKinds) continue;
    const AqcModuleEntry* entry = chain->entries[kind];
    if (entry->registrar == nullptr) continue;
    AqcModule* module = entry->registrar(chain->context);
    if (module == nullptr) return AbandonBuild(chain, kRtNoMemory);
    const int32_t initialised = module->init(module);
    if (initialised != kRtOk) {
      // Not added to the chain: what its Init built goes with it.
      module->release(module);
      module->destroy(module);
      return AbandonBuild(chain, initialised);
    }
    chain->modules[chain->count++] = module;
  }
  return kRtOk;
}

int32_t AqcModChainRun(AqcModChain* chain, int32_t last) {
  if (chain == nullptr) return kRtBadArgument;
  for (uint32_t i = 0; i < chain->count; ++i) {
    AqcModule* module = chain->modules[i];
    int32_t answer = module->process(module);
    if (answer == kRtOk && last != 0) answer = module->end(module);
    if (answer != kRtOk) return answer;
  }
  return kRtOk;
}

int32_t AqcModChainReset(AqcModChain* chain) {
  if (chain == nullptr) return kRtBadArgument;
  for (uint32_t i = 0; i < chain->count; ++i) {
    AqcModule* module = chain->modules[i];
    const int32_t answer = module->reset(module);
    if (answer != kRtOk) return answer;
  }
  return kRtOk;
}

int32_t AqcModChainFree(AqcModChain* chain) {
  if (chain == nullptr) return kRtBadArgument;
  const int32_t answer = ReleaseModules(chain);
  FreeEntries(chain);
  return answer;
}

}  // namespace Corvane::Engines
