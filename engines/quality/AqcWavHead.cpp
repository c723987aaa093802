/*
 * Walks a table of head layouts from the shortest up and lets the place of the "data" tag pick the
 * row. Once a row is picked the answer is final: the remaining tags and fields are read from the
 * same image and no later row is tried. Fields go through sub-readers, so a range that does not
 * fit yields 0 or a mismatch.
 */
#include "engines/quality/AqcWavHead.h"

#include <cstring>

#include "engines/runtime/ByteReader.h"

namespace Corvane::Engines {

namespace {

struct HeadRow {
  uint32_t headBytes;
  uint32_t dataTagAt;
  uint32_t dataSizeAt;
  bool widthFromByteRate;
};

// In each row the size field follows the tag and closes the head (36 + 4 = 40, 40 + 4 = 44), so a
// matched row reads only inside its head.
constexpr HeadRow kHeadRows[] = {
    {44, 36, 40, false},
    {58, 50, 54, false},
    {60, 52, 56, true},
    {90, 82, 86, false},
};

constexpr uint32_t kChannelsAt = 22;
constexpr uint32_t kRateAt = 24;
constexpr uint32_t kByteRateAt = 28;
constexpr uint32_t kWidthAt = 34;

bool TagAt(ByteReader& reader, uint64_t offset, const char* tag) {
  uint8_t found[4] = {0, 0, 0, 0};
  ByteReader field = reader.Sub(offset, 4);
  if (!field.Bytes(found, 4)) return false;
  return std::memcmp(found, tag, 4) == 0;
}

uint32_t U32At(ByteReader& reader, uint64_t offset) {
  ByteReader field = reader.Sub(offset, 4);
  return field.U32();
}

uint32_t U16At(ByteReader& reader, uint64_t offset) {
  ByteReader field = reader.Sub(offset, 2);
  return field.U16();
}

}  // namespace

int32_t AqcSniffWavHead(const uint8_t* bytes, uint32_t count, AqcWavHead* out) {
  if (out == nullptr) return kRtBadArgument;
  std::memset(out, 0, sizeof *out);
  for (const HeadRow& row : kHeadRows) {
    // The head must be followed by audio; a reader per look keeps one failed
    // look from spoiling the next.
    if (count <= row.headBytes) continue;
    ByteReader image(bytes, count);
    if (!TagAt(image, row.dataTagAt, "data")) continue;
    out->headBytes = row.headBytes;
    if (!TagAt(image, 0, "RIFF") || !TagAt(image, 8, "WAVE") || !TagAt(image, 12, "fmt ")) {
      return kAqcWavBadHead;
    }
    out->channels = U16At(image, kChannelsAt);
    out->sampleRateHz = U32At(image, kRateAt);
    out->dataBytes = U32At(image, row.dataSizeAt);
    if (row.widthFromByteRate) {
      if (out->sampleRateHz == 0) return kAqcWavBadHead;
      // Integer division: 32000 bytes per second at 8000 Hz gives 4.
      out->sampleWidth = U32At(image, kByteRateAt) / out->sampleRateHz;
    } else {
      out->sampleWidth = U16At(image, kWidthAt);
    }
    return kRtOk;
  }
  // Also reached by a piece too short for its row: exactly 44 bytes starting with "RIFF" leave
  // headBytes 0 and set notCommon.
  if (count > 4) {
    ByteReader image(bytes, count);
    out->notCommon = TagAt(image, 0, "RIFF");
  }
  return kRtOk;
}

}  // namespace Corvane::Engines
