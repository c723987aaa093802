// The interfaces behind which the readers and the modules of the text
// front-end sit. The run goes through the text-analysis module alone: it
// reads the input through the reader switch, drives the router and the
// processing modules, and writes the instance's current record and run
// flags. Until those modules exist, create puts stand-ins here: modules
// that take nothing, and a text analysis that ends the text at once. Tests
// put their own driver in the same place (TfeCreateSeams).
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
};

// The stand-in: sends "TTS 状态" 1 (at the start of the text) or 3, then 0,
// and moves the text source and the input position to the end of the text,
// so a text gives one record without words.
TfeTextAnalysis TfeStandInTextAnalysis();

}  // namespace Corvane::TextFrontEnd
