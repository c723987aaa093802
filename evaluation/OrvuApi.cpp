#include "evaluation/OrvuApi.h"

#include <cstring>

#include "evaluation/YatBindResources.h"
#include "evaluation/YatModeTable.h"
#include "evaluation/YatSession.h"
#include "evaluation/core/ResourceReader.h"
#include "evaluation/core/YatLog.h"
#include "evaluation/core/YatSesState.h"
#include "evaluation/decoder/YatDecoder.h"
#include "evaluation/decoder/YatModelSet.h"
#include "evaluation/decoder/YatTriphoneIndex.h"
#include "evaluation/frontend/YatFront.h"
#include "evaluation/grammar/YatGrmLayer.h"
#include "evaluation/grammar/YatGrmValidate.h"

namespace Corvane::Evaluation {

namespace {

// The model count of a model-set section: u32 at byte 32.
constexpr uint32_t kModelCountOffset = 32;
// The nModelFlag of a model-set section: u16 at byte 12.
constexpr uint32_t kModelFlagOffset = 12;

YatGrmLayer* LayerOf(OrvuInstance* instance) { return reinterpret_cast<YatGrmLayer*>(instance->grammarArea); }
YatFront* FrontOf(OrvuInstance* instance) { return reinterpret_cast<YatFront*>(instance->frontEndArea); }
YatDecoder* DecoderOf(OrvuInstance* instance) { return reinterpret_cast<YatDecoder*>(instance->decoderArea); }

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool HandleOk(const OrvuInstance* handle) { return handle != nullptr && handle->nMagic == kOrvuMagic; }

// Reads the whole section `guid` of `resource` into a new heap block.
OrvuCode ReadWholeSection(YatCore* core, const OrvuResource* resource, const YatGuid& guid, uint8_t** outBlock,
                          uint32_t* outBytes) {
  uint32_t size = 0;
  OrvuCode rc = qvReadResource(core, resource, &guid, nullptr, &size);
  if (rc != qvORVU_OK) return rc;
  // A zero-byte request still gives a distinct block to own and free.
  uint8_t* block = static_cast<uint8_t*>(YatHeapAlloc(core, size == 0 ? 1 : size));
  if (block == nullptr) return qvORVU_ERR_MEMORY;
  void* data = block;
  rc = qvReadResource(core, resource, &guid, &data, &size);
  if (rc != qvORVU_OK) {
    YatHeapFree(core, block);
    return rc;
  }
  *outBlock = block;
  *outBytes = size;
  return qvORVU_OK;
}

// The model count of the acoustic model (what a compiled grammar's models
// must lie below).
OrvuCode ReadModelCount(OrvuInstance* instance, uint32_t* outCount) {
  uint8_t head[kModelCountOffset + 4] = {};
  void* data = head;
  uint32_t size = sizeof head;
  const OrvuCode rc = qvReadResource(YatCoreOf(instance), instance->acousticModel, &kYatModelSetSectionGuid, &data,
                                     &size);
  if (rc != qvORVU_OK) return rc;
  *outCount = ReadU32(head + kModelCountOffset);
  return qvORVU_OK;
}

// The triphone table that OrvuGrmBegin keeps for the compile: one heap block
// holding the record, whose entries are a heap copy of their own.
void FreeCompilerTable(OrvuInstance* instance) {
  YatGrmLayer* layer = LayerOf(instance);
  if (layer->compilerTable == nullptr) return;
  YatTriphoneTable* table = const_cast<YatTriphoneTable*>(layer->compilerTable);
  YatTriphoneTableFree(YatCoreOf(instance), table);
  YatHeapFree(YatCoreOf(instance), table);
  layer->compilerTable = nullptr;
}

OrvuCode LoadCompilerTable(OrvuInstance* instance) {
  YatCore* core = YatCoreOf(instance);
  uint32_t modelCount = 0;
  OrvuCode rc = ReadModelCount(instance, &modelCount);
  if (rc != qvORVU_OK) return rc;
  uint8_t* section = nullptr;
  uint32_t bytes = 0;
  rc = ReadWholeSection(core, instance->acousticModel, kYatTriphoneSectionGuid, &section, &bytes);
  if (rc != qvORVU_OK) return rc;
  auto* table = static_cast<YatTriphoneTable*>(YatHeapAlloc(core, sizeof(YatTriphoneTable)));
  if (table == nullptr) {
    YatHeapFree(core, section);
    return qvORVU_ERR_MEMORY;
  }
  *table = YatTriphoneTable{nullptr, 0};
  rc = YatTriphoneTableLoad(core, section, bytes, modelCount, table);
  YatHeapFree(core, section);
  if (rc != qvORVU_OK) {
    YatHeapFree(core, table);
    // A model count outside what a table can index is the package's fault.
    return rc == qvORVU_ERR_ARGUMENT ? qvORVU_ERR_RESOURCE : rc;
  }
  LayerOf(instance)->compilerTable = table;
  return qvORVU_OK;
}

// The four lines of a parameter change.
void LogParam(OrvuInstance* instance, uint32_t id, uint32_t value) {
  YatCore* core = YatCoreOf(instance);
  YatLog(core, "Info:\tOrvuSetParam ");
  if (id == ORVU_PARAM_RESPONSETIMEOUT) {
    YatLog(core, "param: ORVU_PARAM_RESPONSETIMEOUT ");
    YatLog(core, "value: ");
  } else {
    YatLog(core, "param: ORVU_PARAM_FOLLOWSENTENCE ");
    YatLog(core, value == FOLLOWSENTENCE_OFF ? "value: FOLLOWSENTENCE_OFF" : "value: ");
  }
  YatLog(core, "\n");
}

void StoreParam(OrvuInstance* instance, uint32_t id, uint32_t value) {
  if (id == ORVU_PARAM_RESPONSETIMEOUT) {
    instance->params.responseTimeoutMs = value;
  } else {
    instance->params.followSentence = value;
  }
  LogParam(instance, id, value);
}

// The front-end section image that a start keeps until the next grammar
// begin.
OrvuCode KeepFrontSection(OrvuInstance* instance) {
  if (instance->frontEndSection != nullptr) return qvORVU_OK;
  uint8_t* block = nullptr;
  uint32_t bytes = 0;
  const OrvuCode rc =
      ReadWholeSection(YatCoreOf(instance), instance->acousticModel, kYatModelSetSectionGuid, &block, &bytes);
  if (rc != qvORVU_OK) return rc;
  instance->frontEndSection = block;
  instance->frontEndSectionBytes = bytes;
  return qvORVU_OK;
}

// The front-end from the first kYatFrontConfigBytes of the model-set
// section; nModelFlag from its byte 12.
OrvuCode CreateFront(OrvuInstance* instance) {
  YatCore* core = YatCoreOf(instance);
  auto* config = static_cast<uint8_t*>(YatHeapAlloc(core, kYatFrontConfigBytes));
  if (config == nullptr) return qvORVU_ERR_MEMORY;
  void* data = config;
  uint32_t size = kYatFrontConfigBytes;
  OrvuCode rc = qvReadResource(core, instance->acousticModel, &kYatModelSetSectionGuid, &data, &size);
  if (rc == qvORVU_OK) {
    instance->nModelFlag = ReadU16(config + kModelFlagOffset);
    std::memset(instance->frontEndArea, 0, sizeof instance->frontEndArea);
    rc = YatFrontCreate(FrontOf(instance), core, config);
  }
  YatHeapFree(core, config);
  return rc;
}

// A session that was released, or whose start failed, keeps no functions:
// its mode data and the scoring blocks are gone, and the decoder may still
// hold a stream over a freed model set, so a RunStep, a score or a second
// Release on it would read freed memory. Without slots the API answers
// those calls with 0x80000001 (RunStep) or 0x8000000B (scores).
void DropSession(YatSession* session) {
  void (*release)(YatSession*) = session->slots.pfnRelease;
  session->slots = YatModeSlots{};
  if (release != nullptr) release(session);
}

// What OrvuCreate built, for giving it back after a later step failed.
struct Built {
  bool states = false;
  bool layer = false;
  bool front = false;
  bool decoder = false;
};

void TearDown(OrvuInstance* instance, const Built& built) {
  YatCore* core = YatCoreOf(instance);
  if (built.decoder) YatDecDestroy(DecoderOf(instance));
  if (built.front) YatFrontDestroy(FrontOf(instance));
  if (built.layer) YatGrmDestroy(LayerOf(instance));
  if (built.states) {
    YatHeapFree(core, instance->startState);
    YatHeapFree(core, instance->adaptedState);
  }
  YatCoreDestroy(instance);
}

}  // namespace

OrvuCode OrvuCreate(const OrvuInitBlock* block, OrvuInstance** outHandle) {
  if (block == nullptr || outHandle == nullptr) return qvORVU_ERR_ARGUMENT;
  OrvuInstance* instance = nullptr;
  OrvuCode rc = YatCoreCreate(&instance, block);
  if (rc != qvORVU_OK) {
    *outHandle = nullptr;
    return rc;
  }
  instance->nMagic = kOrvuMagic;

  // Everything built before a failing step is given back (the core's
  // destroy returns every callback block; pool blocks stay in the host's
  // work memory, which is the host's anyway).
  Built built;
  rc = YatBindResources(instance);
  if (rc == qvORVU_OK) {
    rc = YatSesStateLoad(instance, &instance->startState, &instance->adaptedState);
    built.states = rc == qvORVU_OK;
  }
  if (rc == qvORVU_OK) {
    YatParamDefaults(&instance->params);
    std::memset(instance->grammarArea, 0, sizeof instance->grammarArea);
    rc = YatGrmCreate(instance, &instance->dictionaryResource, LayerOf(instance));
    built.layer = rc == qvORVU_OK;
  }
  if (rc == qvORVU_OK) {
    rc = CreateFront(instance);
    built.front = rc == qvORVU_OK;
  }
  if (rc == qvORVU_OK) {
    std::memset(instance->decoderArea, 0, sizeof instance->decoderArea);
    rc = YatDecCreate(DecoderOf(instance), YatCoreOf(instance));
    built.decoder = rc == qvORVU_OK;
  }
  if (rc == qvORVU_OK) rc = YatSessionClear(YatSessionOf(instance));
  if (rc != qvORVU_OK) {
    TearDown(instance, built);
    return rc;
  }
  instance->modeTable = YatBuiltinModeTable();
  instance->nState = kOrvuStateCreated;
  *outHandle = instance;
  return qvORVU_OK;
}

OrvuCode OrvuSetParam(OrvuInstance* handle, uint32_t id, uint32_t value) {
  if (!HandleOk(handle)) return qvORVU_ERR_HANDLE;
  if (handle->nState == kOrvuStateRunning || handle->nState == kOrvuStateDestroyed) return qvORVU_ERR_STATE;
  if (id != ORVU_PARAM_RESPONSETIMEOUT && id != ORVU_PARAM_FOLLOWSENTENCE) return qvORVU_ERR_ARGUMENT;
  StoreParam(handle, id, value);
  return qvORVU_OK;
}

OrvuCode OrvuGrmBegin(OrvuInstance* handle) {
  if (!HandleOk(handle)) return qvORVU_ERR_HANDLE;
  if (handle->nState == kOrvuStateDestroyed) return qvORVU_ERR_STATE;
  if (handle->nState != kOrvuStateRunning) StoreParam(handle, ORVU_PARAM_FOLLOWSENTENCE, FOLLOWSENTENCE_OFF);

  YatGrmBlock grmBlock{};
  grmBlock.mode = 1;
  grmBlock.kind = 1;
  grmBlock.option = handle->params.grammarOption;
  grmBlock.maxBytesPerAppend = kOrvuGrmBytesPerAppend;
  grmBlock.maxAppends = kOrvuGrmMaxAppends;
  grmBlock.wordBudget = handle->nModelFlag == 0 ? kOrvuGrmWordBudget : kOrvuGrmWordBudgetFlagged;
  handle->nMode = kYatModeReadSentence;

  // The table of an earlier begin that was never compiled goes first.
  FreeCompilerTable(handle);
  OrvuCode rc = LoadCompilerTable(handle);
  if (rc != qvORVU_OK) return rc;

  YatCore* core = YatCoreOf(handle);
  if (core->block.pfnNotify != nullptr) {
    uint32_t word = 0;
    core->block.pfnNotify(nullptr, nullptr, kOrvuNoticeGrammarBegin, kOrvuGrammarBeginArg, &word);
  }
  YatResetSession(handle);
  DropSession(YatSessionOf(handle));
  return YatGrmBegin(LayerOf(handle), &grmBlock);
}

OrvuCode OrvuGrmAppend(OrvuInstance* handle, const char* text, uint32_t size) {
  if (!HandleOk(handle)) return qvORVU_ERR_HANDLE;
  if (handle->nState == kOrvuStateDestroyed) return qvORVU_ERR_STATE;
  if (text == nullptr || size == 0) return qvORVU_ERR_ARGUMENT;
  return YATGrammarAppend(LayerOf(handle), reinterpret_cast<const uint8_t*>(text), size);
}

OrvuCode OrvuGrmEnd(OrvuInstance* handle, const void** outGrammar, uint32_t* outSize) {
  if (!HandleOk(handle)) return qvORVU_ERR_HANDLE;
  if (handle->nState == kOrvuStateDestroyed || handle->nMode == kYatModeCommandRecognition) return qvORVU_ERR_STATE;
  if (outGrammar == nullptr || outSize == nullptr) return qvORVU_ERR_ARGUMENT;
  YatGrmLayer* layer = LayerOf(handle);
  const OrvuCode rc = YatGrmEnd(layer, layer->compilerTable, handle->nModelFlag);
  if (rc != qvORVU_OK) return rc;
  *outGrammar = layer->heldGrammar;
  *outSize = layer->heldGrammarBytes;
  FreeCompilerTable(handle);
  return qvORVU_OK;
}

OrvuCode OrvuStart(OrvuInstance* handle, const void* grammar, uint32_t size) {
  if (!HandleOk(handle)) return qvORVU_ERR_HANDLE;
  if (handle->nState == kOrvuStateDestroyed) return qvORVU_ERR_STATE;
  YatGrmLayer* layer = LayerOf(handle);
  YatSession* session = YatSessionOf(handle);
  const auto* bytes = static_cast<const uint8_t*>(grammar);

  if (bytes == nullptr) {
    if (layer->heldGrammar == nullptr && layer->idList.count == 0) return qvORVU_ERR_STATE;
  } else {
    if (size < 8 || ReadU32(bytes) != size || ReadU32(bytes + 4) != kYatGrammarMark) return qvORVU_ERR_ARGUMENT;
    // Nothing reads a host grammar before it has passed the whole check.
    uint32_t modelCount = 0;
    OrvuCode rc = ReadModelCount(handle, &modelCount);
    if (rc != qvORVU_OK) return rc;
    YatGrmLimits limits;
    limits.modelCount = modelCount;
    if (YatGrmValidate(bytes, size, limits, nullptr) != qvORVU_OK) return qvORVU_ERR_ARGUMENT;
  }

  OrvuCode rc = KeepFrontSection(handle);
  if (rc != qvORVU_OK) return rc;

  // The grammar becomes the layer's current one only once it is accepted;
  // a null grammar goes back to the one the layer compiled.
  if (bytes == nullptr) {
    YatGrmSetHostGrammar(layer, nullptr, 0);
    session->bTemplate = 0;
  } else {
    YatGrmSetHostGrammar(layer, bytes, size);
    session->bTemplate = -1;
  }
  rc = YatCreateSession(handle, session, static_cast<uint16_t>(handle->nMode & 0xFFFFu));
  if (rc != qvORVU_OK) return rc;
  if (bytes != nullptr) session->bTemplate = -1;
  if (session->slots.pfnStart == nullptr) {
    DropSession(session);
    return qvORVU_ERR_NOFUNC;
  }
  rc = session->slots.pfnStart(session);
  if (rc != qvORVU_OK) {
    DropSession(session);
    return rc;
  }
  handle->nState = kOrvuStateStarted;
  return qvORVU_OK;
}

OrvuCode OrvuAppendAudio(OrvuInstance* handle, const int16_t* samples, uint32_t count) {
  if (!HandleOk(handle)) return qvORVU_ERR_HANDLE;
  if (handle->nState != kOrvuStateStarted && handle->nState != kOrvuStateRunning) return qvORVU_ERR_STATE;
  if (samples == nullptr || count == 0) return qvORVU_ERR_ARGUMENT;
  return YatFrontAppendAudio(FrontOf(handle), samples, count);
}

OrvuCode OrvuRunStep(OrvuInstance* handle) {
  if (!HandleOk(handle)) return qvORVU_ERR_HANDLE;
  YatSession* session = YatSessionOf(handle);
  if ((handle->nState != kOrvuStateStarted && handle->nState != kOrvuStateRunning) ||
      session->slots.pfnRunStep == nullptr) {
    return qvORVU_ERR_STATE;
  }
  const OrvuCode status = session->slots.pfnRunStep(session);
  handle->nState = session->nEnd == -1 ? kOrvuStateResultReady : kOrvuStateRunning;
  return status;
}

OrvuCode OrvuEndAudio(OrvuInstance* handle) {
  if (!HandleOk(handle)) return qvORVU_ERR_HANDLE;
  if (handle->nState < kOrvuStateStarted || handle->nState > kOrvuStateResultReady) return qvORVU_ERR_STATE;
  YatSession* session = YatSessionOf(handle);
  if (session->pFront == nullptr) return qvORVU_ERR_ARGUMENT;
  YatFrontEndAudio(session->pFront);
  return qvORVU_OK;
}

OrvuCode OrvuGetAllScore(OrvuInstance* handle, const OrvuUnitIndex* index, OrvuScore* score) {
  if (!HandleOk(handle)) return qvORVU_ERR_HANDLE;
  if (handle->nState != kOrvuStateResultReady) return qvORVU_ERR_STATE;
  if (index == nullptr || score == nullptr) return qvORVU_ERR_ARGUMENT;
  YatSession* session = YatSessionOf(handle);
  if (session->slots.pfnTotalScore == nullptr) return qvORVU_ERR_NOFUNC;
  const OrvuCode rc = session->slots.pfnTotalScore(session, index, score);
  if (rc != qvORVU_OK) return rc;
  return YatSessionResult(session);
}

OrvuCode OrvuDestroy(OrvuInstance* handle) {
  if (!HandleOk(handle)) return qvORVU_ERR_HANDLE;
  if (handle->nState == kOrvuStateDestroyed) return qvORVU_ERR_STATE;
  YatCore* core = YatCoreOf(handle);
  // The blocks that the API itself keeps: the compile's table and the
  // front-end section image.
  FreeCompilerTable(handle);
  if (YatGrmDestroy(LayerOf(handle)) != 0) return qvORVU_ERR_RESOURCE;
  YatFrontDestroy(FrontOf(handle));
  YatDecDestroy(DecoderOf(handle));
  DropSession(YatSessionOf(handle));
  YatHeapFree(core, handle->frontEndSection);
  handle->frontEndSection = nullptr;
  handle->frontEndSectionBytes = 0;
  const OrvuCode rc = YatSesStateSave(handle, handle->startState, handle->adaptedState);
  if (rc != qvORVU_OK) return rc;
  handle->startState = nullptr;
  handle->adaptedState = nullptr;
  handle->nState = kOrvuStateDestroyed;
  YatCoreDestroy(handle);
  return qvORVU_OK;
}

}  // namespace Corvane::Evaluation
