/*
 * Decodes GBK and four-byte GB18030 input for the shared run loop. Feed gathers one, two or four
 * bytes into a tagged unit, keeping unfinished sequences in the reader, and Classify picks the
 * mapping by the tag. Pairs go through the two-byte table, or through a fixed fallback without it,
 * while four-byte sequences go through a range table. Both sections are also lent to the class
 * context, so Release withdraws them there before freeing them.
 */
#include "textfrontend/TfeReaderGbk.h"

#include "textfrontend/TfeReaderTables.h"

namespace Corvane::TextFrontEnd {

namespace {

// Units of the decoder: a byte by itself is its code point (0x00-0xFF).
constexpr uint32_t kTwoByteTag = 1u << 24;
constexpr uint32_t kFourByteTag = 1u << 25;
// The largest four-byte index, 126 * 10 * 126 * 10 - 1 = 1587599, fits below the tags.
constexpr uint32_t kValueMask = 0x00FFFFFFu;

TfeGbkReader* Gbk(TfeByteReader* reader) { return reinterpret_cast<TfeGbkReader*>(reader); }

bool Feed(TfeByteReader* raw, uint8_t b, uint32_t* unit, uint8_t* bytes) {
  TfeGbkReader* reader = Gbk(raw);
  // A four-byte sequence passes here twice. For 81 30 81 30, the first 30 stores the pair 81 30,
  // the next 81 becomes the lead again, and the last 30 completes index 0.
  if (reader->lead != 0) {
    const uint8_t lead = reader->lead;
    reader->lead = 0;
    if (b >= 0x40 && b <= 0xFE) {
      // A stored first half is dropped when a two-byte code follows it.
      reader->hasFirstPair = 0;
      *unit = kTwoByteTag | (static_cast<uint32_t>(lead) << 8) | b;
      *bytes = 2;
      return true;
    }
    if (b >= '0' && b <= '9') {
      if (reader->hasFirstPair == 0) {
        reader->firstByte = lead;
        reader->secondByte = b;
        reader->hasFirstPair = 1;
        return false;
      }
      reader->hasFirstPair = 0;
      *unit = kFourByteTag | TfeFourByteIndex(reader->firstByte, reader->secondByte, lead, b);
      *bytes = 4;
      return true;
    }
    // An invalid trail byte: both are dropped.
    return false;
  }
  if (b >= 0x81 && b <= 0xFE) {
    reader->lead = b;
    return false;
  }
  reader->hasFirstPair = 0;
  *unit = b;
  *bytes = 1;
  return true;
}

// Without the two-byte table: full-width digits and letters as ASCII, the
// other codes of rows A1-F7 and trail A1-FE kept as symbols or hanzi.
uint8_t Fallback(uint8_t lead, uint8_t trail, uint8_t* out) {
  // A3B5 gives 0xB5 - 0xB0 + '0', the digit 5.
  if (lead == 0xA3 && trail >= 0xB0 && trail <= 0xB9) {
    out[0] = static_cast<uint8_t>(trail - 0xB0 + '0');
    return kTfeClassDigit;
  }
  if (lead == 0xA3 && ((trail >= 0xC1 && trail <= 0xDA) || (trail >= 0xE1 && trail <= 0xFA))) {
    // Dropping the high bit yields the ASCII letter: C1 becomes 0x41, 'A'.
    out[0] = static_cast<uint8_t>(trail & 0x7F);
    return kTfeClassLatin;
  }
  if (lead >= 0xA1 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE) {
    out[0] = lead;
    out[1] = trail;
    // Rows A1 to AF count as symbols and B0 to F7 as hanzi.
    return lead < 0xB0 ? kTfeClassSymbol : kTfeClassHanzi;
  }
  return kTfeClassNone;
}

uint32_t FourByteCodePoint(ResEnv* env, TfeGbkReader* reader, uint32_t index) {
  const uint32_t n = reader->fourByteRanges;
  if (reader->fourByte == nullptr || n == 0) {
    return 0;
  }
  uint32_t i = 0;
  // Stops one past the last start not above the index, which relies on the ascending order. With
  // starts 0 and 100, index 150 leaves i at 2, so the offset is entry 1, at byte 16.
  while (i < n) {
    const uint32_t start = TfeSectionU32(env, reader->fourByte, 4 + 4 * i);
    if (env->status == 0) {
      return 0;
    }
    if (start > index) {
      break;
    }
    ++i;
  }
  // Below the first range start no range holds the index.
  if (i == 0) {
    return 0;
  }
  const uint32_t offset = TfeSectionU32(env, reader->fourByte, 4 + 4 * n + 4 * (i - 1));
  // A failed read of the offset is caught by Classify, which tests env->status after the call.
  return offset == 0 ? 0 : index + offset;
}

uint8_t Classify(ResEnv* env, TfeByteReader* raw, uint32_t unit, uint8_t* out) {
  TfeGbkReader* reader = Gbk(raw);
  if ((unit & kTwoByteTag) != 0) {
    const uint8_t lead = static_cast<uint8_t>((unit >> 8) & 0xFF);
    const uint8_t trail = static_cast<uint8_t>(unit & 0xFF);
    if (reader->twoByte == nullptr) {
      return Fallback(lead, trail, out);
    }
    const uint32_t index = (lead - 0x81u) * 191u + (trail - 0x40u);
    const uint16_t codePoint = TfeSectionU16(env, reader->twoByte, 2 * index);
    // Tested before classifying, since the value from a failed read is no code point.
    if (env->status == 0) {
      return kTfeClassNone;
    }
    return TfeClassifyChar(env, raw->classes, codePoint, out);
  }
  if ((unit & kFourByteTag) != 0) {
    const uint32_t codePoint = FourByteCodePoint(env, reader, unit & kValueMask);
    if (codePoint == 0 || env->status == 0) {
      return kTfeClassNone;
    }
    return TfeClassifyChar(env, raw->classes, codePoint, out);
  }
  return TfeClassifyChar(env, raw->classes, unit, out);
}

uint32_t Partial(const TfeByteReader* raw) {
  const auto* reader = reinterpret_cast<const TfeGbkReader*>(raw);
  // Up to 3 bytes can be held: after 81 30 81 the first pair counts 2 and the new lead 1.
  return (reader->hasFirstPair != 0 ? 2u : 0u) + (reader->lead != 0 ? 1u : 0u);
}

void Clear(TfeByteReader* raw) {
  TfeGbkReader* reader = Gbk(raw);
  reader->hasFirstPair = 0;
  reader->lead = 0;
}

void Release(ResEnv* env, TfeReader* raw) {
  auto* reader = reinterpret_cast<TfeGbkReader*>(raw);
  TfeClassContext* classes = reader->byte.classes;
  // The context may outlive this reader, so its borrowed pointers are cleared before the sections
  // go, but only if they are this reader's.
  if (classes->gbkTwoByte == reader->twoByte) {
    classes->gbkTwoByte = nullptr;
    classes->gbkFourByte = nullptr;
  }
  if (reader->fourByte != nullptr) {
    Evaluation::ResFreeStream(env, reader->fourByte);
  }
  if (reader->twoByte != nullptr) {
    Evaluation::ResFreeStream(env, reader->twoByte);
  }
  Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(TfeGbkReader)), env->arena);
}

