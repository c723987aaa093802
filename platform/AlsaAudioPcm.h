// A PCM stream on ALSA. The stream is opened non-blocking and every wait is
// our own poll() over the stream's descriptors and the wake-up's descriptor,
// with the absolute deadline: alsa-lib's own wait restarts its time-out after
// each empty wake-up, and a blocking transfer on a stalled device never
// returns.
//
// Overruns and underruns (-EPIPE, -ESTRPIPE) are recovered with
// snd_pcm_recover and logged; a capture stream is started again after it.
// A failed recovery, -ENODEV or -EIO is a device that broke down.
#pragma once

#include <poll.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/AudioPcm.h"

struct _snd_pcm;

namespace Corvane::Platform {

class AlsaAudioPcm : public AudioPcm {
 public:
  static AudioResult Open(const PcmRequest& request, std::unique_ptr<AudioPcm>* out);
  ~AlsaAudioPcm() override;

  unsigned Channels() const override { return _channels; }
  size_t PeriodFrames() const override { return _periodFrames; }
  size_t BufferFrames() const override { return _bufferFrames; }

  AudioResult Start() override;
  AudioResult Read(void* out, size_t frameCount, AudioDeadline deadline, size_t* outFrames) override;
  AudioResult Write(const void* data, size_t frameCount, AudioDeadline deadline, size_t* outFrames) override;
  AudioResult WaitForRoom(size_t frameCount, AudioDeadline deadline) override;
  AudioResult QueuedFrames(size_t* outFrames) override;
  AudioResult Drain(AudioDeadline deadline) override;
  AudioResult Drop() override;
  AudioResult Prepare() override;
  AudioResult Close() override;

 private:
  AlsaAudioPcm(_snd_pcm* pcm, const PcmRequest& request);
  AudioResult Configure(const PcmRequest& request);
  // Waits until the stream is ready for a transfer (or reports an error
  // that the next transfer will see), the wake-up is set, or the deadline.
  AudioResult WaitReady(AudioDeadline deadline);
  template <typename Step>
  AudioResult Transfer(size_t frameCount, AudioDeadline deadline, size_t* outFrames, Step&& step);
  // Sleeps on the wake-up alone, at most `ms` and never past the deadline.
  AudioResult Sleep(int ms, AudioDeadline deadline);
  // Handles a failed transfer: recovers from an xrun, else maps the error.
  AudioResult Recover(long err);
  bool Interrupted() const;

  _snd_pcm* _pcm = nullptr;
  std::string _name;
  bool _capture = false;
  unsigned _channels = 1;
  size_t _periodFrames = 0;
  size_t _bufferFrames = 0;
  std::shared_ptr<AudioWakeup> _wakeup;
  std::vector<pollfd> _fds;
  unsigned _pcmFdCount = 0;
};

}  // namespace Corvane::Platform
