// The evaluation session: the record inside the instance that binds one
// evaluation mode's functions (six slots of the mode table) to the
// instance's front-end, decoder, grammar, parameters and cepstral means,
// and the words that the common session steps keep in it.
//
// A session lives from a start to the next start (rebuilt), a grammar begin
// (released) or the instance's destroy (released). Its Release slot is
// always called before the record is cleared or reused.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/OrvuInstance.h"
#include "evaluation/core/YatSesState.h"
#include "evaluation/decoder/YatAlignEntry.h"
#include "evaluation/decoder/YatDecodeParams.h"

namespace Corvane::Evaluation {

struct YatSession;
struct YatFront;
struct YatDecoder;
struct YatIdList;
struct YatModelSet;
struct YatTriphoneTable;

// The evaluation modes 0-7 (nMode); kYatModeCount is the first invalid one.
enum YatMode : uint16_t {
  kYatModeChapter = 0,
  kYatModeReadSentence = 1,
  kYatModeFollowSentence = 2,
  kYatModeReadWord = 3,
  kYatModeFuzzyRecognition = 4,
  kYatModeCommonRecognition = 5,
  kYatModeCommandRecognition = 6,
  kYatModeSpelling = 7,
};
constexpr uint16_t kYatModeCount = 8;

// What the detail slot gives for one unit of a result: its kind, its place
// (kOrvuWholeUnit in the places that do not apply) and, for kind 3 or an
// unplaced unit, its score word.
struct YatUnitDetail {
  uint16_t kind;
  OrvuUnitIndex position;
  int32_t score;
};

// The six slots of one mode. A null slot means the mode has no function for
// it (the API answers qvORVU_ERR_NOFUNC where it needs one).
struct YatModeSlots {
  // Starts the evaluation (the common start and the mode's own set-up).
  OrvuCode (*pfnStart)(YatSession* session);
  // One step: a step status or an error code.
  OrvuCode (*pfnRunStep)(YatSession* session);
  // Frees what the mode allocated; must be safe on a session that never
  // started or was released before.
  void (*pfnRelease)(YatSession* session);
  // Result count of a unit.
  OrvuCode (*pfnResultCount)(YatSession* session, const OrvuUnitIndex* unit, uint16_t* count);
  // Result detail of item `item` of a unit.
  OrvuCode (*pfnResultDetail)(YatSession* session, const OrvuUnitIndex* unit, uint16_t item, YatUnitDetail* out);
  // Total score of a unit.
  OrvuCode (*pfnTotalScore)(YatSession* session, const OrvuUnitIndex* unit, OrvuScore* score);
};

// Where the feature phase leaves the front-end's pitch contour for the
// modes that read it.
struct YatPitchLink {
  const uint16_t* values;
  uint16_t count;
};

// The scoring resources read from the acoustic model: the whole HMM section
// in a heap block and, once a candidate list is selected, that list, its
// entry count and the common table. Pointers point into `section`; the byte
// counts bound every read behind them.
struct YatHmmResRecord {
  YatCore* core;
  uint8_t* section;
  uint32_t sectionBytes;
  const uint8_t* list;
  uint32_t listBytes;
  uint16_t listCount;
  const uint8_t* commonTable;
  uint32_t commonTableBytes;
  const OrvuResource* acousticRes;
};

// Bytes of the step work buffer and of one stored feature frame.
constexpr uint32_t kYatSessionWorkBytes = 1024;
constexpr uint32_t kYatSessionFrameBytes = 78;

struct YatSession {
  // ---- Binding of the mode (filled by YatCreateSession).
  YatModeSlots slots;
  OrvuInstance* pInstance;
  // The copy passed to the result notice.
  OrvuInstance* pInstance2;
  uint16_t nMode;
  // -1 once the session has ended; the instance then moves to state 3.
  int32_t nEnd;
  // Non-zero when the utterance was rejected.
  int32_t nReject;
  // The last step status or error; qvORVU_DONE after a finished evaluation.
  OrvuCode nLastStatus;
  YatFront* pFront;
  YatDecoder* pDecoder;
  // The compiled grammar accepted by the start and its bytes.
  const uint8_t* pGrammar;
  uint32_t nGrammarBytes;
  OrvuParamBlock* pParams;
  // From the start session-state record.
  uint32_t nStateWord;
  uint16_t nStateCount;
  YatCmnRecord aCmn;
  // The front-end section image kept by the start, and its bytes.
  const uint8_t* pFrontSection;
  uint32_t nFrontSectionBytes;
  const OrvuResource* pAcousticRes;
  // -1 when the start was given a grammar (mode 2 also sets it when it
  // builds), 0 when it reused the held one.
  int32_t bTemplate;
  // Mode 6: the grammar layer's command id list.
  const YatIdList* pIdList;

