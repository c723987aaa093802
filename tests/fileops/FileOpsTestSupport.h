// Fixtures of the file-operation tests, beside the shared sound-file and
// encoding fixtures: sound files written by our own writers, PCM read back
// by our own readers, the outside tools' answers, and the leftovers a
// staged destination must not leave behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "EncodingTestSupport.h"
#include "SoundTestSupport.h"

namespace Corvane::SoundUtility::Testing {

#ifndef REQUIRE_TOOL
#define REQUIRE_TOOL(name) \
  if (!HaveTool(name)) GTEST_SKIP() << name << " is not installed"
#endif

// Bytes of one tenth of a second of 16 kHz 16-bit mono PCM.
constexpr size_t kTenth = 3200;

// A canonical 16 kHz mono WAV image of the PCM.
Bytes MonoWavImage(const Bytes& pcm);
// Writes the image of MonoWavImage; the bytes written.
Bytes WriteMonoWav(const std::string& path, const Bytes& pcm);
// Writes `pcm` through our writer for the path's extension (WriteData in
// 3200-byte chunks, WriteHead, Close); false when any step fails.
bool WriteWithOurWriter(const std::string& path, const Bytes& pcm);
// The image our writer makes for the extension ".spx" or ".wov" (written to
// a file in `dir` and read back).
Bytes OurImage(const TempDir& dir, const std::string& extension, const Bytes& pcm);

// Everything our reader delivers for the file (no conversion), and its
// duration in tenths; empty with *outTenths = -1 when it cannot be read.
Bytes ReadPcm(const std::string& path, int* outTenths = nullptr);
// The same for a memory image of the type.
Bytes ReadImagePcm(const std::string& type, const Bytes& image, int* outTenths = nullptr);
// The bytes after the 44-byte header that its data length covers.
Bytes WavBody(const Bytes& file);

// soxi's answer for one flag ("-s" samples, "-r" rate, "-c" channels, "-D"
// seconds), trimmed; empty when soxi failed.
std::string Soxi(const std::string& flag, const std::string& path);
// Runs the tool and answers true when it exited 0.
bool RunOk(const std::vector<std::string>& argv);

// Names in `folder` that begin with "." (a staged destination's leftovers).
std::vector<std::string> HiddenFiles(const std::string& folder);

// UTF-8 to the UTF-16 of the exports.
std::u16string Wide(const std::string& utf8);

// PCM of `bytes` bytes taken from a longer signal at a byte offset.
Bytes Segment(const Bytes& pcm, size_t offset, size_t bytes);
Bytes Concat(const Bytes& a, const Bytes& b);

}  // namespace Corvane::SoundUtility::Testing
