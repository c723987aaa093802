// The character classes that every reader shares: a code point (or, in
// code page 437, a byte) becomes one or two bytes of internal text and a
// run class. The internal text is GBK bytes: ASCII letters and digits and
// a few Latin and phonetic letters are one byte, everything else two.
//
// The class context holds the two rule flags that the listener chain sets
// and the seven range tables (code point -> two internal bytes) of the
// dictionary. Each range-table section: 4 bytes not read, the descriptor
// {u32 type, u32 base code point, u32 count} at offset 4, data from 16.
// Type 1 (dense): count pairs of bytes, the one for code point c at
// 16 + 2 * (c - base). Type 2 (sparse): u32 entry count at 16, then entries
// {u16 key = c - base, 2 value bytes} sorted by key. A missing section, one
// too short for its head, or one whose counts pass its end is an empty
// table: every lookup misses.
#pragma once
#include <cstdint>

#include "evaluation/core/ResStream.h"
#include "evaluation/core/YatGuid.h"
#include "textfrontend/TfeEvents.h"

namespace Corvane::TextFrontEnd {

enum TfeRunClass : uint8_t {
  kTfeClassNone = 0,
  kTfeClassMarkup = 1,
  kTfeClassSymbol = 2,
  kTfeClassDigit = 3,
  kTfeClassNumber = 4,
  kTfeClassLatin = 5,
  kTfeClassHanzi = 6,
  kTfeClassToneLetters = 7,
  kTfeClassPhonetic = 8,
};

constexpr uint32_t kTfeRangeTableCount = 7;
constexpr uint32_t kTfeRangeTableDataOffset = 16;
constexpr uint32_t kTfeRangeTypeDense = 1;
constexpr uint32_t kTfeRangeTypeSparse = 2;

// Range tables 1-6, then 7.
inline constexpr Evaluation::YatGuid kTfeRangeTableGuids[kTfeRangeTableCount] = {
    {0x7F6D6595, 0xF281, 0x43B0, {0x9E, 0xE5, 0x6D, 0xD8, 0x9A, 0x42, 0x05, 0x48}},
    {0x6E492B86, 0x24A7, 0x4A41, {0xA9, 0xEF, 0x6B, 0x79, 0x89, 0xB8, 0x96, 0x28}},
    {0x6C27173B, 0x61A9, 0x4A6F, {0xB2, 0x19, 0x7C, 0x17, 0x93, 0xD6, 0x1A, 0x8F}},
    {0x18C9471B, 0x457F, 0x4315, {0xB1, 0x77, 0x04, 0xC9, 0xA1, 0x1A, 0x14, 0x68}},
    {0xF75B8F6D, 0xD8F6, 0x4D92, {0xAE, 0xE7, 0x1B, 0x95, 0x9E, 0x57, 0x72, 0x0B}},
    {0xEE7F32A0, 0xD87D, 0x4D9D, {0xBD, 0x1A, 0x6C, 0x1A, 0x07, 0xCD, 0x96, 0xC4}},
    {0xC8B3A238, 0x7601, 0x4C05, {0x96, 0xE1, 0x02, 0x8E, 0x0E, 0x52, 0x97, 0xBB}},
};

struct TfeRangeTable {
  // Null for an empty table.
  Evaluation::ResStream* stream;
  uint32_t type;
  uint32_t base;
  // Dense: pairs in the table; sparse: entries (checked against the section).
  uint32_t count;
};

struct TfeClassContext {
  // Nonzero while the Hong Kong rules are on.
  uint32_t hongKong;
  // Nonzero while the Taiwan text rules are on.
  uint32_t taiwanText;
  TfeRangeTable tables[kTfeRangeTableCount];
  Evaluation::ResPackageSet* packages;
  TfeListener** listeners;
  // The GBK reader's two-byte and four-byte tables (owned by that reader;
  // the UTF-16 readers read the first when they write text back).
  Evaluation::ResStream* gbkTwoByte;
  Evaluation::ResStream* gbkFourByte;
  // The context's own listener record, linked at the head of the chain.
  TfeListener listener;
};

// Bytes of internal text that a character of `runClass` takes.
inline uint32_t TfeClassWidth(uint8_t runClass) {
  return runClass == kTfeClassDigit || runClass == kTfeClassLatin ? 1u : 2u;
}

// One byte (0x00-0xFF) of ASCII or of code page 437 into `out` (room for
// 2); returns the class (0: nothing written).
uint8_t TfeAsciiClass(uint8_t byte, uint8_t* out);

// A code point into `out` (room for 2); returns the class. A failed table
// read clears env->status and gives class 0.
uint8_t TfeClassifyChar(ResEnv* env, const TfeClassContext* context, uint32_t codePoint, uint8_t* out);

// Looks table `index` (0-6) up; true with the two bytes on a hit.
bool TfeRangeLookup(ResEnv* env, const TfeRangeTable* table, uint32_t codePoint, uint8_t* b1, uint8_t* b2);

// Carves the context from the arena top, finds the range tables and links
// the listener. Null when the arena is full or a directory read failed
// (then env->status is 0). The context and its streams go back with
// TfeClassContextRelease, after everything carved above them.
TfeClassContext* TfeClassContextCreate(ResEnv* env, Evaluation::ResPackageSet* packages, TfeListener** chain);
void TfeClassContextRelease(ResEnv* env, TfeClassContext* context);

}  // namespace Corvane::TextFrontEnd
