#include "soundfile/SoundFileFactory.h"

#include <unistd.h>

#include "base/LogFacade.h"
#include "base/PathUtil.h"
#include "platform/TempFolder.h"
#include "soundfile/EncoderRunner.h"
#include "soundfile/Mp3FileIO.h"
#include "soundfile/RegularFile.h"
#include "soundfile/SpeexFileIO.h"
#include "soundfile/WaveFileIO.h"
#include "soundfile/WovFileIO.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LogStream;

namespace {

// Makers answer null with the reason in *outRefusal when the file is not
// one their class reads.
using FileMaker = std::unique_ptr<SoundFileIO> (*)(const std::string& absPath, int mode, std::string* outRefusal);
using ImageMaker = std::unique_ptr<SoundFileIO> (*)(const uint8_t* data, uint32_t size);

// One look at the header, without the layout tests' own messages: the
// caller of the factory writes the one line that says why.
std::unique_ptr<SoundFileIO> MakeWaveReader(const std::string& absPath, int mode, std::string* outRefusal) {
  int channels = 0;
  const std::string fault = WavLayoutFault(absPath, &channels);
  if (!fault.empty()) {
    *outRefusal = fault + "; only 16 kHz 16-bit mono or stereo PCM WAV files with the audio at byte 44 are read "
                          "without conversion";
    return nullptr;
  }
  auto file = std::make_unique<WaveFileIO>(absPath, mode);
  file->_channels = channels;
  return file;
}

std::unique_ptr<SoundFileIO> MakeWaveWriter(const std::string& absPath, int mode, std::string*) {
  return std::make_unique<WaveFileIO>(absPath, mode);
}

std::unique_ptr<SoundFileIO> MakeSpeexFile(const std::string& absPath, int mode, std::string*) {
  return std::make_unique<SpeexFileIO>(absPath, mode);
}

std::unique_ptr<SoundFileIO> MakeWovFile(const std::string& absPath, int mode, std::string*) {
  return std::make_unique<WovFileIO>(absPath, mode);
}

std::unique_ptr<SoundFileIO> MakeMp3Writer(const std::string& absPath, int /*mode*/, std::string*) {
  return std::make_unique<Mp3FileIO>(absPath, 1);
}

// MP3 audio is never read directly; only a conversion makes it readable.
std::unique_ptr<SoundFileIO> NoReader(const std::string&, int, std::string* outRefusal) {
  *outRefusal = "MP3 files are read only through a conversion, which this operation does not make";
  return nullptr;
}

std::unique_ptr<SoundFileIO> MakeWaveImage(const uint8_t* data, uint32_t size) {
  int channels = 0;
  if (IsMonoWav16k(data, size)) {
    channels = 1;
  } else if (IsStereoWav16k(data, size)) {
    channels = 2;
  } else {
    return nullptr;
  }
  auto image = std::make_unique<WaveFileIO>(data, size, 0);
  image->_channels = channels;
  return image;
}

std::unique_ptr<SoundFileIO> MakeSpeexImage(const uint8_t* data, uint32_t size) {
  return std::make_unique<SpeexFileIO>(data, size, 0);
}

std::unique_ptr<SoundFileIO> MakeWovImage(const uint8_t* data, uint32_t size) {
  return std::make_unique<WovFileIO>(data, size, 0);
}

// One row per handled extension. A null maker stands for a class that this
// library does not contain; asking for it fails with a message, while an
// extension without a row fails silently.
struct FileKind {
  const char* extension;
  FileMaker reader;
  FileMaker writer;
  ImageMaker image;
  bool convertible;  // may be read through a conversion to WAV
};

constexpr FileKind kFileKinds[] = {
    {".wav", MakeWaveReader, MakeWaveWriter, MakeWaveImage, true},
    {".spx", MakeSpeexFile, MakeSpeexFile, MakeSpeexImage, false},
    {".wov", MakeWovFile, MakeWovFile, MakeWovImage, false},
    {".mp3", NoReader, MakeMp3Writer, nullptr, true},
};

const FileKind* FindKind(const std::string& lowerExtension) {
  for (const FileKind& kind : kFileKinds) {
    if (lowerExtension == kind.extension) return &kind;
  }
  return nullptr;
}

// Turns the source into a temporary 16 kHz mono WAV file through the
// outside encoder and answers its path, or empty. The encoder runner logs
// its own failures; the temporary file is removed on every failure, so only
// a caller that gets the path owns a file.
std::string ConvertToTempWav(const std::string& absPath) {
  const std::string tmp = MakeTempWavPath();
  if (tmp.empty()) {
    LogStream(LOG_LVL_ERR) << "CreateSoundFileIO - no temporary file for converting " << absPath;
    return {};
  }
  if (!SoundNormalizer::Normalizefile(absPath, tmp) || !IsMonoWav16k(tmp)) {
    ::unlink(tmp.c_str());
    return {};
  }
  return tmp;
}

}  // namespace

