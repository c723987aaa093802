// The pronunciation module: the processing module that takes English text
// (Latin words, number words, table words and, while a line is open,
// phonetic-transcription tags) from the router and writes the words, their
// syllable units and the phone string into the current sentence record.
// Its session collects the text of consecutive runs into a line of at most
// 255 bytes and pronounces the line -- chunk by chunk through the English
// chunk analysis and TfePronAppendChunk -- when it is full, on a table
// word, on a separator that does not fit, and when the session ends.
#pragma once
#include <cstdint>

#include "evaluation/core/ResStream.h"
#include "textfrontend/TfeEvents.h"
#include "textfrontend/TfeRouter.h"
#include "textfrontend/english/TfeEnglishLexicon.h"
#include "textfrontend/english/TfePronWork.h"

namespace Corvane::TextFrontEnd {

// CanHandle's answer for the request kinds the module takes.
constexpr uint8_t kTfePronunciationPriority = 3;
// The text-range value (high 16 bits) that the module takes as kind 11.
constexpr uint32_t kTfePronunciationRange = 17;
// The line holds at most 255 bytes of text and its zero byte.
constexpr uint32_t kTfePronLineBytes = 256;
constexpr uint32_t kTfePronLineMaxText = kTfePronLineBytes - 1;

struct TfePronunciationModule {
  TfeProcessingModule base;
  // All ones when the dictionary holds the English lexicon section, else 0.
  uint32_t sectionFlag;
  // 1 while "TTS 指定韵律" was last sent with a nonzero value.
  uint32_t prosodyFlag;
  Evaluation::ResPackageSet* pPackages;
  void* pLexiconContext;
  // The instance's chain; the module's listener is its head from create to
  // release.
  TfeListener** pChain;
  // The last "内部使用语种" vector (three bytes), null before the first.
  const uint8_t* pLanguage;
  // The last "TTS 英文单词发音方式" (0 automatic, 1 spell, 2 never spell).
  uint8_t wordMode;
};

struct TfePronunciationSession {
  TfeSession base;
  TfePronunciationModule* module;
  TfeEnglishLexicon lexicon;
  // Inside the router's scratch block, set by Begin; null before.
  TfePronWork* work;
  uint8_t line[kTfePronLineBytes];
  uint32_t lineBytes;
  uint8_t wordMode;
};

// Carves the module from the arena top, zeroed, notes whether the English
// lexicon section exists and pushes the module's listener on `chain`. Null
// (env->status 0) when the arena has no room or a read failed; on a failed
// status no listener is pushed and whatever was taken is given back.
TfePronunciationModule* TfePronunciationModuleCreate(ResEnv* env, Evaluation::ResPackageSet* packages,
                                                     void* lexiconContext, TfeListener** chain);

// Takes the listener off the chain head and gives the listener record and
// the module back (the newest top allocations, as create left them).
void TfePronunciationModuleRelease(ResEnv* env, TfePronunciationModule* module);

// Pronounces the session's line: the chunks of TfeAnalyseChunk, each closed
// and appended to the record of the instance that env->ownerInstance names
// (with its run flags and phone-set flag), until the line is used up, the
// record is full or the status fails. The line itself is kept.
void TfePronounceLine(ResEnv* env, TfePronunciationSession* session);

}  // namespace Corvane::TextFrontEnd
