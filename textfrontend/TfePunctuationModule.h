// The punctuation module: the processing module that takes the symbol runs
// (two-byte internal codes) which the router does not read out as words.
// It decides where a sentence record ends (a sentence end closes it, a
// clause end closes it as continued), puts a boundary into the phone list,
// copies the symbol into the normalised text (its plain ASCII form with the
// English phone set, the internal bytes and their Big5 copy otherwise) and
// sets the run flags of symbols that have no plain form.
//
// Symbol classes (internal codes, lead byte first):
//   sentence end  A1A3 。 A1AD … A3A1 ！ A3AE ． A3BF ？
//   clause end    A3AC ， A3BA ： A3BB ； A1C3 ∶ and 2020
//   dash          A1AA — A3AD －
//   ignored       DC87 (the line-break mark)
//   every other symbol is plain: no event, no boundary.
#pragma once
#include <cstdint>

#include "textfrontend/TfeEvents.h"
#include "textfrontend/TfeRouter.h"

namespace Corvane::TextFrontEnd {

// The priority with which the module takes symbols (request kind 3).
constexpr uint8_t kTfePunctuationPriority = 2;
// Past this many bytes of abNormText a symbol is not written and run flag
// 0x1 is set.
constexpr uint32_t kTfePunctuationTextLimit = 200;

struct TfePunctuationModule {
  TfeProcessingModule base;
  // The instance's listener chain, to which sentence and clause ends send
  // "TTS 状态" 2.
  TfeListener** pChain;
};

// Carves the module from the arena top, zeroed, over `chain`. Null (with
// env->status 0) when the arena has no room. The instance that the env
// names (env->ownerInstance) is the one whose record and flags the
// sessions write.
TfePunctuationModule* TfePunctuationModuleCreate(ResEnv* env, TfeListener** chain);

// Gives the module back (the newest top allocation, as create left it).
void TfePunctuationModuleRelease(ResEnv* env, TfePunctuationModule* module);

}  // namespace Corvane::TextFrontEnd