  // ---- Words of the common steps (cleared by YatStart).
  int32_t bSpeechStarted;
  int32_t bAllDrained;
  // -1 while the front-end waits for audio (and after the start).
  int32_t bNeedAudio;
  int32_t bFeaturesDone;
  int32_t bStopReported;
  int32_t bResultKept;
  int32_t bRecDone;
  int32_t bHighLevel;
  int32_t bLowLevel;
  // Frames read from the front-end, and frames already decoded (0-65535).
  uint16_t nFrameCount;
  uint16_t nFramesDecoded;
  // Optional store of kYatSessionFrameBytes per frame, room for
  // nFrameStoreFrames frames; null when the mode keeps no features.
  int16_t* pFrameStore;
  uint32_t nFrameStoreFrames;
  // kYatSessionWorkBytes from the heap, zeroed by the start.
  uint8_t* pWork;
  // The kept alignment (the decoder's segments) and its entry count.
  const YatAlignEntry* pAlign;
  uint16_t nAlignCount;
  // Template audio of the follow-sentence mode and the front-end's
  // position in it; null and 0 when none.
  const int16_t* pTemplateAudio;
  uint32_t nTemplateSamples;
  uint32_t nTemplatePos;
  // Where the feature phase leaves the pitch contour; null when unused.
  YatPitchLink* pPitchLink;
  // Command recognition: several decoders, each fed every frame.
  YatDecoder** pDecoderList;
  uint16_t nDecoderCount;
  // Scoring resources: the HMM section record, and the acoustic model's
  // grammar-compiler section with the pointer to its table.
  YatHmmResRecord hmm;
  uint8_t* pCompilerSection;
  uint32_t nCompilerSectionBytes;
  const uint8_t* pCompilerTable;
  // The model set and triphone table the scoring reads (owned by the
  // steps that load them; null until then).
  YatModelSet* pModels;
  YatTriphoneTable* pTriphones;
  // The decoder's start record.
  YatDecodeParams decStart;

  // ---- The mode functions' own data (allocated and freed by them).
  void* modeData;
};
static_assert(sizeof(YatSession) <= kYatSessionAreaBytes, "the session lives in the instance");

// The session in the instance's area.
inline YatSession* YatSessionOf(OrvuInstance* instance) {
  return reinterpret_cast<YatSession*>(instance->sessionArea);
}

// Clears the whole record (slots null). 0; qvORVU_ERR_ARGUMENT for null.
OrvuCode YatSessionClear(YatSession* session);

// Builds `session` for `mode` from the instance's mode table:
//  - mode 2 with bTemplate 0 (a template processed before, no new
//    grammar): the session stays as it is, only pParams is pointed at the
//    instance's parameter block again;
//  - otherwise the old session's Release is called (when set), the record
//    is cleared, the mode's slots are filled and the links are set. Mode 2
//    sets bTemplate -1 and takes the second cepstral set and count; mode 6
//    links the command id list.
// Codes: 0; qvORVU_ERR_ARGUMENT for a null argument or a mode above 7 (the
// old session is then released and cleared).
OrvuCode YatCreateSession(OrvuInstance* instance, YatSession* session, uint16_t mode);

// Frees the kept front-end section image and releases the session (its
// Release slot is called, then cleared). 0.
OrvuCode YatResetSession(OrvuInstance* instance);

// After a session: qvORVU_REJECT when it ended with qvORVU_DONE and holds a
// reject code, 0 when it ended with qvORVU_DONE without one,
// qvORVU_ERR_STATE otherwise (also for null).
OrvuCode YatSessionResult(const YatSession* session);

}  // namespace Corvane::Evaluation
