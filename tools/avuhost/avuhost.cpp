// avuhost: a small host program that loads avuKit.so and drives its exports,
// one command per run. "avuhost --help" gives the commands, the steps of a
// session, their arguments and units, and the form of the output.
//
// Everything the library hands back is printed on standard output, one whole
// line each, under one lock: the library calls back from several threads.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "CommandLine.h"
#include "EventNames.h"
#include "HostLibrary.h"
#include "HostText.h"
#include "LogFileProbe.h"
#include "Usage.h"
#include "avuKit.h"

namespace {

using avuhost::CommandKind;
using avuhost::StepKind;
using avuhost::Utf16;
using avuhost::Utf8;

using CreateFn = int (*)(void**);
using DestroyFn = int (*)(void**);
using SetParamFn = int (*)(void*, const char16_t*, const char16_t*);
using GetParamFn = int (*)(void*, const char16_t*, char16_t*, int*);
using HandleFn = int (*)(void*);
using TwoPathFn = int (*)(const char16_t*, const char16_t*);
using ThreePathFn = int (*)(const char16_t*, const char16_t*, const char16_t*);
using SliceFn = int (*)(const char16_t*, const char16_t*, float, float);
using DetailFn = int (*)(const char16_t*, int*);
using GetVadFn = int (*)(void*, const char16_t*, char16_t*);
using PlayFn = int (*)(void*, const char16_t*, int, int, void*);
using PlayDataFn = int (*)(void*, const char*, int, void*);
using RecordFn = int (*)(void*, const char16_t*, int, void*);
using ScanFn = int (*)(void*, const char16_t*, int*, void*);
using Clock = std::chrono::steady_clock;

std::mutex gOutputMutex;

void PrintLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(gOutputMutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Notes for a person go to standard error, so that standard output keeps the
// lines of the calls; stdout is flushed after each line, so on a terminal
// the note shows right below the line it belongs to.
void PrintNote(const std::string& line) {
  std::lock_guard<std::mutex> lock(gOutputMutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// A text printed inside one line: line ends become blanks, a final one is
// dropped.
std::string OneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

// ---- Events ---------------------------------------------------------------

struct SeenEvent {
  int code;
  std::string text;
  Clock::time_point at;
};

// The events of this session, for the "until" step and the end-of-session
// wait.
std::mutex gSeenMutex;
std::condition_variable gSeenChanged;
std::vector<SeenEvent> gSeen;

// The event is printed before it counts as seen, so that the line of a wait
// it ends comes after it.
void OnEvent(int code, const char16_t* text, void* user) {
  const std::string utf8 = Utf8(text);
  PrintLine("event code=" + avuhost::Hex(static_cast<uintptr_t>(code)) + " " + avuhost::EventNameOf(code) +
            " user=" + avuhost::Hex(reinterpret_cast<uintptr_t>(user)) + " text=" + utf8);
  // Notified under the lock: a library thread may still be here when the
  // session returns, and the lock orders this notice before the exit's
  // teardown of the condition (the host never joins the library's threads).
  std::lock_guard<std::mutex> lock(gSeenMutex);
  gSeen.push_back({code, utf8, Clock::now()});
  gSeenChanged.notify_all();
}

size_t SeenCount() {
  std::lock_guard<std::mutex> lock(gSeenMutex);
  return gSeen.size();
}

void OnDataStream(const char* data, int len, void* user) {
  std::string head;
  for (int i = 0; i < len && i < 8; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(data[i]));
    head += b;
  }
  PrintLine("data len=" + std::to_string(len) + " user=" + avuhost::Hex(reinterpret_cast<uintptr_t>(user)) +
            " head=" + head);
}

// ---- Log functions --------------------------------------------------------

// The last ERR text that reached this program's own log functions (once a
// session set them with @wlog or @log), and how many have arrived.
std::mutex gErrMutex;
std::string gLastHookErr;
uint64_t gHookErrCount = 0;

void NoteHookErr(int level, const std::string& text) {
  if (level != 2) return;
  std::lock_guard<std::mutex> lock(gErrMutex);
  gLastHookErr = OneLine(text);
  ++gHookErrCount;
}

void OnWideLog(int level, const char16_t* text) {
  const std::string utf8 = Utf8(text);
  NoteHookErr(level, utf8);
  PrintLine("log level=" + std::to_string(level) + " text=" + utf8);
}

void OnNarrowLog(int level, const char* text) {
  const std::string narrow(text ? text : "");
  NoteHookErr(level, narrow);
  PrintLine("logA level=" + std::to_string(level) + " text=" + narrow);
}

std::string AddressText(const void* address) { return std::to_string(reinterpret_cast<uintptr_t>(address)); }

std::string ExpandValue(const std::string& value) {
  if (value == "@notify") return AddressText(reinterpret_cast<const void*>(&OnEvent));
  if (value == "@datastream") return AddressText(reinterpret_cast<const void*>(&OnDataStream));
  if (value == "@wlog") return AddressText(reinterpret_cast<const void*>(&OnWideLog));
  if (value == "@log") return AddressText(reinterpret_cast<const void*>(&OnNarrowLog));
  return value;
}

// ---- Failure notes ----------------------------------------------------------

avuhost::LogFileProbe gLogProbe;

// What is known before a call, to tell afterwards what the call logged.
class CallNote {
 public:
  CallNote() {
    gLogProbe.Mark();
    std::lock_guard<std::mutex> lock(gErrMutex);
    _hookErrCount = gHookErrCount;
  }
  // After a call that answered 1: where the reason is, on standard error.
  void PrintWhere() const {
    PrintNote("  log file: " + (gLogProbe.Path().empty() ? std::string("none open") : gLogProbe.Path()));
    std::string err;
    {
      std::lock_guard<std::mutex> lock(gErrMutex);
      if (gHookErrCount != _hookErrCount) err = gLastHookErr;
    }
    if (err.empty()) err = gLogProbe.LastErrLineSinceMark();
    if (!err.empty()) PrintNote("  last ERR: " + err);
  }

 private:
  uint64_t _hookErrCount = 0;
};

// ---- File commands --------------------------------------------------------

int Lacks(const char* name) {
  std::fprintf(stderr, "avuhost: the library lacks %s\n", name);
  return 1;
}

int CmdFile(avuhost::HostLibrary& lib, const avuhost::CommandLine& cl) {
  const std::vector<std::string>& p = cl.paths;
  int result = 1;
  std::string extra;
  // Finding the export logs nothing, so the note may start here.
  CallNote note;
  switch (cl.kind) {
    case CommandKind::kConvert:
    case CommandKind::kNormalise: {
      const char* name = cl.kind == CommandKind::kConvert ? "avuConvertfile" : "avuNormalizefile";
      auto fn = reinterpret_cast<TwoPathFn>(lib.Find(name));
      if (!fn) return Lacks(name);
      result = fn(Utf16(p[0]).c_str(), Utf16(p[1]).c_str());
      break;
    }
    case CommandKind::kJoin: {
      auto fn = reinterpret_cast<ThreePathFn>(lib.Find("avuChannelfile"));
      if (!fn) return Lacks("avuChannelfile");
      result = fn(Utf16(p[0]).c_str(), Utf16(p[1]).c_str(), Utf16(p[2]).c_str());
      break;
    }
    case CommandKind::kSlice: {
      auto fn = reinterpret_cast<SliceFn>(lib.Find("avuSliceFile"));
      if (!fn) return Lacks("avuSliceFile");
      result = fn(Utf16(p[0]).c_str(), Utf16(p[1]).c_str(), cl.range[0], cl.range[1]);
      break;
    }
    case CommandKind::kDetails: {
      auto fn = reinterpret_cast<DetailFn>(lib.Find("avuGetFileDetail"));
      if (!fn) return Lacks("avuGetFileDetail");
      int tenths = 0;
      result = fn(Utf16(p[0]).c_str(), &tenths);
      if (result == 0) extra = " time_ds=" + std::to_string(tenths);
      break;
    }
    case CommandKind::kVad: {
      auto fn = reinterpret_cast<GetVadFn>(lib.Find("avuGetVAD"));
      if (!fn) return Lacks("avuGetVAD");
      // The export writes no NUL: the buffer starts cleared, and one unit
      // more than the export may write stays NUL.
      std::vector<char16_t> buffer(AVU_GETVAD_CAPACITY + 1, u'\0');
      result = fn(nullptr, Utf16(p[0]).c_str(), buffer.data());
      if (result == 0) extra = " segments=" + Utf8(buffer.data());
      break;
    }
    default:
      return 2;
  }
  PrintLine(cl.name + " result=" + std::to_string(result) + extra);
  if (result != 0) note.PrintWhere();
  return result == 0 ? 0 : 1;
}

int CmdInfo(avuhost::HostLibrary& lib, const std::string& path) {
  std::printf("library: %s\n", path.c_str());
  int found = 0;
  for (const std::string& name : avuhost::ExportNames()) {
    const bool has = lib.Find(name.c_str()) != nullptr;
    found += has ? 1 : 0;
    std::printf("  %-20s %s\n", name.c_str(), has ? "yes" : "not yet");
  }
  std::printf("exports: %d of %zu\n", found, avuhost::ExportNames().size());
  std::printf("log file: %s\n", gLogProbe.Path().empty() ? "none open" : gLogProbe.Path().c_str());
  return 0;
}

// ---- Session --------------------------------------------------------------

uint32_t ReadLe32(const std::vector<char>& bytes, size_t at) {
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
  return v;
}

// The bytes of the "data" chunk of a RIFF/WAVE file, walked chunk by chunk
// with every size checked against what the file holds. The format is not
// checked: the library is handed the bytes as they are, as a host would.
bool ReadWavData(const std::string& path, std::vector<char>* outData, std::string* outError) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *outError = "cannot open";
    return false;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    *outError = "not a RIFF/WAVE file";
    return false;
  }
  uint64_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint64_t size = ReadLe32(bytes, static_cast<size_t>(at + 4));
    const uint64_t body = at + 8;
    if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      if (size > bytes.size() - body) {
        *outError = "the data chunk runs past the end of the file";
        return false;
      }
      if (size > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
        *outError = "the data chunk is too large";
        return false;
      }
      outData->assign(bytes.begin() + static_cast<std::ptrdiff_t>(body),
                      bytes.begin() + static_cast<std::ptrdiff_t>(body + size));
      return true;
    }
    // Chunks are padded to an even size.
    at = body + size + (size & 1u);
  }
  *outError = "no data chunk";
  return false;
}

