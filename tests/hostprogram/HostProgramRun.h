// Runs the host program from a private folder and keeps its standard output
// and its standard error apart: results and events go to the one, usage
// errors and the notes about failures to the other.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/HostTestSupport.h"
#include "tests/RunProcess.h"
#include "tests/TempDir.h"

namespace hostprogram {

using hosttest::HasLine;
using hosttest::Lines;
using hosttest::ScopedVariable;

struct HostRun {
  int exitCode = -1;  // -1 when the program did not exit normally
  int signal = 0;
  std::string out;    // standard output
  std::string err;    // standard error
};

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A folder with the host program and the library beside it (the library
// writes its log there), and a separate folder "work" to run it from.
class HostFolder {
 public:
  HostFolder(const std::string& hostPath, const std::string& libraryPath) {
    std::filesystem::create_directory(Work());
    hosttest::CopyHostAndLibrary(_dir.path(), hostPath, libraryPath);
  }
  std::string Path(const std::string& name) const { return _dir.path() + "/" + name; }
  std::string Host() const { return Path("avuhost"); }
  std::string Work(const std::string& name = "") const { return Path("work") + (name.empty() ? "" : "/" + name); }

  // The host program with `args`, run in `workDir` (the folder "work" when
  // empty).
  HostRun Run(std::vector<std::string> args, const std::string& workDir = "") const {
    args.insert(args.begin(), Host());
    HostRun run;
    const std::string errPath = Path("stderr.txt");
    int readFd = -1;
    const pid_t pid =
        SpawnWithOutputPipe(args, workDir.empty() ? Work() : workDir, &readFd, ChildStderr::ToFile(errPath));
    if (pid < 0) return run;
    const ProcessResult result = CollectChild(pid, readFd);
    run.exitCode = result.exitCode;
    run.signal = result.signal;
    run.out = result.output;
    run.err = ReadText(errPath);
    return run;
  }

 private:
  TempDir _dir;
};

// The canonical 44-byte header of 16 kHz, 16-bit mono PCM and the samples.
inline std::string MonoWav(const std::string& pcm) {
  const hosttest::Bytes header = hosttest::CanonicalHeader(static_cast<uint32_t>(pcm.size()));
  return std::string(header.begin(), header.end()) + pcm;
}

// Sample i holds (i * 7 + seed) mod 65536, so that a shift or a drop shows.
inline std::string CountingPcm(size_t bytes, unsigned seed) {
  const hosttest::Bytes pcm = hosttest::CountingPcm(bytes, seed);
  return std::string(pcm.begin(), pcm.end());
}

}  // namespace hostprogram
