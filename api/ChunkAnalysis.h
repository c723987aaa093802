// The per-chunk analysis of the instance: energy and waveform events for
// the host, and the level-tone check with its high-pass filter. It reads
// the instance's switches and sends its events through the instance's
// NotifyHost, on the thread that delivers the chunk.
//
// This build has no chunk measures: a chunk for which the host asked for
// an event or the level-tone check is answered with an ERR line and no
// event; the chunk itself still reaches the data stream unchanged.
#pragma once

#include <vector>

namespace Corvane::SoundUtility {

class AvuKitImpl;

class ChunkAnalysis {
 public:
  ChunkAnalysis() = default;
  virtual ~ChunkAnalysis() = default;
  ChunkAnalysis(const ChunkAnalysis&) = delete;
  ChunkAnalysis& operator=(const ChunkAnalysis&) = delete;

  // A mono chunk. When the level-tone check filters the chunk, the filtered
  // samples go to `*outFiltered` (same length) and the instance streams
  // those instead of `data`; otherwise `*outFiltered` stays empty.
  virtual void AnalyseMono(AvuKitImpl& instance, const char* data, int len, void* user,
                           std::vector<char>* outFiltered);
  // A stereo chunk (left sample first); it is never changed.
  virtual void AnalyseStereo(AvuKitImpl& instance, const char* data, int len, void* user);
};

}  // namespace Corvane::SoundUtility
