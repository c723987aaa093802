// The two factories that make every SoundFileIO object, and the small path
// and text functions they use. Paths and type texts are UTF-8 (the system
// code page on Linux); "/" is the path separator.
//
// Classes by extension (any letter case):
//   ".wav"  read: a WAV reader when the file passes IsMonoWav16k (1 channel)
//           or IsStereoWav16k (2 channels), else none or a conversion;
//           write: a WAV writer
//   ".spx"  an SPX reader or writer
//   ".wov"  a WOV reader or writer
//   ".mp3"  write: the MP3 writer; never read directly, only through a
//           conversion
// Any other extension gives none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "soundfile/SoundFileIO.h"

namespace Corvane::SoundUtility {

// A new object for the file at `inoutPath` (made absolute against the host
// executable's folder), or null. Mode 0 needs the file to exist, mode 1 its
// folder; the file is opened only by the object's Open. When a WAV file has
// no layout the WAV class reads, or an MP3 file is to be read, and
// `allowConvert` is true, the source is converted to a temporary 16 kHz mono
// WAV file by the outside encoder (EncoderRunner.h); the reader is then made
// on that file and its path is written into `inoutPath`, so the caller,
// seeing the path change, owns the temporary file. A conversion that fails
// removes its temporary file and leaves `inoutPath` as it was.
// Writes no message of its own when it refuses an input; a file that is no regular
// file (a FIFO, a device) is refused before anything opens it.
std::unique_ptr<SoundFileIO> CreateSoundFileIO(int mode, std::string& inoutPath, bool allowConvert);
// The same; when the answer is null, `outRefusal` (when given) says why,
// in words for the caller's log line ("a sample rate of 44100 Hz, not
// 16000; ..."), so that a refused input leaves one line naming the file and
// the reason. A failed conversion also has the encoder runner's own lines.
std::unique_ptr<SoundFileIO> CreateSoundFileIO(int mode, std::string& inoutPath, bool allowConvert,
                                               std::string* outRefusal);

// The one ERR line of a refused file: "<operation> - refused <path>:
// <reason>".
void LogRefusedFile(const char* operation, const std::string& path, const std::string& reason);

// Reasons of refused sources that every file operation shares: a source
// whose reader was made but measures nothing (a WAV header without audio
// after it, a file cut short, a damaged SPX or WOV file), and a source that
// is not there.
inline constexpr char kNoAudio[] = "its reader finds no audio in it (an empty, cut-short or damaged file)";
inline constexpr char kNoSuchFile[] = "no such file";

// A new reader on a copy of the `size` bytes at `data`, chosen by `type`
// (".wav", ".spx", ".wov", any letter case), or null with a message. Only
// mode 0 exists; `size` must be above 0 (and above 44 for WAV data).
std::unique_ptr<SoundFileIO> CreateBinarySoundFileIO(int mode, const std::string& type,
                                                     const uint8_t* data, int size);

// A new, empty, reserved file "tmw??????.tmp.wav" in the process's private
// temporary folder; empty when none could be made. The file is kept: the
// caller owns it and deletes it.
std::string MakeTempWavPath();

// The text from the last dot to the end, dot included, when that dot lies
// in the file name (after the last "/"); else empty.
std::string GetFileExtension(std::string_view path);

// A copy with the letters A to Z lowered; other bytes unchanged.
std::string ToLowerAscii(std::string_view text);

// Lowers the letters A to Z in place and returns the same text. The process
// locale is never consulted, so the result is the same in every host.
std::string& ToLowerInPlace(std::string& text);

}  // namespace Corvane::SoundUtility
