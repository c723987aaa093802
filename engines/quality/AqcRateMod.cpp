/*
 * Judges whether a recording holds usable voice and writes the verdict as one result item. Process
 * stages new speech and non-speech chunks, cuts them into overlapping windows and feeds these to
 * an MFCC front end per stream; its callback OnFrame collects feature records. ClassifyBatch then
 * subtracts a mean shared by both streams, scores each record against two mixture models, counts
 * the outcomes and stores the features. End flushes both front ends, classifies what that yields
 * and calls Decide. Init has to come first, and module->stream must name the stream being fed, as
 * OnFrame files records by it.
 */
#include "engines/quality/AqcRateMod.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "engines/quality/AqcCodes.h"
#include "engines/quality/AqcContext.h"
#include "engines/quality/AqcMixtureScore.h"
#include "engines/quality/AqcModelSet.h"
#include "engines/quality/AqcModels.h"
#include "engines/quality/AqcParam.h"
#include "engines/quality/AqcResult.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {

namespace {

constexpr uint32_t kRate8k = 8000;
constexpr uint32_t kVoicingHop16k = 160;
constexpr uint32_t kVoicingHop8k = 80;
// Twice the 8 kHz hop and equal to the 16 kHz one, so tracker feeds overlap by half at 8 kHz only.
constexpr uint32_t kTrackerSamples = 160;
// Divided by ten times the mean magnitude in CountVoicing to get the gain applied before pitch
// tracking.
constexpr float kTargetLevel = 30000.0F;
constexpr float kClip = 30000.0F;

EngineRuntime* RuntimeOf(const AqcRateMod* module) { return module->header.context->runtime; }
AqcAudioState* AudioOf(const AqcRateMod* module) { return module->header.context->audio; }

// --- records -------------------------------------------------------------------------------------

int32_t OnFrame(const AqcFloatDeltaSlot* slot, void* user) {
  // Receives one feature frame from the front end and appends it to the list of the stream in
  // module->stream. Records live in blocks that last until FreeBlocks, so list pointers stay valid
  // for the whole batch.
  auto* module = static_cast<AqcRateMod*>(user);
  const uint32_t used = module->batchRecords % kAqcRateRecordsPerBlock;
  // A new block is needed when the record index is a multiple of the block size and no block
  // covers it yet. FreeBlocks sets both counts to 0, so the first record of a batch allocates one.
  if (used == 0 && module->batchRecords / kAqcRateRecordsPerBlock >= module->blockCount) {
    auto* block = static_cast<AqcRateBlock*>(RtAlloc(RuntimeOf(module), sizeof(AqcRateBlock)));
    if (block == nullptr) {
      // The code is also left in the module because the front end reports just its own failure;
      // MfccFailure picks it up from there.
      module->callbackFailure = kAqcNoBufferMemory;
      return kAqcNoBufferMemory;
    }
    block->next = module->blocks;
    module->blocks = block;
    ++module->blockCount;
  }
  // Blocks are linked newest first; the record goes into the newest block.
  AqcRateRecord* record = &module->blocks->records[used];
  std::memcpy(record->values, slot->staticValues, sizeof slot->staticValues);
  std::memcpy(record->values + kAqcMfccValues, slot->delta, sizeof slot->delta);
  std::memcpy(record->values + 2 * kAqcMfccValues, slot->acceleration, sizeof slot->acceleration);
  // The part pointers lead into the record's own values array, so a record must not be moved or
  // copied as a whole while they are in use.
  record->staticPart = record->values;
  record->deltaPart = record->values + kAqcMfccValues;
  record->accelerationPart = record->values + 2 * kAqcMfccValues;
  record->next = nullptr;
  AqcRateRecordList& list =
      module->stream == kAqcRateStreamSpeech ? module->speech.records : module->nonSpeech.records;
  if (list.tail == nullptr) {
    list.head = record;
  } else {
    list.tail->next = record;
  }
  list.tail = record;
  // Sums cover both streams and the recording since the last clear, not just this batch;
  // cumulativeRecords is the matching divisor.
  for (uint32_t k = 0; k < kAqcMfccValues; ++k) module->meanSums[k] += slot->staticValues[k];
  ++module->cumulativeRecords;
  ++module->batchRecords;
  return kRtOk;
}

// Ends a batch. The lists are emptied along with the blocks because their records lie inside them;
// the mean sums and the cumulative count stay for later batches.
void FreeBlocks(AqcRateMod* module) {
  EngineRuntime* runtime = RuntimeOf(module);
  while (module->blocks != nullptr) {
    AqcRateBlock* next = module->blocks->next;
    RtFree(runtime, module->blocks);
    module->blocks = next;
  }
  module->blockCount = 0;
  module->batchRecords = 0;
  module->speech.records = AqcRateRecordList{};
  module->nonSpeech.records = AqcRateRecordList{};
}

// An MFCC failure: 5 when the callback lacked a block, else 1.
int32_t MfccFailure(AqcRateMod* module) {
  const int32_t answer = module->callbackFailure != 0 ? module->callbackFailure : kAqcMfccFailed;
  // Cleared once reported, so that a later failure of the front end itself is not given this code.
  module->callbackFailure = 0;
  return answer;
}

// --- the feature store ---------------------------------------------------------------------------

// Room for `more` frames behind the stored ones: the capacity grows by 600
// frames until they fit. 5 when the larger array cannot be had (the old one
// stays).
int32_t Reserve(EngineRuntime* runtime, AqcFeatureFrames* frames, uint32_t more) {
  // Added in 64 bits so that a large count cannot wrap and look as if it fitted. From an empty
  // store, 601 frames lead to a capacity of 1200.
  const uint64_t needed = uint64_t{frames->count} + more;
  if (needed <= frames->capacity) return kRtOk;
  uint64_t capacity = frames->capacity;
  while (capacity < needed) capacity += kAqcRateStoreGrowth;
  const uint64_t bytes = capacity * kAqcFeatureValues * sizeof(float);
  if (bytes > UINT32_MAX) return kAqcNoBufferMemory;
  auto* grown = static_cast<float*>(RtAlloc(runtime, static_cast<uint32_t>(bytes)));
  if (grown == nullptr) return kAqcNoBufferMemory;
  if (frames->count > 0) {
    std::memcpy(grown, frames->frames, size_t{frames->count} * kAqcFeatureValues * sizeof(float));
  }
  // Freed only after the copy, and the new pointer and capacity are set together, so the store is
  // consistent on every way out.
  RtFree(runtime, frames->frames);
  frames->frames = grown;
  frames->capacity = static_cast<uint32_t>(capacity);
  return kRtOk;
}

uint32_t CountRecords(const AqcRateRecordList& list) {
  uint32_t n = 0;
  for (const AqcRateRecord* r = list.head; r != nullptr; r = r->next) ++n;
  return n;
}

// Normalises, scores and stores one stream's records; `speech` picks the
// comparison and the counter.
int32_t ClassifyStream(AqcRateMod* module, AqcRateRecordList* list, const float mean[kAqcMfccValues], bool speech,
                       AqcFeatureFrames* store) {
  AqcMeasures& measures = AudioOf(module)->measures;
  const AqcGmmModel& model0 = module->modelSet->models[0];
  const AqcGmmModel& model1 = module->modelSet->models[1];
  for (AqcRateRecord* r = list->head; r != nullptr; r = r->next) {
    // Changes the record in place: staticPart is the front of values, so the observer, the scores
    // and the stored copy all see the normalised numbers. Deltas and accelerations are
    // differences, which a constant offset does not alter.
    for (uint32_t k = 0; k < kAqcMfccValues; ++k) r->staticPart[k] -= mean[k];
    if (module->observer != nullptr) {
      module->observer->frame(module->observer->user, speech ? kAqcRateStreamSpeech : kAqcRateStreamNonSpeech,
                              r->values);
    }
    const float s1 = AqcMixtureScore(model1, r->values);
    const float s0 = AqcMixtureScore(model0, r->values);
    if (speech) {
      // A tie counts as speech: equal scores raise the speech counter here but leave the
      // non-speech counter below unchanged.
      if (s1 >= s0) ++measures.modelSpeechFrames;
    } else {
      if (s1 < s0) ++measures.modelNonSpeechFrames;
    }
  }
  // Room for the whole list is made at once, so the copy loop has no failure to handle and cannot
  // store part of a stream.
  const int32_t reserved = Reserve(RuntimeOf(module), store, CountRecords(*list));
  if (reserved != kRtOk) return reserved;
  for (const AqcRateRecord* r = list->head; r != nullptr; r = r->next) {
    std::memcpy(store->frames + size_t{store->count} * kAqcFeatureValues, r->values, sizeof r->values);
    ++store->count;
  }
  return kRtOk;
}

// Uses the mean as known at this moment. After batches of 100 and 50 records the second is
// normalised with the sums over 150, while the frames stored earlier keep the mean of the first
// 100.
int32_t ClassifyBatch(AqcRateMod* module) {
  // Also guards the division: with at least one record in the batch, cumulativeRecords is at least
  // 1.
  if (module->batchRecords == 0) return kRtOk;
  float mean[kAqcMfccValues];
  for (uint32_t k = 0; k < kAqcMfccValues; ++k) {
    mean[k] = module->meanSums[k] / static_cast<float>(module->cumulativeRecords);
  }
  AqcFeatureStore& store = AudioOf(module)->features;
  int32_t answer = ClassifyStream(module, &module->speech.records, mean, true, &store.speech);
  if (answer == kRtOk) answer = ClassifyStream(module, &module->nonSpeech.records, mean, false, &store.nonSpeech);
  // Runs on failure too, so the records of a batch are never classified twice.
  FreeBlocks(module);
  return answer;
}

// --- staging -------------------------------------------------------------------------------------

bool Fits(const AqcRateMod* module, const AqcRateStaging& staging, uint32_t bytes) {
  // Compares in 64 bits to avoid wrapping; a chunk that fills the buffer exactly still fits.
  return uint64_t{staging.length} + bytes <= module->stagingBytes;
}

// Does no bounds test of its own, so it is called only after Fits agreed.
void Append(AqcRateStaging* staging, const AqcChunk& chunk) {
  if (chunk.bytes > 0) std::memcpy(staging->data + staging->length, chunk.data, chunk.bytes);
  staging->length += chunk.bytes;
}

// One new chunk of `stream`: staged, and the staged windows fed.
int32_t TakeChunk(AqcRateMod* module, AqcRateStream* stream, int32_t which, const AqcChunk& chunk,
                  uint32_t* announced) {
  AqcRateStaging& staging = stream->staging;
  // Remembered because a chunk that does not fit has to wait until the staged windows have been
  // fed and have made room.
  const bool fitted = Fits(module, staging, chunk.bytes);
  if (fitted) Append(&staging, chunk);
  if (staging.length > kAqcRateWindowBytes && stream->ready != 0) {
    *announced += (staging.length - kAqcRateWindowBytes) / kAqcRateStepBytes + 1;
    // Set before any window is fed, since OnFrame runs inside AqcFloatMfccFrame and reads it.
    module->stream = which;
    uint32_t position = 0;
    int16_t window[kAqcMfccFrameSamples];
    while (staging.length - position > kAqcRateWindowBytes) {
      // Copied out because the staging buffer is bytes at any position, while the front end takes
      // aligned 16-bit samples.
      std::memcpy(window, staging.data + position, kAqcRateWindowBytes);
      if (AqcFloatMfccFrame(&stream->mfcc, window) != kAqcMfccOk) return MfccFailure(module);
      position += kAqcRateStepBytes;
    }
    // The loop stops with at most one window left. Those bytes move to the front, so the next
    // chunk continues the window sequence without a break; source and target may overlap, which
    // memmove allows.
    const uint32_t rest = staging.length - position;
    std::memmove(staging.data, staging.data + position, rest);
    staging.length = rest;
    // Second chance for the chunk that did not fit before; it goes behind the rest, which keeps
    // the samples in order.
    if (!fitted && Fits(module, staging, chunk.bytes)) Append(&staging, chunk);
  }
  return kRtOk;
}

void UpdateAbsMean(AqcRateMod* module, const AqcChunk& chunk) {
  const uint32_t samples = chunk.bytes / 2;
  for (uint32_t i = 0; i < samples; ++i) {
    int16_t x = 0;
    std::memcpy(&x, chunk.data + size_t{i} * 2, sizeof x);
    const double n = static_cast<double>(module->absCount);
    // A running mean that needs no total: with mean 100 over 3 samples, a sample of -500 gives (3
    // x 100 + 500) / 4 = 200. Working in double also keeps the magnitude of -32768 exact.
    module->absMean = (n * module->absMean + std::fabs(static_cast<double>(x))) / (n + 1.0);
    ++module->absCount;
  }
}

int32_t TakeNewChunks(AqcRateMod* module, AqcChunkList* list, AqcRateStream* stream, int32_t which,
                      uint32_t* announced, bool absMean) {
  // Picks up behind the last node taken, or at the head after a clear, so nodes have to stay in
  // the list between calls.
  const AqcChunkNode* node = stream->lastTaken == nullptr ? list->head : stream->lastTaken->next;
  for (; node != nullptr; node = node->next) {
    const AqcChunk& chunk = *node->chunk;
    if (absMean) UpdateAbsMean(module, chunk);
    const int32_t answer = TakeChunk(module, stream, which, chunk, announced);
    // Set before the answer is looked at, so a chunk that failed is not taken again.
    stream->lastTaken = node;
    if (answer != kRtOk) return answer;
  }
  return kRtOk;
}

// --- the voicing count ---------------------------------------------------------------------------

int32_t OnPitchFrame(const AqcDeltaSlot* slot, void* user) {
  auto* module = static_cast<AqcRateMod*>(user);
  // Voiced means a positive frequency together with a nonzero strength; frames lacking either are
  // not counted.
  if (slot->staticValue[0] > 0.0F && slot->raw[0] != 0.0F) ++module->voicingCount;
  return kRtOk;
}

// Runs the pitch tracker once over all speech chunks from the start, at a level normalised by the
// mean magnitude that Process gathered. It is therefore possible only at the end, when that mean
// is complete.
int32_t CountVoicing(AqcRateMod* module) {
  AqcAudioState* audio = AudioOf(module);
  EngineRuntime* runtime = RuntimeOf(module);
  // The mean of |x| is at most 32768: a 16-bit unsigned value.
  uint16_t r = static_cast<uint16_t>(std::trunc(module->absMean));
  // Keeps the gain finite when the speech is silent or absent. A mean of 3000 gives a gain of 1, a
  // mean of 300 a gain of 10.
  if (r == 0) r = 1;
  const float gain = kTargetLevel / (10.0F * static_cast<float>(r));
  const uint32_t hop = audio->input.rate == kRate8k ? kVoicingHop8k : kVoicingHop16k;

  // Starts from zero, so the count covers this pass only.
  module->voicingCount = 0;
  module->tracker.runtime = runtime;
  const int32_t reset = AqcPitchReset(&module->tracker);
  if (reset != kAqcPitchOk) {
    AqcPitchFree(&module->tracker);
    return reset;
  }
  AqcPitchInstallCallback(&module->tracker, &OnPitchFrame, module);

  uint32_t scratchBytes = kAqcRateVoicingCopyBytes;
  auto* scratch = static_cast<int16_t*>(RtAlloc(runtime, scratchBytes));
  int32_t answer = scratch == nullptr ? kRtNoMemory : kRtOk;
  for (const AqcChunkNode* node = audio->speech.head; answer == kRtOk && node != nullptr; node = node->next) {
    const AqcChunk& chunk = *node->chunk;
    if (chunk.bytes > scratchBytes) {
      // The old copy is freed first, as its contents are used up; the buffer only grows, so later
      // chunks up to this size reuse it.
      RtFree(runtime, scratch);
      scratchBytes = chunk.bytes;
      scratch = static_cast<int16_t*>(RtAlloc(runtime, scratchBytes));
      if (scratch == nullptr) {
        answer = kRtNoMemory;
        break;
      }
    }
    const uint32_t samples = chunk.bytes / 2;
    for (uint32_t i = 0; i < samples; ++i) {
      int16_t x = 0;
      std::memcpy(&x, chunk.data + size_t{i} * 2, sizeof x);
      float y = std::trunc(static_cast<float>(x) * gain);
      // Clipped while still a float, since an amplified value may lie outside the 16-bit range:
      // 5000 at a gain of 10 is 50000 and becomes 30000.
      if (y > kClip) y = kClip;
      if (y < -kClip) y = -kClip;
      scratch[i] = static_cast<int16_t>(y);
    }
    // Each step gives the 160 samples from its start; past the chunk's end
    // the tracker pads with zeros.
    for (uint32_t at = 0; at < samples; at += hop) {
      const uint32_t left = samples - at;
      // The tail of the chunk is fed as well. With 400 samples and a hop of 160 the steps start at
      // 0, 160 and 320 and give 160, 160 and 80 samples.
      const uint32_t count = left < kTrackerSamples ? left : kTrackerSamples;
      const int32_t fed = AqcPitchProcess(&module->tracker, scratch + at, count);
      if (fed != kAqcPitchOk) {
        answer = fed;
        // Leaves only the inner loop; the outer one stops because its condition tests answer.
        break;
      }
    }
  }
  // The tracker is ended only after a clean run, so the first failure is the one returned, but it
  // is freed on both paths.
  if (answer == kRtOk) answer = AqcPitchEnd(&module->tracker);
  AqcPitchFree(&module->tracker);
  RtFree(runtime, scratch);
  return answer;
}

// --- the decision --------------------------------------------------------------------------------

int32_t Decide(AqcRateMod* module) {
  // Reads the finished totals and picks one of two tests, depending on whether the recording has
  // any speech chunk.
  const AqcContext* context = module->header.context;
  const AqcAudioState* audio = context->audio;
  const AqcMeasures& m = audio->measures;
  // This and the following ratios fall back to 0 when their divisor is 0, so an empty stream gives
  // a defined value.
  const float nsLevel = m.nonSpeechFrames != 0 ? m.nonSpeechLevelSum / static_cast<float>(m.nonSpeechFrames) : 0.0F;
  const float spLevel = m.speechFrames != 0 ? m.speechLevelSum / static_cast<float>(m.speechFrames) : 0.0F;
  const float share = m.nonSpeechFeatureFrames != 0 ? static_cast<float>(m.modelNonSpeechFrames) /
                                                          static_cast<float>(m.nonSpeechFeatureFrames)
                                                    : 0.0F;
  const bool offline = context->param->nonspeechOffline != 0;
  float voiced = 0.0F;
  if (m.speechFrames != 0) {
    // Offline mode takes the count from CountVoicing's normalised pass; otherwise it is the voiced
    // count already in the measures.
    const uint32_t count = offline ? module->voicingCount : m.voicedFrames;
    voiced = static_cast<float>(count) / static_cast<float>(m.speechFrames);
  }
  bool failed = false;
  if (audio->speech.head == nullptr) {
    // Without speech, failure needs both signs: enough frames that the models call non-speech, and
    // a high enough mean level. With 30 of 40 frames the share is 0.75.
    failed = share > kAqcRateNonSpeechShare && nsLevel > kAqcRateNonSpeechLevel;
  } else {
    // With speech, one sign is enough: a mean level below the configured minimum, or too small a
    // share of voiced frames.
    failed = spLevel < static_cast<float>(context->param->minEnergy) || voiced < kAqcRateVoicedShare;
  }
  AqcResultItem item{};
  // The slot is the failure code's distance from the pass code, so pass and fail both land in the
  // same place.
  item.slot = kAqcNonVoiceErr - kAqcCheckPassed;
  item.code = failed ? kAqcNonVoiceErr : kAqcCheckPassed;
  item.reported = -1;
  // spLevel is a mean of levels of 0..about 150 dB: within int32_t.
  item.value = static_cast<int32_t>(std::trunc(spLevel));
  item.value2 = 0;
  return AqcSetResultItem(context->results, &item);
}

// --- operations ----------------------------------------------------------------------------------

void ClearState(AqcRateMod* module) {
  // Shared by Init and Reset. It drops references and totals but frees nothing, so Reset calls
  // FreeBlocks first.
  module->stream = kAqcRateStreamSpeech;
  module->cumulativeRecords = 0;
  // The null tests here and below allow a clear on a record whose buffers were never made or have
  // been released.
  if (module->meanSums != nullptr) std::memset(module->meanSums, 0, kAqcMfccValues * sizeof(float));
  module->absMean = 0.0;
  module->absCount = 0;
  module->voicingCount = 0;
  module->callbackFailure = 0;
  for (AqcRateStream* s : {&module->speech, &module->nonSpeech}) {
    if (s->staging.data != nullptr) std::memset(s->staging.data, 0, module->stagingBytes);
    s->staging.length = 0;
    s->lastTaken = nullptr;
    // Any value but 0 means the stream still takes windows; End sets 0 once it flushes, and
    // TakeChunk then stops feeding.
    s->ready = -1;
    s->mfcc.frameCount = 0;
    AqcFloatMfccReset(&s->mfcc);
  }
}

// Checks what later steps use without a test, then builds both front ends and the buffers. After a
// failure the parts already made stay in the record, where Release finds them.
int32_t Init(AqcModule* header) {
  AqcRateMod* module = AqcRateModOf(header);
  const AqcContext* context = header->context;
  if (context->audio == nullptr || context->param == nullptr) return kAqcMissingRecord;
  // Two models are the minimum because ClassifyStream reads entries 0 and 1 directly.
  if (context->shared == nullptr || context->shared->modelSet == nullptr ||
      context->shared->modelSet->modelCount < 2) {
    return kRtBadArgument;
  }
  module->modelSet = context->shared->modelSet;
  EngineRuntime* runtime = RuntimeOf(module);
  for (AqcRateStream* s : {&module->speech, &module->nonSpeech}) {
    const int32_t made = AqcFloatMfccInit(&s->mfcc, runtime);
    if (made != kAqcMfccOk) return made;
    AqcFloatMfccSetCallback(&s->mfcc, &OnFrame, module);
    AqcFloatMfccReset(&s->mfcc);
    s->ready = -1;
  }
  module->meanSums = static_cast<float*>(RtAlloc(runtime, kAqcMfccValues * sizeof(float)));
  if (module->meanSums == nullptr) return kRtNoMemory;
  // maxPieceBytes is at most 655 x 16000 bytes: S stays below 2^27.
  const uint64_t size = (uint64_t{context->audio->input.maxPieceBytes} * 5 + kAqcRateWindowBytes) * 2;
  // Both streams get this size: ten times the largest piece plus two windows.
  module->stagingBytes = static_cast<uint32_t>(size);
  for (AqcRateStream* s : {&module->speech, &module->nonSpeech}) {
    s->staging.data = static_cast<uint8_t*>(RtAlloc(runtime, module->stagingBytes));
    if (s->staging.data == nullptr) return kRtNoMemory;
  }
  ClearState(module);
  return kRtOk;
}

int32_t Process(AqcModule* header) {
  AqcRateMod* module = AqcRateModOf(header);
  AqcAudioState* audio = AudioOf(module);
  if (audio == nullptr) return kAqcMissingRecord;
  const bool offline = header->context->param->nonspeechOffline != 0;
  // The running mean of magnitudes is gathered here only in offline mode, and only from speech, as
  // nothing but CountVoicing uses it.
  int32_t answer = TakeNewChunks(module, &audio->speech, &module->speech, kAqcRateStreamSpeech,
                                 &audio->measures.speechFeatureFrames, offline);
  if (answer != kRtOk) return answer;
  answer = TakeNewChunks(module, &audio->nonSpeech, &module->nonSpeech, kAqcRateStreamNonSpeech,
                         &audio->measures.nonSpeechFeatureFrames, false);
  if (answer != kRtOk) return answer;
  // Classifies at the end of each call, so both streams share one mean and the record blocks do
  // not pile up over the recording.
  return ClassifyBatch(module);
}

int32_t End(AqcModule* header) {
  AqcRateMod* module = AqcRateModOf(header);
  if (AudioOf(module) == nullptr) return kAqcMissingRecord;
  if (header->context->results == nullptr) return kAqcMissingRecord;
  if (header->context->param->nonspeechOffline != 0) {
    // Goes back over the speech list from its head, so those chunks must still be there when End
    // runs.
    const int32_t counted = CountVoicing(module);
    if (counted != kRtOk) return counted;
  }
  const int32_t which[2] = {kAqcRateStreamSpeech, kAqcRateStreamNonSpeech};
  AqcRateStream* streams[2] = {&module->speech, &module->nonSpeech};
  for (uint32_t i = 0; i < 2; ++i) {
    // Skips a stream that has been flushed already, so a second End does not flush it again.
    if (streams[i]->ready == 0) continue;
    // Needed before the flush, because records that the flush still delivers go through OnFrame.
    module->stream = which[i];
    streams[i]->ready = 0;
    if (AqcFloatDeltaFlush(&streams[i]->mfcc) != kAqcMfccOk) return MfccFailure(module);
  }
  // Has to come before Decide, which reads the model counts that these last records may still
  // change.
  const int32_t classified = ClassifyBatch(module);
  if (classified != kRtOk) return classified;
  return Decide(module);
}

// Returns to the state after Init while keeping the model set, the front ends and all buffers. The
// measures and the feature store in the audio state are not changed here.
int32_t Reset(AqcModule* header) {
  AqcRateMod* module = AqcRateModOf(header);
  FreeBlocks(module);
  AqcPitchFree(&module->tracker);
  ClearState(module);
  return kRtOk;
}

// Frees what Init and the batches allocated but not the record itself. Pointers are nulled, so
// ClearState can tell that the buffers are gone.
int32_t Release(AqcModule* header) {
  AqcRateMod* module = AqcRateModOf(header);
  EngineRuntime* runtime = RuntimeOf(module);
  FreeBlocks(module);
  AqcPitchFree(&module->tracker);
  RtFree(runtime, module->meanSums);
  module->meanSums = nullptr;
  for (AqcRateStream* s : {&module->speech, &module->nonSpeech}) {
    RtFree(runtime, s->staging.data);
    s->staging.data = nullptr;
    s->staging.length = 0;
    AqcFloatMfccFree(&s->mfcc);
  }
  return kRtOk;
}

// Frees the record alone, so Release has to come first or its buffers are lost.
int32_t Destroy(AqcModule* header) {
  AqcRateMod* module = AqcRateModOf(header);
  RtFree(RuntimeOf(module), module);
  return kRtOk;
}

}  // namespace

AqcRateMod* AqcRateModOf(AqcModule* header) {
  // Subtracts the header's offset, so the conversion holds wherever the header sits in the record,
  // provided it is the one inside an AqcRateMod.
  return reinterpret_cast<AqcRateMod*>(reinterpret_cast<uint8_t*>(header) - offsetof(AqcRateMod, header));
}

// Only allocates and fills the table; model set, front ends and buffers wait for Init. Returns
// null for a null context or when memory runs out.
AqcModule* AqcRateModRegister(AqcContext* context) {
  if (context == nullptr) return nullptr;
  auto* module = static_cast<AqcRateMod*>(RtAlloc(context->runtime, sizeof(AqcRateMod)));
  if (module == nullptr) return nullptr;
  // Null pointers and zero counts are the starting state that ClearState and FreeBlocks test for,
  // and the header is filled in afterwards.
  std::memset(module, 0, sizeof *module);
  AqcModuleFillHeader(&module->header, context, {&Init, &Process, &End, &Release, &Reset, &Destroy});
  return &module->header;
}

}  // namespace Corvane::Engines
