// A file job of the shipped library as the benchmarks drive it: the
// exports that make an instance, set its parameters and start the job on a
// file (avuScanfile, avuAudiocheck), and the end event of one run, which
// the library's worker thread reports while the benchmark's thread waits.
#pragma once

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "BenchCpuClock.h"

namespace BenchFileJob {

using CreateFn = int (*)(void**);
using DestroyFn = int (*)(void**);
using SetParamFn = int (*)(void*, const char16_t*, const char16_t*);
using JobFn = int (*)(void*, const char16_t*, int*, void*);
using Clock = std::chrono::steady_clock;

struct Exports {
  CreateFn create = nullptr;
  DestroyFn destroy = nullptr;
  SetParamFn setParam = nullptr;
  JobFn job = nullptr;
  // "<job export> answered 1", for a run the job refused.
  std::string refused;
  bool Complete() const { return create && destroy && setParam && job; }
};

// AVUKIT_PATH's exports with `jobExport` as the job, loaded on the first
// call (one job a program) and never unloaded: a worker may still be
// returning from its end event when the benchmark ends.
inline const Exports& Load(const char* jobExport) {
  static const Exports lib = [jobExport] {
    Exports l;
    void* handle = dlopen(AVUKIT_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return l;
    l.create = reinterpret_cast<CreateFn>(dlsym(handle, "avuCreateInstance"));
    l.destroy = reinterpret_cast<DestroyFn>(dlsym(handle, "avuDestoryInstance"));
    l.setParam = reinterpret_cast<SetParamFn>(dlsym(handle, "avuSetParam"));
    l.job = reinterpret_cast<JobFn>(dlsym(handle, jobExport));
    l.refused = std::string(jobExport) + " answered 1";
    return l;
  }();
  return lib;
}

inline std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// What the end event of a run brought: when it came (wall clock and the
// process's CPU time), its text, and (Run) the CPU time from the job's
// call to it.
struct End {
  Clock::time_point at;
  double cpu = 0;
  std::u16string text;
  double cpuSpent = 0;
};

// The end event of one run at a time: Arm before the job starts, Report
// from the event callback, Wait on the benchmark's thread.
class EndEvent {
 public:
  void Arm() {
    std::lock_guard<std::mutex> hold(_lock);
    _ended = false;
  }

  void Report(const char16_t* text) {
    const Clock::time_point now = Clock::now();
    const double cpu = BenchCpuClock::CpuSeconds();
    std::lock_guard<std::mutex> hold(_lock);
    _end.at = now;
    _end.cpu = cpu;
    _end.text = text ? text : u"";
    _ended = true;
    _changed.notify_all();
  }

  // False when no end came within `limit`.
  bool Wait(std::chrono::minutes limit, End* out) {
    std::unique_lock<std::mutex> hold(_lock);
    if (!_changed.wait_for(hold, limit, [this] { return _ended; })) return false;
    *out = _end;
    return true;
  }

  // One run of the job on `path`: armed, called, waited for. Null when it
  // ended, else why not.
  const char* Run(const Exports& lib, void* handle, const std::u16string& path, std::chrono::minutes limit,
                  End* out) {
    Arm();
    const double cpuBefore = BenchCpuClock::CpuSeconds();
    int tenths = 0;
    if (lib.job(handle, path.c_str(), &tenths, nullptr) != 0) return lib.refused.c_str();
    if (!Wait(limit, out)) return "no end event";
    out->cpuSpent = out->cpu - cpuBefore;
    return nullptr;
  }

 private:
  std::mutex _lock;
  std::condition_variable _changed;
  bool _ended = false;
  End _end;
};

}  // namespace BenchFileJob
