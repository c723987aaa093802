#include "soundfile/EncoderFileCheck.h"

#include <cstring>

#include "soundfile/MpegFrameTables.h"

namespace Corvane::SoundUtility {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// The sub-format GUID of the extensible format: the format tag in its first
// two bytes, then these fourteen, the base GUID of the plain format tags.
constexpr uint8_t kSubFormatBaseGuid[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Byte offsets in the format chunk's body.
constexpr size_t kFormatTagAt = 0;
constexpr size_t kChannelsAt = 2;
constexpr size_t kRateAt = 4;
constexpr size_t kBitsAt = 14;
constexpr size_t kExtensionSizeAt = 16;
constexpr size_t kSubFormatAt = 24;
constexpr uint32_t kPlainFormatBytes = 16;
constexpr uint32_t kExtensibleFormatBytes = 40;
constexpr uint16_t kExtensionBytes = 22;

// The one layout the decoding step writes.
constexpr uint64_t kCanonicalHeaderBytes = 44;
constexpr uint32_t kOutputRateHz = 16000;

constexpr uint64_t kId3v1Bytes = 128;

bool SameTag(const uint8_t* bytes, const char* tag) { return std::memcmp(bytes, tag, 4) == 0; }

uint32_t LoadBE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Checks a format chunk's body; `bodyBytes` is its size as the chunk
// states it, known to lie within the file. On success `*outFrameBytes` is
// the size of one sample frame.
const char* CheckFormat(ByteSource& source, uint64_t bodyAt, uint32_t bodyBytes, uint32_t* outFrameBytes) {
  if (bodyBytes < kPlainFormatBytes) return "its format chunk is shorter than 16 bytes";
  uint8_t body[kExtensibleFormatBytes] = {};
  const size_t wanted = bodyBytes >= kExtensibleFormatBytes ? kExtensibleFormatBytes : kPlainFormatBytes;
  if (!source.ReadExactly(bodyAt, body, wanted)) return "its format chunk cannot be read";
  uint16_t tag = LoadLE16(body + kFormatTagAt);
  if (tag == kFormatExtensible) {
    if (bodyBytes < kExtensibleFormatBytes || LoadLE16(body + kExtensionSizeAt) < kExtensionBytes) {
      return "its extensible format chunk is shorter than 40 bytes";
    }
    if (std::memcmp(body + kSubFormatAt + 2, kSubFormatBaseGuid, sizeof kSubFormatBaseGuid) != 0) {
      return "its extensible format has a sub-format that is no format tag";
    }
    tag = LoadLE16(body + kSubFormatAt);
  }
  const uint16_t channels = LoadLE16(body + kChannelsAt);
  const uint32_t rateHz = LoadLE32(body + kRateAt);
  const uint16_t bits = LoadLE16(body + kBitsAt);
  if (tag == kFormatPcm) {
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return "its PCM samples are not of 8, 16, 24 or 32 bits";
  } else if (tag == kFormatFloat) {
    // The encoder reads float samples only as 32-bit values; any other
    // width it takes for raw bytes.
    if (bits != 32) return "its float samples are not of 32 bits";
  } else {
    return "its format is neither PCM nor IEEE float";
  }
  if (channels != 1 && channels != 2) return "it has neither 1 nor 2 channels";
  if (rateHz == 0) return "its sample rate is 0";
  *outFrameBytes = static_cast<uint32_t>(channels) * (bits / 8u);
  return nullptr;
}

// The length of the Layer III frame whose header is `h`, or 0 when `h` is
// no such header (or one of free format, whose length no header states).
// `*outSideInfoBytes` gets the bytes between the header (with its CRC) and
// the frame's data.
uint32_t Layer3FrameBytes(const uint8_t h[4], uint32_t* outSideInfoBytes = nullptr) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
  const int version = (h[1] >> 3) & 3;
  const int layer = (h[1] >> 1) & 3;
  const int bitrateIndex = h[2] >> 4;
  const int rateIndex = (h[2] >> 2) & 3;
  const uint32_t padding = (h[2] >> 1) & 1;
  const bool mono = ((h[3] >> 6) & 3) == 3;
  if (version == 1 || layer != 1) return 0;
  const bool mpeg1 = version == 3;
  const uint32_t kbps = mpeg1 ? MpegTables::kLayer3KbpsMpeg1[bitrateIndex] : MpegTables::kLayer3KbpsMpeg2[bitrateIndex];
  const uint32_t rateHz = mpeg1 ? MpegTables::kRateHzMpeg1[rateIndex]
                          : version == 2 ? MpegTables::kRateHzMpeg2[rateIndex]
                                         : MpegTables::kRateHzMpeg25[rateIndex];
  if (kbps == 0 || rateHz == 0) return 0;
  if (outSideInfoBytes != nullptr) {
    const uint32_t crcBytes = (h[1] & 1) == 0 ? 2 : 0;
    *outSideInfoBytes = crcBytes + (mpeg1 ? (mono ? MpegTables::kSideInfoBytesMpeg1Mono : MpegTables::kSideInfoBytesMpeg1Stereo)
                                          : (mono ? MpegTables::kSideInfoBytesMpeg2Mono : MpegTables::kSideInfoBytesMpeg2Stereo));
  }
  const uint32_t factor = mpeg1 ? MpegTables::kFrameFactorMpeg1 : MpegTables::kFrameFactorMpeg2;
  return factor * kbps / rateHz + padding;
}

}  // namespace

