// Checks of the files that go through the outside encoder.
//
// The encoder reads anything: bytes it does not understand as a WAV file it
// takes for raw samples, and it exits 0. It also exits 0 when its writes
// fail (a full file system), leaving a WAV file whose header still holds
// its placeholder sizes, or an MP3 file cut short at the last buffer that
// reached the disk. So a source is checked before the encoder sees it, and
// every file the encoder wrote is checked before anything uses it.
//
// Each check answers nullptr when the file passes, otherwise a short reason
// (a static text) for the caller's log line. The checks read only through
// the byte source, never more than the source holds, and end after a
// bounded number of reads per byte of input.
#pragma once

#include <cstdint>

#include "soundfile/ByteSource.h"

namespace Corvane::SoundUtility {

// Where the MPEG audio of an MP3 file begins: 0, or after an ID3v2 tag (its
// 10-byte header, the 28-bit size it states and a 10-byte footer when its
// flags say so). False when the tag's header is malformed.
bool FindMp3StreamStart(ByteSource& source, uint64_t* outOffset);

// A ".wav" source that the encoder reads as a WAV file: "RIFF"/"WAVE", a
// format chunk within the file, before the data chunk, of at least 16 bytes
// (40 for the extensible format 0xFFFE, whose sub-format then counts), with
// PCM (1) at 8, 16, 24 or 32 bits or IEEE float (3) at 32 bits, 1 or 2
// channels and a sample rate above 0; and a data chunk with at least one
// sample frame in the file. The chunks before the data are walked, at most
// kMaxChunksBeforeData of them.
const char* CheckWavSourceForEncoder(ByteSource& source);
constexpr int kMaxChunksBeforeData = 1024;

// The WAV file of a decoding step: the canonical 44-byte header of 16 kHz
// 16-bit mono PCM, whose RIFF size is the file size - 8 and whose data
// length is the file size - 44.
const char* CheckEncoderWavOutput(ByteSource& source);

// The MP3 file of an encoding step: Layer III frames of fixed length (no
// free format) that follow each other from the stream's start exactly to
// the end of the file (or to a 128-byte ID3v1 tag that ends it); when the
// first frame holds the encoder's "Xing"/"Info" tag with a byte count, that
// count is the stream's length. The encoder writes that tag last, over the
// first frame, so a count that differs means the file was cut short.
const char* CheckEncoderMp3Output(ByteSource& source);

}  // namespace Corvane::SoundUtility
