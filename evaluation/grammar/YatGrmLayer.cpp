#include "evaluation/grammar/YatGrmLayer.h"

#include "evaluation/core/YatBytes.h"
#include "evaluation/core/YatLog.h"
#include "evaluation/grammar/YatGrmBytes.h"
#include "evaluation/grammar/YatGrmTextWords.h"
#include "evaluation/network/YatGrammarTables.h"
#include "evaluation/network/YatItemGraph.h"
#include "evaluation/network/YatNetBuild.h"
#include "evaluation/network/YatNetCompiler.h"

namespace Corvane::Evaluation {

using TextFrontEnd::TfeInstance;
using TextFrontEnd::TfeSentence;
using TextFrontEnd::TfeStartParam;

namespace {

// TfeNext: the end of the text; any other low-byte bit means the record
// could not be written whole.
constexpr uint16_t kTfeEndOfText = 0x80;
constexpr uint16_t kTfeLowByteFlags = 0x00FF;
// The front-end's language parameter and its English value.
constexpr uint32_t kTfeParamLanguage = 256;
constexpr uintptr_t kTfeLanguageEnglish = 2;
// A kept record and its node, back to back; both sizes are multiples of 8,
// so every record and node stays 8-byte aligned behind the 16-aligned head.
constexpr uint32_t kKeptBytes = static_cast<uint32_t>(sizeof(TfeSentence) + sizeof(YatGrmKeptNode));
static_assert(sizeof(TfeSentence) % alignof(YatGrmKeptNode) == 0, "nodes behind records stay aligned");
static_assert(kKeptBytes % 8u == 0, "records behind nodes stay aligned");

uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

YatCore* CoreOf(const YatGrmLayer* layer) { return YatCoreOf(layer->instance); }

void Log(OrvuInstance* instance, const char* text) { YatLog(YatCoreOf(instance), text); }

// A zeroed heap block of `bytes` (at least 16), or null.
uint8_t* TakeZeroed(YatCore* core, uint32_t bytes) {
  const uint32_t size = bytes < 16u ? 16u : bytes;
  void* p = YatHeapAlloc(core, size);
  if (p != nullptr) YatMemZero(size, p);
  return static_cast<uint8_t*>(p);
}

// Bytes of the text buffer of `block`, rounded up to 16 (64-bit: the block's
// two u16 can give up to 2^32 - 2^17).
uint64_t TextBufferBytes(const YatGrmBlock& block) {
  const uint64_t bytes = static_cast<uint64_t>(block.maxAppends) * block.maxBytesPerAppend;
  return (bytes + 15u) & ~static_cast<uint64_t>(15u);
}

// Frees the state's output block and work area and unlinks the state.
void DropState(YatGrmLayer* layer) {
  YatGrmState* state = layer->state;
  if (state == nullptr) return;
  layer->state = nullptr;
  YatHeapFree(CoreOf(layer), state->output);
  YatHeapFree(CoreOf(layer), state);
}

// Empties the state for a new text: no kept records, an empty, zeroed
// text buffer right behind the head, the cursor behind it.
void StateReset(YatGrmState* state, uint16_t selector, const YatGrmBlock& block, uint8_t* output) {
  uint8_t* const area = reinterpret_cast<uint8_t*>(state);
  state->workStart = area + kYatGrmStateBytes;
  state->workCursor = state->workStart;
  state->output = output;
  state->head = nullptr;
  state->tail = nullptr;
  state->selector = selector;
  state->block = block;
  state->textBytes = 0;
  state->wordsKept = 0;
  const uint32_t textBytes = static_cast<uint32_t>(TextBufferBytes(block));
  YatMemZero(textBytes, state->workCursor);
  state->text = state->workCursor;
  state->workCursor += textBytes;
}

// The network of the table part (`tableBytes` at `table`) into `net`
// (`capacity` bytes), the work area behind the state head serving the
// builder. Everything that does not fit gives 0x80000003: the builder takes
// no heap block, so no failure here is a lack of memory.
OrvuCode BuildNetwork(YatGrmState* state, const uint8_t* table, uint32_t tableBytes, uint8_t* net, uint32_t capacity) {
  YatGrammarTables tables;
  if (YatGrammarTablesOpen(table, tableBytes, &tables) != qvORVU_OK) return qvORVU_ERR_ARGUMENT;
  YatNetCallbacks callbacks;
  if (!YatNetCallbacksForKind(state->block.kind, &callbacks)) return qvORVU_ERR_ARGUMENT;
  const YatKind1Options kind1;
  const void* options = nullptr;
  uint16_t background = kYatPhoneSpecial;
  if (state->block.kind == 1) {
    options = &kind1;
    background = kYatPhonePause;
  } else if (state->block.kind == 0) {
    // Kind 0 needs its options record, which no block carries.
    return qvORVU_ERR_ARGUMENT;
  }
  uint8_t* const work = state->workStart;
  const uint32_t workSize = state->workSize - kYatGrmStateBytes;
  YatItemGraph graph;
  if (YatBuildItemGraph(&graph, callbacks, tables, options, work, workSize) != qvORVU_OK) return qvORVU_ERR_ARGUMENT;
  const uint64_t scratchBytes = YatNetBuildScratchBytes(graph);
  void* scratch = YatItemGraphCarve(&graph, scratchBytes == 0 ? 8u : scratchBytes);
  if (scratch == nullptr) return qvORVU_ERR_ARGUMENT;
  YatNetCounts counts;
  if (YatNetBuildCount(graph, scratch, scratchBytes, &counts) != qvORVU_OK) return qvORVU_ERR_ARGUMENT;
  // The output block must hold the whole network before a byte is written.
  if (counts.bytes > capacity) return qvORVU_ERR_ARGUMENT;
  uint32_t* nodeItem = static_cast<uint32_t*>(YatItemGraphCarve(&graph, static_cast<uint64_t>(counts.nodeCount) * 4u));
  if (nodeItem == nullptr) return qvORVU_ERR_ARGUMENT;
  if (YatNetBuild(&graph, background, state->compilerTable, scratch, scratchBytes, net, capacity, nodeItem,
                  counts.nodeCount, nullptr) != qvORVU_OK) {
    return qvORVU_ERR_ARGUMENT;
  }
  return qvORVU_OK;
}

// Steps shared by the compile and the command compile: the table part, the
// text words, the notice, the network and the header words 0 and 2-5 of
// the output block. `*keepState` is set when the text words failed (the
// grammar being built stays). Word 0 is written only on success.
OrvuCode CompileOutput(YatGrmLayer* layer, YatGrmState* state, uint16_t option, bool* keepState) {
  *keepState = false;
  uint8_t* const out = state->output;
  const uint32_t outSize = state->outputSize;
  if (outSize < kYatGrmHeaderBytes + kYatGrmHeadBytes) return qvORVU_ERR_ARGUMENT;
  // The writers expect a zero-filled block, also after a compile that
  // stopped half-way (the previous command, or refused text words that keep
  // the grammar for another try).
  YatMemZero(outSize, out);
  YatGrmPut32(out + 8, kYatGrmHeaderBytes);

  uint32_t sizes[kYatGrmAreaCount] = {};
  const uint64_t unrounded = YatGrmTableSizes(state->head, state->textBytes, sizes);
  const uint64_t tableBytes64 = YatGrmRoundUp4(unrounded);
  if (tableBytes64 + kYatGrmHeaderBytes > outSize) return qvORVU_ERR_ARGUMENT;
  const uint32_t tableBytes = static_cast<uint32_t>(tableBytes64);
  uint8_t* const table = out + kYatGrmHeaderBytes;
  YatGrmPut32(table, tableBytes);

  // A refused fill leaves half-filled tables: never compiled.
  if (YatGrmFillTables(table, tableBytes, sizes, state->head, state->text, state->selector, state->block.mode,
                       state->block.wordBudget) != qvORVU_OK) {
    return qvORVU_ERR_ARGUMENT;
  }
  const OrvuCode words = YatGrmTextWords(state->head, table, tableBytes, layer->frontEnd, CoreOf(layer));
  const SoundUtility::OrvuNotifyFn notify = layer->instance->core.block.pfnNotify;
  if (notify != nullptr) notify(nullptr, nullptr, kYatNoticeGrammar, 0, table);
  if (words != qvORVU_OK) {
    *keepState = true;
    return words == kOrvuTooManyPhones ? qvORVU_ERR_ARGUMENT : words;
  }

  YatGrmPut32(out + 12, tableBytes);
  // The kept records are gone from here on: the area serves the builder.
  YatMemZero(state->workSize - kYatGrmStateBytes, state->workStart);
  state->workCursor = state->workStart;
  state->head = nullptr;
  state->tail = nullptr;
  state->text = nullptr;

  const uint32_t netOffset = kYatGrmHeaderBytes + tableBytes;
  YatGrmPut32(out + 16, netOffset);
  state->compileOption = option;
  const OrvuCode rc = BuildNetwork(state, table, tableBytes, out + netOffset, outSize - netOffset);
  if (rc != qvORVU_OK) return rc;
  const uint32_t netBytes = GetU32(out + netOffset);
  if (netBytes > outSize - netOffset) return qvORVU_ERR_ARGUMENT;
  YatGrmPut32(out + 20, netBytes);
  YatGrmPut32(out + 0, netOffset + netBytes);
  return qvORVU_OK;
}

// A heap copy of the compiled grammar in the state's output into `*copy`
// (its total bytes, the header's first word, into `*total`). 0; 0x80000004
// when the heap has no room (`*copy` is null then).
OrvuCode CopyOutput(YatGrmLayer* layer, const YatGrmState* state, uint8_t** copy, uint32_t* total) {
  *total = GetU32(state->output);
  *copy = static_cast<uint8_t*>(YatHeapAlloc(CoreOf(layer), *total));
  if (*copy == nullptr) return qvORVU_ERR_MEMORY;
  YatMemCopy(*copy, state->output, *total);
  return qvORVU_OK;
}

// Mode 6: the text of this append becomes one command grammar in the id
// list, and the state starts over for the next command.
OrvuCode CompileCommand(YatGrmLayer* layer, YatGrmState* state) {
  bool keepState = false;
  OrvuCode rc = CompileOutput(layer, state, state->compileOption, &keepState);
  uint8_t* copy = nullptr;
  uint32_t total = 0;
  if (rc == qvORVU_OK) rc = CopyOutput(layer, state, &copy, &total);
  // A full list gives the copy back itself.
  if (rc == qvORVU_OK) (void)YatIdListAdd(&layer->idList, copy, total);
  const YatGrmBlock block = state->block;
  StateReset(state, state->selector, block, state->output);
  return rc;
}

}  // namespace

uint32_t YatGrmWorkBytes(uint16_t wordBudget) {
  const uint64_t bytes = static_cast<uint64_t>(wordBudget) * sizeof(TfeSentence) + kYatGrmWorkBase;
  return bytes < kYatGrmWorkMax ? static_cast<uint32_t>(bytes) : kYatGrmWorkMax;
}

uint32_t YatGrmOutputBytes(uint16_t wordBudget) {
  const uint64_t bytes = static_cast<uint64_t>(wordBudget) * kYatGrmOutputPerWord;
  return bytes < kYatGrmOutputMax ? static_cast<uint32_t>(bytes) : kYatGrmOutputMax;
}

OrvuCode YatGrmCreate(OrvuInstance* instance, const OrvuResource* dictionary, YatGrmLayer* layer) {
  if (instance == nullptr || dictionary == nullptr || layer == nullptr) return qvORVU_ERR_ARGUMENT;
  layer->instance = instance;
  uint8_t* block = TakeZeroed(YatCoreOf(instance), TextFrontEnd::kTfeBlockBytes);
  if (block == nullptr) return qvORVU_ERR_MEMORY;
  TfeInstance* frontEnd = nullptr;
  if (TfeCreate(&frontEnd, block, dictionary) != 0 || frontEnd == nullptr) {
    YatHeapFree(YatCoreOf(instance), block);
    return qvORVU_ERR_RESOURCE;
  }
  (void)TfeSetParam(frontEnd, kTfeParamLanguage, kTfeLanguageEnglish);
  layer->frontEnd = frontEnd;
  layer->frontEndBlock = block;
  layer->heldGrammar = nullptr;
  layer->heldGrammarBytes = 0;
  layer->state = nullptr;
  return qvORVU_OK;
}

OrvuCode YatGrmBegin(YatGrmLayer* layer, const YatGrmBlock* block) {
  if (layer == nullptr || block == nullptr) return qvORVU_ERR_ARGUMENT;
  // The old grammar goes first, so that no failure below leaves a link to
  // freed blocks.
  DropState(layer);
  const YatGrmBlock copy = *block;
  const uint32_t workSize = YatGrmWorkBytes(copy.wordBudget);
  const uint32_t outputSize = YatGrmOutputBytes(copy.wordBudget);
  if (kYatGrmStateBytes + TextBufferBytes(copy) > workSize) return qvORVU_ERR_ARGUMENT;
  uint8_t* work = TakeZeroed(CoreOf(layer), workSize);
  if (work == nullptr) return qvORVU_ERR_MEMORY;
  uint8_t* output = TakeZeroed(CoreOf(layer), outputSize);
  if (output == nullptr) {
    YatHeapFree(CoreOf(layer), work);
    return qvORVU_ERR_MEMORY;
  }
  if (copy.mode == kYatGrmModeCommands) {
    layer->idList.instance = layer->instance;
    // Capacity 0 leaves the list without room, as the appends find it.
    if (YatIdListInit(&layer->idList, copy.maxAppends) == qvORVU_ERR_MEMORY) {
      YatHeapFree(CoreOf(layer), output);
      YatHeapFree(CoreOf(layer), work);
      return qvORVU_ERR_MEMORY;
    }
  }
  YatGrmState* state = reinterpret_cast<YatGrmState*>(work);
  state->outputSize = outputSize;
  state->workSize = workSize;
  state->appendsDone = 0;
  StateReset(state, 0, copy, output);
  state->ready = 0;
  state->compilerTable = layer->compilerTable;
  layer->state = state;
  return qvORVU_OK;
}

OrvuCode YatGrmCollect(YatGrmState* state, const uint8_t* text, uint32_t size, TfeInstance* frontEnd) {
  if (state == nullptr || text == nullptr || frontEnd == nullptr || size > 0xFFFFu) return qvORVU_ERR_ARGUMENT;
  TfeStartParam param{};
  param.codePageSelector = state->selector;
  param.phoneSetFlag = 0;
  param.text = text;
  param.textBytes = static_cast<uint16_t>(size);
  if (TfeStart(frontEnd, &param) != 0) return qvORVU_ERR_ARGUMENT;
  OrvuCode result = qvORVU_OK;
  uint8_t* const end = reinterpret_cast<uint8_t*>(state) + state->workSize;
  for (;;) {
    // The record and its node must fit before the front-end writes.
    if (static_cast<uint64_t>(end - state->workCursor) < kKeptBytes) return qvORVU_ERR_ARGUMENT;
    TfeSentence* record = reinterpret_cast<TfeSentence*>(state->workCursor);
    const uint16_t flags = TextFrontEnd::TfeNext(frontEnd, record);
    if (flags == kTfeEndOfText) break;
    if ((flags & kTfeLowByteFlags) != 0) return qvORVU_ERR_ARGUMENT;
    if (flags != 0) result = kOrvuOtherLanguage;
    if (record->nWordCount == 0) continue;
    const uint64_t words = static_cast<uint64_t>(state->wordsKept) + record->nWordCount;
    if (words > state->block.wordBudget) return qvORVU_ERR_ARGUMENT;
    state->wordsKept = static_cast<uint32_t>(words);
    YatGrmKeptNode* node = reinterpret_cast<YatGrmKeptNode*>(state->workCursor + sizeof(TfeSentence));
    node->record = record;
    node->next = nullptr;
    if (state->tail != nullptr) {
      state->tail->next = node;
    } else {
      state->head = node;
    }
    state->tail = node;
    state->workCursor += kKeptBytes;
  }
  if (result == qvORVU_OK) state->ready = 0xFFFFFFFFu;
  return result;
}

OrvuCode YATGrammarAppend(YatGrmLayer* layer, const uint8_t* text, uint32_t size) {
  if (layer == nullptr) return qvORVU_ERR_ARGUMENT;
  YatGrmState* state = layer->state;
  if (state == nullptr) return qvORVU_ERR_STATE;
  if (text == nullptr) return qvORVU_ERR_ARGUMENT;
  if (size == 0 || size > state->block.maxBytesPerAppend) {
    Log(layer->instance, kYatGrmSizeMessage);
    return qvORVU_ERR_ARGUMENT;
  }
  if (state->appendsDone >= state->block.maxAppends) {
    Log(layer->instance, kYatGrmTimesMessage);
    return qvORVU_ERR_STATE;
  }
  OrvuCode rc = YatGrmCollect(state, text, size, layer->frontEnd);
  if (rc == qvORVU_OK) {
    ++state->appendsDone;
    // The buffer holds max appends x max bytes and this is one more append.
    YatMemCopy(state->text + state->textBytes, text, size);
    state->textBytes += size;
  }
  if (state->block.mode == kYatGrmModeCommands) {
    const OrvuCode command = CompileCommand(layer, state);
    if (command == qvORVU_ERR_MEMORY && rc == qvORVU_OK) rc = command;
  }
  return rc;
}

OrvuCode YatGrmEnd(YatGrmLayer* layer, const YatTriphoneTable* compilerTable, uint16_t option) {
  if (layer == nullptr) return qvORVU_ERR_ARGUMENT;
  YatGrmState* state = layer->state;
  OrvuCode rc = qvORVU_OK;
  if (state == nullptr || state->head == nullptr || state->ready == 0) rc = qvORVU_ERR_STATE;
  if (compilerTable == nullptr) rc = qvORVU_ERR_ARGUMENT;
  if (rc == qvORVU_OK) {
    state->compilerTable = compilerTable;
    bool keepState = false;
    rc = CompileOutput(layer, state, option, &keepState);
    if (keepState) return rc;
    // The new copy first: without it the held grammar stays.
    uint8_t* copy = nullptr;
    uint32_t total = 0;
    if (rc == qvORVU_OK) rc = CopyOutput(layer, state, &copy, &total);
    if (rc == qvORVU_OK) {
      YatGrmPut32(copy + 4, kYatGrammarMark);
      YatHeapFree(CoreOf(layer), layer->heldGrammar);
      layer->heldGrammar = copy;
      layer->heldGrammarBytes = total;
    }
  }
  DropState(layer);
  return rc;
}

void YatGrmSetHostGrammar(YatGrmLayer* layer, const uint8_t* grammar, uint32_t bytes) {
  if (layer == nullptr) return;
  layer->hostGrammar = grammar;
  layer->hostGrammarBytes = grammar == nullptr ? 0 : bytes;
}

uint32_t YatGrmDestroy(YatGrmLayer* layer) {
  if (layer == nullptr || layer->instance == nullptr) return 0;
  uint32_t result = 0;
  if (layer->frontEnd != nullptr && TextFrontEnd::TfeDestroy(layer->frontEnd) != 0) result = 0xFFFFFFFFu;
  layer->frontEnd = nullptr;
  YatHeapFree(CoreOf(layer), layer->frontEndBlock);
  layer->frontEndBlock = nullptr;
  YatHeapFree(CoreOf(layer), layer->heldGrammar);
  layer->heldGrammar = nullptr;
  layer->heldGrammarBytes = 0;
  // Only the owned grammar is freed; the host's stays the host's.
  layer->hostGrammar = nullptr;
  layer->hostGrammarBytes = 0;
  YatIdListRelease(&layer->idList);
  DropState(layer);
  return result;
}

}  // namespace Corvane::Evaluation
