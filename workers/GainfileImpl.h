// The file gain worker ("_GAINFILEIMPL_"): a file scanner that runs the
// automatic gain control over ten seconds of a sound file. It is a
// process-wide object; no operation of the library starts it, and the
// instance stops it when its activity is the file gain check.
//
// This build has no gain control: the worker is a plain scanner with its
// own name, and nothing starts it.
#pragma once

#include "workers/ScanfileImpl.h"

namespace Corvane::SoundUtility {

class GainfileImpl : public ScanfileImpl {
 public:
  GainfileImpl();
  ~GainfileImpl() override;
};

}  // namespace Corvane::SoundUtility
