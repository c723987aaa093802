/*
 * Runs a decoding stream from grammar to alignment. A begin drops the stream before it, lays the
 * network and the per-frame arrays out in one work block and seeds the first tokens; each appended
 * frame then updates, propagates and prunes them before the steps of the decoding kind run; the
 * end traces the finished path into a result the decoder owns. The search object outlives its
 * streams, and a null s->workBlock is the sign that none is open. The ready flags of the decoder
 * are cleared by each accepted append, so they describe the latest frame.
 */
#include "evaluation/decoder/YatDecoder.h"

#include "evaluation/core/YatBytes.h"
#include "evaluation/decoder/YatDecCommand.h"
#include "evaluation/decoder/YatDecEndTest.h"
#include "evaluation/decoder/YatDecNetwork.h"
#include "evaluation/decoder/YatDecPropagate.h"
#include "evaluation/decoder/YatDecPrune.h"
#include "evaluation/decoder/YatDecResync.h"
#include "evaluation/decoder/YatDecTrace.h"
#include "evaluation/decoder/YatDecTrackWindow.h"
#include "evaluation/decoder/YatDecUpdate.h"
#include "evaluation/decoder/YatModelSet.h"
#include "evaluation/decoder/YatSearch.h"
#include "evaluation/decoder/YatStateScore.h"

