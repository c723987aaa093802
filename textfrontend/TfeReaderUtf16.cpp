/*
 * Decodes UTF-16 text one byte at a time and converts internal two-byte text back to UTF-16. Feed
 * joins bytes into code units and surrogate pairs into one character, keeping its state in the
 * reader between calls; Partial and Clear work on that same state. The two tables at the end plug
 * these functions into the shared byte reader, and the byte order set at creation steers both
 * directions.
 */
#include "textfrontend/TfeReaderUtf16.h"

#include <cstring>

#include "textfrontend/TfeInstance.h"
#include "textfrontend/TfeReaderTables.h"

namespace Corvane::TextFrontEnd {

namespace {

// The cast relies on the byte reader being the first member of TfeUtf16Reader.
TfeUtf16Reader* Utf16(TfeByteReader* reader) { return reinterpret_cast<TfeUtf16Reader*>(reader); }

bool Feed(TfeByteReader* raw, uint8_t b, uint32_t* unit, uint8_t* bytes) {
  TfeUtf16Reader* reader = Utf16(raw);
  if (reader->hasFirstByte == 0) {
    reader->firstByte = b;
    reader->hasFirstByte = 1;
    return false;
  }
  reader->hasFirstByte = 0;
  const uint16_t value = reader->byteOrder == kTfeUtf16LittleEndian
                             ? static_cast<uint16_t>(reader->firstByte | (b << 8))
                             : static_cast<uint16_t>((reader->firstByte << 8) | b);
  if (value >= 0xD800 && value <= 0xDBFF) {
    // A second high surrogate in a row replaces the first, which is lost.
    reader->highSurrogate = value;
    reader->hasHigh = 1;
    return false;
  }
  // D83D then DE00 gives 0x10000 + (0x3D << 10 | 0x200) = 0x1F600, reported as 4 bytes.
  if (value >= 0xDC00 && value <= 0xDFFF && reader->hasHigh != 0) {
    *unit = 0x10000u + ((static_cast<uint32_t>(reader->highSurrogate - 0xD800u) << 10) | (value - 0xDC00u));
    *bytes = 4;
  } else {
    *unit = value;
    *bytes = 2;
  }
  // Cleared after every finished character, so a high surrogate cannot pair with a low one that
  // comes later.
  reader->hasHigh = 0;
  return true;
}

uint8_t Classify(ResEnv* env, TfeByteReader* raw, uint32_t unit, uint8_t* out) {
  return TfeClassifyChar(env, raw->classes, unit, out);
}

// The half of a code unit read so far is not counted: a last odd byte is
// ignored, so it is never handed out.
uint32_t Partial(const TfeByteReader* raw) {
  return reinterpret_cast<const TfeUtf16Reader*>(raw)->hasHigh != 0 ? 2u : 0u;
}

void Clear(TfeByteReader* raw) {
  TfeUtf16Reader* reader = Utf16(raw);
  reader->hasHigh = 0;
  reader->hasFirstByte = 0;
  reader->highSurrogate = 0;
}

void Release(ResEnv* env, TfeReader*) {
  // The size must equal the one passed at creation, and the reader must be the newest top
  // allocation when it is released.
  Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(TfeUtf16Reader)), env->arena);
}

void ToInputText(ResEnv* env, TfeReader* raw, uint8_t* text, uint16_t* length, uint32_t room) {
  auto* reader = reinterpret_cast<TfeUtf16Reader*>(raw);
  uint8_t work[kTfeUtf16BackBytes];
  const uint32_t n = *length < kTfeUtf16BackBytes ? *length : kTfeUtf16BackBytes;
  // Output can outgrow the input, as one ASCII byte becomes two, so writing in place would
  // overwrite bytes not yet read.
  std::memcpy(work, text, n);
  ResStream* table = reader->byte.classes->gbkTwoByte;
  uint32_t written = 0;
  bool cut = false;
  for (uint32_t i = 0; i < n;) {
    const uint8_t b = work[i];
    uint32_t unit = 0;
    bool emit = false;
    if (b <= 0x80 || b == 0xFF) {
      unit = b;
      emit = true;
      i += 1;
    } else if (i + 1 < n && work[i + 1] >= 0x40 && work[i + 1] <= 0xFE) {
      if (table != nullptr) {
        // Each lead byte from 0x81 has 191 entries, for trail bytes 0x40 to 0xFE. B0 A1 is entry
        // 47 * 191 + 97 = 9074, at byte 18148.
        unit = TfeSectionU16(env, table, 2 * ((b - 0x81u) * 191u + (work[i + 1] - 0x40u)));
        if (env->status == 0) {
          *length = 0;
          return;
        }
        // A zero entry means no mapping; the pair is skipped without output.
        emit = unit != 0;
      }
      i += 2;
    } else {
      // Only the lead is dropped, so the byte after it is examined afresh as a possible character.
      i += 1;
    }
    if (!emit) {
      continue;
    }
    if (written + 2 > room) {
      cut = true;
      break;
    }
    if (reader->byteOrder == kTfeUtf16LittleEndian) {
      text[written] = static_cast<uint8_t>(unit & 0xFF);
      text[written + 1] = static_cast<uint8_t>(unit >> 8);
    } else {
      text[written] = static_cast<uint8_t>(unit >> 8);
      text[written + 1] = static_cast<uint8_t>(unit & 0xFF);
    }
    written += 2;
  }
  *length = static_cast<uint16_t>(written);
  if (cut) {
    reader->byte.source->nRunFlags |= kTfeRunFlagTextCut;
  }
}

constexpr TfeReaderOps kOps = {Release, TfeByteReaderGetPos, TfeByteReaderSeek, TfeByteReaderReadRun, ToInputText};
constexpr TfeByteDecoder kDecoder = {Feed, Classify, Partial, Clear};

}  // namespace

TfeReader* TfeUtf16ReaderCreate(ResEnv* env, TfeInstance* source, TfeClassContext* classes, uint32_t byteOrder) {
  auto* reader = reinterpret_cast<TfeUtf16Reader*>(
      TfeByteReaderCreate(env, static_cast<uint32_t>(sizeof(TfeUtf16Reader)), &kOps, kDecoder, source, classes));
  if (reader == nullptr) {
    return nullptr;
  }
  // Set here because the shared creation call takes no byte order.
  reader->byteOrder = byteOrder;
  return &reader->byte.base;
}

}  // namespace Corvane::TextFrontEnd
