// The result steps of a session once its features are done: the final
// alignment, the replacement score of each aligned phone and the word
// alignment.
#include "evaluation/YatStepBytes.h"
#include "evaluation/YatSteps.h"
#include "evaluation/core/YatBytes.h"
#include "evaluation/core/YatLog.h"
#include "evaluation/decoder/YatDecoder.h"
#include "evaluation/decoder/YatModelSet.h"
#include "evaluation/grammar/YatGrmTables.h"
#include "evaluation/grammar/YatGrmValidate.h"
#include "evaluation/scoring/YatReplacer.h"
#include "evaluation/scoring/YatSessionRecords.h"
#include "evaluation/scoring/YatWordDp.h"

namespace Corvane::Evaluation {

namespace {

// A candidate record's list starts at most 65534 bytes into the common
// table and holds at most 30 codes: the bytes that can be read behind it.
constexpr uint32_t kCommonReach = 65534u + 2u * kYatMaxCandidates;
// Byte offsets inside one phone record of the grammar: the word that the phone belongs to and its
// position in that word. YatDPWord rebuilds words from these two.
constexpr uint32_t kPhoneWordField = 4;
constexpr uint32_t kPhonePositionField = 6;

// Pause phones are not included: YatGetRecResult sends them through replacement scoring, while
// YatDPWord skips them along with silence and break.
bool IsBoundary(uint16_t phone) { return phone == kYatGrmPhoneSilence || phone == kYatGrmPhoneBreak; }

// Written byte by byte, so the order is little-endian on any host. Bits above the low 16 are
// dropped.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFFu);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFFu);
}

// Decodes the selected candidate sets and the common table into native
// arrays of the result.
OrvuCode BindCandidates(YatSession* session, YatRecResult* result) {
  // The old arrays are freed and their fields cleared first, so a failure below leaves an empty
  // result instead of pointers to freed blocks.
  YatCore* core = YatStepCore(session);
  const YatHmmResRecord& hmm = session->hmm;
  YatHeapFree(core, result->candidateSets);
  YatHeapFree(core, result->candidateLists);
  result->candidateSets = nullptr;
  result->candidateLists = nullptr;
  result->candidateSetCount = 0;
  result->candidateListBytes = 0;

  const uint32_t sets = hmm.listCount;
  // Room for at least one set is requested even when there are none, so a null block can only mean
  // that the heap failed.
  const uint32_t setBytes = (sets != 0u ? sets : 1u) * static_cast<uint32_t>(sizeof(Scoring::YatCandidateSet));
  uint32_t listBytes = hmm.commonTableBytes < kCommonReach ? hmm.commonTableBytes : kCommonReach;
  // Rounds down to whole codes: 7 bytes become 6, which makes 3 codes.
  listBytes &= ~1u;
  auto* records = static_cast<Scoring::YatCandidateSet*>(YatHeapAlloc(core, setBytes));
  auto* lists = static_cast<uint16_t*>(YatHeapAlloc(core, listBytes != 0u ? listBytes : 2u));
  if (records == nullptr || lists == nullptr) {
    YatHeapFree(core, records);
    YatHeapFree(core, lists);
    return qvORVU_ERR_MEMORY;
  }
  YatMemZero(setBytes, records);
  // Gives the array a defined first element when the common table is empty and the copy loop below
  // does not run.
  lists[0] = 0;
  for (uint32_t r = 0; r < sets; ++r) {
    const uint64_t at = static_cast<uint64_t>(r) * kYatCandidateSetBytes;
    uint16_t f[4] = {0, 0, 0, 0};
    for (uint32_t k = 0; k < 4; ++k) {
      if (!YatStepRead16(hmm.list, hmm.listBytes, at + 2u * k, &f[k])) {
        YatHeapFree(core, records);
        YatHeapFree(core, lists);
        return qvORVU_ERR_RESOURCE;
      }
    }
    records[r] = Scoring::YatCandidateSet{f[0], f[1], f[2], f[3]};
  }
  // For 6 bytes this runs k = 0, 1 and 2. The range stays within commonTableBytes, so the read
  // result needs no check.
  for (uint32_t k = 0; 2u * k + 1u < listBytes; ++k) {
    YatStepRead16(hmm.commonTable, hmm.commonTableBytes, 2u * static_cast<uint64_t>(k), &lists[k]);
  }
  result->candidateSets = records;
  result->candidateSetCount = static_cast<uint16_t>(sets);
  result->candidateLists = lists;
  result->candidateListBytes = listBytes;
  return qvORVU_OK;
}

}  // namespace

