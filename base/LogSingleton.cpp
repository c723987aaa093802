#include "base/LogSingleton.h"

#include <mutex>
#include <new>

#include "base/LogPaths.h"

namespace Corvane::Base {

namespace {

struct Singleton {
  std::mutex mutex;
  std::shared_ptr<Log_Impl_T> logger;
  bool madeHere = false;
  int count = 0;
};

// Never destroyed: threads may still log while the process exits or the
// library unloads, and must find "no logger" rather than a destroyed mutex.
// It lives in the library's own storage, not on the heap, so that unloading
// the library leaves nothing behind.
Singleton& TheSingleton() {
  alignas(Singleton) static unsigned char storage[sizeof(Singleton)];
  static Singleton* singleton = new (storage) Singleton();
  return *singleton;
}

}  // namespace

int Log_Configure(const char* cfgPath, const Log_Cfg_T* source, const char* section) {
  Log_Cfg_T work("telo.log", "Running Information");
  work.set_output(kLogOutputFile);
  if (source != nullptr) work = *source;
  work.load(section, cfgPath);
  work.set_module(log_this_module());
  return Log_Acquire(work);
}

int Log_Acquire(const Log_Cfg_T& cfg) {
  Singleton& s = TheSingleton();
  std::lock_guard<std::mutex> guard(s.mutex);
  if (s.logger) return 0;
  Log_Cfg_T copy(cfg);
  if (!log_is_absolute(copy.file())) copy.set_file(log_join_path(copy.file(), log_module_folder(copy.module())));
  s.logger = std::make_shared<Log_Impl_T>();
  s.madeHere = true;
  ++s.count;
  return s.logger->open(&copy, nullptr, 0);
}

int Log_Release() {
  Singleton& s = TheSingleton();
  std::shared_ptr<Log_Impl_T> dropped;
  {
    std::lock_guard<std::mutex> guard(s.mutex);
    if (!s.logger) return 0;
    s.logger->close();
    --s.count;
    if (s.count <= 0 && s.madeHere) {
      dropped.swap(s.logger);
      s.madeHere = false;
    }
  }
  return 0;
}

std::shared_ptr<Log_Impl_T> Log_Current() {
  Singleton& s = TheSingleton();
  std::lock_guard<std::mutex> guard(s.mutex);
  return s.logger;
}

}  // namespace Corvane::Base
