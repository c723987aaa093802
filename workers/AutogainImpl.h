// The recording gain worker ("_AUTOGAINIMPL_"): a recorder that runs the
// automatic gain control over ten seconds of captured audio. It is a
// process-wide object; no operation of the library starts it, and the
// instance stops it when its activity is the recording gain check.
//
// This build has no gain control: the worker is a plain recorder with its
// own name, and nothing starts it.
#pragma once

#include "workers/RecorderImpl.h"

namespace Corvane::SoundUtility {

class AutogainImpl : public RecorderImpl {
 public:
  AutogainImpl();
  ~AutogainImpl() override;
};

}  // namespace Corvane::SoundUtility
