/*
 * Gathers runs of English text into one short line and turns that line into words, units and
 * phones of the sentence record. The module answers which requests it handles and keeps the
 * settings that its listener receives; a session owns a lexicon and a line buffer and reads those
 * settings from the module. Begin must lend the work memory before Process can take a run. Process
 * fills the line and pronounces it when room runs short or a table word arrives, and End
 * pronounces the remainder. Arena blocks go back from the top, so releases reverse the order of
 * allocation.
 */
#include "textfrontend/english/TfePronunciationModule.h"

#include <cstring>

#include "textfrontend/TfeInstance.h"
#include "textfrontend/TfeKeys.h"
#include "textfrontend/TfeSentence.h"
#include "textfrontend/english/TfeChunkAnalysis.h"
#include "textfrontend/english/TfeEnglishGuids.h"
#include "textfrontend/english/TfePronAppend.h"

namespace Corvane::TextFrontEnd {

namespace {

constexpr uint32_t kOn = 0xFFFFFFFFu;
// Process returns this for a run that it has dealt with; 0 means refused or failed.
constexpr uint32_t kTaken = 0xFFFFFFFFu;
// Byte 2 of the language vector: 1 lets this module take English text.
constexpr uint32_t kLanguageEnglishByte = 2;
constexpr uint32_t kRangeShift = 16;
// Room the line keeps after a run: one separating space and the zero byte.
constexpr uint32_t kSeparatorRoom = 2;
// A transcription tag: '［' '＝' then its inside, then '］'; only a tag
// longer than this holds an inside.
constexpr uint32_t kTagMinBytes = 6;
constexpr uint32_t kTagHeadBytes = 4;
constexpr uint32_t kTagFrameBytes = 6;
constexpr uint8_t kFullWidthLead = 0xA3;
constexpr uint8_t kFullWidthEquals = 0xBD;
// Symbols that go into the line as ASCII.
constexpr struct {
  uint8_t lead;
  uint8_t trail;
  uint8_t ascii;
} kLineSymbols[] = {
    {0xA1, 0xA1, ' '},  // '　'
    {0xA3, 0xAD, '-'},  // '－'
    {0xA3, 0xAA, '*'},  // '＊'
    {0xA3, 0xA3, '#'},  // '＃'
};

TfePronunciationModule* ModuleOf(TfeProcessingModule* module) {
  return reinterpret_cast<TfePronunciationModule*>(module);
}
TfePronunciationSession* SessionOf(TfeSession* session) { return reinterpret_cast<TfePronunciationSession*>(session); }

void Listener(ResEnv*, void* context, const char* key, TfeEventValue value) {
  auto* module = static_cast<TfePronunciationModule*>(context);
  // Keys are matched by address, not by their characters, so the sender must pass the shared key
  // constants themselves.
  if (key == kTfeKeyInternalLanguage) {
    // The vector is not copied: its owner must keep it alive for as long as CanHandle may read it.
    module->pLanguage = static_cast<const uint8_t*>(value.pointer);
  } else if (key == kTfeKeyWordPronunciation) {
    module->wordMode = static_cast<uint8_t>(value.number & 0xFFu);
  } else if (key == kTfeKeyGivenProsody) {
    module->prosodyFlag = value.number != 0 ? 1 : 0;
  }
}

void ReleaseModule(ResEnv* env, TfeProcessingModule* base) {
  TfePronunciationModule* module = ModuleOf(base);
  TfeListener* head = *module->pChain;
  if (head != nullptr && head->function == Listener && head->context == module) {
    *module->pChain = head->next;
    // The node was added after the module and lies above it in the arena, so it goes first, once
    // the chain no longer points to it.
    Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(TfeListener)), env->arena);
  }
  Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(TfePronunciationModule)), env->arena);
}

// An English request needs the lexicon section and a language vector whose byte 2 is 1, so none is
// accepted before the listener has received a vector. A text-range request is judged by the upper
// 16 bits of the value alone; section and language play no part there.
uint8_t CanHandle(ResEnv*, TfeProcessingModule* base, TfeRequestKind kind, uint32_t value) {
  const TfePronunciationModule* module = ModuleOf(base);
  if (kind == TfeRequestKind::kEnglish && module->sectionFlag != 0 && module->pLanguage != nullptr &&
      module->pLanguage[kLanguageEnglishByte] == 1) {
    return kTfePronunciationPriority;
  }
  if (kind == TfeRequestKind::kTextRange && (value >> kRangeShift) == kTfePronunciationRange) {
    return kTfePronunciationPriority;
  }
  return 0;
}

// Status 0 means failure, the reverse of the common convention.
bool Good(const ResEnv* env) { return env->status != 0; }

// Pronounces and empties the line.
void Flush(ResEnv* env, TfePronunciationSession* session) {
  if (session->lineBytes != 0) {
    TfePronounceLine(env, session);
  }
  session->lineBytes = 0;
}