// Writes seven 16-bit words, 14 bytes in all, with the confidence as low half then high half. A
// confidence of -2 is 0xFFFFFFFE and gives 0xFFFE followed by 0xFFFF.
void YatWordRecordEncode(const YatWordRecord& record, uint8_t out[kYatWordNoticeBytes]) {
  Put16(out, record.word);
  Put16(out + 2, record.firstEntry);
  Put16(out + 4, record.phoneCount);
  Put16(out + 6, record.startFrame);
  Put16(out + 8, record.endFrame);
  const uint32_t c = static_cast<uint32_t>(record.confidence);
  Put16(out + 10, c & 0xFFFFu);
  Put16(out + 12, c >> 16);
}

// Ends the decoding and keeps the alignment for YatGetRecResult, which walks pAlign. The session
// only borrows the decoder's array, so the decoder must keep it until the results have been used.
OrvuCode YatGetFaResult(YatSession* session, YatRecResult* result) {
  if (session == nullptr || session->pDecoder == nullptr) return qvORVU_ERR_ARGUMENT;
  const OrvuCode code = YatDecFtrEnd(session->pDecoder);
  if (code != qvORVU_OK) {
    YatLog(YatStepCore(session), "ERROR:\tYatGetFaResult::YatDecFtrEnd Return Error\n");
    return code;
  }
  const YatDecoder* decoder = session->pDecoder;
  bool valid = false;
  // One phone other than silence and pause is enough to accept the alignment. An empty alignment
  // is rejected as well, and pAlign then keeps its former value.
  for (uint16_t k = 0; k < decoder->resultCount; ++k) {
    const uint16_t phone = decoder->result[k].phone;
    if (phone != kYatGrmPhoneSilence && phone != kYatGrmPhonePause) valid = true;
  }
  if (!valid) {
    YatLog(YatStepCore(session), "ERROR:\tYatGetFaResult No Valid Fa Results!\n");
    return qvORVU_REJECT;
  }
  session->pAlign = decoder->result;
  session->nAlignCount = decoder->resultCount;
  if (result != nullptr) result->frameStoreBytes = static_cast<uint32_t>(session->nFrameCount) * kYatFeatureBytes;
  session->bResultKept = -1;
  return qvORVU_OK;
}

// Scores one aligned segment per call, with result->index as the cursor. For 3 segments, calls one
// to three fill entries 0 to 2 and the fourth sets bRecDone, so the caller repeats the step until
// that flag is set.
OrvuCode YatGetRecResult(YatSession* session, YatRecResult* result) {
  if (session == nullptr || result == nullptr || session->pInstance == nullptr) return qvORVU_ERR_ARGUMENT;
  YatCore* core = YatStepCore(session);
  if (result->index >= session->nAlignCount) {
    session->bRecDone = -1;
    return qvORVU_OK;
  }
  // The first segment also prepares the result. If that preparation fails, index stays 0 and the
  // next call does it all again, which is why old blocks are freed before new ones are allocated.
  // A kind of 0 selects kind 1.
  if (result->index == 0u) {
    OrvuCode code = YatGetSubRes(&session->hmm, result->kind != 0u ? result->kind : 1u);
    if (code != qvORVU_OK) {
      YatLog(core, "ERROR:\tYatGetRecResult::YatGetSubRes Return Error\n");
      return code;
    }
    code = BindCandidates(session, result);
    if (code != qvORVU_OK) return code;
    YatHeapFree(core, result->entries);
    const uint32_t bytes = session->nAlignCount * static_cast<uint32_t>(sizeof(Scoring::YatAlignEntry));
    result->entries = static_cast<Scoring::YatAlignEntry*>(YatHeapAlloc(core, bytes));
    if (result->entries == nullptr) return qvORVU_ERR_MEMORY;
    YatMemZero(bytes, result->entries);
    result->entryCount = 0;
  }

  const uint16_t k = result->index;
  const YatAlignEntry& segment = session->pAlign[k];
  Scoring::YatAlignEntry& out = result->entries[k];
  if (!IsBoundary(segment.phone)) {
    Scoring::YatReplacerCtx ctx{};
    ctx.core = core;
    ctx.features = session->pFrameStore;
    // Scoring reads features from the store, so it may count only frames that were really kept
    // there; the smaller of the two numbers is used.
    ctx.frameCount =
        session->nFrameCount < session->nFrameStoreFrames ? session->nFrameCount : session->nFrameStoreFrames;
    ctx.models = session->pModels;
    ctx.triphones = session->pTriphones;
    ctx.candidateSets = result->candidateSets;
    ctx.candidateSetCount = result->candidateSetCount;
    ctx.candidateLists = result->candidateLists;
    ctx.candidateListBytes = result->candidateListBytes;
    ctx.floor = result->floor != 0 ? result->floor : kYatReplacerFloor;
    // The neighbours come straight from the alignment, silence included. A segment at either end
    // has none on that side, and 0 is passed instead.
    const uint16_t left = k > 0u ? session->pAlign[k - 1u].phone : 0u;
    const uint16_t right = k + 1u < session->nAlignCount ? session->pAlign[k + 1u].phone : 0u;
    const OrvuCode code = Scoring::YatGetReplacerScore(left, right, &ctx, segment, &out);
    if (code != qvORVU_OK) {
      YatLog(core, "ERROR:\tYatGetRecResult::YatGetReplacerScore Return Error\n");
      return YatStepError(session, code);
    }
  } else {
    // Boundaries are copied with score 0 and not left out, so entry k always matches segment k of
    // the alignment.
    out = Scoring::YatAlignEntry{segment.phone, segment.unit, segment.start, segment.end, 0};
  }
  result->index = static_cast<uint16_t>(k + 1u);
  result->indexCopy = static_cast<uint16_t>(result->indexCopy + 1u);
  result->entryCount = result->index;
  return qvORVU_OK;
}

