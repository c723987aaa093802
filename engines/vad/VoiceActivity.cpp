/*
 * Cuts incoming audio into overlapping windows, has a threshold detector judge each one,
 * optionally confirmed by a model, and turns the results into frame statuses, runs and two split
 * audio streams. Every written byte goes both to an analysis ring, which feeds the detector, and
 * to an input ring, which keeps the audio until its frames have a status. Decide then moves that
 * audio to the speech or silence ring, so the emitted count and the input ring's read position
 * have to advance together. A global holds the parsed settings and the shared model; each instance
 * copies the settings and owns its rings, detector and counters. Buffers and detector are built on
 * the first start and only reset on later ones, and a write or read is refused unless the instance
 * is in the right state.
 */
#include "engines/vad/VoiceActivity.h"

#include <cstring>

#include "engines/features/FeatureFrontEnd.h"
#include "engines/runtime/EngineRuntime.h"
#include "engines/vad/VadEngineInternal.h"
#include "engines/vad/VadModelImage.h"
#include "engines/vad/VadModelScore.h"

namespace Corvane::Engines {

namespace {

constexpr int32_t kBad = 3;
constexpr int32_t kNoMemory = 7;

// An instance goes from created to started, then to writing with the first accepted write call,
// and to stopped. A start is taken only from created or stopped, so a writing instance has to be
// stopped before it can start again.
constexpr uint8_t kStateCreated = 0;
constexpr uint8_t kStateStarted = 1;
constexpr uint8_t kStateWriting = 2;
constexpr uint8_t kStateStopped = 4;
// A value of stopByte, not of the instance state: it marks that a time-out has ended detection
// within the current stream.
constexpr uint8_t kStopped = 2;

// These values are stored per frame in the history and also choose the ring that receives the
// frame's audio.
constexpr int8_t kStatusNonSpeech = 0;
constexpr int8_t kStatusSpeech = 1;

bool Valid(const VadGlobal* global) { return global != nullptr && global->magic == kVadGlobalMagic; }
bool Valid(const VadInstance* instance) { return instance != nullptr && instance->magic == kVadInstanceMagic; }

int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

// The detector table of a type; null for "model" (2) and unknown types.
const VadDetectorOps* OpsOfType(uint8_t type) {
  switch (type) {
    case kVadTypeDoubleThreshold:
    case kVadTypeDoubleThresholdModel:
      return &VadDoubleThresholdOps();
    case kVadTypeFourThreshold:
    case kVadTypeFourThresholdModel:
      return &VadFourThresholdOps();
    default:
      return nullptr;
  }
}

bool TypeUsesModel(uint8_t type) {
  return type == kVadTypeDoubleThresholdModel || type == kVadTypeFourThresholdModel;
}

// Drops `bytes` (at most the fill) from the ring's read position.
void RingDiscard(RingBuffer* ring, uint32_t bytes) {
  // A ring of size 0 is a stream that is not kept; leaving here also avoids the modulo by zero
  // below.
  if (ring->size == 0) return;
  if (bytes > ring->fill) bytes = ring->fill;
  // The new offset wraps at the ring's end: with size 1000, read offset 900 and 300 bytes to drop,
  // 1200 % 1000 gives offset 200.
  const uint64_t at = static_cast<uint64_t>(ring->readPos - ring->base) + bytes;
  ring->readPos = ring->base + at % ring->size;
  ring->fill -= bytes;
  ring->room += bytes;
}

// --- buffers ---------------------------------------------------------------

uint32_t InputRingBytes(const VadParam& p) {
  // The input ring has to hold audio whose status is still open, so it is sized by the longest
  // wait among the settings, times ten. With the defaults the waits are 20 + 25 = 45, 20, 75 and
  // 50 frames; 75 wins, and at 8 kHz that makes 10 * 160 * 75 = 120000 bytes, unless the fixed
  // minimum is larger.
  int32_t frames = Max(p.leadingMarginFrames + p.minSpeechFrames, p.trailingMarginFrames);
  frames = Max(frames, p.minSilenceFrames);
  frames = Max(frames, p.modelWindowFrames);
  const int64_t bytes = int64_t{10} * p.shiftBytes * Max(frames, 0);
  return bytes > kVadMinInputRingBytes ? static_cast<uint32_t>(bytes) : kVadMinInputRingBytes;
}

// Also the clean-up of a BufsCreate that failed partway, so it can meet rings that were never
// created. The frame pointer is cleared so that a second call, as when an instance is destroyed
// after a failed build, does not free it twice.
void BufsFree(VadBufs* bufs) {
  RingDestroy(&bufs->analysis);
  RingDestroy(&bufs->input);
  RingDestroy(&bufs->speech);
  RingDestroy(&bufs->silence);
  if (bufs->frame != nullptr) RtFree(bufs->owner, bufs->frame);
  bufs->frame = nullptr;
}

int32_t CreateRing(RingBuffer* ring, EngineRuntime* owner, uint64_t bytes) {
  *ring = RingBuffer{};
  // The owner is set after the ring is cleared and before RingCreate, because clearing would wipe
  // it.
  ring->owner = owner;
  // A stream that is not kept has no ring (its audio stays in the input).
  if (bytes == 0) return 0;
  return RingCreate(ring, static_cast<uint32_t>(bytes)) != 0 ? kNoMemory : 0;
}

int32_t BufsCreate(VadBufs* bufs, EngineRuntime* owner, const VadParam& p) {
  *bufs = VadBufs{};
  bufs->owner = owner;
  const auto window = static_cast<uint32_t>(p.windowBytes);
  const auto shift = static_cast<uint64_t>(p.shiftBytes);
  // Each step runs only while the earlier ones succeeded, and one exit undoes whatever was made.
  // The analysis ring is exactly one window long, which VadWriteBody relies on: a full ring means
  // one frame is ready. At the default 4000 frames and 8 kHz, the speech and silence rings take
  // 640000 bytes each.
  int32_t result = CreateRing(&bufs->analysis, owner, window);
  if (result == 0) result = CreateRing(&bufs->input, owner, InputRingBytes(p));
  if (result == 0) result = CreateRing(&bufs->speech, owner, uint64_t{static_cast<uint16_t>(p.speechMemoryFrames)} * shift);
  if (result == 0) result = CreateRing(&bufs->silence, owner, uint64_t{static_cast<uint16_t>(p.silenceMemoryFrames)} * shift);
  if (result == 0) {
    bufs->frame = static_cast<int16_t*>(RtAlloc(owner, window));
    if (bufs->frame == nullptr) result = kNoMemory;
  }
  if (result != 0) BufsFree(bufs);
  return result;
}

void BufsReset(VadBufs* bufs) {
  RingReset(&bufs->input);
  RingReset(&bufs->silence);
  RingReset(&bufs->speech);
  RingReset(&bufs->analysis);
}

// --- detector ----------------------------------------------------------------

void DetectorDestroy(VadDetector* detector) {
  // The state can only be destroyed by the table that created it, so the two have to stay paired
  // for the instance's lifetime.
  if (detector->state != nullptr && detector->ops != nullptr) detector->ops->destroy(detector->state);
  detector->state = nullptr;
  VadModelScoreDestroy(detector->score);
  detector->score = nullptr;
}

int32_t DetectorCreate(VadInstance* instance) {
  VadDetector& detector = instance->detector;
  const uint8_t type = instance->param.detectorType;
  // An override replaces only the table. The type still decides whether a model is used, and type
  // 2 is refused even with an override set.
  const VadDetectorOps* ops = instance->detectorOverride != nullptr ? instance->detectorOverride : OpsOfType(type);
  // "model" (2) is parsed but has no detector; a model type without an
  // image has no model to confirm with.
  if (ops == nullptr || type == kVadTypeModel) return kBad;
  const bool usesModel = TypeUsesModel(type);
  if (usesModel && instance->model == nullptr) return kBad;
  detector.ops = ops;
  detector.modelFlag = usesModel ? -1 : 0;
  const int32_t created = ops->create(&detector.state, &instance->param, instance->owner);
  if (created != 0) {
    // Cleared so that a later DetectorDestroy does not hand a half-made state to the table's
    // destroy.
    detector.state = nullptr;
    return created;
  }
  if (usesModel) {
    const int32_t scored = VadModelScoreCreate(&detector.score, &instance->param, instance->model, instance->owner);
    if (scored != 0) {
      DetectorDestroy(&detector);
      return scored;
    }
  }
  return 0;
}

// --- the data path -------------------------------------------------------------

void ClearCounters(VadInstance* instance) {
  instance->trailingFlag = 0;
  instance->extensionFlag = 0;
  instance->inputPhase = kVadPhaseFirst;
  instance->stopByte = 0;
  instance->detectorPosition = 0;
  instance->emitted = 0;
  instance->speechEnd = 0;
  instance->lastSilenceEmission = 0;
  // -1 stands for no candidate, because 0 is a valid frame number.
  instance->candidateStart = -1;
  instance->runBegin = 0;
  instance->runEnd = 0;
  instance->framesRead = 0;
  // This also lifts a time-out: scVADWriteData refuses chunks while the status holds one, and only
  // a reset brings it back.
  instance->detectionStatus = kVadInNonSpeech;
  instance->lostBytes = 0;
  std::memset(instance->history, 0, sizeof(instance->history));
}

// Returns a built instance to the start of a stream and keeps its memory. It needs the detector
// and rings that VadBuild made, and audio not yet read from the output rings is discarded.
int32_t VadReset(VadInstance* instance) {
  BufsReset(&instance->bufs);
  VadDetector& detector = instance->detector;
  if (detector.modelFlag != 0) {
    const int32_t reset = VadModelScoreReset(detector.score);
    if (reset != 0) return reset;
  }
  const int32_t reset = detector.ops->reset(detector.state);
  if (reset != 0) return reset;
  ClearCounters(instance);
  return 0;
}

// Runs on the first start only. If the buffers fail, the detector is destroyed again, so the
// instance stays unbuilt and the next start can try the whole build once more.
int32_t VadBuild(VadInstance* instance) {
  int32_t result = DetectorCreate(instance);
  if (result != 0) return result;
  result = BufsCreate(&instance->bufs, instance->owner, instance->param);
  if (result != 0) {
    DetectorDestroy(&instance->detector);
    return result;
  }
  ClearCounters(instance);
  return 0;
}

// Gives frames E .. E + n - 1 the value v and moves their bytes from the
// input ring to the stream of v. The caller advances E. A target ring that
// cannot take them loses them: they are dropped from the input ring (so the
// rest stays aligned with the statuses), counted, and 4 is returned. A
// stream that is not kept leaves its audio in the input ring.
int32_t VadEmit(VadInstance* instance, int32_t n, int8_t v) {
  if (n < 1) return 0;
  const int32_t first = instance->emitted;
  // The statuses are written before the room check, so a frame keeps its status even when its
  // audio is lost. The index wraps, which makes new frames overwrite the oldest entries.
  for (int32_t k = 0; k < n; ++k) instance->history[(first + k) % kVadHistoryFrames] = v;
  RingBuffer& target = v == kStatusSpeech ? instance->bufs.speech : instance->bufs.silence;
  if (target.size == 0) return 0;
  const uint64_t bytes = uint64_t{static_cast<uint32_t>(n)} * static_cast<uint32_t>(instance->param.shiftBytes);
  RingBuffer& input = instance->bufs.input;
  if (bytes <= target.room && bytes <= input.fill) {
    return RingTransfer(&target, &input, static_cast<uint32_t>(bytes));
  }
  const uint32_t dropped = bytes < input.fill ? static_cast<uint32_t>(bytes) : input.fill;
  RingDiscard(&input, dropped);
  instance->lostBytes += dropped;
  return kVadNoRoom;
}

// Emits frames E .. upTo - 1 with v, never past the frames read.
int32_t EmitUpTo(VadInstance* instance, int32_t upTo, int8_t v) {
  // A frame that has not been read yet cannot get a status, and a target at or below the emitted
  // count does nothing, so emission never runs backwards.
  upTo = Min(upTo, instance->framesRead);
  const int32_t n = upTo - instance->emitted;
  if (n < 1) return 0;
  const int32_t result = VadEmit(instance, n, v);
  // Advanced even when the ring had no room: VadEmit has then dropped those bytes from the input,
  // and emitting the frames again would take audio of later frames.
  instance->emitted = upTo;
  return result;
}

// After every frame step once the last chunk has arrived: the trailing
// margin, then every read frame without a status as non-speech. (The tail's
// value is not taken from the history at E: after a wrap that entry belongs
// to a frame 10240 earlier.)
int32_t VadFlush(VadInstance* instance) {
  int32_t result = 0;
  // With speech ending at 100, a margin of 20 and 150 frames read, frames 100 to 119 become speech
  // and 120 to 149 non-speech. With only 110 frames read the margin is cut at 110 and no tail is
  // left.
  if (instance->trailingFlag != 0) {
    result = EmitUpTo(instance, Min(instance->speechEnd + instance->param.trailingMarginFrames, instance->framesRead),
                      kStatusSpeech);
    instance->trailingFlag = 0;
  }
  const int32_t tail = EmitUpTo(instance, instance->framesRead, kStatusNonSpeech);
  return result != 0 ? result : tail;
}

int32_t DetectorStep(VadInstance* instance, int16_t* outResult) {
  VadDetector& detector = instance->detector;
  int16_t r = 0;
  int32_t result = detector.ops->step(detector.state, &r, &instance->detectorPosition, instance->bufs.frame,
                                      instance->inputPhase);
  if (result != 0) return result;
  if (detector.modelFlag != 0) {
    // The score step may replace the detector's result in r. The frame number is framesRead - 1
    // because VadFrameStep has already counted this frame.
    result = VadModelScoreStep(detector.score, &r, instance->bufs.frame, instance->inputPhase,
                               instance->framesRead - 1);
    if (result != 0) return result;
    // When a decision has just fallen, the detector has to hear the outcome before Decide acts on
    // it, so that its own state follows the model.
    if (detector.score->decisionFlag != 0) {
      result = detector.ops->confirm(detector.state, r);
      if (result != 0) return result;
    }
  }
  // Decide has no case for a frozen step; taken as a candidate, it still records where the
  // possible speech began.
  if (r == kVadStepFrozen) r = kVadStepCandidate;
  if (instance->inputPhase == kVadPhaseFirst) instance->inputPhase = kVadPhaseMore;
  *outResult = r;
  return 0;
}

// The emissions of one detector result. 0, or 4 when an output ring lost
// frames (the step still completes).
int32_t Decide(VadInstance* instance, int16_t r) {
  const VadParam& p = instance->param;
  const int32_t d = instance->detectorPosition;
  int32_t lost = 0;
  // Keeps the first loss code and lets the step go on, since a full output ring must not stop the
  // bookkeeping.
  auto keep = [&lost](int32_t emitted) {
    if (emitted != 0 && lost == 0) lost = emitted;
  };
  switch (r) {
    case kVadStepNonSpeech:
    case kVadStepClosed: {
      instance->candidateStart = -1;
      // Applies only while no speech has been found, which speechEnd == 0 stands for; both 0 and
      // -1 switch it off. A setting of 300 fires at position 301. The early return leaves the
      // pending frames without a status.
      if (p.responseTimeOutFrames > 0 && instance->speechEnd == 0 && d > p.responseTimeOutFrames) {
        instance->stopByte = kStopped;
        instance->detectionStatus = kVadResponseTimeOut;
        return 0;
      }
      // The counterpart after speech: with speech ending at 500 and a wait of 100, it fires at
      // position 601. The sum is made in 64 bits so that it cannot overflow on long streams.
      if (p.silenceWaitFrames > 0 && instance->speechEnd > 0 &&
          int64_t{instance->speechEnd} + p.silenceWaitFrames < d) {
        instance->stopByte = kStopped;
        instance->detectionStatus = kVadSilenceWaitExceeded;
        return 0;
      }
      // The first non-speech step after speech extends the speech to the detector's position. If
      // speech ended at 120 and the position is 123, frames 120 to 122 become speech, and margin
      // and silence are then counted from 123.
      if (instance->extensionFlag != 0) {
        if (d > instance->speechEnd) {
          keep(EmitUpTo(instance, d, kStatusSpeech));
          instance->speechEnd = d;
        }
        instance->extensionFlag = 0;
      }
      // The margin is paid out as the position advances, and the flag stays set until the position
      // reaches its end. With speech ending at 123 and a margin of 20, that takes until position
      // 143.
      if (instance->trailingFlag != 0) {
        const int32_t marginEnd = instance->speechEnd + p.trailingMarginFrames;
        keep(EmitUpTo(instance, Min(d, marginEnd), kStatusSpeech));
        if (d >= marginEnd) instance->trailingFlag = 0;
      }
      // Silence is emitted only once it is long enough, and its last leadingMarginFrames are held
      // back so that speech starting soon can still claim them. With the defaults, speech ending
      // at 123, 143 frames emitted and position 198: the silence is 75, n = 198 - 143 - 20 = 35,
      // so frames 143 to 177 go out and 178 to 197 wait. Until then the detection status still
      // says speech.
      const int32_t silence = d - instance->speechEnd;
      if (silence >= p.minSilenceFrames && silence > p.leadingMarginFrames) {
        const int32_t n = d - instance->emitted - p.leadingMarginFrames;
        if (n > 0) {
          const int32_t begin = instance->emitted;
          keep(EmitUpTo(instance, begin + n, kStatusNonSpeech));
          instance->runBegin = begin;
          instance->runEnd = instance->emitted;
          instance->lastSilenceEmission = d;
          instance->detectionStatus = kVadInNonSpeech;
        }
      }
      break;
    }
    case kVadStepCandidate:
      // Only the first candidate step sets the start; later ones must not move it, or the minimum
      // speech length would never be reached.
      if (instance->candidateStart == -1) instance->candidateStart = d;
      break;
    case kVadStepSpeech:
    case kVadStepPause: {
      // A candidate at 200 with a minimum of 25 is held at position 224 and accepted at 225.
      // Without a candidate, -1 makes the difference position + 1, so speech already under way
      // passes once the stream is that long.
      if (int64_t{d} - instance->candidateStart < p.minSpeechFrames) break;
      if (instance->candidateStart != -1) {
        // Non-speech up to the leading margin before the candidate. Counted
        // from E: after a trailing margin N lags E, and a count from N would
        // run past the candidate.
        const int32_t n = instance->candidateStart - p.leadingMarginFrames - Max(instance->runEnd, instance->emitted);
        if (n > 0) {
          keep(EmitUpTo(instance, instance->emitted + n, kStatusNonSpeech));
          instance->candidateStart = -1;
        }
      }
      // Taken after the non-speech emission, so the run starts at the leading margin. With a
      // candidate at 200, a margin of 20, 150 frames emitted and position 225, frames 150 to 179
      // go out as non-speech and the run is 180 to 225, end exclusive. A next step at 226 reports
      // only 225 to 226.
      const int32_t begin = instance->emitted;
      keep(EmitUpTo(instance, d, kStatusSpeech));
      instance->runBegin = begin;
      // E, N and S = D; E never moves back (a detector's D below E would
      // re-emit frames whose bytes are gone) nor past the frames read.
      instance->runEnd = instance->emitted;
      instance->speechEnd = instance->emitted;
      instance->detectionStatus = kVadInSpeech;
      instance->trailingFlag = -1;
      instance->extensionFlag = -1;
      break;
    }
    default:
      break;
  }
  return lost;
}

// A segment whose model decision is still collecting when the stream ends is
// decided on the frames fed so far and the detector told the outcome, as a
// step of the end phase would: the last chunk leaves less than a window in
// the analysis ring, so that step never comes, and the segment would
// otherwise end up as non-speech whatever the model says.
int32_t FinishModelDecision(VadInstance* instance) {
  VadDetector& detector = instance->detector;
  // Nothing to do without a model or when no segment is being collected.
  if (detector.modelFlag == 0 || detector.score == nullptr || detector.score->busy == 0) return 0;
  int16_t r = kVadModelRejected;
  int32_t result = VadModelScoreFinish(detector.score, &r);
  if (result != 0 || detector.score->decisionFlag == 0) return result;
  result = detector.ops->confirm(detector.state, r);
  if (result != 0) return result;
  return Decide(instance, r);
}

// One frame out of the analysis ring through the detector (and the model),
// then the end check. 0, 4 when an output ring lost frames, or the first
// error of the detector or the front-end.
int32_t VadFrameStep(VadInstance* instance) {
  RingBuffer& analysis = instance->bufs.analysis;
  // Rounded down to an even count, since the frame buffer holds 16-bit samples.
  const uint32_t window = static_cast<uint32_t>(instance->param.windowBytes) & ~1u;
  int32_t result = 0;
  // The call after the write loop arrives with a partly filled ring; it reads no frame and serves
  // only the end check below.
  if (analysis.fill >= window) {
    auto count = static_cast<int32_t>(window);
    // The loop in VadWriteBody depends on this call freeing one shift of the ring; with no room
    // freed it would write empty pieces forever.
    RingPeek(&analysis, &count, instance->param.shiftBytes, instance->bufs.frame);
    ++instance->framesRead;
    int16_t r = 0;
    const int32_t stepped = DetectorStep(instance, &r);
    if (stepped != 0) return stepped;
    result = Decide(instance, r);
    if (instance->stopByte == kStopped) return result;
  }
  // The last phase holds until a reset. The open model decision has to come before the flush,
  // because the flush gives every remaining frame a status and would leave nothing for an accepted
  // segment. Lost audio does not prevent the flush, but another error or a time-out does.
  if (instance->inputPhase == kVadPhaseLast) {
    const int32_t finished = FinishModelDecision(instance);
    if (finished != 0 && finished != kVadNoRoom) return finished;
    if (result == 0) result = finished;
    if (instance->stopByte == kStopped) return result;
    const int32_t flushed = VadFlush(instance);
    if (result == 0) result = flushed;
  }
  return result;
}

int32_t VadWriteBody(VadInstance* instance, const VadAudioData* in, VadWriteResult* out) {
  int32_t result = 0;
  if (in->status == kVadChunkFirst) result = VadReset(instance);
  const auto bytes = static_cast<uint32_t>(in->bytes);
  // Checked before anything is written, so a chunk is taken whole or not at all. The same code 4
  // also reports audio lost on the output side, where the chunk was consumed; in that case the
  // lost byte count has grown.
  if (result == 0 && bytes > instance->bufs.input.room) result = kVadNoRoom;
  if (result == 0) {
    const auto* at = static_cast<const uint8_t*>(in->data);
    FtrRingWrite(&instance->bufs.input, at, bytes);
    RingBuffer& analysis = instance->bufs.analysis;
    uint32_t left = bytes;
    int32_t lost = 0;
    bool ended = false;
    // Each pass fills the analysis ring exactly and runs one frame. At 8 kHz a first chunk of 1000
    // bytes is taken as 400 + 160 + 160 + 160, which makes four frames, and the remaining 120
    // bytes wait for the next chunk.
    while (left >= analysis.room) {
      const uint32_t piece = analysis.room;
      FtrRingWrite(&analysis, at, piece);
      at += piece;
      left -= piece;
      const int32_t stepped = VadFrameStep(instance);
      if (stepped == kVadNoRoom) {
        // Lost output is remembered rather than ending the loop, because the remaining audio still
        // has to be classified.
        lost = stepped;
      } else if (stepped != 0) {
        result = stepped;
        break;
      }
      if (instance->stopByte == kStopped) {
        ended = true;
        break;
      }
    }
    if (result == 0 && !ended) {
      FtrRingWrite(&analysis, at, left);
      // Set only after all full frames have been stepped, so that the flush runs once at the very
      // end of the chunk and not after its first frame.
      if (in->status == kVadChunkLast) instance->inputPhase = kVadPhaseLast;
      const int32_t stepped = VadFrameStep(instance);
      if (stepped == kVadNoRoom) {
        lost = stepped;
      } else if (stepped != 0) {
        result = stepped;
      }
    }
    if (result == 0) result = lost;
  }
  // Filled on every path, so the caller gets the current status and run even with an error code.
  out->status = instance->detectionStatus;
  out->begin = instance->runBegin;
  out->end = instance->runEnd;
  return result;
}

// --- setup -------------------------------------------------------------------

int32_t VadGlobalSetup(VadGlobal* global, const char* text, EngineRuntime* runtime, const void* image,
                       uint32_t imageBytes) {
  global->owner = runtime;
  // Defaults come first so that the text only has to name what differs. The model is loaded last,
  // because the caller's failure path frees just the global's block and a bad text must not leave
  // a loaded model behind.
  VadParamDefaults(&global->param);
  if (text != nullptr) {
    const int32_t parsed = VadParseParamList(&global->param, global->items, text);
    if (parsed != 0) return parsed;
  }
  if (image != nullptr) {
    const int32_t loaded = VadModelLoad(&global->model, runtime, image, imageBytes);
    if (loaded != 0) return loaded;
  }
  return 0;
}

int32_t VadInstanceSetup(VadInstance* instance, const VadGlobal* global) {
  instance->owner = global->owner;
  if (global->model != nullptr) {
    const int32_t created = FtrCreateInstance(global->model->frontEnd, &instance->frontEnd);
    if (created != 0) return created;
    instance->model = &global->model->model;
  }
  instance->param = global->param;
  std::memcpy(instance->items, global->items, sizeof(instance->items));
  // Has to follow the copy of the settings, which would overwrite it with the global's null. It
  // points into the instance itself, so an instance must not be moved or copied in memory.
  instance->param.frontEndSlot = &instance->frontEnd;
  return 0;
}

}  // namespace

// --- API -----------------------------------------------------------------------

int32_t scVADInitialize(VadGlobal** out, EngineInitParam* blockOrRuntime, const void* image, uint32_t imageBytes,
                        const char* text) {
  if (out == nullptr || blockOrRuntime == nullptr) return kBad;
  EngineRuntime* runtime = nullptr;
  int32_t ownRuntime = 0;
  const int32_t created = RtCreateOrShare(&runtime, &ownRuntime, blockOrRuntime, kRtMinPoolVoiceActivity);
  if (created != 0) return created;
  auto* global = static_cast<VadGlobal*>(RtAlloc(runtime, sizeof(VadGlobal)));
  if (global == nullptr) {
    RtDestroyIfOwned(runtime, ownRuntime);
    return kNoMemory;
  }
  // The heap does not clear its blocks.
  std::memset(global, 0, sizeof(*global));
  global->magic = kVadGlobalMagic;
  global->ownRuntime = ownRuntime;
  const int32_t setup = VadGlobalSetup(global, text, runtime, image, imageBytes);
  if (setup != 0) {
    // The magic is cleared while the block is still owned; the runtime goes last because the block
    // lives in its heap.
    global->magic = 0;
    RtFree(runtime, global);
    RtDestroyIfOwned(runtime, ownRuntime);
    return setup;
  }
  *out = global;
  return 0;
}

int32_t scVADUnInitialize(VadGlobal* global) {
  if (!Valid(global)) return kBad;
  global->magic = 0;
  if (global->model != nullptr) {
    const int32_t released = VadModelRelease(global->model);
    if (released != 0) return released;
    global->model = nullptr;
  }
  // Both values are read out first, since they lie in the block that is about to be freed.
  EngineRuntime* runtime = global->owner;
  const int32_t ownRuntime = global->ownRuntime;
  RtFree(runtime, global);
  RtDestroyIfOwned(runtime, ownRuntime);
  return 0;
}

int32_t scVADCreateInstance(VadGlobal* global, VadInstance** out) {
  if (!Valid(global) || out == nullptr) return kBad;
  auto* instance = static_cast<VadInstance*>(RtAlloc(global->owner, sizeof(VadInstance)));
  if (instance == nullptr) return kNoMemory;
  std::memset(instance, 0, sizeof(*instance));
  instance->magic = kVadInstanceMagic;
  instance->state = kStateCreated;
  const int32_t setup = VadInstanceSetup(instance, global);
  if (setup != 0) {
    instance->magic = 0;
    RtFree(global->owner, instance);
    return setup;
  }
  instance->built = 0;
  instance->candidateStart = -1;
  *out = instance;
  return 0;
}

int32_t scVADDestroyInstance(VadGlobal* global, VadInstance* instance) {
  if (!Valid(global) || !Valid(instance)) return kBad;
  if (instance->frontEnd != nullptr) {
    // The front-end is destroyed against the global's model, so instances have to be destroyed
    // before scVADUnInitialize. It goes first because it can fail; the instance is then still
    // intact and the call can be repeated.
    const int32_t destroyed = FtrDestroyInstance(instance->frontEnd, global->model != nullptr ? global->model->frontEnd
                                                                                           : nullptr);
    if (destroyed != 0) return destroyed;
    instance->frontEnd = nullptr;
  }
  DetectorDestroy(&instance->detector);
  BufsFree(&instance->bufs);
  instance->magic = 0;
  RtFree(instance->owner, instance);
  return 0;
}

int32_t scVADStart(VadInstance* instance) {
  if (!Valid(instance)) return kBad;
  if (instance->state != kStateCreated && instance->state != kStateStopped) return kVadWrongState;
  const int32_t result = instance->built == 0 ? VadBuild(instance) : VadReset(instance);
  if (result != 0) return result;
  // Set only after success, so a failed first start leaves the instance to be built again.
  instance->built = -1;
  instance->state = kStateStarted;
  return 0;
}

int32_t scVADWriteData(VadInstance* instance, const VadAudioData* in, VadWriteResult* out) {
  if (!Valid(instance) || in == nullptr || out == nullptr) return kBad;
  // Zero bytes with null data are accepted, which lets a caller end a stream with an empty last
  // chunk.
  if (in->bytes < 0 || (in->bytes > 0 && in->data == nullptr)) return kBad;
  if (instance->state != kStateStarted && instance->state != kStateWriting) return kVadWrongState;
  // Tested before the chunk status is looked at, so after a time-out even a first chunk is
  // refused; the instance has to be stopped and started.
  if (instance->detectionStatus == kVadResponseTimeOut || instance->detectionStatus == kVadSilenceWaitExceeded) {
    return kVadTimedOut;
  }
  instance->state = kStateWriting;
  return VadWriteBody(instance, in, out);
}

int32_t scVADReadData(VadInstance* instance, VadReadDesc* desc, int32_t bytes, int16_t stream) {
  if (!Valid(instance) || desc == nullptr || desc->buffer == nullptr || bytes <= 0) return kBad;
  if (stream != kVadStreamNonSpeech && stream != kVadStreamSpeech) return kBad;
  // Stopping resets the rings, so the audio has to be read before scVADStop.
  if (instance->state != kStateWriting) return kVadWrongState;
  RingBuffer& ring = stream == kVadStreamSpeech ? instance->bufs.speech : instance->bufs.silence;
  int32_t count = bytes;
  const int32_t result = RingRead(&ring, &count, desc->buffer);
  if (result != 0) return result;
  desc->bytes = count;
  // The status is only ever set here, never cleared, so a caller that reuses the descriptor has to
  // clear it between reads.
  if (ring.fill == 0) desc->status = 2;
  return 0;
}

int32_t scVADGetStatus(VadInstance* instance, int32_t index, int16_t* status) {
  if (!Valid(instance) || status == nullptr) return kBad;
  if (instance->state != kStateWriting) return kVadWrongState;
  const int32_t e = instance->emitted;
  // Entries older than E - 10240 have been written over.
  if (index >= 0 && index < e && int64_t{index} >= int64_t{e} - kVadHistoryFrames) {
    *status = instance->history[index % kVadHistoryFrames];
    return 0;
  }
  // The index just past the last status means the end only once the last chunk has been written.
  // Before that it gives 3, as any index out of range does, because the frame may still get a
  // status.
  if (index == e && instance->inputPhase == kVadPhaseLast) return kVadNoMoreStatus;
  return kBad;
}

int32_t scVADStop(VadInstance* instance) {
  if (!Valid(instance)) return kBad;
  if (instance->state == kStateCreated) return kVadWrongState;
  const int32_t result = VadReset(instance);
  // The state becomes stopped even when the reset reports an error, so a new start is possible
  // either way.
  instance->state = kStateStopped;
  return result;
}

// --- test seams --------------------------------------------------------------------

int32_t VadUseDetectorOps(VadInstance* instance, const VadDetectorOps* ops) {
  // Only before the build, because afterwards the detector state belongs to the table that created
  // it. A null table goes back to the choice by type.
  if (!Valid(instance) || instance->built != 0) return kBad;
  instance->detectorOverride = ops;
  return 0;
}

// Counts the current stream only, since each reset clears it; an invalid handle also gives 0.
int64_t VadLostBytes(const VadInstance* instance) { return Valid(instance) ? instance->lostBytes : 0; }

int32_t VadLastModelDecision(const VadInstance* instance, VadModelDecisionView* out) {
  if (!Valid(instance) || out == nullptr) return kBad;
  const VadModelScore* score = instance->detector.score;
  // A score exists only for a built instance of a model type, and until its first decision there
  // is nothing to show.
  if (score == nullptr || score->decisionCount == 0) return kBad;
  out->features = score->features;
  out->deliveredFrames = score->lastDelivered;
  out->classifiedFrames = score->lastClassified;
  out->fedFrames = score->lastFed;
  out->acceptedFrames = score->lastAccepted;
  out->firstStreamFrame = score->lastFirstFrame;
  out->decisionCount = score->decisionCount;
  out->outcome = score->lastOutcome;
  return 0;
}

}  // namespace Corvane::Engines
