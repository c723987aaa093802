/*
 * Runs recordings through the front-end in parallel and picks the shift of each feature dimension.
 * ChooseTrainShifts makes a probe run with one shift for all dimensions and turns the largest
 * magnitudes into shifts, which the caller then passes to RunTrainFront for the final features.
 */
#include "tools/acoustic/TrainFeatures.h"

#include <algorithm>
#include <cmath>

#include "tools/acoustic/AcousticPackageWriter.h"
#include "tools/acoustic/ReadingPool.h"

namespace Corvane::Tools {

std::vector<uint8_t> TrainFrontConfig(const FeatureShifts& shifts) {
  AcousticModelDescription d;
  d.scales.fill(kTrainFeatureScale);
  for (uint32_t i = 0; i < kTrainDims; ++i) d.shifts[i] = shifts[i];
  d.dimension = kTrainDims;
  std::vector<uint8_t> section = WriteModelSetSection(d);
  section.resize(kAcousticHeaderBytes);
  return section;
}

bool RunTrainFront(const FeatureShifts& shifts, const std::vector<const std::vector<int16_t>*>& recordings,
                   uint32_t threads, std::vector<ToneFrontResult>* out, std::string* error) {
  const std::vector<uint8_t> config = TrainFrontConfig(shifts);
  out->assign(recordings.size(), ToneFrontResult{});
  std::vector<std::string> errors(recordings.size());
  // One char per job, not vector<bool>, whose packed bits would make jobs on different threads
  // write the same byte.
  std::vector<char> ok(recordings.size(), 0);
  RunJobs(recordings.size(), threads,
          [&](size_t i) { ok[i] = RunToneFront(config, *recordings[i], &(*out)[i], &errors[i]) ? 1 : 0; });
  // Scanned in recording order after all jobs, so the error names the lowest failing index
  // whatever order the threads finished in.
  for (size_t i = 0; i < recordings.size(); ++i) {
    if (ok[i] == 0) {
      *error = "recording " + std::to_string(i) + ": " + errors[i];
      return false;
    }
  }
  return true;
}

bool ChooseTrainShifts(const std::vector<const std::vector<int16_t>*>& recordings, uint32_t threads,
                       FeatureShifts* shifts, std::string* error) {
  FeatureShifts probe;
  probe.fill(kTrainProbeShift);
  std::vector<ToneFrontResult> runs;
  if (!RunTrainFront(probe, recordings, threads, &runs, error)) return false;
  std::vector<double> largest(kTrainDims, 0.0);
  for (const ToneFrontResult& run : runs)
    for (size_t i = 0; i < run.features.size(); ++i)
      largest[i % kTrainDims] = std::max(largest[i % kTrainDims], std::fabs(static_cast<double>(run.features[i])));
  for (uint32_t d = 0; d < kTrainDims; ++d) {
    uint32_t e = 0;
    // The power of two rescales the probe's magnitude to shift 17 + e. A largest value of 100
    // gives 102400 at e = 0, 25600 at 2 and 12800 at 3, so the shift is 20. Beyond e = 10 the
    // unsigned difference wraps, and the cast brings it back as a negative exponent.
    while (e < kTrainMaxExtraShift &&
           largest[d] * std::ldexp(1.0, static_cast<int32_t>(kTrainProbeShift - kTrainFirstShift - e)) > kTrainHeadroom)
      ++e;
    (*shifts)[d] = static_cast<uint16_t>(kTrainFirstShift + e);
  }
  return true;
}

}  // namespace Corvane::Tools
