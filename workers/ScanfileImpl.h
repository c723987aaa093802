// The file scanner ("_SCANFILEIMPL_"): reads a sound file or sound data in
// memory chunk by chunk, scaled by the scan volume ("zoom"). One scanner
// serves the whole process (Instance), shared by all instances; its
// callbacks are bound by the instance that starts a scan, at every start.
//
// This build has no scanning steps: doStart refuses every scan (ERR line;
// the start fails with state 0x9999 and no thread), and the scanner's own
// parameters are refused (the frame's "manual_close" is read). The scan
// volume is a stored value and is kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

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
  int SetParam(const std::u16string& text) override;

 protected:
  // For the audio checker and the file gain worker, which are scanners with
  // their own names.
  explicit ScanfileImpl(std::u16string workerName);

  bool doStart(WorkDataInfo* record) override;
  bool doStop(WorkDataInfo* record) override;
  bool doWorkBegin(WorkDataInfo* record) override;
  int doWorking(WorkDataInfo* record, char** chunk, int* len) override;
  bool doWorkEnd(WorkDataInfo* record) override;

 private:
  std::atomic<int32_t> _zoom{100};
};

}  // namespace Corvane::SoundUtility
