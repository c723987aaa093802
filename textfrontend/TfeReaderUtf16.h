// The code page 1200 (little-endian) and 1201 (big-endian) readers of
// UTF-16. A high surrogate waits for its low one and is dropped when any
// other character follows; a lone low surrogate is classified as it stands;
// a last odd byte is ignored. A byte-order mark is a character like any
// other.
//
// ToInputText writes up to 200 bytes of internal text back as UTF-16 in
// the reader's byte order, whole code units only and never past the room;
// when units no longer fit it sets bit 0x1 of the instance's run flags.
#pragma once
#include <cstdint>

#include "textfrontend/TfeReader.h"

namespace Corvane::TextFrontEnd {

constexpr uint32_t kTfeUtf16LittleEndian = 0;
constexpr uint32_t kTfeUtf16BigEndian = 0xFFFFFFFFu;
// Internal bytes that ToInputText takes at most.
constexpr uint32_t kTfeUtf16BackBytes = 200;
constexpr uint16_t kTfeRunFlagTextCut = 0x1;

struct TfeUtf16Reader {
  TfeByteReader byte;
  uint32_t byteOrder;
  uint16_t highSurrogate;
  uint16_t firstByte;
  uint8_t hasHigh;
  uint8_t hasFirstByte;
};

TfeReader* TfeUtf16ReaderCreate(ResEnv* env, TfeInstance* source, TfeClassContext* classes, uint32_t byteOrder);

}  // namespace Corvane::TextFrontEnd