bool FindMp3StreamStart(ByteSource& source, uint64_t* outOffset) {
  uint64_t offset = 0;
  uint8_t tag[10];
  if (source.ReadExactly(0, tag, sizeof tag) && tag[0] == 'I' && tag[1] == 'D' && tag[2] == '3') {
    // ID3v2: version and revision below 0xFF, a 28-bit "syncsafe" size of
    // what follows the 10-byte header, and 10 more bytes for a footer.
    if (tag[3] == 0xFF || tag[4] == 0xFF) return false;
    uint32_t size = 0;
    for (int i = 6; i < 10; ++i) {
      if (tag[i] & 0x80) return false;
      size = (size << 7) | tag[i];
    }
    offset = 10 + static_cast<uint64_t>(size) + ((tag[5] & 0x10) ? 10 : 0);
  }
  *outOffset = offset;
  return true;
}

const char* CheckWavSourceForEncoder(ByteSource& source) {
  uint8_t head[12];
  if (!source.ReadExactly(0, head, sizeof head) || !SameTag(head, "RIFF") || !SameTag(head + 8, "WAVE")) {
    return "it has no RIFF/WAVE header";
  }
  const uint64_t fileBytes = source.Size();
  uint64_t chunkAt = 12;
  uint32_t frameBytes = 0;
  for (int chunk = 0; chunk < kMaxChunksBeforeData; ++chunk) {
    uint8_t header[8];
    if (!source.ReadExactly(chunkAt, header, sizeof header)) {
      return frameBytes == 0 ? "it has no format chunk" : "it has no data chunk";
    }
    const uint32_t bodyBytes = LoadLE32(header + 4);
    const uint64_t bodyAt = chunkAt + 8;
    if (SameTag(header, "data")) {
      if (frameBytes == 0) return "its data chunk comes before a format chunk";
      const uint64_t present = fileBytes - bodyAt;  // the header was read, so bodyAt <= fileBytes
      const uint64_t dataBytes = bodyBytes < present ? bodyBytes : present;
      if (dataBytes < frameBytes) return "its data chunk holds no sample";
      return nullptr;
    }
    if (SameTag(header, "fmt ") && frameBytes == 0) {
      if (bodyAt + bodyBytes > fileBytes) return "its format chunk runs past the end of the file";
      const char* reason = CheckFormat(source, bodyAt, bodyBytes, &frameBytes);
      if (reason != nullptr) return reason;
    }
    // Chunks are padded to an even length.
    chunkAt = bodyAt + bodyBytes + (bodyBytes & 1u);
  }
  return "it has too many chunks before its data";
}

const char* CheckEncoderWavOutput(ByteSource& source) {
  const uint64_t fileBytes = source.Size();
  uint8_t h[kCanonicalHeaderBytes];
  if (!source.ReadExactly(0, h, sizeof h)) return "it is shorter than a WAV header";
  if (!SameTag(h, "RIFF") || !SameTag(h + 8, "WAVE") || !SameTag(h + 12, "fmt ") || !SameTag(h + 36, "data")) {
    return "it has no canonical WAV header";
  }
  if (LoadLE32(h + 16) != kPlainFormatBytes || LoadLE16(h + 20) != kFormatPcm || LoadLE16(h + 22) != 1 ||
      LoadLE32(h + 24) != kOutputRateHz || LoadLE32(h + 28) != 2 * kOutputRateHz || LoadLE16(h + 32) != 2 ||
      LoadLE16(h + 34) != 16) {
    return "it is not 16 kHz 16-bit mono PCM";
  }
  if (static_cast<uint64_t>(LoadLE32(h + 4)) + 8 != fileBytes) return "its RIFF size is not the file's size";
  if (static_cast<uint64_t>(LoadLE32(h + 40)) + kCanonicalHeaderBytes != fileBytes) {
    return "its data length is not what the file holds";
  }
  return nullptr;
}

const char* CheckEncoderMp3Output(ByteSource& source) {
  const uint64_t fileBytes = source.Size();
  uint64_t streamAt = 0;
  if (!FindMp3StreamStart(source, &streamAt)) return "its ID3v2 tag is malformed";
  uint8_t first[4];
  uint32_t sideInfoBytes = 0;
  if (!source.ReadExactly(streamAt, first, sizeof first)) return "it holds no MPEG frame";
  const uint32_t firstBytes = Layer3FrameBytes(first, &sideInfoBytes);
  if (firstBytes == 0) return "it does not begin with an MPEG Layer III frame";

  // The encoder's tag, when the first frame holds one: four letters, 32
  // flag bits, then the frame count (flag 1) and the byte count (flag 2).
  uint8_t tag[16];
  const uint64_t tagAt = streamAt + 4 + sideInfoBytes;
  if (tagAt + sizeof tag <= streamAt + firstBytes && source.ReadExactly(tagAt, tag, sizeof tag) &&
      (SameTag(tag, "Xing") || SameTag(tag, "Info"))) {
    const uint32_t flags = LoadBE32(tag + 4);
    if ((flags & 2u) != 0) {
      const uint32_t statedBytes = LoadBE32((flags & 1u) != 0 ? tag + 12 : tag + 8);
      if (statedBytes != fileBytes - streamAt) return "its length is not the one its tag frame states";
    }
  }

  uint64_t frameAt = streamAt;
  while (frameAt < fileBytes) {
    uint8_t h[4];
    if (!source.ReadExactly(frameAt, h, sizeof h)) return "it ends within a frame header";
    const uint32_t frameBytes = Layer3FrameBytes(h);
    if (frameBytes == 0) {
      if (fileBytes - frameAt == kId3v1Bytes && h[0] == 'T' && h[1] == 'A' && h[2] == 'G') return nullptr;
      return "its frames do not follow each other to its end";
    }
    frameAt += frameBytes;
  }
  if (frameAt != fileBytes) return "it ends within a frame";
  return nullptr;
}

}  // namespace Corvane::SoundUtility
