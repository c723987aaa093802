// The input record of an audio-quality instance and the audio input path
// that every piece (at most 256 bytes of 16-bit little-endian mono samples)
// passes before the module chain runs.
//
// The path, per piece:
//  1. WAV head, only at the very start (no sample yet, not looked for
//     since the start): a head (see AqcWavHead.h) is cut off; not mono 21,
//     not 16-bit 22, tags missing 23; a rate other than the instance's is
//     kept in headerRate. The bytes of an unrecognised head are audio.
//  2. Leading zeros (removeFrontZero 1), until the first non-zero sample or
//     removeFrontMaxFrameCnt x 160 samples (at 8 kHz too).
//  3. Abnormal front (removeFrontExp 1): a piece of almost one sign is
//     dropped whole until more than 4500 bytes were dropped; the first
//     normal piece ends the removal.
//  4. Append to the sample buffer behind the samples the modules have not
//     consumed; the consumed samples leave the buffer first. The buffer
//     holds 2 seconds (useExternalVad other than 1: full gives 4) or 60
//     seconds that double as needed (useExternalVad 1).
//  5. High-pass (highPass 1): the appended samples are filtered in the
//     buffer. The caller's data is never written.
//  6. Front copy: the first bytes of the recording, (frontCheckFrames +
//     frontMinFrames - 1) x 160 + 400 samples (halved at 8 kHz); tail copy:
//     a window over the last (tailCheckFrames + tailMinFrames - 1) x 160 +
//     400 samples.
// Every size and count here is 32-bit (64-bit where products are formed),
// so large frame settings do not wrap.
//
// A piece of an odd byte count appends its whole samples; its last byte is
// kept behind them (the buffer has room for one spare sample) so that the
// piece's bytes at writePtr read as written, and the next piece overwrites
// it. The copies take all of its bytes.
#pragma once

#include <cstdint>

#include "engines/quality/AqcHighPass.h"

namespace Corvane::Engines {

struct EngineRuntime;

// Status of a piece (and of an AQCAudioWrite chunk).
constexpr int32_t kAqcPieceFirst = 0;
constexpr int32_t kAqcPieceMore = 1;
constexpr int32_t kAqcPieceLast = 2;

// Bytes dropped by the abnormal-front removal after which it ends.
constexpr uint32_t kAqcMaxFrontExpBytes = 4500;

// The instance parameters that the input path reads (all as stored in the
// parameter record, widened).
struct AqcInputSettings {
  uint32_t sampleRateHz;            // 16000 or 8000
  uint32_t maxFramesOnceAppend;     // largest piece: (value / 100) x rate bytes
  uint32_t maxFramesTotalAppend;    // must not be 0 at set-up
  uint32_t frontCheckFrames;
  uint32_t frontMinFrames;
  uint32_t tailCheckFrames;
  uint32_t tailMinFrames;
  uint32_t useExternalVad;
  uint32_t removeFrontZero;
  uint32_t removeFrontExp;
  uint32_t removeFrontMaxFrameCnt;
  uint32_t highPass;
};

// One piece: data, byte count, a word the engine ignores, status.
struct AqcPiece {
  const uint8_t* data;
  uint32_t bytes;
  int32_t status;
};

struct AqcInput {
  EngineRuntime* runtime;
  uint32_t rate;             // Hz, the instance's at the first start
  uint64_t totalSamples;     // appended since the start
  uint32_t capacity;         // buffer size in samples
  uint32_t maxPieceBytes;
  uint32_t curBytes;         // of the last appended piece
  int32_t curStatus;
  uint32_t headerRate;       // a WAV head's rate that differs from rate, else 0
  int16_t* writePtr;         // where the last appended piece begins
  int16_t* buffer;           // capacity samples and one spare
  uint32_t keptSamples;      // earlier samples in front of the last piece
  uint32_t bufferedSamples;
  // Samples at the buffer's start that the modules are done with; set by
  // the module that measures every piece, at most bufferedSamples.
  uint32_t consumed;
  uint64_t droppedSamples;   // removed from the buffer's start since the start
  uint32_t frontSaved;       // bytes in the front copy
  uint32_t tailSaved;        // bytes in the tail copy
  int16_t* front;            // frontBytes bytes
  int16_t* tail;             // tailBytes bytes
  uint32_t frontBytes;
  uint32_t tailBytes;
  int32_t headSniffed;       // -1 when set
  int32_t zeroDone;
  int32_t expDone;
  uint32_t zeroRemovedBytes;
  uint32_t expRemovedBytes;
  AqcHighPassState highPass;
};

// Set-up at the first start: 10 for a null record, 3 for a zero
// maxFramesOnceAppend or maxFramesTotalAppend or a null runtime, 5 when the
// sample buffer cannot be had, 7 when a copy cannot (nothing stays
// allocated after a failure). Counters and flags 0.
int32_t AqcInputSetup(AqcInput* input, EngineRuntime* runtime, const AqcInputSettings& settings);
// At every stop: counters, flags, copies and filter state cleared, the
// buffers stay. Null does nothing.
void AqcInputReset(AqcInput* input);
// Frees the buffer and the copies. Null does nothing.
void AqcInputRelease(AqcInput* input);

// One piece through the path. On return `*inoutPiece` is what is left of it
// (bytes 0: nothing for the chain). 10 for a null record (or one not set
// up), 3 for a null piece or data pointer or a piece that cannot be appended
// (no byte, longer than maxPieceBytes, a consumed mark beyond the buffered
// samples), 4 buffer full, 5 no memory to grow, 21/22/23 for a bad WAV head.
// A piece that the removals take whole answers 0 with bytes 0.
int32_t AqcWriteAudio(AqcInput* input, AqcPiece* inoutPiece, const AqcInputSettings& settings);

}  // namespace Corvane::Engines
