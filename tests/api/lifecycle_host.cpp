// lifecycle_host: a host program for the lifecycle tests. It loads the
// library with dlopen, as a host does, and drives its instances from
// several threads, unloads it while activities run, or makes instances with
// no file descriptor left.
//
//   lifecycle_host scan-threads LIB WAV INSTANCE_THREADS FILE_THREADS LOOPS OUTDIR
//       INSTANCE_THREADS threads each loop LOOPS times over create, scan of
//       WAV (no callbacks) and destroy of an instance of their own, while
//       FILE_THREADS threads loop over the file exports on WAV (details and
//       a slice into OUTDIR). Prints
//       "scan-threads scans=N failed=N null=N files=N file_failed=N".
//   lifecycle_host unload LIB PLAYWAV SCANWAV OUTDIR CYCLES
//       Per cycle: loads the library, starts the device monitor, a play, a
//       recording (into OUTDIR) and a scan on four instances that are never
//       destroyed; once the play and the recording have begun and the
//       monitor sleeps between two polls, unloads the library and checks
//       that it is gone, then waits so that a thread left running in the
//       unmapped code would show. Prints one "cycle ..." line per cycle and
//       "unload done late=N".
//   lifecycle_host no-descriptors LIB WAV
//       Loads the library, makes one instance while descriptors are left,
//       takes every descriptor that is left, makes a second instance and
//       tries a play and a scan on whatever it got. Prints "create
//       result=N handle=null|set" and the results, and every log line of
//       the library as "log: ...".
//
// Exit status 0 when the program ran to its end, 2 for a usage or loading
// error.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "avuKit.h"