// Groups the scored phones into spoken words and aligns these with the grammar's word sequence. It
// uses the entries filled so far by YatGetRecResult, so it belongs after that step has finished.
OrvuCode YatDPWord(YatSession* session, YatRecResult* result, Scoring::YatWordDpResult* words) {
  if (session == nullptr || result == nullptr || words == nullptr || session->pInstance == nullptr) {
    return qvORVU_ERR_ARGUMENT;
  }
  YatCore* core = YatStepCore(session);
  YatGrmLimits limits;
  // Without a model set, the grammar is checked against the largest allowed model count instead.
  limits.modelCount = session->pModels != nullptr ? session->pModels->modelCount : kYatMaxModels;
  YatGrmView view;
  if (YatGrmValidate(session->pGrammar, session->nGrammarBytes, limits, &view) != qvORVU_OK) {
    return qvORVU_ERR_ARGUMENT;
  }
  const uint8_t* grammar = session->pGrammar;
  const uint32_t bytes = session->nGrammarBytes;
  uint32_t phoneOffset = 0;
  if (!YatStepRead32(grammar, bytes, static_cast<uint64_t>(view.tableOffset) + kYatGrmOffPhoneOffset, &phoneOffset)) {
    return qvORVU_ERR_ARGUMENT;
  }
  const uint64_t phoneTable = static_cast<uint64_t>(view.tableOffset) + phoneOffset;
  const uint32_t refCount = view.wordCount;
  const uint32_t entries = result->entries != nullptr ? result->entryCount : 0u;
  // Keeps word indexes and counts within 16 bits, which the casts below depend on.
  if (static_cast<uint64_t>(refCount) + entries > 0xFFFFu) return qvORVU_ERR_ARGUMENT;

  // Temporary sequences and the kept outputs.
  const uint32_t occMax = entries != 0u ? entries : 1u;
  auto* ref = static_cast<uint16_t*>(YatHeapAlloc(core, (refCount != 0u ? refCount : 1u) * 2u));
  auto* rec = static_cast<uint16_t*>(YatHeapAlloc(core, occMax * 2u));
  auto* conf = static_cast<int32_t*>(YatHeapAlloc(core, occMax * 4u));
  auto* occ = static_cast<YatWordRecord*>(YatHeapAlloc(core, occMax * static_cast<uint32_t>(sizeof(YatWordRecord))));
  // The longest alignment pairs no words at all and so needs one entry for each reference word and
  // each spoken one: 3 and 2 words need at most 5.
  const uint32_t dpBytes = (refCount + occMax) * static_cast<uint32_t>(sizeof(Scoring::YatWordDpEntry));
  auto* dp = static_cast<Scoring::YatWordDpEntry*>(YatHeapAlloc(core, dpBytes));
  // `keep` spares the two blocks that become results; the three input sequences are freed either
  // way.
  auto freeAll = [&](bool keep) {
    YatHeapFree(core, ref);
    YatHeapFree(core, rec);
    YatHeapFree(core, conf);
    if (!keep) {
      YatHeapFree(core, occ);
      YatHeapFree(core, dp);
    }
  };
  if (ref == nullptr || rec == nullptr || conf == nullptr || occ == nullptr || dp == nullptr) {
    freeAll(false);
    return qvORVU_ERR_MEMORY;
  }
  // Words are compared by their index in the grammar, so the reference is simply 0, 1, 2 and so
  // on.
  for (uint32_t w = 0; w < refCount; ++w) ref[w] = static_cast<uint16_t>(w);

  // Word occurrences: a new one whenever the word changes or the position
  // in the word is not the previous one + 1.
  uint32_t count = 0;
  int64_t sum = 0;
  uint32_t prevWord = 0xFFFFFFFFu;
  uint32_t prevPos = 0;
  for (uint32_t k = 0; k < entries; ++k) {
    const Scoring::YatAlignEntry& e = result->entries[k];
    if (e.phone == kYatGrmPhoneSilence || e.phone == kYatGrmPhoneBreak || e.phone == kYatGrmPhonePause) continue;
    if (e.refIndex >= view.phoneCount) continue;
    uint16_t word = 0;
    uint16_t pos = 0;
    const uint64_t at = phoneTable + static_cast<uint64_t>(e.refIndex) * kYatGrmPhoneBytes;
    if (!YatStepRead16(grammar, bytes, at + kPhoneWordField, &word) ||
        !YatStepRead16(grammar, bytes, at + kPhonePositionField, &pos)) {
      continue;
    }
    // Word 4 at positions 0, 1, 2 and then 0 again counts as two occurrences of word 4. Skipped
    // silences do not touch prevWord or prevPos, so a pause inside a word does not split it.
    if (count == 0u || word != prevWord || pos != prevPos + 1u) {
      // The confidence is the mean phone score, cut toward zero: -10 and -11 give -21 / 2 = -10.
      // phoneCount is at least 1 here, because the phone that opens an occurrence is counted at
      // once.
      if (count != 0u) occ[count - 1u].confidence = static_cast<int32_t>(sum / occ[count - 1u].phoneCount);
      occ[count] = YatWordRecord{word, static_cast<uint16_t>(k), 0, e.start, e.end, 0};
      sum = 0;
      ++count;
    }
    YatWordRecord& o = occ[count - 1u];
    o.phoneCount = static_cast<uint16_t>(o.phoneCount + 1u);
    o.endFrame = e.end;
    sum += e.score;
    prevWord = word;
    prevPos = pos;
  }
  // The last occurrence has no successor to close it, so its mean is taken here.
  if (count != 0u) occ[count - 1u].confidence = static_cast<int32_t>(sum / occ[count - 1u].phoneCount);
  for (uint32_t k = 0; k < count; ++k) {
    rec[k] = occ[k].word;
    conf[k] = occ[k].confidence;
  }

  Scoring::YatWordDpRequest request{ref, refCount, rec, count, conf, Scoring::kYatDpConfidenceWeighted};
  // The alignment writes into the new block through words->entries. The previous block is put back
  // on failure and freed only after success, so the caller's earlier result survives an error.
  Scoring::YatWordDpEntry* previous = words->entries;
  words->entries = dp;
  const OrvuCode code = Scoring::YatWordDpAlign(&request, words, core);
  if (code != qvORVU_OK) {
    words->entries = previous;
    freeAll(false);
    return code;
  }
  freeAll(true);
  YatHeapFree(core, previous);
  YatHeapFree(core, result->words);
  // Ownership of the occurrences passes to the result here, and YatRecResultRelease frees them
  // later.
  result->words = occ;
  result->wordCount = static_cast<uint16_t>(count);

  for (uint32_t k = 0; k < count; ++k) {
    // The buffer lives on the stack for one pass of the loop, so a receiver must copy the bytes
    // during the notice.
    uint8_t record[kYatWordNoticeBytes];
    YatWordRecordEncode(occ[k], record);
    YatNotify(session, kYatNoticeWord, 1u, record);
  }
  return qvORVU_OK;
}

// Frees the blocks and clears their pointers and counts, but leaves index as it is. To score again
// with the same record, index must be set back to 0, since YatGetRecResult allocates only then.
void YatRecResultRelease(YatCore* core, YatRecResult* result) {
  if (result == nullptr) return;
  YatHeapFree(core, result->entries);
  YatHeapFree(core, result->candidateSets);
  YatHeapFree(core, result->candidateLists);
  YatHeapFree(core, result->words);
  result->entries = nullptr;
  result->entryCount = 0;
  result->candidateSets = nullptr;
  result->candidateSetCount = 0;
  result->candidateLists = nullptr;
  result->candidateListBytes = 0;
  result->words = nullptr;
  result->wordCount = 0;
}

}  // namespace Corvane::Evaluation
