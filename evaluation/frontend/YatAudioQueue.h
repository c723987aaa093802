// The input queue and framer of the evaluation front-end.
//
// Host audio (16-bit mono PCM at inRate) is dithered while it is copied
// into a ring of 81920 samples; when inRate is not 16000 it is converted
// to 16 kHz in chunks of 128 samples into a second ring. Analysis windows
// of 800 samples (50 ms) are taken every 160 samples (10 ms); with each
// window the 16 kHz stream is also carried on, halved to 8 kHz, into the
// 276-sample window of the pitch tracker.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/YatCore.h"
#include "evaluation/frontend/YatRateConv.h"

namespace Corvane::Evaluation {

// Ring capacity in samples; fill levels run 0..capacity-1.
constexpr uint32_t kYatQueueCapacity = 0x14000;
// Extra samples allocated behind each ring.
constexpr uint32_t kYatQueueSlack = 800;
constexpr uint32_t kYatFrameLength = 800;
constexpr uint32_t kYatFrameStep = 160;
constexpr uint32_t kYatConvChunk = 128;
constexpr uint32_t kYatWin8kLength = 276;
// The internal rate.
constexpr uint32_t kYatInternalRateHz = 16000;

struct YatAudioQueue {
  YatCore* heap;
  // Input rate to 16000 Hz; set up at each reset when the rates differ.
  YatRateConv convIn;
  // 16000 Hz to 8000 Hz for the pitch window; set up at each reset.
  YatRateConv conv8k;
  // Input rate in Hz, 16000 at creation; the converter decides at reset
  // which rates it takes.
  uint32_t inRate;
  // Always 16000.
  uint32_t outRate;
  // Input ring of capacity samples (+ slack), from the heap.
  int16_t* ring;
  // Converted ring, allocated at the first reset with differing rates and
  // kept until destroy.
  int16_t* ring16k;
  uint32_t capacity;
  uint32_t write;
  uint32_t read;
  uint32_t write16k;
  uint32_t read16k;
  // The current analysis window (samples 0..399 feed the analyses).
  int16_t frame[kYatFrameLength];
  int16_t chunkIn[kYatConvChunk];
  int16_t chunkOut[kYatConvChunk];
  // Samples to discard at the start (kept; no step consumes them).
  uint32_t discard;
  uint32_t discardLeft;
  uint32_t frameLength;
  uint32_t frameStep;
  // 8 kHz windows produced since the last reset.
  uint32_t win8kCount;
  int16_t win8k[kYatWin8kLength];
  // Position in the dither table, 0..480000; kept across resets, set to 0
  // by the end of audio.
  uint32_t ditherPos;
};

// Fill level of a ring: (write - read), plus capacity when negative.
uint32_t YatQueueLevel(uint32_t write, uint32_t read, uint32_t capacity);

// Allocates the input ring; rates 16000/16000, ditherPos 0. Codes: 0;
// qvORVU_ERR_STATE without a queue; qvORVU_ERR_MEMORY (nothing stays
// allocated).
OrvuCode YatQueueCreate(YatAudioQueue* queue, YatCore* heap);

// Frees both rings. Null is ignored; safe on a zeroed queue.
void YatQueueDestroy(YatAudioQueue* queue);

// Empties both rings, discardLeft := discard, win8kCount := 0, sets up
// conv8k and, when inRate differs from outRate, convIn (allocating ring16k
// the first time). Codes: 0; qvORVU_ERR_STATE without a queue;
// qvORVU_ERR_ARGUMENT for a rate pair the converter does not take;
// qvORVU_ERR_MEMORY when ring16k cannot be allocated.
OrvuCode YatQueueReset(YatAudioQueue* queue);

// Copies `samples` into `out` (which may be `samples` itself) with dither
// added: per sample, the table position wraps at 480000, the scaled value
// (YatDitherScaled) is added when the sum stays within int16 (else the
// sample is copied unchanged), and the position advances in every case.
// Codes: 0 (also for count 0); qvORVU_ERR_ARGUMENT for a null queue or
// pointer or count >= capacity.
OrvuCode YatDither(YatAudioQueue* queue, const int16_t* samples, int16_t* out, uint32_t count);

// Queues `count` samples unchanged. Codes: 0; qvORVU_ERR_STATE without a
// queue; qvORVU_ERR_ARGUMENT without samples; qvORVU_BUFFERFULL (17) when
// level + count exceeds capacity - 1 or is 0 (nothing is queued).
OrvuCode YatQueueAppend(YatAudioQueue* queue, const int16_t* samples, uint32_t count);

// The same on ring16k, without the test for an empty result.
OrvuCode YatQueueAppend16k(YatAudioQueue* queue, const int16_t* samples, uint32_t count);

// Dithers the caller's block while it is copied into the ring; the block
// itself is left as it is. The count is checked as YatDither does
// (qvORVU_ERR_ARGUMENT), then as YatQueueAppend does (17); a refused block
// is neither queued nor dithered, and ditherPos does not move, so a retry
// of the same block gets the same dither.
OrvuCode YatQueueAppendDithered(YatAudioQueue* queue, const int16_t* samples, uint32_t count);

// Takes the next analysis window into frame and carries win8k on.
// With a converter, queued input is converted first, 128 samples at a time,
// while ring16k has room for a whole converted chunk; input that does not
// fit stays queued for a later call. Returns true when a window is ready,
// false when too few samples are queued or a converter call failed.
bool YatQueueNextFrame(YatAudioQueue* queue);

}  // namespace Corvane::Evaluation
