#include "soundfile/EncoderRunner.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/LogFacade.h"
#include "base/PathUtil.h"
#include "platform/ChildProcess.h"
#include "platform/TempFolder.h"
#include "soundfile/EncoderFileCheck.h"
#include "soundfile/SoundFileFactory.h"
#include "soundfile/StagedFile.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LogStreamA;

namespace {

constexpr char kPrefix[] = "SoundNormalizer::Normalizefile - ";

// The code written into the failure messages when the encoder could not be
// started at all, so that no exit code exists.
constexpr int32_t kNotStartedCode = -1;

// Deletes a temporary file when the conversion leaves, whichever way.
class TempFile {
 public:
  explicit TempFile(std::string path) : _path(std::move(path)) {}
  ~TempFile() {
    if (!_path.empty()) ::unlink(_path.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& Path() const { return _path; }

 private:
  std::string _path;
};

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

bool IsRegularFile(const std::string& path, struct stat* outStat = nullptr) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (outStat != nullptr) *outStat = st;
  return true;
}

// Refuses, with its ERR line, a source that the encoder would not read as
// what its extension says.
bool CheckSource(const std::string& srcAbs, const std::string& src, bool isWav) {
  FILE* file = std::fopen(srcAbs.c_str(), "rb");
  const char* reason = "it cannot be opened";
  bool sniffed = false;
  if (file != nullptr) {
    FileByteSource source(file);
    sniffed = isWav ? SoundNormalizer::LooksLikeWav(source) : SoundNormalizer::LooksLikeMp3(source);
    reason = sniffed && isWav ? CheckWavSourceForEncoder(source) : nullptr;
    std::fclose(file);
  }
  if (!sniffed) {
    LogStreamA(LOG_LVL_ERR) << kPrefix
                            << (isWav ? "The srcFile is not a WAV file! file=" : "The srcFile is not an MP3 file! file=")
                            << src << "\n";
    return false;
  }
  if (reason != nullptr) {
    LogStreamA(LOG_LVL_ERR) << kPrefix << "The srcFile is not a WAV file that the encoder reads: " << reason
                            << "! file=" << src << "\n";
    return false;
  }
  return true;
}

// The reason why a file that the encoder wrote cannot be used, or nullptr.
const char* CheckOutput(const std::string& path, const char* (*check)(ByteSource&)) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return "it cannot be opened";
  FileByteSource source(file);
  const char* reason = check(source);
  std::fclose(file);
  return reason;
}

bool Commit(StagedFile& stage, const std::string& dst) {
  if (stage.Commit()) return true;
  LogStreamA(LOG_LVL_ERR) << kPrefix << stage.FailureText() << "! destFile=" << dst << "\n";
  return false;
}

// Runs one step of a conversion; the exit code, or kNotStartedCode when the
// encoder did not run to its end.
int32_t RunStep(const std::string& encoder, std::vector<std::string> arguments) {
  CommandResult result;
  if (!SoundNormalizer::RunCommandLine(encoder, std::move(arguments), &result, -1)) return kNotStartedCode;
  return result.exitCode;
}

}  // namespace

std::string SoundNormalizer::EncoderPathBesideHost() { return Base::GetModuleDirectory() + kEncoderName; }