namespace {

using CreateFn = int (*)(void**);
using DestroyFn = int (*)(void**);
using SetParamFn = int (*)(void*, const char16_t*, const char16_t*);
using PlayFn = int (*)(void*, const char16_t*, int, int, void*);
using RecordFn = int (*)(void*, const char16_t*, int, void*);
using ScanFn = int (*)(void*, const char16_t*, int*, void*);
using HandleFn = int (*)(void*);
using DetailFn = int (*)(const char16_t*, int*);
using SliceFn = int (*)(const char16_t*, const char16_t*, float, float);

struct Api {
  void* library = nullptr;
  CreateFn create = nullptr;
  DestroyFn destroy = nullptr;
  SetParamFn setParam = nullptr;
  PlayFn play = nullptr;
  RecordFn record = nullptr;
  ScanFn scan = nullptr;
  DetailFn detail = nullptr;
  SliceFn slice = nullptr;
  HandleFn stop = nullptr;
};

std::mutex gOutputMutex;

void PrintLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(gOutputMutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The paths and texts of this program are ASCII.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

template <typename Fn>
bool Resolve(void* library, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(dlsym(library, name));
  return *out != nullptr;
}

bool Load(const std::string& path, Api* api) {
  *api = Api();
  api->library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (api->library == nullptr) {
    const char* e = dlerror();
    PrintLine(std::string("load failed: ") + (e ? e : "?"));
    return false;
  }
  return Resolve(api->library, "avuCreateInstance", &api->create) &&
         Resolve(api->library, "avuDestoryInstance", &api->destroy) &&
         Resolve(api->library, "avuSetParam", &api->setParam) && Resolve(api->library, "avuPlay", &api->play) &&
         Resolve(api->library, "avuRecord", &api->record) && Resolve(api->library, "avuScanfile", &api->scan) &&
         Resolve(api->library, "avuGetFileDetail", &api->detail) &&
         Resolve(api->library, "avuSliceFile", &api->slice) && Resolve(api->library, "avuStop", &api->stop);
}

std::string AddressText(const void* function) {
  return std::to_string(reinterpret_cast<uintptr_t>(function));
}

// ---------------------------------------------------------------------------
// scan-threads

int ScanThreads(const Api& api, const std::string& wav, int instanceThreads, int fileThreads, int loops,
                const std::string& outDir) {
  std::atomic<int> scans{0};
  std::atomic<int> failed{0};
  std::atomic<int> nulls{0};
  std::atomic<int> files{0};
  std::atomic<int> fileFailed{0};
  std::atomic<int> instancesRunning{instanceThreads};
  const std::u16string path = Wide(wav);
  std::vector<std::thread> threads;
  for (int t = 0; t < instanceThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < loops; ++i) {
        void* handle = nullptr;
        api.create(&handle);
        if (handle == nullptr) {
          ++nulls;
          continue;
        }
        int timeLength = 0;
        if (api.scan(handle, path.c_str(), &timeLength, nullptr) == 0) {
          ++scans;
        } else {
          ++failed;
        }
        api.destroy(&handle);
      }
      --instancesRunning;
    });
  }
  for (int t = 0; t < fileThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::u16string slice = Wide(outDir + "/slice" + std::to_string(t) + ".wav");
      // The file threads go on for as long as the instance threads do, and
      // at least LOOPS rounds.
      for (int i = 0; i < loops || instancesRunning.load() > 0; ++i) {
        int timeLength = 0;
        const bool detailOk = api.detail(path.c_str(), &timeLength) == 0 && timeLength > 0;
        const bool sliceOk = api.slice(path.c_str(), slice.c_str(), 0.0f, 10.0f) == 0;
        ++files;
        if (!detailOk || !sliceOk) ++fileFailed;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  PrintLine("scan-threads scans=" + std::to_string(scans.load()) + " failed=" + std::to_string(failed.load()) +
            " null=" + std::to_string(nulls.load()) + " files=" + std::to_string(files.load()) +
            " file_failed=" + std::to_string(fileFailed.load()));
  return 0;
}

// ---------------------------------------------------------------------------
// unload

// Events are counted by code; once the library is gone, every event is a
// late one.
std::atomic<bool> gUnloaded{false};
std::atomic<int> gLateEvents{0};
std::atomic<int> gPlayBegins{0};
std::atomic<int> gRecordBegins{0};

void CountingNotify(int code, const char16_t*, void*) {
  if (gUnloaded.load()) ++gLateEvents;
  if (code == AVU_EVENT_PLAY_BEGIN) ++gPlayBegins;
  if (code == AVU_EVENT_RECORD_BEGIN) ++gRecordBegins;
}

void* NewInstance(const Api& api) {
  void* handle = nullptr;
  api.create(&handle);
  if (handle) api.setParam(handle, u"notify", Wide(AddressText(reinterpret_cast<void*>(&CountingNotify))).c_str());
  return handle;
}

// The monitor polls at once when it starts, then once a second; the
// unload comes between its first and second poll.
constexpr int kUnloadAfterMonitorMs = 700;

bool WaitFor(const std::atomic<int>& counter, int atLeast, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (counter.load() < atLeast) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

int Unload(const std::string& libPath, const std::string& playWav, const std::string& scanWav,
           const std::string& outDir, int cycles) {
  for (int cycle = 0; cycle < cycles; ++cycle) {
    Api api;
    if (!Load(libPath, &api)) return 2;
    gPlayBegins = 0;
    gRecordBegins = 0;
    void* monitor = NewInstance(api);
    void* player = NewInstance(api);
    void* recorder = NewInstance(api);
    void* scanner = NewInstance(api);
    if (!player || !recorder || !scanner || !monitor) {
      PrintLine("cycle " + std::to_string(cycle) + " no instance");
      return 2;
    }
    const auto monitorStart = std::chrono::steady_clock::now();
    const int check = api.setParam(monitor, u"check_hardware", u"1");
    const int play = api.play(player, Wide(playWav).c_str(), 0, 0, nullptr);
    const std::u16string recordPath = Wide(outDir + "/record" + std::to_string(cycle) + ".wav");
    const int record = api.record(recorder, recordPath.c_str(), 600, nullptr);
    int timeLength = 0;
    const int scan = api.scan(scanner, Wide(scanWav).c_str(), &timeLength, nullptr);
    // The play and the recording have opened their devices, and the
    // monitor has made its first poll and sleeps until the next.
    const bool begun = WaitFor(gPlayBegins, 1, 5000) && WaitFor(gRecordBegins, 1, 5000);
    std::this_thread::sleep_until(monitorStart + std::chrono::milliseconds(kUnloadAfterMonitorMs));
    const auto before = std::chrono::steady_clock::now();
    dlclose(api.library);
    gUnloaded = true;
    const long unloadMs = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count());
    // The library is gone when a load that loads nothing finds nothing.
    void* still = dlopen(libPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    const bool unloaded = still == nullptr;
    if (still) dlclose(still);
    // A thread of the library still running would now run in unmapped code.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    PrintLine("cycle " + std::to_string(cycle) + " play=" + std::to_string(play) + " record=" +
              std::to_string(record) + " scan=" + std::to_string(scan) + " monitor=" + std::to_string(check) +
              " begun=" + (begun ? "yes" : "no") + " unloaded=" + (unloaded ? "yes" : "no") +
              " unload_ms=" + std::to_string(unloadMs));
    gUnloaded = false;
  }
  PrintLine("unload done late=" + std::to_string(gLateEvents.load()));
  return 0;
}

// ---------------------------------------------------------------------------
// no-descriptors

void PrintLog(int level, const char* text) {
  PrintLine("log: level=" + std::to_string(level) + " " + (text ? text : ""));
}

void PrintWideLog(int level, const char16_t* text) {
  std::string narrow;
  for (; text && *text; ++text) narrow.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  PrintLine("log: level=" + std::to_string(level) + " " + narrow);
}

int NoDescriptors(const Api& api, const std::string& wav) {
  void* first = nullptr;
  api.create(&first);
  if (first == nullptr) {
    PrintLine("first instance missing");
    return 2;
  }
  // The log lines reach this program from here on.
  api.setParam(first, u"log_msg", Wide(AddressText(reinterpret_cast<void*>(&PrintLog))).c_str());
  api.setParam(first, u"wlog_msg", Wide(AddressText(reinterpret_cast<void*>(&PrintWideLog))).c_str());
  api.setParam(first, u"notify", Wide(AddressText(reinterpret_cast<void*>(&CountingNotify))).c_str());
  // The paths that the second instance would take run once while
  // descriptors are left: the undefined-behaviour checker needs one to look
  // at an object of a type it has not seen yet.
  int timeLength = 0;
  api.play(first, Wide(wav).c_str(), 0, 0, nullptr);
  api.stop(first);
  api.scan(first, Wide(wav).c_str(), &timeLength, nullptr);
  api.stop(first);
  void* destroyed = nullptr;
  api.create(&destroyed);
  api.destroy(&destroyed);
  // Every descriptor that is left is taken; standard output stays open. A
  // low limit keeps that short whatever the limit the program inherited.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur > 256) {
    limit.rlim_cur = 256;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  std::vector<int> taken;
  for (;;) {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    taken.push_back(fd);
  }
  void* second = reinterpret_cast<void*>(0x1);
  const int created = api.create(&second);
  int play = -1;
  int scan = -1;
  if (second != nullptr) {
    api.setParam(second, u"notify", Wide(AddressText(reinterpret_cast<void*>(&CountingNotify))).c_str());
    play = api.play(second, Wide(wav).c_str(), 0, 0, nullptr);
    scan = api.scan(second, Wide(wav).c_str(), &timeLength, nullptr);
  }
  for (int fd : taken) close(fd);
  PrintLine("create result=" + std::to_string(created) + " handle=" + (second ? "set" : "null") +
            " play=" + std::to_string(play) + " scan=" + std::to_string(scan) + " taken=" +
            std::to_string(taken.size()));
  // With descriptors back, a new instance is made again.
  void* third = nullptr;
  api.create(&third);
  PrintLine(std::string("after release handle=") + (third ? "set" : "null"));
  if (second) api.destroy(&second);
  if (third) api.destroy(&third);
  api.destroy(&first);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: lifecycle_host MODE LIB ...\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "unload" && argc == 7) return Unload(argv[2], argv[3], argv[4], argv[5], std::atoi(argv[6]));
  Api api;
  if (!Load(argv[2], &api)) return 2;
  if (mode == "scan-threads" && argc == 8) {
    return ScanThreads(api, argv[3], std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), argv[7]);
  }
  if (mode == "no-descriptors" && argc == 4) return NoDescriptors(api, argv[3]);
  std::fprintf(stderr, "usage: lifecycle_host MODE LIB ...\n");
  return 2;
}
