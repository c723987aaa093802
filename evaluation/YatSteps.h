// The common steps of an evaluation session, from which the mode functions
// of the session table are built:
//   YatStart                      front-end settings, frame store, decoder start;
//   YatProcessFtr                 queued audio -> front-end -> decoder, turning
//                                 what they detect into step statuses and notices;
//   YatGetFaResult                the final alignment (once the features are done);
//   YatCreatResource              the scoring sections of the acoustic model;
//   YatGetRecResult               one alignment entry per call: replacement score;
//   YatDPWord                     word occurrences, word alignment, word notices;
//   YatNotifyResult / YatStepError  the end of a session.
// The session (evaluation/YatSession.h) holds the words of the steps; every
// block that the steps allocate is given back by YatStepsRelease, which a
// mode's Release slot calls.
//
// Notices (through the creation block's pfnNotify, as (user word, instance,
// code, arg, data)): 257 tracking result (arg: entry count), 267/6 pointer to
// the u16 frame count (right after a 257), 260 result ready (arg: mode),
// 262/0-3 start of speech, end of speech, too much audio, response time-out,
// 264/1, 0, 2 level too high, too low, audio queue empty, 0/1 one 14-byte
// word record (YatWordRecord) per aligned word.
//
// Flags are i32 words: 0 or -1.
#pragma once

#include <cstdint>

#include "evaluation/YatSession.h"
#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/OrvuInstance.h"
#include "evaluation/core/YatCore.h"
#include "evaluation/decoder/YatAlignEntry.h"
#include "evaluation/decoder/YatDecodeParams.h"
#include "evaluation/decoder/YatTriphoneIndex.h"

