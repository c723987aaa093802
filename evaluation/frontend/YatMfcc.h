// The cepstral analysis of the evaluation engine's audio front-end: each
// 10 ms frame (400 samples at 16 kHz) becomes 13 cepstral values (c1..c12,
// c0) through the shared fixed-point feature chain, kept in a 600-slot
// history; a running cepstral mean is subtracted, and 39-value feature
// vectors (13 statics, 13 deltas, 13 accelerations) are handed out as int16,
// scaled per dimension by factors of the front-end configuration.
//
// Units: every cepstral value is a natural logarithm in Q15 divided by 4
// (the /4 is built into the DCT table and the c0 formula), held in int32.
//
// Slots: after a reset the first frame is written to slot 4 and copied to
// slots 0..3 (its left-hand context); frame f of the utterance stands in
// slot (f + 4) mod 600. The mean is subtracted exactly once from every slot
// a feature vector can read, the start-up copies 0..3 included.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/YatCore.h"
#include "evaluation/core/YatFeatureFormat.h"

namespace Corvane::Evaluation {

constexpr uint32_t kYatCepstra = 13;          // c1..c12, then c0
constexpr uint32_t kYatHistorySlots = 600;
constexpr uint32_t kYatStartSlots = 4;        // slotCount after a reset
constexpr uint32_t kYatMinMeanFrames = 50;    // frames before the running subtraction
constexpr uint32_t kYatMfccFrameSamples = 400;
constexpr uint32_t kYatMfccConfigBytes = 300;
constexpr uint32_t kYatScaleOffset = 52;      // 32-bit words, low half used (Q15)
constexpr uint32_t kYatShiftOffset = 208;     // u16 values

// The session's cepstral-mean record (60 bytes): two leading words carried
// unchanged, then the 13 means in the order c1..c12, c0.
struct YatMfccMeanRecord {
  uint32_t leading[2];
  int32_t mean[kYatCepstra];
};
static_assert(sizeof(YatMfccMeanRecord) == 60, "the mean record is 60 bytes");

struct YatMfcc {
  YatCore* heap;
  const uint8_t* config;   // the front-end's 300-byte configuration

  // Heap buffers.
  int32_t* fftBuf;         // 512: frame samples, then the windowed frame
  int16_t* re;             // 257: the 256-point complex transform
  int16_t* im;             // 257
  uint32_t* fbank;         // 26: 24 channels and the two spill channels
  int32_t* history;        // kYatHistorySlots x kYatCepstra
  int32_t* runMean;        // 13: current mean estimate
  int32_t* startMean;      // 13: mean at the start of the utterance
  int32_t* acc;            // 13: sum over the utterance of (frame - startMean) >> 9
  int32_t* storedMean;     // 13: mean carried to the next utterance

  YatMfccMeanRecord meanRecord;
  uint32_t historySize;    // 600
  uint32_t slotCount;      // slots written; 4 after a reset
  uint32_t meanFrames;     // frames in acc
  uint32_t normalised;     // frames whose mean has been subtracted
  uint32_t totalFrames;    // frames normalised over all utterances
  uint32_t minFrames;      // 50
  uint32_t closed;         // 0xFFFFFFFF once the utterance's mean is closed

  int16_t scale[40];       // Q15 multipliers of the 39 output values
  uint16_t shift[40];      // output shifts: right by (shift - 17) mod 32
};

// Allocates the buffers, sets the default means, copies scales and shifts
// from `config` (300 bytes) and resets. qvORVU_ERR_STATE without an object,
// qvORVU_ERR_ARGUMENT without a configuration, qvORVU_ERR_MEMORY when an
// allocation fails (what was allocated is left to YatMfccDestroy).
OrvuCode YatMfccCreate(YatMfcc* mfcc, YatCore* heap, const uint8_t* config);
// Frees every buffer; safe on a partly created or destroyed object.
void YatMfccDestroy(YatMfcc* mfcc);
// A new utterance: slotCount 4, acc 0, counters 0; the means stay.
void YatMfccReset(YatMfcc* mfcc);

OrvuCode YatFrontSetCMN(const YatMfccMeanRecord* record, YatMfcc* mfcc);
OrvuCode YatFrontGetCMN(YatMfcc* mfcc, YatMfccMeanRecord* record);

// Analyses 400 samples and adds the frame (YatMfccPushCepstra).
OrvuCode YatMfccFrame(YatMfcc* mfcc, const int16_t* samples /*400*/);
// The analysis alone: c1..c12 and c0 of 400 samples into out[13] and, when
// outLog is not null, the 24 channel logarithms (Q15 nats) into outLog; the
// object's work buffers are used, its history and means are not touched.
OrvuCode YatMfccAnalyse(YatMfcc* mfcc, const int16_t* samples /*400*/, int32_t out[kYatCepstra],
                        int32_t* outLog = nullptr);
// Writes one cepstral frame (c1..c12, c0) to the history and updates the
// running mean and the running subtraction.
OrvuCode YatMfccPushCepstra(YatMfcc* mfcc, const int32_t frame[kYatCepstra]);
// Closes the utterance's mean: the frames not yet normalised get the
// running mean subtracted, storedMean moves 20 % toward it. Always 0.
OrvuCode YatMfccEndUtterance(YatMfcc* mfcc);
// The 39-value vector of frame k: 0; qvORVU_BUFFEREMPTY while its context
// is not normalised (utterance open); kOrvuErrNoProgress when k is out of
// the history; qvORVU_ERR_ARGUMENT without an object or output.
OrvuCode YatMfccFeature(YatMfcc* mfcc, int32_t k, int16_t out[kYatFeatureDims]);

}  // namespace Corvane::Evaluation
