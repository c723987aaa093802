// The ORVU API: the evaluation engine's whole outside surface.
//
// A host creates an instance on an OrvuInitBlock, may set parameters,
// builds a grammar from the reference text (begin, append, end), starts an
// evaluation with the compiled grammar (or with one it kept from an earlier
// compile), feeds 16-bit PCM and runs the engine step by step until a
// terminal status, ends the audio, runs it to qvORVU_DONE and reads the
// scores. The instance can be started again on the same grammar or given a
// new one.
//
// Instance states (OrvuInstance::nState):
//   0 created --Start--> 1 started --RunStep--> 2 running, or 3 result
//   ready once the session's end marker is -1; 0-3 --Start--> 1 (a new
//   session); 0-3 --Destroy--> 4. Grammar begin, append and end are allowed
//   in 0-3 and do not change the state.
//
// Every call checks the handle first (null, or a magic other than
// kOrvuMagic: 0x80000002), then the state (0x80000001), then its
// arguments; these checks change nothing. A failing step inside create,
// start or destroy returns its code and leaves the state as it was.
// Statuses and errors share one return value: the top bit marks an error,
// except qvORVU_REJECT (0x8000000F), which is a result.
//
// Not thread-safe: one instance is driven by one thread at a time.
// Different instances share nothing.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/OrvuInstance.h"
#include "evaluation/core/YatCore.h"

namespace Corvane::Evaluation {

// The parameters that OrvuSetParam knows; any other id gives 0x80000003.
enum OrvuParamId : uint32_t {
  // Parameter word 1: the response time-out in ms (default 4000).
  ORVU_PARAM_RESPONSETIMEOUT = 1,
  // Parameter word 11: the follow-sentence switch; 0 is FOLLOWSENTENCE_OFF.
  ORVU_PARAM_FOLLOWSENTENCE = 2,
};

// Data of the notice that OrvuGrmBegin sends as (0, 0, 267, 1, &word); the
// engine never reads the word back.
constexpr uint32_t kOrvuNoticeGrammarBegin = 267;
constexpr uint32_t kOrvuGrammarBeginArg = 1;

// The grammar block of a read text that OrvuGrmBegin builds.
constexpr uint16_t kOrvuGrmBytesPerAppend = 256;
constexpr uint16_t kOrvuGrmMaxAppends = 1;
// Word budget: 64, or 30 when the model set's nModelFlag is not 0.
constexpr uint16_t kOrvuGrmWordBudget = 64;
constexpr uint16_t kOrvuGrmWordBudgetFlagged = 30;

// Creates an instance: core and heap, magic, resource binding, session
// state (loaded or default), parameter defaults, grammar layer with its
// text front-end over the dictionary, audio front-end from the first 300
// bytes of the model-set section, decoder, cleared session; state 0.
// Codes: 0 with *outHandle set; 0x80000003 for a null argument; the core's
// code (and *outHandle := null); the first failing step's code, with
// *outHandle left as it was. After a failure everything built so far is
// given back.
OrvuCode OrvuCreate(const OrvuInitBlock* block, OrvuInstance** outHandle);

// Stores `value` in the parameter's word and logs four lines. States 0, 1
// and 3.
OrvuCode OrvuSetParam(OrvuInstance* handle, uint32_t id, uint32_t value);

// Begins a grammar of a read text: follow-sentence off (unless state 2),
// nMode := 1, the triphone table of the acoustic model read and kept for
// the compile, notice 267/1, the previous session released (its slots
// cleared too: a RunStep after it gives 0x80000001 and a score 0x8000000B,
// since nothing of the session is left to run or read), the grammar layer
// begun. The state does not change. Codes: 0; 0x80000007 for a missing or unreadable section
// (or a refused table); 0x80000004; the layer's code.
OrvuCode OrvuGrmBegin(OrvuInstance* handle);

// Appends `size` bytes of reference text. Null text or size 0 give
// 0x80000003 before the layer is asked (no log line); else the layer's
// code.
OrvuCode OrvuGrmAppend(OrvuInstance* handle, const char* text, uint32_t size);

// Compiles the grammar. Not in mode 6 (0x80000001). Null outputs give
// 0x80000003. On success *outGrammar and *outSize are the layer's held
// compiled grammar (valid until the next compile or the destroy; its word
// 1 is the grammar mark, so it can be handed back to OrvuStart) and the
// kept triphone table is given back.
OrvuCode OrvuGrmEnd(OrvuInstance* handle, const void** outGrammar, uint32_t* outSize);

// Starts an evaluation. `grammar` null: the grammar the layer compiled
// (0x80000001 when it holds none and its id list is empty). Else a
// compiled grammar of `size` bytes that the host keeps alive while it is in
// use: its first word must equal `size`, its second the grammar mark, and
// it must pass the complete grammar check against the model count
// (0x80000003 otherwise). Then the model-set section is read and kept
// (until the next grammar begin), the session of nMode is built and
// started: 0x8000000B without a Start slot, else the builder's or Start's
// code. State 1 on success. A session that was built but did not start is
// released and keeps no slots (the state stays as it was).
OrvuCode OrvuStart(OrvuInstance* handle, const void* grammar, uint32_t size);

// Queues `count` samples (states 1 and 2). Null or 0 give 0x80000003; else
// the front-end's code (17: the queue is full, give the block again).
OrvuCode OrvuAppendAudio(OrvuInstance* handle, const int16_t* samples, uint32_t count);

// One step of the session (states 1 and 2, and a RunStep slot, else
// 0x80000001). Its status is returned as it is; the state becomes 3 when
// the session has ended, 2 otherwise, whatever the status.
OrvuCode OrvuRunStep(OrvuInstance* handle);

// The end of the host's audio (states 1-3): the queued audio is still
// analysed. 0x80000003 when the session has no front-end.
OrvuCode OrvuEndAudio(OrvuInstance* handle);

// The scores of the unit `index` (state 3). Null arguments give
// 0x80000003, no total-score slot 0x8000000B, else the slot's failure or,
// when it filled `score`, the session's result: 0, qvORVU_REJECT when the
// finished utterance was rejected, 0x80000001 when the session did not
// finish with qvORVU_DONE.
OrvuCode OrvuGetAllScore(OrvuInstance* handle, const OrvuUnitIndex* index, OrvuScore* score);

// Destroys the grammar layer, the audio front-end and the decoder, releases
// the session, writes the session state back, state 4, and destroys the
// core (which gives every callback block back and clears the magic). A
// failure stops at that step and returns its code (0x80000007 when the text
// front-end's destroy fails; the session state's save refuses only null
// records); the state then stays as it was. The handle must not be used
// afterwards.
OrvuCode OrvuDestroy(OrvuInstance* handle);

}  // namespace Corvane::Evaluation