std::string SoundNormalizer::FindEncoder() {
  const std::string beside = EncoderPathBesideHost();
  if (IsExecutableFile(beside)) return beside;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  const std::string list(path);
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string folder = list.substr(start, end - start);
    // Only absolute entries: an empty or relative one would name a folder
    // that depends on where the host happens to run.
    if (!folder.empty() && folder.front() == '/') {
      if (folder.back() != '/') folder.push_back('/');
      const std::string candidate = folder + kEncoderName;
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

bool SoundNormalizer::LooksLikeWav(ByteSource& source) {
  uint8_t head[12];
  if (!source.ReadExactly(0, head, sizeof head)) return false;
  return head[0] == 'R' && head[1] == 'I' && head[2] == 'F' && head[3] == 'F' && head[8] == 'W' &&
         head[9] == 'A' && head[10] == 'V' && head[11] == 'E';
}

bool SoundNormalizer::LooksLikeMp3(ByteSource& source) {
  uint64_t offset = 0;
  if (!FindMp3StreamStart(source, &offset)) return false;
  uint8_t sync[2];
  if (!source.ReadExactly(offset, sync, sizeof sync)) return false;
  // The frame sync: eleven set bits.
  return sync[0] == 0xFF && (sync[1] & 0xE0) == 0xE0;
}

bool SoundNormalizer::RunCommandLine(std::string exePath, std::vector<std::string> arguments,
                                     CommandResult* result, int timeoutMs) {
  Platform::ChildProcessOptions options;
  options.workDir = Base::GetModuleDirectory();
  options.timeoutMs = timeoutMs;
  options.outputLimitBytes = kOutputKeptBytes;
  Platform::ChildProcessResult child;
  if (!Platform::RunChildProcess(exePath, arguments, options, &child)) return false;
  if (result != nullptr) {
    result->exitCode = child.signal != 0 ? 128 + child.signal : child.exitCode;
    result->output = std::move(child.output);
  }
  return true;
}

bool SoundNormalizer::Normalizefile(std::string src, std::string dst) {
  const std::string encoder = FindEncoder();
  if (encoder.empty()) {
    LogStreamA(LOG_LVL_ERR) << kPrefix << "Lame Not Existed! file=" << EncoderPathBesideHost() << "\n";
    return false;
  }
  const std::string srcAbs = Base::MakeAbsolutePath(src);
  if (!Base::FileExists(srcAbs)) {
    LogStreamA(LOG_LVL_ERR) << kPrefix << "The srcFile Not Existed! file=" << src << "\n";
    return false;
  }
  // A FIFO or a device would keep the encoder (and the host) waiting for
  // ever.
  if (!IsRegularFile(srcAbs)) {
    LogStreamA(LOG_LVL_ERR) << kPrefix << "The srcFile is not a regular file! file=" << src << "\n";
    return false;
  }
  const std::string dstAbs = Base::MakeAbsolutePath(dst);
  if (!Base::DirectoryExists(Base::GetDirectoryOfPath(dstAbs))) {
    LogStreamA(LOG_LVL_ERR) << kPrefix << "The Path of destFile Not Existed! file=" << dst << "\n";
    return false;
  }
  struct stat dstStat {};
  if (::stat(dstAbs.c_str(), &dstStat) == 0 && !S_ISREG(dstStat.st_mode)) {
    LogStreamA(LOG_LVL_ERR) << kPrefix << "The destFile is not a regular file! file=" << dst << "\n";
    return false;
  }
  std::string srcExt = GetFileExtension(srcAbs);
  ToLowerInPlace(srcExt);
  if (srcExt != ".wav" && srcExt != ".mp3") {
    LogStreamA(LOG_LVL_ERR) << kPrefix << "Not Supported Sound File! srcFile=" << src << "\n";
    return false;
  }
  std::string dstExt = GetFileExtension(dstAbs);
  ToLowerInPlace(dstExt);
  if (dstExt != ".wav" && dstExt != ".mp3") {
    LogStreamA(LOG_LVL_ERR) << kPrefix << "Not Supported Sound File! destFile=" << dst << "\n";
    return false;
  }
  if (srcExt == ".mp3" && dstExt == ".mp3") {
    LogStreamA(LOG_LVL_ERR) << "An unsupported format conversion!" << srcExt << " to " << dstExt << "\n";
    return false;
  }

  // The encoder takes any bytes named ".wav" that it cannot read as a WAV
  // file for raw samples and exits 0, so a source that is not what its name
  // says is refused here.
  if (!CheckSource(srcAbs, src, srcExt == ".wav")) return false;

  // The encoder writes the destination's content into a file beside it,
  // which replaces the destination only once it has been checked: the
  // encoder exits 0 also when its writes fail, and a conversion of a file
  // onto itself must read the source to its end.
  StagedFile stage(dstAbs);
  if (!stage.IsReady()) {
    LogStreamA(LOG_LVL_ERR) << kPrefix << stage.FailureText() << "! destFile=" << dst << "\n";
    return false;
  }

  if (dstExt == ".mp3") {
    const int32_t code = RunStep(encoder, {"-h", srcAbs, stage.TempPath()});
    if (code != 0) {
      LogStreamA(LOG_LVL_ERR) << kPrefix << "Normalize Failed! code =" << code << "\n";
      return false;
    }
    if (const char* reason = CheckOutput(stage.TempPath(), CheckEncoderMp3Output)) {
      LogStreamA(LOG_LVL_ERR) << kPrefix << "Normalize Failed! the encoder's MP3 file is unusable: " << reason
                              << "! destFile=" << dst << "\n";
      return false;
    }
    return Commit(stage, dst);
  }

  TempFile mp3(Platform::MakeTempFile("nrm", ".mp3"));
  if (mp3.Path().empty()) {
    LogStreamA(LOG_LVL_ERR) << kPrefix << "No temporary file for the encoder! srcFile=" << src << "\n";
    return false;
  }
  int32_t code = RunStep(encoder, {"-b", "256", "--resample", "16", "-m", "m", srcAbs, mp3.Path()});
  if (code != 0) {
    LogStreamA(LOG_LVL_ERR) << kPrefix << "Normalize Failed!(1) code =" << code << "\n";
    return false;
  }
  if (const char* reason = CheckOutput(mp3.Path(), CheckEncoderMp3Output)) {
    LogStreamA(LOG_LVL_ERR) << kPrefix << "Normalize Failed!(1) the encoder's MP3 file is unusable: " << reason
                            << "! srcFile=" << src << "\n";
    return false;
  }
  code = RunStep(encoder, {"--decode", mp3.Path(), stage.TempPath()});
  if (code != 0) {
    LogStreamA(LOG_LVL_ERR) << kPrefix << "Normalize Failed!(2) code =" << code << "\n";
    return false;
  }
  if (const char* reason = CheckOutput(stage.TempPath(), CheckEncoderWavOutput)) {
    LogStreamA(LOG_LVL_ERR) << kPrefix << "Normalize Failed!(2) the encoder's WAV file is unusable: " << reason
                            << "! destFile=" << dst << "\n";
    return false;
  }
  return Commit(stage, dst);
}

}  // namespace Corvane::SoundUtility