// The whole file, unchanged. The library takes the length as an int, so a
// larger file is refused here rather than cut.
bool ReadFileBytes(const std::string& path, std::vector<char>* outBytes, std::string* outError) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *outError = "cannot open";
    return false;
  }
  outBytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *outError = "cannot read";
    return false;
  }
  if (outBytes->size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    *outError = "the file is too large";
    return false;
  }
  return true;
}

// Waits until an event with this code has arrived in the session, at most `ms`.
bool WaitForEvent(int code, long long ms) {
  std::unique_lock<std::mutex> lock(gSeenMutex);
  return gSeenChanged.wait_for(lock, std::chrono::milliseconds(ms), [code] {
    return std::any_of(gSeen.begin(), gSeen.end(), [code](const SeenEvent& e) { return e.code == code; });
  });
}

// The number N of a text {"time_len":N}; -1 when there is none. Digits after
// the ninth are not read: the length only bounds a wait, and so stays far
// from overflowing the clock.
long long TimeLenOf(const std::string& text) {
  const std::string key = "\"time_len\":";
  const size_t at = text.find(key);
  if (at == std::string::npos) return -1;
  long long v = 0;
  size_t k = at + key.size();
  if (k >= text.size() || text[k] < '0' || text[k] > '9') return -1;
  for (; k < text.size() && text[k] >= '0' && text[k] <= '9' && v < 100000000; ++k) v = v * 10 + (text[k] - '0');
  return v;
}

