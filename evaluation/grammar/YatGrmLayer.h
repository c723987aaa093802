// The grammar layer of an evaluation-engine instance: it hosts the text
// front-end, collects the sentence records of the reference text that a
// host appends, and compiles them into one heap block (the compiled
// grammar): a six-word header, the table part (YatGrmTables.h) and the
// kind's search network (evaluation/network/YatNetwork.h).
//
// Compiled grammar (little-endian u32 words at its start):
//   0 total bytes = 24 + table part bytes + network bytes
//   1 0x0132DC49 in the held copy (0 in the output block and in command
//     grammars)
//   2 24, the table part's offset      3 table part bytes (a multiple of 4)
//   4 24 + word 3, the network offset  5 network bytes
// The bytes hold no address: the same text compiles to the same bytes.
//
// Buffers of one grammar, both taken and zeroed at begin:
//   work area   min(budget x sizeof(TfeSentence) + 40960, 2048000) bytes:
//               the state head, the text buffer (max appends x max bytes
//               per append) and the kept records, each a TfeSentence and
//               its list node back to back; the compile reuses it for the
//               network builder;
//   output block min(budget x 5120, 3072000) bytes.
// Each read of the front-end writes its record at the cursor, and is made
// only where the record fits together with its node (also the last read,
// which finds the end of the text); an append whose records would not fit
// is refused (0x80000003) before anything is written beyond the area.
//
// Ownership: the compiled grammar that the layer holds is its own heap
// block (heldGrammar) and is freed by the next successful compile or by the
// destroy; a grammar that the host hands in stays the host's (hostGrammar)
// and is never freed here.
//
// Every block comes from the instance's heap; one that cannot be had gives
// 0x80000004. One thread per instance; nothing is locked.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/OrvuInstance.h"
#include "evaluation/decoder/YatTriphoneIndex.h"
#include "evaluation/grammar/YatGrmTables.h"
#include "evaluation/grammar/YatIdList.h"
#include "textfrontend/TfeInstance.h"
#include "textfrontend/TfeSentence.h"

