#include "api/InstanceRegistry.h"

#include <atomic>
#include <chrono>
#include <vector>

#include "api/AvuKitImpl.h"
#include "api/CallbackScope.h"
#include "api/ThreadExitRelease.h"
#include "base/LogFacade.h"

namespace Corvane::SoundUtility {

namespace {

// The registry while it exists: the unload asks for it without making it,
// and at process exit it may be gone already when the unload runs.
std::atomic<InstanceRegistry*> gRegistry{nullptr};

}  // namespace

InstanceRegistry& InstanceRegistry::Instance() {
  static InstanceRegistry registry;
  return registry;
}

InstanceRegistry::InstanceRegistry() { gRegistry = this; }

void InstanceRegistry::StopAllAtUnload(int limitMs) {
  InstanceRegistry* registry = gRegistry.load();
  if (registry == nullptr) return;
  std::vector<std::shared_ptr<AvuKitImpl>> live;
  try {
    std::lock_guard<std::mutex> lock(registry->_mutex);
    for (const auto& entry : registry->_live) live.push_back(entry.second);
  } catch (...) {
    Base::LogStream(Base::LOG_LVL_ERR) << "InstanceRegistry::StopAllAtUnload - no memory to list the instances";
    return;
  }
  // All stops are asked for before any wait, so that the threads end side
  // by side and the limit holds for all of them together.
  for (const auto& instance : live) instance->RequestStopForRelease();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (const auto& instance : live) {
    if (!instance->AwaitStoppedUntil(deadline)) {
      Base::LogStream(Base::LOG_LVL_ERR) << "InstanceRegistry::StopAllAtUnload - a thread of the instance "
                                         << static_cast<const void*>(instance.get())
                                         << " has not ended while the library unloads";
    }
  }
}

InstanceRegistry::~InstanceRegistry() {
  gRegistry = nullptr;
  // The library unloads. Instances that the host never destroyed are not
  // destroyed here either: their threads may still be running, and a
  // destruction from the unloading thread would join them. They are left
  // as they are, as the host left them.
  for (auto& entry : _live) new std::shared_ptr<AvuKitImpl>(std::move(entry.second));
}

void InstanceRegistry::Release(AvuKitImpl* instance) {
  if (!CallbackScope::IsInside(instance)) {
    delete instance;
    return;
  }
  // The calling thread is running one of the instance's callbacks; what
  // called that callback still works on the instance after it returns.
  if (!RunAtThreadExit([instance]() { delete instance; })) {
    Base::LogStream(Base::LOG_LVL_ERR)
        << "InstanceRegistry::Release - cannot defer the release to the end of the calling thread; "
           "the instance is left alive";
  }
}

void* InstanceRegistry::Add(std::unique_ptr<AvuKitImpl> instance) {
  if (!instance) return nullptr;
  try {
    // When the control block cannot be allocated, the shared pointer's
    // constructor runs the deleter on the instance before it throws.
    std::shared_ptr<AvuKitImpl> shared(instance.release(), &InstanceRegistry::Release);
    {
      std::lock_guard<std::mutex> lock(_mutex);
      const uintptr_t handle = _nextHandle;
      if (_live.emplace(handle, shared).second) {
        _nextHandle += 0x10;
        return reinterpret_cast<void*>(handle);
      }
    }
    // `shared` releases the instance here, outside the lock.
  } catch (...) {
    Base::LogStream(Base::LOG_LVL_ERR) << "InstanceRegistry::Add - no memory for a new handle";
  }
  return nullptr;
}

std::shared_ptr<AvuKitImpl> InstanceRegistry::Find(void* handle) const {
  if (handle == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(_mutex);
  auto it = _live.find(reinterpret_cast<uintptr_t>(handle));
  return it == _live.end() ? nullptr : it->second;
}

std::shared_ptr<AvuKitImpl> InstanceRegistry::Remove(void* handle) {
  if (handle == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(_mutex);
  auto it = _live.find(reinterpret_cast<uintptr_t>(handle));
  if (it == _live.end()) return nullptr;
  std::shared_ptr<AvuKitImpl> instance = std::move(it->second);
  _live.erase(it);
  return instance;
}

size_t InstanceRegistry::Count() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _live.size();
}

}  // namespace Corvane::SoundUtility

