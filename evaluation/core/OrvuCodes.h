// The 32-bit result codes and step statuses of every function of the
// evaluation engine. One value space serves both: values with the top bit
// set are errors, small values are statuses of a session step (0 also means
// success), and 0x8000000F is a result (the utterance is rejected), not a
// failure of the call.
#pragma once

#include <cstdint>

namespace Corvane::Evaluation {

using OrvuCode = uint32_t;

// Success; as a step status: continue.
constexpr OrvuCode qvORVU_OK = 0;

// Step statuses.
// The audio queue is full.
constexpr OrvuCode qvORVU_BUFFERFULL = 17;
// All queued audio is used; more is needed.
constexpr OrvuCode qvORVU_BUFFEREMPTY = 19;
constexpr OrvuCode qvORVU_STARTSPEAKING = 21;
constexpr OrvuCode qvORVU_STOPSPEAKING = 22;
// Speech longer than allowed.
constexpr OrvuCode qvORVU_OVERTIMESPEAKING = 23;
// No speech within the response time-out.
constexpr OrvuCode qvORVU_RESPONSETIMEOUT = 24;
constexpr OrvuCode qvORVU_HIGHVOICE = 26;
constexpr OrvuCode qvORVU_LOWVOICE = 27;
// Evaluation finished, results ready.
constexpr OrvuCode qvORVU_DONE = 34;

// Statuses that some steps return without a name of their own in the
// engine's table; a host has to know their numbers.
// A word of the grammar text has more than 60 phones; the words go on.
constexpr OrvuCode kOrvuTooManyPhones = 15;
// A scoring unit has no alignment entry; nothing was written.
constexpr OrvuCode kOrvuNoAlignment = 25;
// The appended text holds a run of another language.
constexpr OrvuCode kOrvuOtherLanguage = 30;
// The template audio of follow-sentence mode was accepted.
constexpr OrvuCode kOrvuTemplateReady = 32;

// Errors.
// Call not allowed in the instance's state, or nothing to work on.
constexpr OrvuCode qvORVU_ERR_STATE = 0x80000001u;
// Null handle or magic missing.
constexpr OrvuCode qvORVU_ERR_HANDLE = 0x80000002u;
constexpr OrvuCode qvORVU_ERR_ARGUMENT = 0x80000003u;
constexpr OrvuCode qvORVU_ERR_MEMORY = 0x80000004u;
// A resource section or file is missing or unreadable.
constexpr OrvuCode qvORVU_ERR_RESOURCE = 0x80000007u;
// A unit index names no unit of the result (a sentence or word beyond the
// last one).
constexpr OrvuCode kOrvuErrUnitIndex = 0x80000008u;
// The session has no function for the call (also: session-file callbacks
// missing, or an open mode other than 1 and 2).
constexpr OrvuCode qvORVU_ERR_NOFUNC = 0x8000000Bu;
// The template audio of follow-sentence mode was rejected or does not
// match the text word for word.
constexpr OrvuCode kOrvuErrTemplate = 0x8000000Cu;
// A frame is out of range, or the search cannot go on. The evaluation
// wrapper of the library reports a missing resource or paper file with the
// same value, so a host cannot tell these cases apart by the code alone.
constexpr OrvuCode kOrvuErrNoProgress = 0x8000000Eu;
// The evaluation finished but the utterance is rejected.
constexpr OrvuCode qvORVU_REJECT = 0x8000000Fu;

}  // namespace Corvane::Evaluation
