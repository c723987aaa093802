// Marks, on the calling thread, that one of an instance's callback members
// is running. A host may call back into the library from inside its event
// or data-stream callback; the library must then know that the calling
// thread belongs to the instance's own machinery (a worker, the device
// monitor, a device), so that it never joins that thread and never frees
// the instance under the feet of the code that is calling it.
//
// Scopes nest and are strictly per thread; they cost no allocation.
#pragma once

namespace Corvane::SoundUtility {

class CallbackScope {
 public:
  explicit CallbackScope(const void* instance);
  ~CallbackScope();
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;

  // True when a callback member of `instance` is running on this thread.
  static bool IsInside(const void* instance);

 private:
  const void* _instance;
  const CallbackScope* _outer;
};

}  // namespace Corvane::SoundUtility
