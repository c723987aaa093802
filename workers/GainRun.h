#pragma once
// The part of a run that both gain workers share: the run's gain control in
// the run record's worker slot, the chunks it is fed and the two pairs it
// adds to the end text.

#include <memory>

#include "audio/AgcCore.h"
#include "workers/SoundWorker.h"

namespace Corvane::SoundUtility::GainRun {

// The run's gain control, or null.
AgcCore* CoreOf(SoundWorker::WorkDataInfo* record);

// Gives the worker slot `core`, deleting the one it held.
void ReplaceCore(SoundWorker::WorkDataInfo* record, std::unique_ptr<AgcCore> core);

// Feeds the gain control a step's chunk. Only a step that delivered bytes
// counts: the gain control counts its calls as tenths of a second, so a step
// that found no chunk yet (or the end) must not reach it.
void Feed(SoundWorker::WorkDataInfo* record, int stepResult, const char* chunk, int len);

// Ends the gain control and adds "agc_code" (1 when it found the level
// acceptable) and "err_code" (the outside check's code) to the end text,
// then releases the gain control. A run that already ended on a failure
// keeps its own "err_code": that is what the host must see; the check's
// code goes to an INF line naming `who`.
void Finish(SoundWorker::WorkDataInfo* record, const char* who);

}  // namespace Corvane::SoundUtility::GainRun
