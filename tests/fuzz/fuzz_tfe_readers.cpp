// Arbitrary bytes through the seven input readers, the reader switch and
// the character classes, over a dictionary without code tables, one with
// full crafted tables, and one whose range, four-byte and exception tables
// come from the input itself. Byte 0 picks the dictionary, the rule flags
// and the run room; byte 1 the code page to change to half way; the rest
// is the text (and, for the third dictionary, its first 64 bytes the
// tables). Every run must stay within its room with a known class, and the
// position must only move forward within the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzPackageImage.h"
#include "TfeFuzzInstance.h"
#include "textfrontend/TfeCharClass.h"
#include "textfrontend/TfeInstance.h"
#include "textfrontend/TfeKeys.h"
#include "textfrontend/TfeReaderBig5.h"
#include "textfrontend/TfeReaderGbk.h"
#include "textfrontend/TfeReaderSwitch.h"
#include "tools/dictkit/DictKit.h"

using namespace Corvane::TextFrontEnd;
using Corvane::Tools::DictKit;
using Bytes = std::vector<uint8_t>;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void AddU32(Bytes* out, uint32_t v) {
  for (int32_t i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A two-byte table whose entries run through the CJK block.
Bytes TwoByteTable() {
  Bytes table(2 * kTfeTwoByteEntries);
  for (uint32_t i = 0; i < kTfeTwoByteEntries; ++i) {
    const uint32_t codePoint = i % 7 == 0 ? 0 : 0x4E00 + i;
    table[2 * i] = static_cast<uint8_t>(codePoint);
    table[2 * i + 1] = static_cast<uint8_t>(codePoint >> 8);
  }
  return table;
}

// Dense range table 7 from U+0080 to U+FFFF onto pairs of every row.
Bytes RangeTable7() {
  Bytes s(4, 0);
  AddU32(&s, kTfeRangeTypeDense);
  AddU32(&s, 0x80);
  AddU32(&s, 0x10000 - 0x80);
  for (uint32_t c = 0x80; c < 0x10000; ++c) {
    s.push_back(static_cast<uint8_t>(0x81 + c % 0x7E));
    s.push_back(static_cast<uint8_t>(0x40 + (c >> 7) % 0xBF));
  }
  return s;
}

Bytes FourByteTable() {
  Bytes s;
  AddU32(&s, 3);
  for (uint32_t v : {0u, 100u, 40000u}) AddU32(&s, v);
  for (uint32_t v : {0x80u, 0u, 0x3000u}) AddU32(&s, v);
  return s;
}

const Bytes& FullPackage() {
  static const Bytes package = DictKit()
                                   .MainSection()
                                   .Section(kTfeGbkTwoByteGuid, TwoByteTable())
                                   .Section(kTfeGbkFourByteGuid, FourByteTable())
                                   .Section(kTfeBig5MainGuid, TwoByteTable())
                                   .Section(kTfeRangeTableGuids[6], RangeTable7())
                                   .Build();
  return package;
}

const Bytes& BarePackage() {
  static const Bytes package = DictKit().MainSection().Build();
  return package;
}

// Tables cut from the input: range tables 1 and 7 and the four-byte and
// exception tables, each 16 bytes of the input (any counts, any types).
Bytes InputPackage(const uint8_t* tables) {
  auto piece = [tables](uint32_t at) { return Bytes(tables + at, tables + at + 16); };
  return DictKit()
      .MainSection()
      .Section(kTfeGbkTwoByteGuid, Bytes(tables, tables + 64))
      .Section(kTfeGbkFourByteGuid, piece(0))
      .Section(kTfeBig5MainGuid, Bytes(tables + 8, tables + 40))
      .Section(kTfeBig5ExceptionGuid, piece(16))
      .Section(kTfeRangeTableGuids[0], piece(32))
      .Section(kTfeRangeTableGuids[6], piece(48))
      .Build();
}

void ReadAll(TfeInstance* instance, uint32_t room, uint16_t switchTo, uint32_t textBytes) {
  uint8_t out[80];
  uint32_t last = TfeReaderSwitchGetPos(instance);
  for (uint32_t guard = 0; guard < 4 * textBytes + 8; ++guard) {
    if (guard == 3) {
      TfeReaderSwitchSetCodePage(&instance->readerSwitch, switchTo);
    }
    uint32_t count = room;
    std::memset(out, 0xEE, sizeof(out));
    const uint8_t runClass = TfeReaderSwitchReadRun(instance, out, &count);
    Check(count <= room && out[room] == 0xEE);
    Check(runClass <= kTfeClassPhonetic && (runClass == 0) == (count == 0));
    const uint32_t pos = TfeReaderSwitchGetPos(instance);
    Check(pos <= textBytes);
    if (runClass == 0) {
      break;
    }
    // A pending character may sit before the position of the last call,
    // never before the start of the run.
    Check(pos + 4 >= last);
    last = pos;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  const uint8_t mode = data[0];
  static const uint16_t kPages[] = {936, 950, 437, 23456, 65001, 1200, 1201, 1252};
  const uint16_t switchTo = kPages[data[1] & 7];
  data += 2;
  size -= 2;
  Bytes package;
  switch (mode & 3) {
    case 0:
      package = BarePackage();
      break;
    case 1:
      package = FullPackage();
      break;
    default:
      if (size < 64) return 0;
      package = InputPackage(data);
      break;
  }
  const fuzztfe::Instance made(package);
  TfeInstance* const instance = made.instance;
  ResEnv* env = instance->pEnv;
  TfeNotify(env, &instance->pListeners, kTfeKeyHongKongRules, TfeNumber((mode >> 2) & 1));
  TfeNotify(env, &instance->pListeners, kTfeKeyTaiwanTextRules, TfeNumber((mode >> 3) & 1));
  const uint32_t room = 1 + (mode >> 4) * 4;

  instance->pText = data;
  instance->nTextBytes = static_cast<uint32_t>(size);
  for (uint32_t i = 0; i < kTfeReaderCount; ++i) {
    TfeReaderSwitchSetCodePage(&instance->readerSwitch, kTfeReaderCodePages[i]);
    TfeReaderSwitchReset(instance);
    ReadAll(instance, room, switchTo, static_cast<uint32_t>(size));
    // A failed table read ends the text; the next reader starts afresh.
    env->status = 1;

    uint8_t text[kTfeNormTextBytes];
    const uint32_t n = size < sizeof(text) ? static_cast<uint32_t>(size) : sizeof(text);
    std::memcpy(text, data, n);
    uint16_t length = static_cast<uint16_t>(n);
    TfeReaderSwitchToInputText(&instance->readerSwitch, text, &length, sizeof(text));
    Check(length <= sizeof(text));
    env->status = 1;
  }
  // The classifier on the text as 32-bit code points.
  const auto* classes = static_cast<const TfeClassContext*>(instance->pCharClasses);
  for (size_t i = 0; i + 4 <= size && i < 256; i += 4) {
    uint32_t codePoint = 0;
    std::memcpy(&codePoint, data + i, 4);
    uint8_t out[2];
    const uint8_t runClass = TfeClassifyChar(env, classes, codePoint >> (data[i] & 15), out);
    Check(runClass <= kTfeClassPhonetic);
    env->status = 1;
  }
  instance->pText = nullptr;
  instance->nTextBytes = 0;
  Check(TfeDestroy(instance) == 0);
  return 0;
}
