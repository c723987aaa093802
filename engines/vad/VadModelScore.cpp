#include "engines/vad/VadModelScore.h"

#include <cstring>

#include "engines/features/FeatureFrontEnd.h"
#include "engines/runtime/EngineRuntime.h"
#include "engines/vad/VadDetector.h"
#include "engines/vad/VadMixture.h"
#include "engines/vad/VadParam.h"

namespace Corvane::Engines {

namespace {

constexpr int32_t kBad = 3;
constexpr int32_t kNoMemory = 7;

// Rounds up to the heap's 16-byte alignment.
uint64_t Align16(uint64_t bytes) { return (bytes + 15u) & ~uint64_t{15}; }

// Copies `count` bytes of the history storage from `offset` on, wrapping.
void CopyFromHistory(const RingBuffer& ring, uint32_t offset, uint32_t count, uint8_t* to) {
  for (uint32_t done = 0; done < count;) {
    const uint32_t at = (offset + done) % ring.size;
    uint32_t piece = ring.size - at;
    if (piece > count - done) piece = count - done;
    std::memcpy(to + done, ring.base + at, piece);
    done += piece;
  }
}

// Appends `count` bytes (at most the ring's size) at the write position,
// over the oldest bytes when the ring is full.
void AppendOverwriting(RingBuffer* ring, const uint8_t* from, uint32_t count) {
  const auto at = static_cast<uint32_t>(ring->writePos - ring->base);
  for (uint32_t done = 0; done < count;) {
    const uint32_t position = (at + done) % ring->size;
    uint32_t piece = ring->size - position;
    if (piece > count - done) piece = count - done;
    std::memcpy(ring->base + position, from + done, piece);
    done += piece;
  }
  ring->writePos = ring->base + (at + count) % ring->size;
  const uint64_t fill = uint64_t{ring->fill} + count;
  ring->fill = fill > ring->size ? ring->size : static_cast<uint32_t>(fill);
  ring->room = ring->size - ring->fill;
  // The oldest byte is always the one at the write position once full.
  ring->readPos = ring->fill == ring->size ? ring->writePos : ring->base;
}

int32_t Feed(FtrInstance* frontEnd, const uint8_t* data, uint32_t bytes, uint32_t status) {
  const FtrAudioData chunk{data, bytes, 0, status};
  const int32_t result = FtrAudioWrite(frontEnd, &chunk);
  // A full feature ring cannot occur (a decision reads after at most 50
  // frames and the ring holds hundreds); it is not an error of the step.
  return result == kFtrFeatureRingFull ? 0 : result;
}

// Starts the front-end and feeds it the history oldest first: one window
// with status 0, then nine shifts with status 1.
int32_t FeedHistory(VadModelScore* score) {
  const int32_t started = FtrStart(score->frontEnd);
  if (started != 0) return started;
  const RingBuffer& ring = score->history;
  const auto window = static_cast<uint32_t>(score->windowBytes);
  const auto shift = static_cast<uint32_t>(score->shiftBytes);
  auto offset = static_cast<uint32_t>(ring.writePos - ring.base);
  CopyFromHistory(ring, offset, window, score->frame);
  int32_t result = Feed(score->frontEnd, score->frame, window, kFtrChunkFirst);
  if (result != 0) return result;
  offset = (offset + window) % ring.size;
  for (int32_t k = 1; k < kVadModelHistoryFrames; ++k) {
    CopyFromHistory(ring, offset, shift, score->frame);
    result = Feed(score->frontEnd, score->frame, shift, kFtrChunkMore);
    if (result != 0) return result;
    offset = (offset + shift) % ring.size;
  }
  return 0;
}

// Reads what the front-end delivered, stops it and classifies the delivered
// frames (never more than were fed): kVadModelConfirmed as soon as the
// accepted count exceeds a quarter of the frames fed, else kVadModelRejected.
int32_t Decide(VadModelScore* score, int16_t* inoutResult) {
  FtrFeatureBuf buf{score->features, 0};
  int32_t result = FtrGetFeature(&buf, static_cast<int32_t>(score->featureBytes), score->frontEnd);
  if (result != 0) return result;
  result = FtrStop(score->frontEnd);
  if (result != 0) return result;
  score->busy = 0;
  int16_t outcome = kVadModelRejected;
  const int32_t delivered = buf.byteCount > 0 ? buf.byteCount / kVadFeatureFrameBytes : 0;
  const int32_t classified = delivered < score->fedCount ? delivered : score->fedCount;
  int32_t accepted = 0;
  for (int32_t i = 0; i < classified; ++i) {
    int16_t x[kVadMixtureDims];
    VadFrameVector(score->features, static_cast<uint32_t>(classified), static_cast<uint32_t>(i), x);
    if (VadClassifyFrame(*score->model, x, score->threshold)) ++accepted;
    if (int64_t{accepted} * 100 > int64_t{score->fedCount} * 25) {
      outcome = kVadModelConfirmed;
      break;
    }
  }
  score->lastFirstFrame = score->collectFirstFrame;
  score->lastDelivered = delivered;
  score->lastClassified = classified;
  score->lastAccepted = accepted;
  score->lastFed = score->fedCount;
  score->lastOutcome = outcome;
  ++score->decisionCount;
  *inoutResult = outcome;
  score->lastResult = outcome;
  score->fedCount = 0;
  score->acceptedCount = 0;
  return 0;
}

}  // namespace

int32_t VadModelScoreCreate(VadModelScore** out, const VadParam* param, const VadMixtureModel* model,
                            EngineRuntime* runtime) {
  if (out == nullptr || param == nullptr || model == nullptr || runtime == nullptr) return kBad;
  if (param->modelWindowFrames < 1 || param->windowBytes < 2 || param->shiftBytes < 2 ||
      param->shiftBytes > param->windowBytes) {
    return kBad;
  }
  const uint64_t featureBytes = uint64_t{static_cast<uint16_t>(param->modelWindowFrames)} *
                                kVadFeatureBytesPerWindowFrame;
  const auto window = static_cast<uint64_t>(param->windowBytes);
  const uint64_t recordBytes = Align16(sizeof(VadModelScore));
  const uint64_t total = recordBytes + Align16(featureBytes) + Align16(window);
  auto* block = static_cast<uint8_t*>(RtAlloc(runtime, static_cast<uint32_t>(total)));
  if (block == nullptr) return kNoMemory;
  std::memset(block, 0, static_cast<size_t>(total));
  auto* score = reinterpret_cast<VadModelScore*>(block);
  score->owner = runtime;
  score->shiftBytes = param->shiftBytes;
  score->windowBytes = param->windowBytes;
  score->historyBytes = static_cast<uint32_t>((kVadModelHistoryFrames - 1) * param->shiftBytes + param->windowBytes);
  score->features = reinterpret_cast<int16_t*>(block + recordBytes);
  score->featureBytes = static_cast<uint32_t>(featureBytes);
  score->frame = block + recordBytes + Align16(featureBytes);
  score->threshold = 0;
  score->frameLimit = kVadModelFrameLimit;
  score->frontEnd = param->frontEndSlot != nullptr ? *param->frontEndSlot : nullptr;
  score->model = model;
  score->history.owner = runtime;
  if (RingCreate(&score->history, score->historyBytes) != 0) {
    RingDestroy(&score->history);
    RtFree(runtime, block);
    return kNoMemory;
  }
  VadModelScoreReset(score);
  *out = score;
  return 0;
}

int32_t VadModelScoreReset(VadModelScore* score) {
  if (score == nullptr) return 0;
  score->busy = 0;
  score->decisionFlag = 0;
  score->lastResult = 0;
  score->acceptedCount = 0;
  score->fedCount = 0;
  score->collectFirstFrame = 0;
  score->lastFirstFrame = 0;
  score->lastDelivered = 0;
  score->lastClassified = 0;
  score->lastAccepted = 0;
  score->lastFed = 0;
  score->lastOutcome = 0;
  score->decisionCount = 0;
  const uint32_t clear = 2u * kVadFeatureBytesPerWindowFrame;
  std::memset(score->features, 0, clear < score->featureBytes ? clear : score->featureBytes);
  RingReset(&score->history);
  return 0;
}

int32_t VadModelScoreStep(VadModelScore* score, int16_t* inoutResult, const int16_t* frame, uint8_t inputPhase,
                          int32_t frameIndex) {
  if (score == nullptr || inoutResult == nullptr || frame == nullptr) return kBad;
  const auto* bytes = reinterpret_cast<const uint8_t*>(frame);
  const auto window = static_cast<uint32_t>(score->windowBytes);
  const auto shift = static_cast<uint32_t>(score->shiftBytes);
  score->decisionFlag = 0;
  const int16_t r = *inoutResult;
  // A detector may go from a candidate straight to a paused segment (the
  // four-threshold one reports 3 when the energy dips on the frame after the
  // start), so a pause counts as speech here: no segment becomes speech
  // without a decision.
  if (r == kVadStepSpeech || r == kVadStepPause || r == kVadStepFrozen) {
    if (score->lastResult == kVadStepNonSpeech || score->lastResult == kVadStepCandidate) {
      score->decisionFlag = -1;
      if (score->fedCount == 0) {
        const int32_t fed = FeedHistory(score);
        if (fed != 0) return fed;
        score->busy = -1;
        score->fedCount = kVadModelHistoryFrames;
        // The history ends with the previous frame, so feature 0 is the
        // frame ten before this one.
        score->collectFirstFrame = frameIndex - kVadModelHistoryFrames;
      }
      if (score->fedCount < score->frameLimit) {
        const uint32_t status = score->fedCount == score->frameLimit - 1 ? kFtrChunkLast : kFtrChunkMore;
        const int32_t fed = Feed(score->frontEnd, bytes + (window - shift), shift, status);
        if (fed != 0) return fed;
        ++score->fedCount;
      }
      *inoutResult = kVadStepFrozen;
      score->lastResult = kVadStepCandidate;
      if (score->fedCount == score->frameLimit || inputPhase == kVadPhaseLast) {
        const int32_t decided = Decide(score, inoutResult);
        if (decided != 0) return decided;
      }
    }
  } else {
    score->lastResult = r;
  }
  if (inputPhase == kVadPhaseFirst) {
    AppendOverwriting(&score->history, bytes, window);
  } else {
    AppendOverwriting(&score->history, bytes + (window - shift), shift);
  }
  return 0;
}

int32_t VadModelScoreFinish(VadModelScore* score, int16_t* outResult) {
  if (score == nullptr || outResult == nullptr) return kBad;
  score->decisionFlag = 0;
  if (score->busy == 0 || score->fedCount == 0) return 0;
  score->decisionFlag = -1;
  return Decide(score, outResult);
}

void VadModelScoreDestroy(VadModelScore* score) {
  if (score == nullptr) return;
  EngineRuntime* runtime = score->owner;
  RingDestroy(&score->history);
  RtFree(runtime, score);
}

}  // namespace Corvane::Engines
