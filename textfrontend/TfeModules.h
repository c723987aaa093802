// The interfaces behind which the readers and the modules of the text
// front-end sit. The run goes through the text-analysis module alone: it
// reads the input through the reader switch, drives the router and the
// processing modules, and writes the instance's current record and run
// flags. Create puts the text-analysis module here (TfeTextAnalysis.h);
// tests may put their own driver in the same place (TfeCreateSeams).
#pragma once
#include <cstdint>

#include "textfrontend/TfeEvents.h"
#include "textfrontend/TfeReaderSwitch.h"

namespace Corvane::TextFrontEnd {

struct TfeInstance;

struct TfeTextAnalysis {
  void* context;
  // One run: fills instance->pRecord, sets instance->nRunFlags, moves the
  // input position. A failure leaves the env status at 0.
  void (*run)(TfeInstance* instance, void* context);
  // The module's listener, pushed last at create so that it hears first;
  // null pushes none.
  TfeListenerFn listener;
  // Called by destroy once the listener record is given back, before the
  // router goes; null when the driver holds no arena memory of its own.
  void (*release)(TfeInstance* instance, void* context) = nullptr;
};

}  // namespace Corvane::TextFrontEnd