std::unique_ptr<SoundFileIO> CreateSoundFileIO(int mode, std::string& inoutPath, bool allowConvert) {
  std::string refusal;
  return CreateSoundFileIO(mode, inoutPath, allowConvert, &refusal);
}

std::unique_ptr<SoundFileIO> CreateSoundFileIO(int mode, std::string& inoutPath, bool allowConvert,
                                               std::string* outRefusal) {
  std::string ignored;
  std::string& refusal = outRefusal != nullptr ? *outRefusal : ignored;
  refusal.clear();
  const std::string abs = Base::MakeAbsolutePath(inoutPath);
  if (mode == 0) {
    if (!Base::FileExists(abs)) {
      refusal = "the file does not exist";
      return nullptr;
    }
    // Before anything opens it: opening a FIFO would wait for a writer.
    refusal = RegularFileFault(abs);
    if (!refusal.empty()) return nullptr;
  } else if (mode == 1) {
    if (!Base::DirectoryExists(Base::GetDirectoryOfPath(abs))) {
      refusal = "its folder does not exist";
      return nullptr;
    }
  } else {
    refusal = "the open mode " + std::to_string(mode) + " is neither 0 (read) nor 1 (write)";
    return nullptr;
  }
  std::string ext = GetFileExtension(abs);
  ToLowerInPlace(ext);
  const FileKind* kind = FindKind(ext);
  if (kind == nullptr) {
    refusal = ext.empty() ? std::string("a file without an extension is no sound file of this library")
                          : "the extension \"" + ext + "\" is no sound-file type of this library (\".wav\", "
                            "\".spx\", \".wov\", \".mp3\")";
    return nullptr;
  }

  std::unique_ptr<SoundFileIO> file;
  const FileMaker maker = mode == 0 ? kind->reader : kind->writer;
  if (maker == nullptr) {
    LogStream(LOG_LVL_ERR) << "CreateSoundFileIO - no sound-file class for " << ext << " in this library";
    refusal = "no sound-file class for " + ext + " in this library";
    return nullptr;
  }
  file = maker(abs, mode, &refusal);
  if (file || !allowConvert || mode != 0 || !kind->convertible) return file;

  const std::string tmp = ConvertToTempWav(abs);
  if (tmp.empty()) {
    refusal = "the outside encoder could not convert it to a 16 kHz mono WAV file";
    return nullptr;
  }
  refusal.clear();
  file = std::make_unique<WaveFileIO>(tmp, 0);
  file->_channels = 1;
  inoutPath = tmp;
  return file;
}

void LogRefusedFile(const char* operation, const std::string& path, const std::string& reason) {
  LogStream(LOG_LVL_ERR) << operation << " - refused " << path << ": " << reason << "\n";
}

std::unique_ptr<SoundFileIO> CreateBinarySoundFileIO(int mode, const std::string& type,
                                                     const uint8_t* data, int size) {
  if (mode != 0) {
    LogStream(LOG_LVL_ERR) << "not support";
    return nullptr;
  }
  std::string lowered = type;
  ToLowerInPlace(lowered);
  const FileKind* kind = FindKind(lowered);
  if (kind == nullptr || kind->reader == NoReader) {
    LogStream(LOG_LVL_ERR) << "Error type :" << lowered;
    return nullptr;
  }
  // Sizes come from the host as signed numbers; only a positive size
  // describes data that can be copied.
  if (data == nullptr || size <= 0) {
    LogStream(LOG_LVL_ERR) << "CreateBinarySoundFileIO - no data to read (size " << size << ")";
    return nullptr;
  }
  if (kind->image == nullptr) {
    LogStream(LOG_LVL_ERR) << "CreateBinarySoundFileIO - no sound-file class for " << lowered
                           << " in this library";
    return nullptr;
  }
  return kind->image(data, static_cast<uint32_t>(size));
}

std::string MakeTempWavPath() { return Platform::MakeTempFile("tmw", ".tmp.wav"); }

std::string GetFileExtension(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  const size_t slash = path.rfind('/');
  if (slash != std::string_view::npos && dot < slash) return {};
  return std::string(path.substr(dot));
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  return ToLowerInPlace(out);
}

std::string& ToLowerInPlace(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

}  // namespace Corvane::SoundUtility
