// Runs the host program from a private folder and keeps its standard output
// and its standard error apart: results and events go to the one, usage
// errors and the notes about failures to the other.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TempDir.h"

extern char** environ;

namespace hostprogram {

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

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline bool HasLine(const std::string& text, const std::string& line) {
  for (const std::string& l : Lines(text)) {
    if (l == line) return true;
  }
  return false;
}

// A folder with the host program and the library beside it (the library
// writes its log there), and a separate folder "work" to run it from.
class HostFolder {
 public:
  HostFolder(const std::string& hostPath, const std::string& libraryPath) {
    std::filesystem::create_directory(Work());
    std::filesystem::copy_file(hostPath, Host());
    std::filesystem::copy_file(libraryPath, Path("avuKit.so"));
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
    int pipeFd[2];
    if (pipe2(pipeFd, O_CLOEXEC) != 0) return run;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string folder = workDir.empty() ? Work() : workDir;
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFd[1]);
    if (spawned != 0) {
      close(pipeFd[0]);
      return run;
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(pipeFd[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<size_t>(n));
    close(pipeFd[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid) {
      if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    }
    run.err = ReadText(errPath);
    return run;
  }

 private:
  TempDir _dir;
};

// The canonical 44-byte header of 16 kHz, 16-bit mono PCM and the samples.
inline std::string MonoWav(const std::string& pcm) {
  auto le = [](uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
  };
  const uint32_t n = static_cast<uint32_t>(pcm.size());
  return "RIFF" + le(n + 36, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(16000, 4) + le(32000, 4) +
         le(2, 2) + le(16, 2) + "data" + le(n, 4) + pcm;
}

// Sample i holds (i * 7 + seed) mod 65536, so that a shift or a drop shows.
inline std::string CountingPcm(size_t bytes, unsigned seed) {
  std::string pcm(bytes, '\0');
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    const uint16_t v = static_cast<uint16_t>((i / 2) * 7 + seed);
    pcm[i] = static_cast<char>(v & 0xFF);
    pcm[i + 1] = static_cast<char>(v >> 8);
  }
  return pcm;
}

}  // namespace hostprogram
