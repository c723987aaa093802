// The module record of the audio-quality chain: the header that every
// measuring module carries inside its own record, and the form of the
// registrar that makes one.
//
// A module is one record on the engine heap with the header inside it; its
// operations reach the rest of the record from the header. The chain calls
// Init once when it builds the module, Process for every piece, End after
// Process for the last piece, Reset at every stop, and Release then Destroy
// when the chain is freed. A module fills every operation slot (an unused
// one with an operation that answers 0); the two spare slots are never
// called. Each operation answers 0 or an engine code.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

struct AqcContext;
struct AqcModule;

using AqcModuleOp = int32_t (*)(AqcModule* module);

struct AqcModule {
  uint8_t unusedArea[32];
  uint32_t zero;
  // The session context the registrar was given.
  AqcContext* context;
  AqcModuleOp init;
  AqcModuleOp spare1;  // never called
  AqcModuleOp process;
  AqcModuleOp spare2;  // never called
  AqcModuleOp end;
  AqcModuleOp release;
  AqcModuleOp reset;
  AqcModuleOp destroy;
};

// The operation of a slot a module does not use: does nothing, answers 0.
inline int32_t AqcModuleNothing(AqcModule*) { return 0; }

// The operations a module supplies (none null; an unused one is
// AqcModuleNothing).
struct AqcModuleOps {
  AqcModuleOp init;
  AqcModuleOp process;
  AqcModuleOp end;
  AqcModuleOp release;
  AqcModuleOp reset;
  AqcModuleOp destroy;
};

// Fills the header of a zeroed module record: its context and `ops`, the
// two spare slots with AqcModuleNothing.
inline void AqcModuleFillHeader(AqcModule* header, AqcContext* context, const AqcModuleOps& ops) {
  header->context = context;
  header->init = ops.init;
  header->spare1 = &AqcModuleNothing;
  header->process = ops.process;
  header->spare2 = &AqcModuleNothing;
  header->end = ops.end;
  header->release = ops.release;
  header->reset = ops.reset;
  header->destroy = ops.destroy;
}

// Allocates and prepares a module record for `context` and returns its
// header, or null when memory runs out (nothing stays allocated).
using AqcRegistrar = AqcModule* (*)(AqcContext* context);

}  // namespace Corvane::Engines