// A record or play that the session has started and not yet waited for.
struct PendingRun {
  bool active = false;
  int endCode = 0;
  int beginCode = 0;      // the begin event whose time_len gives the length (play)
  long long lengthMs = -1;  // known length (record), -1: from the begin event
  size_t mark = 0;        // events before this index belong to earlier runs
  Clock::time_point startedAt;
};

// Besides the run's own length: its start and end on the device, and a
// little slack for a machine under load.
constexpr long long kAwaitSlackMs = 5000;

// Waits for the run's end event: at most its length and the slack, counted
// from its begin event when the length comes from there.
bool AwaitRun(const PendingRun& run) {
  std::unique_lock<std::mutex> lock(gSeenMutex);
  for (;;) {
    Clock::time_point deadline = run.startedAt + std::chrono::milliseconds(kAwaitSlackMs);
    for (size_t k = run.mark; k < gSeen.size(); ++k) {
      if (gSeen[k].code == run.endCode) return true;
    }
    if (run.lengthMs >= 0) {
      deadline += std::chrono::milliseconds(run.lengthMs);
    } else {
      for (size_t k = run.mark; k < gSeen.size(); ++k) {
        const long long tenths = gSeen[k].code == run.beginCode ? TimeLenOf(gSeen[k].text) : -1;
        if (tenths >= 0) {
          deadline = gSeen[k].at + std::chrono::milliseconds(tenths * 100 + kAwaitSlackMs);
          break;
        }
      }
    }
    if (Clock::now() >= deadline) return false;
    gSeenChanged.wait_until(lock, deadline);
  }
}

