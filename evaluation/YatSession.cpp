#include "evaluation/YatSession.h"

#include <cstring>

#include "evaluation/YatModeTable.h"
#include "evaluation/decoder/YatDecoder.h"
#include "evaluation/frontend/YatFront.h"
#include "evaluation/grammar/YatGrmLayer.h"

namespace Corvane::Evaluation {

static_assert(sizeof(YatFront) <= kYatFrontEndAreaBytes, "the front-end lives in the instance");
static_assert(sizeof(YatDecoder) <= kYatDecoderAreaBytes, "the decoder lives in the instance");

namespace {

const YatModeSlots* ModeTableOf(const OrvuInstance* instance) {
  return instance->modeTable != nullptr ? instance->modeTable : YatBuiltinModeTable();
}

YatGrmLayer* GrammarLayerOf(OrvuInstance* instance) { return reinterpret_cast<YatGrmLayer*>(instance->grammarArea); }

// Calls the session's Release slot once and forgets it.
void ReleaseSession(YatSession* session) {
  void (*release)(YatSession*) = session->slots.pfnRelease;
  if (release == nullptr) return;
  session->slots.pfnRelease = nullptr;
  release(session);
}

}  // namespace

OrvuCode YatSessionClear(YatSession* session) {
  if (session == nullptr) return qvORVU_ERR_ARGUMENT;
  std::memset(session, 0, sizeof(YatSession));
  return qvORVU_OK;
}

OrvuCode YatCreateSession(OrvuInstance* instance, YatSession* session, uint16_t mode) {
  if (instance == nullptr || session == nullptr) return qvORVU_ERR_ARGUMENT;

  // A follow-sentence session whose template was processed and that got no
  // new grammar goes on as it is. Only a session built for that mode can be
  // kept: a cleared record (mode 0) is built afresh.
  if (mode == kYatModeFollowSentence && session->bTemplate == 0 && session->nMode == kYatModeFollowSentence) {
    session->pParams = &instance->params;
    return qvORVU_OK;
  }

  ReleaseSession(session);
  YatSessionClear(session);
  if (mode >= kYatModeCount) return qvORVU_ERR_ARGUMENT;

  session->nMode = mode;
  const YatSesState* start = instance->startState;
  if (start != nullptr) {
    session->nStateWord = start->nStateWord;
    session->nStateCount = start->nStateCount;
    session->aCmn = start->aCmn;
  }

  session->slots = ModeTableOf(instance)[mode];
  YatGrmLayer* layer = GrammarLayerOf(instance);
  if (mode == kYatModeFollowSentence) {
    session->bTemplate = -1;
    if (start != nullptr) {
      session->nStateCount = start->nStateCount2;
      session->aCmn = start->aCmn2;
    }
  } else if (mode == kYatModeCommandRecognition) {
    session->pIdList = &layer->idList;
  }

  session->pFront = reinterpret_cast<YatFront*>(instance->frontEndArea);
  session->pDecoder = reinterpret_cast<YatDecoder*>(instance->decoderArea);
  session->pFrontSection = instance->frontEndSection;
  session->nFrontSectionBytes = instance->frontEndSectionBytes;
  session->pInstance = instance;
  session->pInstance2 = instance;
  session->pAcousticRes = instance->acousticModel;
  // The grammar layer's current compiled grammar: the one a host handed in
  // while it is set, else the one the layer compiled.
  if (layer->hostGrammar != nullptr) {
    session->pGrammar = layer->hostGrammar;
    session->nGrammarBytes = layer->hostGrammarBytes;
  } else {
    session->pGrammar = layer->heldGrammar;
    session->nGrammarBytes = layer->heldGrammarBytes;
  }
  session->pParams = &instance->params;
  return qvORVU_OK;
}

OrvuCode YatResetSession(OrvuInstance* instance) {
  if (instance == nullptr) return qvORVU_ERR_ARGUMENT;
  YatHeapFree(YatCoreOf(instance), instance->frontEndSection);
  instance->frontEndSection = nullptr;
  instance->frontEndSectionBytes = 0;
  YatSession* session = YatSessionOf(instance);
  // The image is gone; the session must not point at it any more.
  session->pFrontSection = nullptr;
  session->nFrontSectionBytes = 0;
  ReleaseSession(session);
  return qvORVU_OK;
}

OrvuCode YatSessionResult(const YatSession* session) {
  if (session == nullptr || session->nLastStatus != qvORVU_DONE) return qvORVU_ERR_STATE;
  return session->nReject != 0 ? qvORVU_REJECT : qvORVU_OK;
}

}  // namespace Corvane::Evaluation