constexpr TfeReaderOps kOps = {Release, TfeByteReaderGetPos, TfeByteReaderSeek, TfeByteReaderReadRun,
                               TfeKeepInputText};
constexpr TfeByteDecoder kDecoder = {Feed, Classify, Partial, Clear};

}  // namespace

uint32_t TfeFourByteIndex(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4) {
  // A mixed-radix number with digit ranges 126, 10, 126 and 10: 81 30 81 31 gives 1, and 82 30 81
  // 30 gives 12600.
  return (((b1 - 0x81u) * 10u + (b2 - 0x30u)) * 126u + (b3 - 0x81u)) * 10u + (b4 - 0x30u);
}

TfeReader* TfeGbkReaderCreate(ResEnv* env, TfeInstance* source, TfeClassContext* classes,
                              Evaluation::ResPackageSet* packages) {
  auto* reader = reinterpret_cast<TfeGbkReader*>(
      TfeByteReaderCreate(env, static_cast<uint32_t>(sizeof(TfeGbkReader)), &kOps, kDecoder, source, classes));
  if (reader == nullptr) {
    return nullptr;
  }
  reader->twoByte = Evaluation::ResFindSection(packages, env, kTfeGbkTwoByteGuid);
  if (reader->twoByte != nullptr) {
    // n range starts and n offsets.
    reader->fourByte = TfeOpenCountedTable(env, packages, kTfeGbkFourByteGuid, 8, &reader->fourByteRanges);
    // Lent to the class context; the reader still owns and frees both sections.
    classes->gbkTwoByte = reader->twoByte;
    classes->gbkFourByte = reader->fourByte;
  }
  if (env->status == 0) {
    // Release copes with tables that were not opened, and also takes back what was lent to the
    // context.
    Release(env, &reader->byte.base);
    return nullptr;
  }
  return &reader->byte.base;
}

}  // namespace Corvane::TextFrontEnd