void GetStep(GetParamFn getParam, void* handle, const std::string& key, long long capacity,
             const std::string& request) {
  // The buffer is filled with a marker, as far as the library's answers
  // reach in practice, so that the output can tell whether the library wrote
  // into it (it writes from the start). The rest is left as allocated: a
  // capacity of two thousand million units must not touch 4 GiB.
  constexpr char16_t kMarker = u'#';
  constexpr size_t kMarkedUnits = 1 << 16;
  const size_t room = static_cast<size_t>(capacity);
  std::unique_ptr<char16_t[]> buffer(new (std::nothrow) char16_t[room + 1]);
  if (!buffer) {
    PrintLine("get " + key + " capacity=" + std::to_string(capacity) + ": no memory for the buffer");
    return;
  }
  const size_t marked = std::min(room + 1, kMarkedUnits);
  std::fill_n(buffer.get(), marked, kMarker);
  const std::u16string req = Utf16(request);
  std::copy_n(req.begin(), std::min(req.size(), room), buffer.get());
  if (req.size() < room) buffer[req.size()] = u'\0';
  const std::vector<char16_t> before(buffer.get(), buffer.get() + marked);
  int length = static_cast<int>(capacity);
  const int result = getParam(handle, Utf16(key).c_str(), buffer.get(), &length);
  const bool untouched = std::equal(before.begin(), before.end(), buffer.get());
  std::string line = "get " + key + " capacity=" + std::to_string(capacity) + " result=" + std::to_string(result) +
                     " length=" + std::to_string(length) + " untouched=" + (untouched ? "yes" : "no");
  if (result == 0 && length >= 0 && static_cast<size_t>(length) <= room) {
    line += " text=" + Utf8(buffer.get(), static_cast<size_t>(length));
  }
  PrintLine(line);
}

