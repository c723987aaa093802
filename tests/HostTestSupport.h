// What the host-level tests share beside running a program (RunProcess.h):
// a private folder with a host program and the shipped library, the
// environment of the test sound devices of tests/audio, a fixture with
// both, the lines and the events of a program's output, and the bytes of
// 16 kHz, 16-bit
// PCM and its canonical WAV header.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/TempDir.h"

namespace hosttest {

using Bytes = std::vector<uint8_t>;

// Copies a host program into `folder` (made when missing) as `hostName`,
// and the library beside it as "avuKit.so", the name the host programs
// load it by (the library writes its log there too).
inline void CopyHostAndLibrary(const std::string& folder, const std::string& hostPath, const std::string& libraryPath,
                               const std::string& hostName = "avuhost") {
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(hostPath, std::filesystem::path(folder) / hostName);
  std::filesystem::copy_file(libraryPath, std::filesystem::path(folder) / "avuKit.so");
}

// Unsets the switches of the test sound devices, which the spawned programs
// inherit: only those a test sets apply, none from outside or from the test
// before.
inline void ClearTestDeviceSwitches() {
  for (const char* name : {"AVU_TEST_CAPTURE_FILE", "AVU_TEST_PLAYBACK_FILE", "AVU_TEST_FAIL_AFTER",
                           "AVU_TEST_STALL_AFTER", "AVU_TEST_OPEN_ERRNO"}) {
    unsetenv(name);
  }
}

// Sets an environment variable for the programs a test spawns and puts back
// the old state at the end. The tests spawn them from their one thread.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : _name(name) {
    const char* old = getenv(name);
    _had = old != nullptr;
    if (_had) _old = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (_had) {
      setenv(_name.c_str(), _old.c_str(), 1);
    } else {
      unsetenv(_name.c_str());
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string _name;
  std::string _old;
  bool _had = false;
};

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

// An event a host program printed ("event code=0x... user=... text=...").
struct Event {
  int code;
  std::string text;
};

// The events in `output`, in order. The library echoes sound-system
// messages without always ending their line, so an event is found wherever
// it starts within a printed line.
inline std::vector<Event> EventsOf(const std::string& output) {
  std::vector<Event> events;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("event code=0x");
    if (at == std::string::npos) continue;
    const size_t user = line.find(" user=", at);
    const size_t text = line.find(" text=", at);
    events.push_back({static_cast<int>(std::stol(line.substr(at + 13, user - at - 13), nullptr, 16)),
                      text == std::string::npos ? std::string() : line.substr(text + 6)});
  }
  return events;
}

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Makes the virtual microphone of the test devices deliver `pcm` (then
// silence), from a file at `path`.
inline void FeedMicrophone(const std::string& path, const Bytes& pcm) {
  WriteBytes(path, pcm);
  setenv("AVU_TEST_CAPTURE_FILE", path.c_str(), 1);
}

inline bool ToolExists(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

inline void PutLe(Bytes* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>((value >> (8 * i)) & 0xFF));
}

inline void PutTag(Bytes* out, const char* tag) { out->insert(out->end(), tag, tag + 4); }

// The canonical 44-byte header of 16 kHz, 16-bit PCM with one or two
// (interleaved) channels, field by field.
inline Bytes CanonicalHeader(uint32_t dataBytes, uint32_t channels = 1) {
  Bytes h;
  PutTag(&h, "RIFF");
  PutLe(&h, dataBytes + 36, 4);
  PutTag(&h, "WAVE");
  PutTag(&h, "fmt ");
  PutLe(&h, 16, 4);
  PutLe(&h, 1, 2);
  PutLe(&h, channels, 2);
  PutLe(&h, 16000, 4);
  PutLe(&h, 32000 * channels, 4);
  PutLe(&h, 2 * channels, 2);
  PutLe(&h, 16, 2);
  PutTag(&h, "data");
  PutLe(&h, dataBytes, 4);
  return h;
}

// Sample i holds (i * 7 + seed) mod 65536, so that any shift, drop or
// repeat of the stream shows in a comparison.
inline Bytes CountingPcm(size_t bytes, unsigned seed) {
  Bytes data(bytes);
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    const uint16_t v = static_cast<uint16_t>((i / 2) * 7 + seed);
    data[i] = static_cast<uint8_t>(v & 0xFF);
    data[i + 1] = static_cast<uint8_t>(v >> 8);
  }
  return data;
}

// The fixture of tests that run a host program from a private folder, with
// the library beside it, on the test sound devices: the switches of the
// devices are cleared before and after each test.
class HostFolderTest : public ::testing::Test {
 protected:
  HostFolderTest(std::string hostPath, std::string libraryPath, std::string hostName = "avuhost")
      : _hostPath(std::move(hostPath)), _libraryPath(std::move(libraryPath)), _hostName(std::move(hostName)) {}
  void SetUp() override {
    ASSERT_FALSE(_dir.path().empty());
    CopyHostAndLibrary(_dir.path(), _hostPath, _libraryPath, _hostName);
    ClearTestDeviceSwitches();
  }
  void TearDown() override { ClearTestDeviceSwitches(); }
  std::string File(const std::string& name) const { return _dir.path() + "/" + name; }
  // Makes the virtual microphone deliver `pcm` (then silence).
  void FeedMicrophone(const Bytes& pcm) { hosttest::FeedMicrophone(File("microphone.raw"), pcm); }
  TempDir _dir;

 private:
  std::string _hostPath;
  std::string _libraryPath;
  std::string _hostName;
};

}  // namespace hosttest
