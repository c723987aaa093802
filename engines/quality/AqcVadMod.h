// The voice-activity module of the audio-quality chain ("AqcVadMod"), the
// first module of every preset list. It runs each new piece through a
// voice-activity instance of its own (created on the global's voice-activity
// handle) and splits the recording into what the later modules measure:
//  - the speech segments, in 10-ms frames from the start of the recording,
//    in the audio state's segment list;
//  - the speech audio (the engine's stream 1) and the non-speech audio
//    (stream 0), each as a list of chunks of exactly chunkBytes =
//    10 x maxPieceBytes bytes (160000 bytes, 5 s at 16 kHz, with the
//    presets), in stream order; the last, partial chunk of each stream is
//    appended at End.
//
// A segment enters the list only once it is closed (its last frame known):
// the segment being built stays in the module until the first non-speech
// frame or the end of the input. Frame indices and every count are 32-bit.
//
// The streams are read after every piece while the instance is in its
// writing state (2), the only state in which the engine answers a read; the
// engine has no separate ended state, so the output of the last piece's
// flush is read in state 2 as well, before End stops the instance.
//
// The instance keeps the rate of the global's voice-activity text (chosen by
// the global's aqc_sample_rate); an instance whose own aqc_sample_rate
// differs does not re-rate it.
//
// Memory: the record, the read buffer and descriptor, and the chunks live on
// the engine heap of the context's runtime; the voice-activity instance on
// the voice-activity runtime. A chunk that cannot be linked into its list is
// freed and the piece fails with 7, which the instance keeps as its sticky
// error, so no result is built on lost audio.
//
// Answers: 0; 7 no memory; 10 missing audio state; 3 a bad voice-activity
// instance at End or Release (or no voice-activity global); the
// voice-activity engine's codes unchanged.
#pragma once

#include <cstdint>

#include "engines/quality/AqcChunkList.h"
#include "engines/quality/AqcModule.h"

namespace Corvane::Engines {

struct AqcContext;
struct VadInstance;
struct VadReadDesc;

// The chunk of one stream being filled: null when none.
struct AqcChunkFill {
  AqcChunk* chunk;
  uint32_t position;  // bytes filled
  uint32_t room;      // bytes left
};

struct AqcVadMod {
  VadInstance* vad;
  int32_t started;  // -1 while the instance is started
  VadReadDesc* read;  // its buffer holds readBytes bytes
  uint32_t chunkBytes;  // 10 x maxPieceBytes
  AqcChunkFill speechFill;
  AqcChunkFill nonSpeechFill;
  uint32_t readBytes;  // 2 x maxPieceBytes
  int32_t nextFrame;   // the next frame whose decision is read
  uint16_t lastStatus;  // decision of the previous frame: 1 speech, 0 not
  // The segment being built (not yet in the list).
  int32_t segmentKind;
  int32_t segmentFirst;
  int32_t segmentLast;
  AqcModule header;
};

// The registrar: a record for `context` (null context or no memory: null).
AqcModule* AqcVadModRegister(AqcContext* context);

// The module record behind a header made by AqcVadModRegister.
AqcVadMod* AqcVadModOf(AqcModule* header);

}  // namespace Corvane::Engines