namespace Corvane::Evaluation {

namespace {

// Frame numbers are u16 in the search and its records: a stream holds at
// most this many frames, whatever maxFrames asks for.
constexpr uint32_t kFrameLimit = 0xFFFFu;
// Tracking window, tracking trace and resynchronisation periods, in frames.
constexpr uint32_t kTrackWindowEvery = 300;
constexpr uint32_t kTrackTraceEvery = 10;
constexpr uint32_t kResyncEvery = 100;
// Work-block parts start at multiples of this.
constexpr uint64_t kAlign = 16;

// The mask works because kAlign is a power of two: 17 becomes 32, and 32 stays 32.
uint64_t AlignUp(uint64_t v) { return (v + kAlign - 1) & ~(kAlign - 1); }

// Gives back everything of the current stream; the search keeps its heap,
// model set pointer, tracker and test hook.
void ReleaseStream(YatSearch* s) {
  // Also runs before the first stream and after a failed begin, so it has to cope with a stream
  // that is empty or half built. The pool and the path store get their heap again at once, ready
  // for the next stream.
  YatInstancePoolFree(&s->instances);
  s->instances.core = s->heap;
  YatPathStoreFree(&s->paths);
  YatPathStoreInit(&s->paths, s->heap);
  YatHeapFree(s->heap, s->workBlock);
  s->workBlock = nullptr;
  // The arrays cleared from here on lie inside the block just freed, so none of these pointers may
  // outlive it.
  s->nodes = nullptr;
  s->arcs = nullptr;
  s->nodeCount = 0;
  s->arcCount = 0;
  s->stateCache = nullptr;
  s->stateCount = 0;
  s->backgroundLog = nullptr;
  s->normLog = nullptr;
  s->maxFrames = 0;
  s->trace = nullptr;
  s->traceCount = 0;
  s->traceCapacity = 0;
  s->bestInstance = nullptr;
  s->bucketWork = nullptr;
  s->bucketWorkCapacity = 0;
  s->bucketCount = 0;
  s->propagateStack = nullptr;
  s->propagateDepth = 0;
  s->results = nullptr;
  s->resultCount = 0;
  s->syncHash[0] = nullptr;
  s->syncHash[1] = nullptr;
  s->grammar = nullptr;
  s->frame = 0;
}

// Lays out and allocates the work block of a stream (zeroed) and points
// the search's arrays into it.
OrvuCode AllocWork(YatSearch* s, const YatDecodeParams& p, uint32_t nodeCount, uint32_t arcCount,
                   uint32_t maxFrames) {
  const bool buckets = p.maxActive != 0;
  const bool results = p.kind == kYatDecodeCommand || p.kind == kYatDecodeFuzzy;
  const bool sync = p.kind == kYatDecodeResync;
  const uint32_t stateCount = s->models->stateCount;
  // Offsets add up in 64 bits, so the size check below sees the true total instead of a wrapped
  // one. For 65535 frames of int32_t, 262140 bytes are rounded up to 262144. A part that is
  // switched off takes no room and its pointer stays null.
  uint64_t at = 0;
  const uint64_t nodesAt = at;
  at = AlignUp(at + uint64_t{nodeCount} * sizeof(YatDecNode));
  const uint64_t arcsAt = at;
  at = AlignUp(at + uint64_t{arcCount} * sizeof(YatDecArc));
  const uint64_t cacheAt = at;
  at = AlignUp(at + uint64_t{stateCount} * sizeof(int32_t));
  const uint64_t traceAt = at;
  at = AlignUp(at + uint64_t{maxFrames} * sizeof(YatAlignEntry));
  const uint64_t bucketAt = at;
  if (buckets) at = AlignUp(at + uint64_t{nodeCount} * sizeof(uint32_t));
  const uint64_t stackAt = at;
  at = AlignUp(at + (uint64_t{nodeCount} + 1) * sizeof(YatSearch::PropagateFrame));
  const uint64_t resultsAt = at;
  if (results) at = AlignUp(at + uint64_t{p.resultSlots} * sizeof(YatDecResult));
  const uint64_t syncAt = at;
  if (sync) at = AlignUp(at + 2 * uint64_t{sizeof(YatTokenHash)});
  const uint64_t backgroundAt = at;
  at = AlignUp(at + uint64_t{maxFrames} * sizeof(int32_t));
  const uint64_t normAt = at;
  at = AlignUp(at + uint64_t{maxFrames} * sizeof(int32_t));
  if (at > 0xFFFFFFFFull - kYatHeapHeaderBytes) return qvORVU_ERR_MEMORY;
  const uint32_t size = static_cast<uint32_t>(at);
  uint8_t* w = static_cast<uint8_t*>(YatHeapAlloc(s->heap, size));
  if (w == nullptr) return qvORVU_ERR_MEMORY;
  // The path sweep relies on this: it follows every result entry whose path is not null, and it
  // already runs at frame 0.
  YatMemZero(size, w);
  s->workBlock = w;
  s->nodes = reinterpret_cast<YatDecNode*>(w + nodesAt);
  s->arcs = reinterpret_cast<YatDecArc*>(w + arcsAt);
  s->stateCache = reinterpret_cast<int32_t*>(w + cacheAt);
  s->stateCount = stateCount;
  s->trace = reinterpret_cast<YatAlignEntry*>(w + traceAt);
  s->traceCapacity = maxFrames;
  s->traceCount = 0;
  s->bucketWork = buckets ? reinterpret_cast<uint32_t*>(w + bucketAt) : nullptr;
  s->bucketWorkCapacity = buckets ? nodeCount : 0;
  s->propagateStack = reinterpret_cast<YatSearch::PropagateFrame*>(w + stackAt);
  s->results = results ? reinterpret_cast<YatDecResult*>(w + resultsAt) : nullptr;
  if (results) {
    // Zeroed entries would read as label 0 with a score of 0, better than any negative score, so
    // empty ones are marked explicitly.
    for (uint16_t r = 0; r < p.resultSlots; ++r) {
      s->results[r].label = 0xFFFF;
      s->results[r].score = kYatScoreFloor;
    }
  }
  s->resultCount = 0;
  s->syncHash[0] = sync ? reinterpret_cast<YatTokenHash*>(w + syncAt) : nullptr;
  s->syncHash[1] = sync ? s->syncHash[0] + 1 : nullptr;
  s->backgroundLog = reinterpret_cast<int32_t*>(w + backgroundAt);
  s->normLog = reinterpret_cast<int32_t*>(w + normAt);
  s->maxFrames = maxFrames;
  return qvORVU_OK;
}

uint16_t ModelStates(const YatSearch* s, uint32_t node) {
  const int16_t m = s->nodes[node].model;
  return m < 0 ? 0 : s->models->models[m].stateCount;
}

// Seeds the search: the entry node's instance with a 0 token, propagated,
// then released again. Something beyond the entry must stay active.
OrvuCode Seed(YatSearch* s) {
  // The entry instance only hands its token to its successors. It is released before the first
  // frame, so activeCount then counts just what the propagation reached. On failure the caller
  // releases the stream.
  YatNodeInstance* entry = YatDecActivate(&s->instances, s->entryNode, ModelStates(s, s->entryNode));
  if (entry == nullptr) return kOrvuErrNoProgress;
  entry->best = 0;
  entry->slots[0].score = 0;
  entry->slots[0].path = nullptr;
  entry->slots[0].penaltySum = 0;
  if (YatDecPropagate(s, entry) != qvORVU_OK) return kOrvuErrNoProgress;
  YatDecRelease(&s->instances, s->entryNode);
  return s->instances.activeCount == 0 ? kOrvuErrNoProgress : qvORVU_OK;
}

}  // namespace

// The decoder is overwritten with zeros, so one already in use must be destroyed first or its
// memory is lost. The search is attached only once the tracker exists; a failure leaves the
// decoder owning nothing.
OrvuCode YatDecCreate(YatDecoder* decoder, YatCore* heap) {
  if (decoder == nullptr || heap == nullptr) return qvORVU_ERR_ARGUMENT;
  YatMemZero(sizeof *decoder, decoder);
  YatSearch* s = static_cast<YatSearch*>(YatHeapAlloc(heap, sizeof(YatSearch)));
  if (s == nullptr) return qvORVU_ERR_MEMORY;
  YatMemZero(sizeof *s, s);
  s->heap = heap;
  s->instances.core = heap;
  YatPathStoreInit(&s->paths, heap);
  if (YatTrackerCreate(&s->tracker, heap) != qvORVU_OK) {
    YatHeapFree(heap, s);
    return qvORVU_ERR_MEMORY;
  }
  decoder->heap = heap;
  decoder->search = s;
  return qvORVU_OK;
}

OrvuCode YatDecFtrBegin(YatDecoder* decoder, const void* grammar, uint32_t grammarBytes,
                        const YatDecodeParams* settings) {
  if (decoder == nullptr || settings == nullptr) return qvORVU_ERR_ARGUMENT;
  YatSearch* s = decoder->search;
  if (s == nullptr) return qvORVU_ERR_STATE;
  decoder->trackReady = 0;
  decoder->commandReady = 0;
  decoder->utteranceEnd = 0;
  // The old stream and its result go before the remaining arguments are checked, so a refused
  // begin still ends them. After any later failure workBlock is null and appends are refused until
  // a begin succeeds.
  ReleaseStream(s);
  YatHeapFree(decoder->heap, decoder->result);
  decoder->result = nullptr;
  decoder->resultCount = 0;
  if (grammar == nullptr || settings->models == nullptr || settings->maxFrames == 0 || settings->beam <= 0 ||
      settings->kind > kYatDecodeFuzzy) {
    return qvORVU_ERR_ARGUMENT;
  }

  // Must be set before AllocWork, which sizes the state cache from the model set.
  s->models = settings->models;
  const uint8_t* bytes = static_cast<const uint8_t*>(grammar);
  uint32_t nodeCount = 0;
  uint32_t arcCount = 0;
  OrvuCode code = YatDecMeasureNetwork(s, bytes, grammarBytes, &nodeCount, &arcCount);
  if (code != qvORVU_OK) return code;
  // A request for 100000 frames is cut to 65535: the last frame is then number 65534, and the
  // counter and a trace entry's end (frame + 1) still fit in 16 bits.
  const uint32_t maxFrames = settings->maxFrames < kFrameLimit ? settings->maxFrames : kFrameLimit;
  code = AllocWork(s, *settings, nodeCount, arcCount, maxFrames);
  if (code == qvORVU_OK) code = YatDecLoadNetwork(s, bytes, grammarBytes);
  if (code == qvORVU_OK) code = YatInstancePoolInit(&s->instances, s->heap, nodeCount);
  if (code == qvORVU_OK && (settings->kind == kYatDecodeTrack || settings->kind == kYatDecodeResync)) {
    code = YatTrackerInit(&s->tracker, bytes + s->view.tableOffset, s->view.tableSize);
  }
  if (code != qvORVU_OK) {
    ReleaseStream(s);
    return code;
  }

  // This copies the record but not what it points to: the model set and the features must stay
  // valid for the whole stream.
  s->settings = *settings;
  s->beam = settings->beam;
  s->maxActive = settings->maxActive;
  // The extra bucket takes the beam's far edge and any remainder: a beam of exactly 3 widths gives
  // 4 buckets, 0 to 3.
  s->bucketCount = static_cast<uint32_t>(settings->beam / kYatBucketWidth) + 1u;
  s->frame = 0;
  s->trackStart = 0;
  s->endFlag = 0;
  s->lastUnit = 0xFFFF;
  s->lastFrame = -1;
  s->bestInstance = nullptr;
  s->backgroundScore = 0;
  // The instance update copies tempSlots[0] into every entry slot after use, so it has to hold the
  // floor before the first frame.
  for (uint16_t k = 0; k < kYatMaxSlots; ++k) s->tempSlots[k] = YatSlot{kYatScoreFloor, nullptr, 0};

  code = Seed(s);
  if (code != qvORVU_OK) {
    ReleaseStream(s);
    return code;
  }
  return qvORVU_OK;
}

OrvuCode YatDecFtrAppend(const int16_t* feature, YatDecoder* decoder) {
  if (feature == nullptr || decoder == nullptr || decoder->search == nullptr) return qvORVU_ERR_ARGUMENT;
  YatSearch* s = decoder->search;
  if (s->workBlock == nullptr) return qvORVU_ERR_ARGUMENT;
  decoder->trackReady = 0;
  decoder->commandReady = 0;
  decoder->utteranceEnd = 0;
  // The stream stays open here, so YatDecFtrEnd can still trace what was decoded.
  if (s->frame >= s->maxFrames || s->instances.activeCount == 0) return kOrvuErrNoProgress;
  const uint32_t frame = s->frame;

  // The background first: every state is scored relative to it.
  int32_t background = 0;
  if (s->backgroundState != 0xFFFFFFFFu) {
    background = s->stateHook != nullptr ? s->stateHook(s->stateHookUser, s->backgroundState, frame)
                                         : YatStateScore(s->models, s->backgroundState, feature);
  }
  s->backgroundScore = background;
  // Kept for each frame because the resynchronisation scores past segments again and needs the
  // same background.
  s->backgroundLog[frame] = background;
  // Cached values hold for one frame only, since both the feature and the background change.
  YatMemZero(s->stateCount * static_cast<uint32_t>(sizeof(int32_t)), s->stateCache);

  int32_t frameBest = kYatScoreFloor;
  // The order matters: the update fills the exit slots, propagation carries those tokens on
  // through the network, and pruning measures against the best score the update found.
  OrvuCode code = YatDecUpdateInstances(s, feature, &frameBest);
  if (code != qvORVU_OK) return qvORVU_ERR_MEMORY;
  if (YatDecPropagateActive(s) != qvORVU_OK) return kOrvuErrNoProgress;
  YatDecPrune(s, frameBest);
  const uint16_t kind = s->settings.kind;
  if (kind == kYatDecodeAlign || kind == kYatDecodeTrack || kind == kYatDecodeResync) YatDecNormalise(s);
  // Both belong to the frame before; the steps below must find the best instance and trace anew.
  s->bestInstance = nullptr;
  s->traceCount = 0;

  if (kind == kYatDecodeCommand && decoder->commandCheck == -1 && YatDecCommandCheck(s) != 0) {
    decoder->commandReady = -1;
  }
  if (kind == kYatDecodeTrack || kind == kYatDecodeResync) {
    // At frame 300 all three periods meet: the window moves trackStart first, the trace then stops
    // at the new position, and the resynchronisation comes last.
    if (frame % kTrackWindowEvery == 0) YatDecMoveTrackWindow(s);
    // At frame 0 trackStart is 0 as well, so the trace stops at once, returns 0 and trackReady
    // stays 0.
    if (frame % kTrackTraceEvery == 0 && YatDecTraceBest(s, s->trackStart) > 0) decoder->trackReady = -1;
  }
  // A failed restart is not reported: the test always answers 0.
  if (kind == kYatDecodeResync && frame % kResyncEvery == 0) YatDecResync(s);
  if (s->settings.endCheck != 0) {
    YatCheckAudioEnd(s);
    decoder->utteranceEnd = s->endFlag;
  }
  // Moves on last, as the steps above take s->frame for the current frame. After an error it keeps
  // its value.
  s->frame = static_cast<uint16_t>(frame + 1u);
  return qvORVU_OK;
}

OrvuCode YatDecFtrEnd(YatDecoder* decoder) {
  if (decoder == nullptr || decoder->search == nullptr) return qvORVU_ERR_ARGUMENT;
  YatSearch* s = decoder->search;
  if (s->workBlock == nullptr || s->frame == 0) return qvORVU_ERR_ARGUMENT;

  uint32_t count = 0;
  const YatNodeInstance* exitInst = YatDecInstanceOf(&s->instances, s->exitNode);
  // An active exit node decides alone: if its trace is empty the stream is rejected, and the
  // fallback is not tried.
  if (exitInst != nullptr) {
    count = YatDecTraceFrom(s, exitInst->slots[exitInst->bestSlot].path, 0, s->trace, s->traceCapacity);
    s->traceCount = count;
  } else if (s->settings.fallback != 0) {
    // The whole best partial path (-1 matches no frame).
    count = YatDecTraceBest(s, -1);
  }
  if (count == 0) return qvORVU_REJECT;

  YatHeapFree(decoder->heap, decoder->result);
  decoder->result = nullptr;
  decoder->resultCount = 0;
  const uint32_t bytes = count * static_cast<uint32_t>(sizeof(YatAlignEntry));
  YatAlignEntry* result = static_cast<YatAlignEntry*>(YatHeapAlloc(decoder->heap, bytes));
  if (result == nullptr) return qvORVU_ERR_MEMORY;
  // The result needs its own copy because s->trace lies in the work block, which the next begin
  // frees, and the tracking trace below overwrites it.
  YatMemCopy(result, s->trace, bytes);
  decoder->result = result;
  // No loss in the cast: count is at most traceCapacity, which is capped at 65535.
  decoder->resultCount = static_cast<uint16_t>(count);

  if (s->settings.kind == kYatDecodeTrack) {
    if (YatDecTraceBest(s, -1) > 0) decoder->trackReady = -1;
  }
  if (s->settings.kind == kYatDecodeCommand && decoder->commandCheck == -1 && YatDecCommandCheck(s) != 0) {
    decoder->commandReady = -1;
  }
  return qvORVU_OK;
}

// The tracker and the stream go before the search that holds their pointers. With search null,
// later begins, appends and ends return an error instead of touching freed memory.
void YatDecDestroy(YatDecoder* decoder) {
  if (decoder == nullptr) return;
  YatCore* heap = decoder->heap;
  YatHeapFree(heap, decoder->result);
  decoder->result = nullptr;
  decoder->resultCount = 0;
  YatSearch* s = decoder->search;
  if (s != nullptr) {
    YatTrackerFree(&s->tracker);
    ReleaseStream(s);
    YatHeapFree(heap, s);
    decoder->search = nullptr;
  }
}

}  // namespace Corvane::Evaluation
