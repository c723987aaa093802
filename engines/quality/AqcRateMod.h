// The voicing module of the audio-quality chain ("AqcRateMod"): does the
// recording hold voiced speech at all? It stores result slot 9 (code 1009
// when not, 1000 when it does).
//
// Features: every new chunk of the speech list and of the non-speech list
// (AqcAudioState) is appended to the stream's staging buffer of
// S = (maxPieceBytes x 5 + 800) x 2 bytes (a chunk that does not fit is fed
// after the buffer was drained, or dropped when it still does not fit).
// Once the buffer holds more than 800 bytes, (length - 800) / 320 + 1 frames
// are announced (speechFeatureFrames / nonSpeechFeatureFrames) and, while
// more than 800 bytes remain, 400-sample windows at steps of 160 samples go
// to the stream's float MFCC (AqcFloatMfcc.h); the rest (at most 800 bytes)
// is carried over. Each 39-value frame that the MFCC's ring hands back
// becomes a record (blocks of 600 from the engine heap) and its 13 static
// values join the cepstral-mean sums.
//
// A batch (whenever records were stored, at every piece and at the end):
// the cumulative mean of the static values is subtracted from each record's
// static values; the record is scored against models 1 and 0 of the model
// set (AqcMixtureScore.h); a speech record with s1 >= s0 counts in
// modelSpeechFrames, a non-speech record with s1 < s0 in
// modelNonSpeechFrames; the records are appended to the feature store
// (39 floats a frame; the store grows by 600 frames as often as needed for
// the batch to fit) and their blocks freed.
//
// With aqc_nonspeech_offline other than 0 the module also keeps the running
// mean of |x| over the speech samples, and at the end counts voiced frames
// of a gain-normalised copy of the speech: r = trunc(mean) as 16 bits (1 for
// 0), g = 30000 / (10 r) in floating point, each sample trunc(x g) clipped
// to [-30000, 30000]; the chunks from the list's head are walked in steps of
// 160 samples (80 at 8000 Hz) through a pitch tracker of its own, each step
// giving the 160 samples from its start, zero-padded past the chunk's end.
// A frame counts when its frequency is above 0 and its strength is not 0.
//
// The decision, from the measurement record (AqcMeasures):
//  - nsLevel = nonSpeechLevelSum / nonSpeechFrames, spLevel =
//    speechLevelSum / speechFrames (0 for no frames), share =
//    modelNonSpeechFrames / nonSpeechFeatureFrames (0 for none);
//  - voiced = the voicing count (or voicedFrames when aqc_nonspeech_offline
//    is 0) / speechFrames;
//  - without a speech chunk: failed when share > 0.89 and nsLevel > 57;
//  - with speech: failed when spLevel < aqc_min_energy or voiced < 0.032;
//  - slot 9: code 1009 or 1000, value trunc(spLevel), value2 0.
//
// Answers: 0; 7 when the mean sums, a staging buffer or the voicing copy
// cannot be had; 5 when a record block or the feature store cannot be had;
// 1 from the float MFCC or the pitch tracker; 3 without a model set of two
// models; 10 for a missing audio state or result area.
#pragma once

#include <cstdint>

#include "engines/pitch/AqcPitchTracker.h"
#include "engines/quality/AqcAudioState.h"
#include "engines/quality/AqcFloatMfcc.h"
#include "engines/quality/AqcModule.h"

namespace Corvane::Engines {

struct AqcContext;
struct AqcModelSet;

constexpr uint32_t kAqcRateWindowBytes = 800;  // 400 samples
constexpr uint32_t kAqcRateStepBytes = 320;    // 160 samples
constexpr uint32_t kAqcRateRecordsPerBlock = 600;
constexpr uint32_t kAqcRateStoreGrowth = 600;  // frames
constexpr uint32_t kAqcRateVoicingCopyBytes = 32000;
constexpr float kAqcRateVoicedShare = 0.032F;
constexpr float kAqcRateNonSpeechShare = 0.89F;
constexpr float kAqcRateNonSpeechLevel = 57.0F;

// Which record list the MFCC callback extends.
constexpr int32_t kAqcRateStreamSpeech = 0;
constexpr int32_t kAqcRateStreamNonSpeech = 1;

struct AqcRateRecord {
  float values[kAqcFeatureValues];
  float* staticPart;
  float* deltaPart;
  float* accelerationPart;
  AqcRateRecord* next;
};

struct AqcRateBlock {
  AqcRateRecord records[kAqcRateRecordsPerBlock];
  AqcRateBlock* next;
};

struct AqcRateRecordList {
  AqcRateRecord* head;
  AqcRateRecord* tail;
};

struct AqcRateStaging {
  uint8_t* data;
  uint32_t length;
};

struct AqcRateStream {
  AqcFloatMfcc mfcc;
  int32_t ready;  // -1 while frames may still be fed
  AqcRateRecordList records;
  AqcRateStaging staging;
  const AqcChunkNode* lastTaken;  // the last chunk of the list already taken
};

// A capture seam for the trainer of the model set: sees every record of a
// classified batch once its static values had the cumulative mean
// subtracted (39 values), with its stream (kAqcRateStreamSpeech or
// kAqcRateStreamNonSpeech). Null in production.
struct AqcRateObserver {
  void (*frame)(void* user, int32_t stream, const float* values);
  void* user;
};

struct AqcRateMod {
  AqcRateStream speech;
  AqcRateStream nonSpeech;
  int32_t stream;  // kAqcRateStreamSpeech or kAqcRateStreamNonSpeech
  AqcRateBlock* blocks;  // newest first
  uint32_t blockCount;
  uint32_t batchRecords;       // records stored since the last batch
  uint32_t cumulativeRecords;  // records stored since the start
  float* meanSums;             // 13: sums of the static values
  uint32_t stagingBytes;       // S
  double absMean;              // running mean of |x| over the speech samples
  uint64_t absCount;
  AqcPitchTracker tracker;
  uint32_t voicingCount;  // voiced frames of the normalised speech
  int32_t callbackFailure;  // 5 when the callback could not have a block
  const AqcModelSet* modelSet;
  const AqcRateObserver* observer;  // null unless a trainer set it after the start
  AqcModule header;
};

// The registrar: a record for `context` (null context or no memory: null).
AqcModule* AqcRateModRegister(AqcContext* context);

// The module record behind a header made by AqcRateModRegister.
AqcRateMod* AqcRateModOf(AqcModule* header);

}  // namespace Corvane::Engines
