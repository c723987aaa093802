// The reader switch: holds the seven readers of the instance's slots and
// forwards to the one of the current input code page. Changing the code
// page moves the new reader to the byte that the old one had not yet
// handed out, so a text can change code page between runs.
//
// The switch also creates and releases the readers with the character
// class context they share, in arena order: the context (and its range
// tables), then the readers in slot order 936, 950, 437, 23456, 65001,
// 1200, 1201; they go back in reverse.
#pragma once
#include <cstdint>

#include "evaluation/core/YatArena.h"
#include "textfrontend/TfeReader.h"

namespace Corvane::TextFrontEnd {

struct TfeInstance;
struct TfeReaderSlot;

struct TfeReaderSwitch {
  // The current input code page (936 from create on).
  uint16_t codePage;
  uint32_t slotCount;
  TfeReaderSlot* slots;
  TfeReader* current;
  ResEnv* env;
};

// Fills the class context and the seven reader slots and points the switch
// at 936. False (env->status 0) when the arena is full or a read failed;
// what was made is given back then.
bool TfeReadersCreate(TfeInstance* instance);
// Gives back the readers and the class context (before the package set is
// closed).
void TfeReadersRelease(TfeInstance* instance);

uint16_t TfeReaderSwitchGetCodePage(const TfeReaderSwitch* readerSwitch);
// Selects the reader of `codePage`, continuing at the old reader's
// position; false for a code page without a slot (nothing changes).
bool TfeReaderSwitchSetCodePage(TfeReaderSwitch* readerSwitch, uint16_t codePage);
// The byte offset of the next character not yet handed out.
uint32_t TfeReaderSwitchGetPos(const TfeInstance* instance);
void TfeReaderSwitchSeek(TfeInstance* instance, uint32_t offset);
// Seek to 0.
void TfeReaderSwitchReset(TfeInstance* instance);
// One run of the current reader (see TfeReaderOps::readRun).
uint8_t TfeReaderSwitchReadRun(TfeInstance* instance, uint8_t* out, uint32_t* count);
// Converts `text` (`*inoutBytes` long, room for `capacity`) in place into
// the current input encoding.
void TfeReaderSwitchToInputText(TfeReaderSwitch* readerSwitch, uint8_t* text, uint16_t* inoutBytes,
                                uint32_t capacity);

}  // namespace Corvane::TextFrontEnd