namespace Corvane::Evaluation {

namespace Scoring {
struct YatAlignEntry;
struct YatCandidateSet;
struct YatWordDpEntry;
struct YatWordDpResult;
}  // namespace Scoring

// Bytes of the session's work buffer, replaced by a zeroed block at every
// start.
constexpr uint32_t kYatStepWorkBytes = 1024;
// Longest speech in seconds: parameter word 2, where 0 or more than this
// counts as this.
constexpr uint32_t kYatMaxSpeechSeconds = 30;
// Read-sentence replacement floor: -100 nats in Q13.
constexpr int32_t kYatReplacerFloor = -819200;
// Candidate lists validated at load: codes at most 52, at most 30 per set.
constexpr uint16_t kYatMaxCandidateCode = 52;
constexpr uint16_t kYatMaxCandidates = 30;
// One candidate-set record: u16 spare, u16 count, u16 byte offset of the
// list from the common table, u16 spare.
constexpr uint32_t kYatCandidateSetBytes = 8;

// Notice codes and their arguments.
constexpr uint32_t kYatNoticeWord = 0;
constexpr uint32_t kYatNoticeTrack = 257;
constexpr uint32_t kYatNoticeResult = 260;
constexpr uint32_t kYatNoticeSpeech = 262;
constexpr uint32_t kYatNoticeLevel = 264;
constexpr uint32_t kYatNoticeProgress = 267;
constexpr uint32_t kYatSpeechStart = 0;
constexpr uint32_t kYatSpeechEnd = 1;
constexpr uint32_t kYatSpeechTooLong = 2;
constexpr uint32_t kYatSpeechTimeOut = 3;
constexpr uint32_t kYatLevelHigh = 1;
constexpr uint32_t kYatLevelLow = 0;
constexpr uint32_t kYatLevelEmpty = 2;
constexpr uint32_t kYatProgressFrames = 6;

// The scoring-resource (HMM) section of the acoustic model
// {D6EBF920-AFB2-44B4-97E3-6BF83C072605}, read whole into the session's
// YatHmmResRecord. Layout (little-endian, offsets from the section start):
//   16 u32  offset D of the detection table (YatGetSubResEntry)
//   20 u32  offset T of the candidate table
//   T+12/T+14  kind 1: u16 record count / u16 offset of its records from T
//   T+16/T+18  kind 2     T+20/T+22  kind 3
//   T+26       u16 offset of the common table from T
// The records of a kind are indexed by phone code (kYatCandidateSetBytes
// each); a record's list is `count` u16 phone codes at its byte offset from
// the common table. YatGetSubRes checks that all of it lies in the section,
// that no record holds more than kYatMaxCandidates codes and that every code
// is at most kYatMaxCandidateCode (else qvORVU_ERR_RESOURCE).
//
// Detection table at D: D+12, D+14, D+16 the u16 offsets (from D) of the
// entry tables of kinds 1-3; an entry table holds four u16 offsets (from D)
// chosen by `sub` 0-3, each of a list of u16 count then `count` records of
// kYatCandidateSetBytes, which YatGetSubResEntry selects as the record's
// list (the common table stays as it is).

// What notice 0/1 carries: one aligned word (14 bytes, little-endian when
// read as YatWordRecordEncode gives it).
struct YatWordRecord {
  // The grammar's word index.
  uint16_t word;
  // Its first alignment entry and the number of phone entries.
  uint16_t firstEntry;
  uint16_t phoneCount;
  uint16_t startFrame;
  uint16_t endFrame;
  // Mean replacement score of its phones, Q13.
  int32_t confidence;
};
constexpr uint32_t kYatWordNoticeBytes = 14;
void YatWordRecordEncode(const YatWordRecord& record, uint8_t out[kYatWordNoticeBytes]);

// The result record of the alignment, replacement and word steps. Blocks
// that the steps take for it are given back by YatRecResultRelease.
struct YatRecResult {
  // Next alignment entry to score, and its copy.
  uint16_t index;
  uint16_t indexCopy;
  // Frame count x 78, set by YatGetFaResult.
  uint32_t frameStoreBytes;
  // Candidate kind 1-3 (0 counts as 1) and the replacement floor (0 counts
  // as kYatReplacerFloor).
  uint16_t kind;
  int32_t floor;
  // One entry per alignment entry, in alignment order; entryCount of them
  // written. Taken from the heap at index 0.
  Scoring::YatAlignEntry* entries;
  uint16_t entryCount;
  // Bound at index 0: the candidate sets of the kind, decoded from the
  // section into native records (candidateSetCount of them), the candidate
  // codes (candidateListBytes bytes) and the replacer's tables.
  Scoring::YatCandidateSet* candidateSets;
  uint16_t candidateSetCount;
  uint16_t* candidateLists;
  uint32_t candidateListBytes;
  // Written by YatDPWord: the word occurrences.
  YatWordRecord* words;
  uint16_t wordCount;
};

// One unit of a result list for YatGetUnitDetail.
struct YatUnitRecord {
  uint16_t kind;
  OrvuUnitIndex place;
  int32_t score;
};

// The speech limit in frames: parameter word 2 (0 or above 30 counting as
// 30) x 100.
uint32_t YatSpeechFrames(const OrvuParamBlock* params);

// Sends (user word, instance, code, arg, data) when the block has
// pfnNotify.
void YatNotify(YatSession* session, uint32_t code, uint32_t arg, void* data);

// Prepares the session's front-end and decoder: clears the step words
// (need-audio -1), takes a fresh zeroed work buffer, sets the front-end's
// input rate (word 7), endpoint detector (on when word 3 is 0), discard
// (word 12 ms), response time-out (word 1), silence wait (word 4; -1 counts
// as 1000 ms; (word 4 - 500) / 10 below 0 is refused with 0x80000003) and
// cepstral means (the session's), and resets it. Then, unless the session
// has a command id list, loads the model set from the front-end section
// (once), sizes the frame store to the speech limit and begins the decoder
// stream. Of the decoder's start record it fills only the limit in frames
// (word 2 x 100), the low half of word 9, the frame store, the end test
// (endCheck 1 when word 13 is 0, else 0) and the model set; kind,
// maxActive, resultSlots, beam, endRatio, endTarget and fallback are the
// mode's, filled by its Start before this call and left as they are. Each
// failure logs its "ERROR:\t" line and returns the callee's code
// (0x80000003 without a front-end); 0x80000004 without memory for the work
// buffer or the store.
OrvuCode YatStart(YatSession* session);
// One feature step. Drain phase (audio not all drained, front-end waiting
// for audio): 24 -> notice 262/3, log, YatStepError(24); 21 -> speech
// started, with reportVad notice 262/0, log and 21, else 0; 22 (stop not
// reported) -> stop reported, with reportVad notice 262/1, log and 22, else
// 0; 26 / 27 / 19 -> notice 264/1 / 264/0 / 264/2 and the status (26 and
// 27 set their flags); 34 -> all drained; anything else goes on. Feature
// phase, frame by frame until the features are finished: 19 -> need-audio
// -1, 19; 34 -> pitch link, adapted means into the session and into the
// adapted session state (first set for cmnSet 0, else the second),
// finished, 0; a frame is stored, counted and, unless frame count + 1
// reaches the speech limit (notice 262/2, finished, log, 23), decoded (a
// failure logs and ends the session); a fresh tracking result sends 257
// (count, items) and 267/6 (&frame count); the decoder's end of utterance,
// not reported yet, sends 262/1, logs and answers 22. qvORVU_ERR_ARGUMENT
// without a session or front-end.
OrvuCode YatProcessFtr(YatSession* session, int32_t cmnSet, int32_t reportVad);
// Ends the decoder stream and keeps its alignment when one entry has a phone
// other than 0 and 50 (result-kept -1, the result's frame-store bytes
// set); else logs and answers qvORVU_REJECT. The decoder's failure is
// logged and returned.
OrvuCode YatGetFaResult(YatSession* session, YatRecResult* result);
// Reads, each once per session, the HMM section (YatInitReadResEngine) and
// the grammar compiler's section (YatReadHmmResource); a failure logs its
// line and returns the code.
OrvuCode YatCreatResource(YatSession* session);
// The whole HMM section into a heap block held by `record`. Codes: 0;
// qvORVU_ERR_ARGUMENT; the reader's code; qvORVU_ERR_RESOURCE for an empty
// (or mapped, whose size the reader does not give) section;
// qvORVU_ERR_MEMORY.
OrvuCode YatInitReadResEngine(YatCore* core, const OrvuResource* resource, YatHmmResRecord* record);
// The grammar compiler's section {BC4B0B29-...} into a heap block, its
// table pointer (section + its u32 at byte 16), the model set (when the
// start did not load it) and a validated triphone copy for the replacement
// scores. A failed read logs its line.
OrvuCode YatReadHmmResource(YatSession* session);
// Selects kind 1-3 (else qvORVU_ERR_ARGUMENT) of the candidate table and
// the common table, validated as above (qvORVU_ERR_RESOURCE; the record is
// then left as it was); qvORVU_ERR_STATE without a section.
OrvuCode YatGetSubRes(YatHmmResRecord* record, uint16_t kind);
// Selects list `sub` 0-3 of kind 1-3 of the detection table as the
// record's list (qvORVU_ERR_ARGUMENT, qvORVU_ERR_STATE, qvORVU_ERR_RESOURCE
// as for YatGetSubRes).
OrvuCode YatGetSubResEntry(uint16_t kind, YatHmmResRecord* record, uint16_t sub);
// One alignment entry per call. At the alignment count: recognition done,
// 0. At index 0: the candidate sets of the result's kind (a failure logs
// and returns its code), decoded into the result, and the entries block.
// A phone entry (code not 0 or 1) is scored over its own frames with the
// codes of the entries before and after it as contexts (0 at the ends); a
// failure logs and ends the session (YatStepError). Codes 0 and 1 are
// copied with score 0. The index and its copy advance.
OrvuCode YatGetRecResult(YatSession* session, YatRecResult* result);
// Word occurrences of the scored entries (a new one whenever the phone
// record's word changes or its position in the word is not the previous
// position + 1; phones 0, 1 and 50 are skipped), each with the mean score of
// its phones; the word alignment (confidence-weighted) of the occurrences'
// word indices against the grammar's words 0 .. n - 1; then one notice 0/1
// per occurrence. words->entries must be null or the block of an earlier
// call, which is given back first; the new block (room for words +
// occurrences entries) stays the caller's, to be given back with
// YatHeapFree. Codes: 0; qvORVU_ERR_ARGUMENT (null argument, a grammar
// that fails validation, more than 65535 items); qvORVU_ERR_MEMORY; the
// alignment's code.
OrvuCode YatDPWord(YatSession* session, YatRecResult* result, Scoring::YatWordDpResult* words);
// Copies the holder's score and logs two lines; qvORVU_ERR_ARGUMENT for a
// null holder or score. A null session logs nothing.
OrvuCode YatGetTotalScore(YatSession* session, const OrvuScore* holder, OrvuScore* score);
// The detail of unit `unit` of a result list of `unitCount` records:
// qvORVU_ERR_ARGUMENT for a unit not below the count or a null output;
// qvORVU_ERR_STATE without a list; else 0 with the kind, the place and, for
// kind 3 or an unplaced unit (word and phone kOrvuWholeUnit), the score
// (0 otherwise).
OrvuCode YatGetUnitDetail(const YatUnitRecord* units, uint16_t unitCount, uint16_t unit, YatUnitDetail* out);
// The core of the session's instance; null while the session has none.
inline YatCore* YatStepCore(const YatSession* session) {
  return session->pInstance != nullptr ? YatCoreOf(session->pInstance) : nullptr;
}
// Notice 260 (mode, the session's mode data); qvORVU_DONE.
OrvuCode YatNotifyResult(YatSession* session);
// Notice 262/1; stop reported.
void YatNotifySpeechEnd(YatSession* session);
// Ends the session: end marker -1, last status `code`, the Release slot
// when set (not cleared: Release is safe twice). Returns `code`.
OrvuCode YatStepError(YatSession* session, OrvuCode code);
// From s = the speech limit in seconds, w = grammar word bytes / 24, p =
// grammar phone bytes / 28 (0 without a valid grammar head): offsets of the
// frame (s x 100 / 3 x 16 bytes), unit ((p + w) x 16), word (w x 160) and
// rest areas behind `base`; returns s x 7800 + the three areas + 8096.
uint32_t YatScoreWorkLayout(const YatSession* session, uint32_t offsets[4], uint32_t base);

// Gives back every block of the common steps (work buffer, frame store,
// sections, model set, triphone copy); safe twice. The decoder's stream
// reads the model set: after a release it is only begun anew (YatStart),
// never fed or ended.
void YatStepsRelease(YatSession* session);
// Gives back the entries that YatGetRecResult took.
void YatRecResultRelease(YatCore* core, YatRecResult* result);

}  // namespace Corvane::Evaluation
