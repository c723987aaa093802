// The English lexicon: a letter trie with tail lists and pronunciation
// records, a short exception list of whole spellings, and the handle that
// also carries the letter-to-sound models. Everything is read straight from
// the dictionary sections through the resource reader; nothing of the
// dictionary is unpacked in memory.
//
// Lexicon section (little-endian):
//   0        u32 N        number of trie cells
//   4        N x u32      trie cells (a double array over a-z; the root's
//                         base is 1, the cell of letter c at base b is
//                         b + c - 'a' + 1, 0xFFFFFFFF is no edge)
//   4 + 4N   u16 words    record area, addressed in u16 units
// Exception-list section: u16 count, then per entry a u16 header (high byte
// spelling bytes, low byte record u16 words), the spelling two bytes per
// u16 (high byte first) and the record.
#pragma once
#include <cstdint>

#include "evaluation/core/ResStream.h"

namespace Corvane::TextFrontEnd {

using Evaluation::ResEnv;
using Evaluation::ResPackageSet;
using Evaluation::ResStream;

// A decision tree of the letter-to-sound models (letters and stress):
// u32 has-answers flag, u32 F, F x u32 feature arities (0 = numeric), then
// the tree bytes from offset 8 + 4F; jump targets are section offsets.
constexpr uint32_t kTfeTreeMaxFeatures = 32;
// An arity above this (a feature value is one byte) makes the model bad.
constexpr uint32_t kTfeTreeMaxArity = 256;

struct TfeLtsModel {
  // Null when the model is missing or bad (then the tree is never asked).
  ResStream* stream;
  uint32_t hasAnswers;
  uint32_t featureCount;
  // Section offset of the first node: 8 + 4F.
  uint32_t treeStart;
  uint16_t arities[kTfeTreeMaxFeatures];
};

// One letter's constant output list (TfeLetterTables.h) and, when the list
// has more than one entry, its tree.
struct TfeLetterOutputList;
struct TfeLtsLetter {
  const TfeLetterOutputList* outputs;
  TfeLtsModel model;
};

struct TfeLtsModels {
  TfeLtsModel stress;
  TfeLtsLetter letters[26];
};

struct TfeEnglishLexicon {
  // Null when the section is missing: every lookup then finds nothing.
  ResStream* lexicon;
  uint32_t cellCount;
  // Byte offsets inside the lexicon section: 4 and 4 + 4N.
  uint32_t cellOffset;
  uint32_t recordOffset;
  // Null when missing: the trie alone is searched.
  ResStream* exceptions;
  TfeLtsModels models;
};

// Record references (TfeLexRef): bit 31 set = a record of the exception
// list at section offset ref & 0x7FFFFFFF; else bit 30 set = a lexicon
// record at section offset ref & 0x7FFFF (with the skip count of an extra
// word in bits 19-30); else a lexicon record at section offset ref.
using TfeLexRef = uint32_t;
constexpr TfeLexRef kTfeLexRefException = 0x80000000u;
constexpr TfeLexRef kTfeLexRefSkip = 0x40000000u;

// Match kinds of a lookup.
constexpr uint8_t kTfeMatchExact = 1;
constexpr uint8_t kTfeMatchDroppedE = 2;   // make in making
constexpr uint8_t kTfeMatchYToI = 4;       // city in cities
constexpr uint8_t kTfeMatchFToV = 8;       // leaf in leaves
constexpr uint8_t kTfeMatchFeToV = 16;     // knife in knives

constexpr uint32_t kTfeLexMaxMatches = 16;
// Letters past this many are not looked up.
constexpr uint32_t kTfeLexMaxLetters = 24;

struct TfeLexMatch {
  TfeLexRef ref;
  uint8_t length;
  uint8_t kind;
};

// A decoded pronunciation record.
constexpr uint32_t kTfeLexMaxPhones = 16;
struct TfeLexRecord {
  uint8_t stressPattern;  // 0-63, TfeStressPatterns
  uint8_t cls;            // ambiguity class (TfePosTags.h); above 142 = no tags
  uint8_t score;          // 0-255, higher is cheaper
  uint8_t phonesStored;   // 0: the stem is pronounced by the letter trees
  uint8_t phoneCount;     // 1-16 when stored
  uint8_t phones[kTfeLexMaxPhones];  // internal phone numbers
};

// Fills `lexicon` from the packages: the lexicon section (N and the two
// offsets), the exception list, then the letter models a-z whose output
// list has more than one entry and the stress model (flag, F and arities;
// a model whose F or arities are out of range counts as missing). Missing
// sections leave their stream null. False when a read failed (env->status
// 0); what was opened is then already given back.
bool TfeEnglishLexiconOpen(ResEnv* env, TfeEnglishLexicon* lexicon, ResPackageSet* packages);
// Gives back the stream records: the stress model, the letter models from
// z to a, the exception list and the lexicon.
void TfeEnglishLexiconClose(ResEnv* env, TfeEnglishLexicon* lexicon);

// Up to 16 matches for the letters at `text` (`textBytes` to the end of
// the line; a non-letter or the end of the line ends the word; at most 24
// letters are looked up). An exception-list match is the only one. The
// count of matches; 0 after a failed read.
uint32_t TfeLexLookup(ResEnv* env, const TfeEnglishLexicon* lexicon, const uint8_t* text, uint32_t textBytes,
                      TfeLexMatch* outMatches);

// Decodes the record behind `ref`. False when the reference lies outside
// the record area or the section ("no record") or a read failed.
bool TfeLexDecode(ResEnv* env, const TfeEnglishLexicon* lexicon, TfeLexRef ref, TfeLexRecord* outRecord);

}  // namespace Corvane::TextFrontEnd
