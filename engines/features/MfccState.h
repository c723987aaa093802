// The per-instance state of the feature chain: settings taken from the
// instance's parameter block, the work buffers of one frame, the frame
// history, and the cepstral-mean vectors and counters that the front-end's
// data path works with.
//
// Lifetime: MfccInit allocates everything once from the runtime's heap (a
// frame allocates nothing); MfccFree returns it. MfccFrame reads N samples
// and writes 13 values into the history: 12 cepstra in Q22, then the log
// energy or c0 in Q20.
#pragma once

#include <cstdint>

#include "engines/features/FeatureChain.h"
#include "engines/features/FtrParam.h"

namespace Corvane::Engines {

struct EngineRuntime;

// Result of MfccReset without a state.
constexpr int32_t kMfccNullState = 10;

// Counters of the cepstral-mean normalisation (owned by the data path).
struct FtrCmnCounters {
  uint32_t framesSummed;     // n
  uint32_t normalisedUpTo;   // k: the first frame not yet normalised
  int32_t doneFlag;          // -1 once every computed frame is normalised
  uint32_t further[2];       // cleared together with n; nothing reads them
  uint32_t reserved[2];
};

struct MfccState {
  EngineRuntime* runtime;
  int32_t* fftBuf;               // fftSize values
  const FtrChainBlock* params;
  int16_t* re;                   // M + 1
  int16_t* im;                   // M + 1
  uint32_t* fbank;               // 26 channels, 24 read
  uint32_t frameCount;           // frames processed since the reset, from 4
  int32_t logEnergy;             // Q20
  uint32_t dim;                  // 13 or 39
  uint32_t fftSize;              // 256 or 512
  uint32_t half;                 // M
  uint32_t quarter;              // M / 2
  uint32_t log2Half;             // 7 or 8
  uint32_t winLen;               // N
  uint32_t shift;                // 80 or 160 samples
  const uint8_t* melIndex;
  const uint16_t* melWeight;
  const int16_t* dct;
  const int16_t* loudness;       // PLP
  const int16_t* lifter;         // PLP
  int32_t* cmnBuf0;              // current mean
  int32_t* cmnBuf1;              // initial mean
  int32_t* cmnBuf2;              // running sum
  FtrCmnCounters cmn;
  int32_t* plpA;                 // 26
  int32_t* plpB;                 // 26
  const int16_t* idftTable;
  const int16_t* cosTable;
  const int16_t* bitrevTable;
  const int16_t* window;
  int32_t (*history)[kFtrCoefficients];  // backFrames slots
  FeatureChainSettings chain;    // the chain's settings for these tables
};

// Fills the state from `params` (which must outlive it) and allocates its
// buffers, then resets it. 3 (nothing allocated) for a band above 3 or one
// that does not belong to the rate, a window length other than 160, 200,
// 320 or 400 samples or one longer than the transform (320 or 400 at
// 8 kHz), a rate other than 8000 or 16000, a history below 5 frames (9 with
// 39 dimensions: the start-up copy and the delta windows need them) or one
// whose bytes do not fit 32 bits. 7 when an allocation fails: what was
// allocated is left to MfccFree.
int32_t MfccInit(MfccState* state, EngineRuntime* runtime, const FtrChainBlock* params);

// frameCount 4; with mean normalisation the running sum and the counters
// cleared and the normalised-up-to index at 4. 10 without a state.
int32_t MfccReset(MfccState* state);

// Frees what MfccInit allocated and clears the pointers. Always 0.
int32_t MfccFree(MfccState* state);

// One frame of winLen samples into history slot frameCount mod backFrames
// (the first frame after a reset also into slots 0..3). Always 0.
int32_t MfccFrame(MfccState* state, const int16_t* samples);

// The history row of frame `frame`.
inline int32_t* MfccHistoryRow(const MfccState* state, uint32_t frame) {
  return state->history[frame % state->params->backFrames];
}

}  // namespace Corvane::Engines