namespace Corvane::Evaluation {

// The mark of a held compiled grammar (header word 1).
constexpr uint32_t kYatGrammarMark = 20110409u;  // 0x0132DC49
constexpr uint32_t kYatGrmHeaderBytes = 24;
// Notice sent once per compile, with argument 0 and the table part.
constexpr uint32_t kYatNoticeGrammar = 267;
// Notice of a log line: data is a YatGrmLogRecord.
constexpr uint32_t kYatNoticeLog = 261;
// The grammar mode that compiles every append into the id list.
constexpr uint16_t kYatGrmModeCommands = 6;

constexpr uint32_t kYatGrmWorkBase = 40960;
constexpr uint32_t kYatGrmWorkMax = 2048000;
constexpr uint32_t kYatGrmOutputPerWord = 5120;
constexpr uint32_t kYatGrmOutputMax = 3072000;

// The two texts that the append logs.
inline constexpr char kYatGrmSizeMessage[] = "Error:\tYATGrammarAppend append size is too big.";
inline constexpr char kYatGrmTimesMessage[] =
    "Error:\tYATGrammarAppend append times is more than max append times.";

// What a log notice points at.
struct YatGrmLogRecord {
  const char* text;
  uint32_t length;
};

// How a grammar is to be built; OrvuGrmBegin fills it with mode 1, kind 1,
// option = parameter word 9, 256 bytes per append, 1 append and a word
// budget of 64 (30 with the instance's nModelFlag).
struct YatGrmBlock {
  // 1: read text; 6: every append compiles at once into the id list.
  uint16_t mode;
  // Network builder: 1 (read text), 3 or 4.
  uint16_t kind;
  // Sub-kind of kind-0 grammars; kept, not read here.
  uint32_t option;
  uint16_t maxBytesPerAppend;
  uint16_t maxAppends;
  // Most words of a grammar; sizes the buffers.
  uint16_t wordBudget;
  uint8_t spare[6];
};
static_assert(sizeof(YatGrmBlock) == 20, "the grammar block is 20 bytes");

// The head of the work area while a grammar is being built.
struct YatGrmState {
  // The layer's at begin; the compile's replaces it.
  const YatTriphoneTable* compilerTable;
  // Code-page selector of the front-end (always 0) and appends done.
  uint16_t selector;
  uint16_t appendsDone;
  // The instance's nModelFlag, stored by the compile.
  uint16_t compileOption;
  uint16_t spare;
  YatGrmBlock block;
  // Kept records in text order (each node right behind its record).
  YatGrmKeptNode* head;
  YatGrmKeptNode* tail;
  // The text buffer (max appends x max bytes per append) and its bytes.
  uint8_t* text;
  uint32_t textBytes;
  uint32_t outputSize;
  uint8_t* output;
  // The first byte behind the head and the next free byte of the area.
  uint8_t* workStart;
  uint8_t* workCursor;
  uint32_t workSize;
  // The sum of nWordCount over the kept records.
  uint32_t wordsKept;
  // 0xFFFFFFFF when an append ran the front-end to the end of its text
  // cleanly, 0 otherwise.
  uint32_t ready;
};

// Bytes of the state head at the start of the work area (a multiple of 16,
// so the records behind it are aligned).
constexpr uint32_t kYatGrmStateBytes = (sizeof(YatGrmState) + 15u) & ~15u;

struct YatGrmLayer {
  OrvuInstance* instance;
  TextFrontEnd::TfeInstance* frontEnd;
  // The front-end's block (kTfeBlockBytes).
  uint8_t* frontEndBlock;
  // The compiled grammar that the layer owns (or null) and its bytes.
  uint8_t* heldGrammar;
  uint32_t heldGrammarBytes;
  // A compiled grammar that the host handed in and keeps alive; never freed
  // by the layer. Null when none.
  const uint8_t* hostGrammar;
  uint32_t hostGrammarBytes;
  // The command grammars of a mode-6 grammar.
  YatIdList idList;
  // The triphone table of the acoustic model (set by the grammar begin of
  // the API).
  const YatTriphoneTable* compilerTable;
  // The grammar being built, at the start of its work area; null when none.
  YatGrmState* state;
};
static_assert(sizeof(YatGrmLayer) <= kYatGrammarAreaBytes, "the grammar layer lives in the instance");

// The two buffer sizes of a word budget.
uint32_t YatGrmWorkBytes(uint16_t wordBudget);
uint32_t YatGrmOutputBytes(uint16_t wordBudget);

// Links the layer (cleared by the caller) to `instance`, takes the
// front-end block and creates the front-end over `dictionary` (language
// parameter 256 := 2). 0; 0x80000003 null argument; 0x80000004 no block;
// 0x80000007 the front-end could not be created (its block is given back).
OrvuCode YatGrmCreate(OrvuInstance* instance, const OrvuResource* dictionary, YatGrmLayer* layer);

// Starts a grammar: an existing state's blocks are freed first and the
// state link cleared, then the work area and the output block are taken
// and zeroed, a mode-6 block sets up the id list with max appends. 0;
// 0x80000003 null argument, or a block whose text buffer does not fit its
// work area; 0x80000004 when a block cannot be had (no state is left).
OrvuCode YatGrmBegin(YatGrmLayer* layer, const YatGrmBlock* block);

// Appends `size` bytes of reference text and collects its records. 0; 30
// when the text holds a run of another language (records kept, text not
// counted); 0x80000001 no grammar begun, or max appends reached (logged);
// 0x80000003 null layer or text, size 0 or above max bytes per append
// (logged), a failed front-end start or record, more words than the
// budget, or records that do not fit the work area.
OrvuCode YATGrammarAppend(YatGrmLayer* layer, const uint8_t* text, uint32_t size);

// The collecting step of an append: TfeStart (selector of the state,
// phone-set flag 0) and TfeNext to the end of the text, records with words
// kept. 0 (ready flag set) or 30; 0x80000003 as for the append.
OrvuCode YatGrmCollect(YatGrmState* state, const uint8_t* text, uint32_t size, TextFrontEnd::TfeInstance* frontEnd);

// Compiles the grammar being built with `compilerTable` and keeps the
// result as the held grammar. 0; 0x80000001 no grammar, no kept record or
// not ready; 0x80000003 null layer or table, refused tables or text words,
// a table part or network that the output block cannot hold, or a refused
// network build; 0x80000004 when a block cannot be had. The state is
// consumed (its blocks freed) except after refused text words, which keep
// it. The held grammar is replaced only on success; a failure keeps it.
OrvuCode YatGrmEnd(YatGrmLayer* layer, const YatTriphoneTable* compilerTable, uint16_t option);

// Hands in a compiled grammar that the host keeps alive (null clears it).
void YatGrmSetHostGrammar(YatGrmLayer* layer, const uint8_t* grammar, uint32_t bytes);

// Destroys the front-end and frees its block, the held grammar, the id
// list (with its command grammars) and a grammar state. 0; 0xFFFFFFFF when
// the front-end's destroy failed (the rest is still freed). Null does
// nothing (0).
uint32_t YatGrmDestroy(YatGrmLayer* layer);

}  // namespace Corvane::Evaluation