// Pronounces `count` (at most 255) bytes of a run as a line of their own.
void PronounceBytes(ResEnv* env, TfePronunciationSession* session, const uint8_t* text, uint32_t count) {
  std::memcpy(session->line, text, count);
  session->lineBytes = count;
  TfePronounceLine(env, session);
}

uint32_t AppendRun(ResEnv* env, TfePronunciationSession* session, TfeRunKind kind, const uint8_t* text,
                   uint32_t length) {
  if (length == 0) {
    return kTaken;
  }
  if (length > kTfePronLineMaxText) {
    // The line first, then the run in lines of 255 bytes; the rest (at most
    // 255 bytes) stays as the new line.
    Flush(env, session);
    uint32_t done = 0;
    // The strict comparison always leaves a remainder waiting in the line: 600 bytes give two
    // lines of 255 and leave 90, while 510 bytes give one and leave 255.
    while (Good(env) && length - done > kTfePronLineMaxText) {
      PronounceBytes(env, session, text + done, kTfePronLineMaxText);
      done += kTfePronLineMaxText;
    }
    if (!Good(env)) {
      return 0;
    }
    std::memcpy(session->line, text + done, length - done);
    session->lineBytes = length - done;
    return kTaken;
  }
  // A table word starts a new line even when there is room. Other runs join the line only while
  // its text, the run and two spare bytes stay below the capacity; the spare bytes cover the space
  // and the closing zero.
  if (kind == TfeRunKind::kTableWord || session->lineBytes + length + kSeparatorRoom >= kTfePronLineBytes) {
    Flush(env, session);
    if (!Good(env)) {
      return 0;
    }
  } else if (session->lineBytes != 0) {
    session->line[session->lineBytes++] = ' ';
  }
  uint8_t* out = session->line + session->lineBytes;
  if (kind == TfeRunKind::kMarkup) {
    // '[' '=' + the inside of the tag + ']': three bytes fewer than the tag.
    out[0] = '[';
    out[1] = '=';
    std::memcpy(out + 2, text + kTagHeadBytes, length - kTagFrameBytes);
    out[2 + length - kTagFrameBytes] = ']';
    // A tag of 10 bytes has 4 inside, so 2 + 4 + 1 = 7 bytes are written, which is 10 - 3. Process
    // admits only tags longer than 6 bytes, which keeps the subtractions above zero.
    session->lineBytes += length - 3;
  } else {
    std::memcpy(out, text, length);
    session->lineBytes += length;
  }
  return kTaken;
}

uint32_t Process(ResEnv* env, TfeSession* base, TfeRunKind kind, const uint8_t* text, uint32_t length) {
  TfePronunciationSession* session = SessionOf(base);
  if (session->work == nullptr || (text == nullptr && length != 0)) {
    return 0;
  }
  // Read again for each run, so a mode that the listener receives later also reaches a session
  // that is already open.
  session->work->mode = session->module->wordMode;
  // The symbol branch below relies on this: it adds its byte without a room check of its own.
  if (session->lineBytes + kSeparatorRoom >= kTfePronLineBytes) {
    Flush(env, session);
    if (!Good(env)) {
      return 0;
    }
  }
  switch (kind) {
    case TfeRunKind::kLatinWord:
    case TfeRunKind::kTableWord:
      return AppendRun(env, session, kind, text, length);
    case TfeRunKind::kMarkup:
      // A tag is taken only behind text that is already waiting in the line. The length is tested
      // before bytes 2 and 3 are read.
      if (session->lineBytes != 0 && length > kTagMinBytes && text[2] == kFullWidthLead &&
          text[3] == kFullWidthEquals) {
        return AppendRun(env, session, kind, text, length);
      }
      return 0;
    case TfeRunKind::kSymbol:
      if (length >= 2) {
        for (const auto& symbol : kLineSymbols) {
          if (text[0] == symbol.lead && text[1] == symbol.trail) {
            session->line[session->lineBytes++] = symbol.ascii;
            return kTaken;
          }
        }
      }
      return 0;
    default:
      return 0;
  }
}

void ReleaseSession(ResEnv* env, TfeSession* base) {
  // The lexicon was opened after the session block was allocated, so it is closed before that
  // block is released.
  TfeEnglishLexiconClose(env, &SessionOf(base)->lexicon);
  Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(TfePronunciationSession)), env->arena);
}

void Begin(ResEnv*, TfeSession* base, uint8_t* scratch, uint32_t scratchBytes) {
  TfePronunciationSession* session = SessionOf(base);
  session->lineBytes = 0;
  // A block too small for the work record leaves the session without one:
  // it then takes no run.
  if (scratch == nullptr || scratchBytes < sizeof(TfePronWork)) {
    session->work = nullptr;
    return;
  }
  // The block is borrowed: the session does not free it, and the caller must keep it valid until
  // End has run.
  session->work = reinterpret_cast<TfePronWork*>(scratch);
  std::memset(static_cast<void*>(session->work), 0, sizeof(TfePronWork));
}

