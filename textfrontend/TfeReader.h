// The common interface of the seven input readers, the text source they
// read from, and the run loop that all readers but the phonetic one share.
//
// A reader turns input bytes of its code page into internal text, one run
// (a stretch of characters of one class) per ReadRun. It holds at most one
// partial sequence and one pending character between calls; GetPos is the
// text source's offset less the bytes it holds, so a reader of another
// code page seeked there starts at the first byte not handed out.
#pragma once
#include <cstdint>

#include "evaluation/core/YatArena.h"
#include "textfrontend/TfeCharClass.h"

namespace Corvane::TextFrontEnd {

using Evaluation::ResEnv;

struct TfeInstance;
struct TfeReader;

struct TfeReaderOps {
  // Gives the reader's arena memory back, with the sections it holds.
  void (*release)(ResEnv* env, TfeReader* reader);
  uint32_t (*getPos)(ResEnv* env, TfeReader* reader);
  // Moves the text source to `offset` and clears the pending state.
  void (*seek)(ResEnv* env, TfeReader* reader, uint32_t offset);
  // On entry *count is the room in `out`, on return the bytes written;
  // returns the run class (0 at the end of the text or after a failed
  // read).
  uint8_t (*readRun)(ResEnv* env, TfeReader* reader, uint8_t* out, uint32_t* count);
  // Converts `*length` bytes of internal text in place into the input
  // encoding, in at most `room` bytes.
  void (*toInputText)(ResEnv* env, TfeReader* reader, uint8_t* text, uint16_t* length, uint32_t room);
};

struct TfeReader {
  const TfeReaderOps* ops;
};

// The text source: the instance's text (parameters 513 and 514) and its
// read offset.
uint32_t TfeSourceGetPos(const TfeInstance* instance);
void TfeSourceSeek(TfeInstance* instance, uint32_t offset);
// Points `*chunk` at the unread bytes and returns their count.
uint32_t TfeSourceNextChunk(const TfeInstance* instance, const uint8_t** chunk);
void TfeSourceConsume(TfeInstance* instance, uint32_t n);

// One ReadRun over the text source: the unread bytes, how many of them the
// run has used, and the room for its output.
struct TfeRunInput {
  const uint8_t* chunk;
  uint32_t available;
  uint32_t used;
  uint32_t room;
};
// Starts a ReadRun: takes the room from *count, which is cleared, and the
// unread bytes. False (nothing to read) while env->status is 0.
bool TfeRunBegin(ResEnv* env, const TfeInstance* source, uint32_t* count, TfeRunInput* input);
// Ends a ReadRun: consumes the used bytes and stores `written` in *count.
// Returns `runClass`, or kTfeClassNone when nothing was written.
uint8_t TfeRunEnd(TfeInstance* source, const TfeRunInput& input, uint32_t written, uint32_t* count,
                  uint8_t runClass);

// What a reader's decoder hands the run loop: a unit that its classifier
// understands (a code point, or a reader's own tagged value) and the
// number of input bytes it took.
struct TfeByteReader;
// Takes one input byte; true when it completes a character.
using TfeFeedFn = bool (*)(TfeByteReader* reader, uint8_t byte, uint32_t* unit, uint8_t* bytes);
// Classifies a completed unit into `out` (room for 2).
using TfeUnitClassFn = uint8_t (*)(ResEnv* env, TfeByteReader* reader, uint32_t unit, uint8_t* out);
// Bytes held in the reader's partial sequence.
using TfePartialFn = uint32_t (*)(const TfeByteReader* reader);
// Clears the partial sequence.
using TfeClearFn = void (*)(TfeByteReader* reader);

struct TfeByteReader {
  TfeReader base;
  TfeInstance* source;
  TfeClassContext* classes;
  TfeFeedFn feed;
  TfeUnitClassFn classify;
  TfePartialFn partialBytes;
  TfeClearFn clearPartial;
  // The character that ended the last run, handed out first by the next.
  uint32_t pendingUnit;
  uint8_t pendingBytes;
  uint8_t hasPending;
};

// A reader's decoder, for the byte reader's four slots.
struct TfeByteDecoder {
  TfeFeedFn feed;
  TfeUnitClassFn classify;
  TfePartialFn partialBytes;
  TfeClearFn clearPartial;
};

// Carves a reader record of `recordBytes` (which begins with its
// TfeByteReader) from the arena top, zeroes it and sets up the byte reader
// over `ops` and `decoder`. Null (env->status 0) when the arena has no room.
TfeByteReader* TfeByteReaderCreate(ResEnv* env, uint32_t recordBytes, const TfeReaderOps* ops,
                                   const TfeByteDecoder& decoder, TfeInstance* source, TfeClassContext* classes);
uint32_t TfeByteReaderGetPos(ResEnv* env, TfeReader* reader);
void TfeByteReaderSeek(ResEnv* env, TfeReader* reader, uint32_t offset);
uint8_t TfeByteReaderReadRun(ResEnv* env, TfeReader* reader, uint8_t* out, uint32_t* count);
// The ToInputText of the readers that leave the text as it is.
void TfeKeepInputText(ResEnv* env, TfeReader* reader, uint8_t* text, uint16_t* length, uint32_t room);

}  // namespace Corvane::TextFrontEnd