int CmdSession(avuhost::HostLibrary& lib, const std::vector<avuhost::Step>& steps) {
  auto create = reinterpret_cast<CreateFn>(lib.Find("avuCreateInstance"));
  auto destroy = reinterpret_cast<DestroyFn>(lib.Find("avuDestoryInstance"));
  auto setParam = reinterpret_cast<SetParamFn>(lib.Find("avuSetParam"));
  auto getParam = reinterpret_cast<GetParamFn>(lib.Find("avuGetParam"));
  auto stop = reinterpret_cast<HandleFn>(lib.Find("avuStop"));
  auto pause = reinterpret_cast<HandleFn>(lib.Find("avuPause"));
  auto resume = reinterpret_cast<HandleFn>(lib.Find("avuContinue"));
  if (!create || !destroy || !setParam || !getParam || !stop || !pause || !resume) {
    std::fprintf(stderr, "avuhost: the library lacks the instance exports\n");
    return 1;
  }
  // The action exports are looked up when a step needs them, so that the
  // other steps still run against a library that lacks them.
  auto play = reinterpret_cast<PlayFn>(lib.Find("avuPlay"));
  auto playData = reinterpret_cast<PlayDataFn>(lib.Find("avuPlayData"));
  auto record = reinterpret_cast<RecordFn>(lib.Find("avuRecord"));
  auto scan = reinterpret_cast<ScanFn>(lib.Find("avuScanfile"));
  auto audiocheck = reinterpret_cast<ScanFn>(lib.Find("avuAudiocheck"));
  void* handle = nullptr;
  const int created = create(&handle);
  PrintLine("create result=" + std::to_string(created) + " handle=" + (handle ? "set" : "null"));
  if (handle == nullptr) return 1;
  bool destroyed = false;
  int exitCode = 0;
  PendingRun pending;
  // An action's result line, and where the reason is when it answered 1.
  auto report = [](const std::string& line, int result, const CallNote& note) {
    PrintLine(line);
    if (result != 0) note.PrintWhere();
  };
  for (const avuhost::Step& step : steps) {
    const std::vector<std::string>& w = step.words;
    if (step.kind == StepKind::kSet) {
      const std::string value = ExpandValue(w[1]);
      if (value != w[1]) PrintLine("address " + w[1] + "=" + value);
      const int r = setParam(handle, Utf16(w[0]).c_str(), Utf16(value).c_str());
      PrintLine("set " + w[0] + " result=" + std::to_string(r));
    } else if (step.kind == StepKind::kGet || step.kind == StepKind::kAsk) {
      GetStep(getParam, handle, w[0], step.numbers[0], step.kind == StepKind::kAsk ? w[2] : std::string());
    } else if (step.kind == StepKind::kStop) {
      pending.active = false;
      PrintLine("stop result=" + std::to_string(stop(handle)));
    } else if (step.kind == StepKind::kPause) {
      PrintLine("pause result=" + std::to_string(pause(handle)));
    } else if (step.kind == StepKind::kContinue) {
      PrintLine("continue result=" + std::to_string(resume(handle)));
    } else if (step.kind == StepKind::kWait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(step.numbers[0]));
    } else if (step.kind == StepKind::kDestroy) {
      pending.active = false;
      void* copy = handle;
      const int r = destroy(&copy);
      destroyed = true;
      PrintLine("destroy result=" + std::to_string(r) + " handle=" + (copy == handle ? "kept" : "changed"));
    } else if (step.kind == StepKind::kCycles) {
      int failures = 0;
      for (long long k = 0; k < step.numbers[0]; ++k) {
        void* h = nullptr;
        if (create(&h) != 0 || h == nullptr) ++failures;
        if (destroy(&h) != 0) ++failures;
      }
      PrintLine("cycles " + std::to_string(step.numbers[0]) + " failures=" + std::to_string(failures));
    } else if (step.kind == StepKind::kRecord || step.kind == StepKind::kPlay) {
      const bool isRecord = step.kind == StepKind::kRecord;
      if (isRecord ? !record : !play) {
        exitCode = Lacks(isRecord ? "avuRecord" : "avuPlay");
        break;
      }
      PendingRun run;
      run.mark = SeenCount();
      run.startedAt = Clock::now();
      CallNote note;
      const std::u16string file = Utf16(w[0]);
      int r = 1;
      if (isRecord) {
        run.endCode = AVU_EVENT_RECORD_END;
        run.lengthMs = std::max<long long>(step.numbers[0], 0) * 100;
        r = record(handle, file.c_str(), static_cast<int>(step.numbers[0]), nullptr);
      } else {
        run.endCode = AVU_EVENT_PLAY_END;
        run.beginCode = AVU_EVENT_PLAY_BEGIN;
        r = play(handle, file.c_str(), static_cast<int>(step.numbers[0]), static_cast<int>(step.numbers[1]), nullptr);
      }
      report(step.name + " result=" + std::to_string(r), r, note);
      run.active = r == 0;
      pending = run;
    } else if (step.kind == StepKind::kPlayData || step.kind == StepKind::kPlayBytes) {
      if (!playData) {
        exitCode = Lacks("avuPlayData");
        break;
      }
      std::vector<char> bytes;
      std::string error;
      const bool read = step.kind == StepKind::kPlayData ? ReadWavData(w[0], &bytes, &error)
                                                         : ReadFileBytes(w[0], &bytes, &error);
      if (!read) {
        std::fprintf(stderr, "avuhost: %s: %s\n", w[0].c_str(), error.c_str());
        exitCode = 1;
        break;
      }
      CallNote note;
      const int r = playData(handle, bytes.data(), static_cast<int>(bytes.size()), nullptr);
      report(step.name + " result=" + std::to_string(r) + " bytes=" + std::to_string(bytes.size()), r, note);
    } else if (step.kind == StepKind::kScan || step.kind == StepKind::kAudiocheck) {
      // The audio check is a scan that judges the sound at its end: the
      // same call shape, the check's end event 0x4226 instead of 0x421c.
      const bool isScan = step.kind == StepKind::kScan;
      const ScanFn fn = isScan ? scan : audiocheck;
      if (!fn) {
        exitCode = Lacks(isScan ? "avuScanfile" : "avuAudiocheck");
        break;
      }
      int tenths = 0;
      CallNote note;
      const int r = fn(handle, Utf16(w[0]).c_str(), &tenths, nullptr);
      report(step.name + " result=" + std::to_string(r) + " time_ds=" + std::to_string(tenths), r, note);
    } else if (step.kind == StepKind::kUntil) {
      pending.active = false;
      const bool seen = WaitForEvent(step.code, step.numbers[0]);
      PrintLine("until " + w[0] + " seen=" + (seen ? "yes" : "no"));
    }
  }
  if (pending.active) {
    const bool seen = AwaitRun(pending);
    PrintLine("await " + avuhost::Hex(static_cast<uintptr_t>(pending.endCode)) + " seen=" + (seen ? "yes" : "no"));
  }
  if (!destroyed) destroy(&handle);
  PrintLine("end");
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  avuhost::CommandLine cl;
  std::string error;
  if (!avuhost::ParseCommandLine(argc, argv, &cl, &error)) {
    std::fprintf(stderr, "avuhost: %s\nRun \"avuhost --help\" for the usage.\n", error.c_str());
    return 2;
  }
  if (cl.kind == CommandKind::kHelp) {
    std::fputs(avuhost::UsageText().c_str(), stdout);
    return 0;
  }
  const std::string libPath = cl.libraryPath.empty() ? avuhost::DefaultLibraryPath() : cl.libraryPath;
  avuhost::HostLibrary lib;
  const std::set<int> before = avuhost::LogFileProbe::OpenDescriptors();
  if (!lib.Load(libPath, &error)) {
    std::fprintf(stderr, "avuhost: cannot load %s: %s\n", libPath.c_str(), error.c_str());
    return 1;
  }
  gLogProbe.FindAfterLoad(before);
  if (cl.kind == CommandKind::kInfo) return CmdInfo(lib, libPath);
  if (cl.kind == CommandKind::kSession) return CmdSession(lib, cl.steps);
  return CmdFile(lib, cl);
}