// The last runs are still only in the line and would not reach the record without this call. The
// byte count stays as it is; the next Begin clears it.
void End(ResEnv* env, TfeSession* base) {
  TfePronunciationSession* session = SessionOf(base);
  if (session->lineBytes != 0 && session->work != nullptr) {
    TfePronounceLine(env, session);
  }
}

constexpr TfeSessionOps kSessionOps = {ReleaseSession, Begin, Process, End};

TfeSession* OpenSession(ResEnv* env, TfeProcessingModule* base) {
  if (!Good(env)) {
    return nullptr;
  }
  auto* session = static_cast<TfePronunciationSession*>(
      Evaluation::YatArenaAllocTop(static_cast<uint32_t>(sizeof(TfePronunciationSession)), env->arena));
  if (session == nullptr) {
    env->status = 0;
    return nullptr;
  }
  // Zeroing leaves the work pointer null, so Process refuses runs until Begin supplies a block.
  std::memset(static_cast<void*>(session), 0, sizeof(TfePronunciationSession));
  session->base.ops = &kSessionOps;
  session->module = ModuleOf(base);
  if (!TfeEnglishLexiconOpen(env, &session->lexicon, session->module->pPackages)) {
    // The lexicon gave back what it had opened.
    Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(TfePronunciationSession)), env->arena);
    return nullptr;
  }
  session->wordMode = session->module->wordMode;
  return &session->base;
}

constexpr TfeProcessingModuleOps kModuleOps = {ReleaseModule, CanHandle, OpenSession};

}  // namespace

TfePronunciationModule* TfePronunciationModuleCreate(ResEnv* env, Evaluation::ResPackageSet* packages,
                                                     void* lexiconContext, TfeListener** chain) {
  auto* module = static_cast<TfePronunciationModule*>(
      Evaluation::YatArenaAllocTop(static_cast<uint32_t>(sizeof(TfePronunciationModule)), env->arena));
  if (module == nullptr) {
    env->status = 0;
    return nullptr;
  }
  std::memset(static_cast<void*>(module), 0, sizeof(TfePronunciationModule));
  module->base.ops = &kModuleOps;
  // Only the presence of the section is kept.
  Evaluation::ResStream* section = Evaluation::ResFindSection(packages, env, kTfeEnglishLexiconGuid);
  // Without the section the flag stays 0, and CanHandle then turns down English requests but still
  // answers for its text range.
  if (section != nullptr) {
    Evaluation::ResFreeStream(env, section);
    module->sectionFlag = kOn;
  }
  if (!Good(env)) {
    Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(TfePronunciationModule)), env->arena);
    return nullptr;
  }
  TfeAddListener(env, chain, Listener, module);
  if (!Good(env)) {
    Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(TfePronunciationModule)), env->arena);
    return nullptr;
  }
  module->pPackages = packages;
  module->pLexiconContext = lexiconContext;
  // ReleaseModule reads this pointer, so the failure exits above, where it is still null, give the
  // block back directly instead of calling it.
  module->pChain = chain;
  return module;
}

void TfePronunciationModuleRelease(ResEnv* env, TfePronunciationModule* module) {
  if (module != nullptr) {
    module->base.ops->release(env, &module->base);
  }
}

// Works through the line chunk by chunk until the analysis finds no more, an error occurs or the
// record is full; after the latter two the rest stays unpronounced. The byte count of the line is
// not changed here, so callers that go on using the line reset or overwrite it.
void TfePronounceLine(ResEnv* env, TfePronunciationSession* session) {
  TfePronWork* work = session->work;
  if (work == nullptr || !Good(env)) {
    return;
  }
  const uint32_t bytes = session->lineBytes < kTfePronLineMaxText ? session->lineBytes : kTfePronLineMaxText;
  session->line[bytes] = 0;
  work->line = session->line;
  work->lineBytes = bytes;
  work->position = 0;
  auto* instance = static_cast<TfeInstance*>(env->ownerInstance);
  while (Good(env)) {
    const uint32_t before = work->position;
    if (TfeAnalyseChunk(env, &session->lexicon, work) == 0 || !Good(env)) {
      return;
    }
    // Closing must come before appending: the append step takes the end of a syllable's phones
    // from the start of the next syllable, and for the last word syllable that is the sentinel set
    // here.
    TfePronCloseChunk(work);
    if (instance == nullptr || instance->pRecord == nullptr) {
      return;
    }
    const uint8_t phoneSetFlag = env->ownerBytes[kTfeEnvPhoneSetFlagByte];
    // A result of 0 means that the record is full, with the reason in the run flags, so later
    // chunks are not tried.
    if (TfePronAppendChunk(work, instance->pRecord, &instance->nRunFlags, phoneSetFlag) == 0) {
      return;
    }
    // A chunk that did not move the read position would come again.
    if (work->position <= before) {
      return;
    }
  }
}

}  // namespace Corvane::TextFrontEnd
