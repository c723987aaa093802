#include "soundfile/DelFileOnDestroy.h"

#include <unistd.h>

#include "base/PathUtil.h"

namespace Corvane::Base {

DelFileOnDestroy::DelFileOnDestroy(const std::string& path) : _path(path) {}

DelFileOnDestroy::~DelFileOnDestroy() {
  // A failed deletion leaves a stray file in the private temporary folder,
  // which costs disk space but nothing else; there is nobody left to tell.
  if (!_path.empty() && FileExists(_path)) ::unlink(_path.c_str());
}

}  // namespace Corvane::Base
