// A library holder that loads its library on first use, once, from the path
// it was made with: shared holders are made early and used from any thread,
// and the first user pays for the load. A failed load is not retried.
#pragma once

#include <mutex>
#include <string>

#include "audio/BaseLoader.h"

namespace Corvane::SoundUtility {

class BaseLoader4DealyInit : public BaseLoader {
 public:
  explicit BaseLoader4DealyInit(std::string path);
  ~BaseLoader4DealyInit() override;

  const std::string& Path() const { return _path; }

 protected:
  // Loads the library on the first call (any thread); later calls answer
  // what the first load gave.
  bool EnsureLoaded();

 private:
  std::string _path;
  std::once_flag _once;
  bool _loaded = false;
};

}  // namespace Corvane::SoundUtility
