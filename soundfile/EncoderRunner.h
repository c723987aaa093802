// Converts sound files between WAV and MP3 by running the outside
// command-line encoder `lame` as a child process.
//
// The encoder is looked for beside the host executable first, then on PATH.
// It runs with an argument vector (no shell), in the host executable's
// folder, with its standard output and error piped to the caller; every
// path handed to it is absolute, so no file name can be read as an option.
//
//   ".wav" or ".mp3" to ".wav": encode to a temporary MP3 at 256 kbit/s
//       (the encoder clamps it to its MPEG-2 maximum), 16 kHz, mono, then
//       decode that to the destination, a canonical 44-byte 16 kHz mono WAV
//   ".wav" to ".mp3": encode at the encoder's higher quality ("-h")
//
// A source is refused unless the encoder reads it as what its extension
// says (EncoderFileCheck.h): the encoder takes what it cannot read for raw
// samples and exits 0. The encoder also exits 0 when its writes fail, so
// every file it writes is checked before it is used: the temporary MP3 is a
// unique file in the process's private temporary folder, removed on every
// path; the destination's content goes into a file beside the destination
// (StagedFile.h) that replaces it only once it has passed its check. A
// failure therefore leaves an existing destination as it was, also when it
// is the source itself.
//
// Every failure is logged as one ERR line through the narrow logging
// stream. Nothing is kept between calls; two conversions may run at once on
// different threads as long as they do not write the same destination.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "soundfile/ByteSource.h"

namespace Corvane::SoundUtility {

struct CommandResult {
  // The last 64 KiB of what the child wrote to its standard output and
  // error, in the order it wrote them.
  std::string output;
  // The child's exit code; 128 + the signal number when a signal ended it.
  int32_t exitCode = -1;
};

class SoundNormalizer {
 public:
  static constexpr const char* kEncoderName = "lame";
  static constexpr size_t kOutputKeptBytes = 64 * 1024;

  // True when the conversion ran, every step of the encoder exited 0 and
  // every file it wrote passed its check.
  // `src` must be a regular file whose content is what its extension says
  // (a WAV file with a format chunk and a data chunk that the encoder reads,
  // CheckWavSourceForEncoder; an MP3 file with an MPEG frame sync, at the
  // start or right after an ID3v2 tag); relative paths are taken from the
  // host executable's folder.
  static bool Normalizefile(std::string src, std::string dst);

  // Runs `exePath` with `arguments` (argv[1...]) in the host executable's
  // folder and waits for it, without limit when `timeoutMs` is negative; a
  // child still running at the limit is killed and reaped. True when the
  // child ran to its end and its status was read; `result`, when not null,
  // then gets the exit code and the output.
  static bool RunCommandLine(std::string exePath, std::vector<std::string> arguments, CommandResult* result,
                             int timeoutMs);

  // `lame` beside the host executable (its folder + "lame").
  static std::string EncoderPathBesideHost();
  // The encoder to run: beside the host when an executable file is there,
  // else the first on PATH; empty when there is none.
  static std::string FindEncoder();

  // The sniffing tests of the sources, on the first bytes of a file.
  static bool LooksLikeWav(ByteSource& source);
  static bool LooksLikeMp3(ByteSource& source);
};

}  // namespace Corvane::SoundUtility
