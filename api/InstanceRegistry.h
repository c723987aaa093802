// The live instances of the process, by handle. Every handle export looks
// its handle up here, so a null handle, a handle that was never given out
// and one that was already destroyed are answered with 1 instead of being
// followed. Handles are never reused: each instance gets a fresh value,
// so a stale handle can never reach a newer instance at the same address.
//
// An export holds its instance for the length of its call (a shared
// pointer), so an instance destroyed meanwhile by another call is released
// only when the last call using it returns. When that last holder lets go
// on a thread that is inside one of the instance's own callbacks, the
// release is handed to the end of that thread (ThreadExitRelease).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace Corvane::SoundUtility {

class AvuKitImpl;

class InstanceRegistry {
 public:
  // The process-wide registry, made on first use and gone when the library
  // unloads.
  static InstanceRegistry& Instance();

  // Takes charge of `instance` and answers its new handle (null when the
  // registry cannot grow; the instance is then released).
  void* Add(std::unique_ptr<AvuKitImpl> instance);
  std::shared_ptr<AvuKitImpl> Find(void* handle) const;
  // The instance leaves the registry; the caller holds the last reference
  // unless a call in progress holds another.
  std::shared_ptr<AvuKitImpl> Remove(void* handle);
  size_t Count() const;

  // The library unloads, holding the loader's lock: the live instances stay
  // (the host may still hold their handles), but none of their threads may
  // run on in the code that is about to be unmapped. Every activity and
  // device monitor is asked to stop first, then their threads are waited
  // for, all of them together at most `limitMs`, so that a thread waiting
  // for the loader's lock cannot hang the unload; one that has not ended by
  // then is named in an ERR line. Does nothing when no instance was ever
  // made.
  static void StopAllAtUnload(int limitMs);

 private:
  InstanceRegistry();
  ~InstanceRegistry();
  static void Release(AvuKitImpl* instance);

  mutable std::mutex _mutex;
  std::unordered_map<uintptr_t, std::shared_ptr<AvuKitImpl>> _live;
  uintptr_t _nextHandle = 0x10000;
};

}  // namespace Corvane::SoundUtility
