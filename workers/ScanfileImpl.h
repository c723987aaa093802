// The file scanner ("_SCANFILEIMPL_"): reads a sound file or sound data in
// memory chunk by chunk, scaled by the scan volume ("zoom"). One scanner
// serves the whole process (Instance), shared by all instances; its
// callbacks are bound by the instance that starts a scan, at every start.
//
// This build has no worker frame: scans are refused by the worker base. The
// scan volume is a stored value and is kept.
#pragma once

#include <atomic>
#include <cstdint>

#include "workers/SoundWorker.h"

namespace Corvane::SoundUtility {

class ScanfileImpl : public SoundWorker {
 public:
  ScanfileImpl();
  ~ScanfileImpl() override;

  // The process-wide scanner, made on first use and destroyed when the
  // library unloads.
  static ScanfileImpl& Instance();

  // Scan volume in percent; 100 leaves the chunks unchanged.
  virtual void SetZoom(int32_t percent);
  virtual int32_t GetZoom() const;

 protected:
  // For the audio checker, which is a scanner with its own name.
  explicit ScanfileImpl(std::u16string workerName);

 private:
  std::atomic<int32_t> _zoom{100};
};

}  // namespace Corvane::SoundUtility
