// A PCM device for the tests, loaded by alsa-lib through its external I/O
// plugin interface, so that the library's ALSA code runs unchanged on a
// machine without a sound card.
//
// The device keeps real time: its hardware position is the time since the
// stream started, in frames at the configured rate. A timer descriptor wakes
// pollers every 5 ms; the poll result says whether a period's worth of room
// or data is there. Playback that runs out of data underruns and capture
// that is not read in time overruns, as a sound card would.
//
// Configuration (every value may also be a text, as "@func getenv" gives):
//   capture_file   raw S16_LE data that capture returns, then silence
//   playback_file  file that receives every frame played (created afresh)
//   fail_after     after this many frames the device vanishes (-1: never)
//   stall_after    after this many frames the position stops (-1: never)
//   open_errno     when positive, the open fails with this error number
// Counts of frames run over the whole open, across restarts.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr unsigned kRateHz = 16000;
constexpr long kTickNs = 5 * 1000 * 1000;

struct TestPcm {
  snd_pcm_ioplug_t io{};
  int timerFd = -1;
  int captureFd = -1;
  int playbackFd = -1;
  long long failAfter = -1;
  long long stallAfter = -1;

  bool running = false;
  struct timespec startTime {};
  // Frames of earlier runs of this open (before the last prepare).
  unsigned long long baseFrames = 0;
  // Frames the application wrote or read since the last prepare.
  unsigned long long transferred = 0;
  // The hardware position since the last prepare, as last computed.
  unsigned long long hwFrames = 0;
  bool disconnected = false;
  snd_pcm_uframes_t availMin = 1;
  snd_pcm_uframes_t boundary = 0;
};

unsigned long long ElapsedFrames(const TestPcm* t) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long long ns = (now.tv_sec - t->startTime.tv_sec) * 1000000000LL + (now.tv_nsec - t->startTime.tv_nsec);
  if (ns < 0) ns = 0;
  return static_cast<unsigned long long>(ns) * kRateHz / 1000000000ULL;
}

// Moves the hardware position on to now, applying the stall and failure
// switches. Returns false when the stream has run into an xrun.
bool UpdatePosition(TestPcm* t) {
  if (!t->running || t->disconnected) return true;
  unsigned long long hw = ElapsedFrames(t);
  if (t->stallAfter >= 0) {
    const unsigned long long limit =
        static_cast<unsigned long long>(t->stallAfter) > t->baseFrames ? t->stallAfter - t->baseFrames : 0;
    if (hw > limit) hw = limit;
  }
  if (t->failAfter >= 0) {
    const unsigned long long limit =
        static_cast<unsigned long long>(t->failAfter) > t->baseFrames ? t->failAfter - t->baseFrames : 0;
    if (hw >= limit) {
      hw = limit;
      t->disconnected = true;
    }
  }
  if (hw < t->hwFrames) hw = t->hwFrames;
  if (t->io.stream == SND_PCM_STREAM_PLAYBACK) {
    if (hw > t->transferred) {
      if (t->io.state == SND_PCM_STATE_DRAINING || t->disconnected) {
        hw = t->transferred;
      } else {
        t->hwFrames = t->transferred;
        return false;
      }
    }
  } else if (hw > t->transferred + t->io.buffer_size) {
    t->hwFrames = hw;
    return false;
  }
  t->hwFrames = hw;
  return true;
}

snd_pcm_sframes_t BoundaryPosition(const TestPcm* t) {
  const unsigned long long b = t->boundary ? t->boundary : t->io.buffer_size;
  return static_cast<snd_pcm_sframes_t>(t->hwFrames % b);
}

int TestStart(snd_pcm_ioplug_t* io) {
  auto* t = static_cast<TestPcm*>(io->private_data);
  if (t->disconnected) return -ENODEV;
  clock_gettime(CLOCK_MONOTONIC, &t->startTime);
  t->running = true;
  return 0;
}

int TestStop(snd_pcm_ioplug_t* io) {
  auto* t = static_cast<TestPcm*>(io->private_data);
  UpdatePosition(t);
  t->running = false;
  return 0;
}

snd_pcm_sframes_t TestPointer(snd_pcm_ioplug_t* io) {
  auto* t = static_cast<TestPcm*>(io->private_data);
  if (!UpdatePosition(t)) return -EPIPE;
  if (t->disconnected) snd_pcm_ioplug_set_state(io, SND_PCM_STATE_DISCONNECTED);
  return BoundaryPosition(t);
}

snd_pcm_sframes_t TestTransfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
                               snd_pcm_uframes_t size) {
  auto* t = static_cast<TestPcm*>(io->private_data);
  if (t->disconnected) return -ENODEV;
  const size_t frameBytes = 2u * io->channels;
  auto* base = static_cast<char*>(areas[0].addr) + (areas[0].first + offset * areas[0].step) / 8;
  const size_t bytes = size * frameBytes;
  if (io->stream == SND_PCM_STREAM_PLAYBACK) {
    if (t->playbackFd >= 0) {
      size_t done = 0;
      while (done < bytes) {
        const ssize_t n = write(t->playbackFd, base + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -EIO;
        done += static_cast<size_t>(n);
      }
    }
  } else {
    size_t done = 0;
    while (t->captureFd >= 0 && done < bytes) {
      const ssize_t n = read(t->captureFd, base + done, bytes - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    memset(base + done, 0, bytes - done);
  }
  t->transferred += size;
  return static_cast<snd_pcm_sframes_t>(size);
}

int TestPrepare(snd_pcm_ioplug_t* io) {
  auto* t = static_cast<TestPcm*>(io->private_data);
  if (t->disconnected) return -ENODEV;
  t->baseFrames += t->hwFrames;
  t->hwFrames = 0;
  t->transferred = 0;
  t->running = false;
  return 0;
}

int TestSwParams(snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params) {
  auto* t = static_cast<TestPcm*>(io->private_data);
  snd_pcm_uframes_t value = 0;
  if (snd_pcm_sw_params_get_avail_min(params, &value) == 0 && value > 0) t->availMin = value;
  if (snd_pcm_sw_params_get_boundary(params, &value) == 0) t->boundary = value;
  return 0;
}

int TestPollRevents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds, unsigned short* revents) {
  auto* t = static_cast<TestPcm*>(io->private_data);
  uint64_t ticks;
  while (read(t->timerFd, &ticks, sizeof ticks) > 0) {
  }
  (void)pfd;
  (void)nfds;
  const unsigned short ready = io->stream == SND_PCM_STREAM_PLAYBACK ? POLLOUT : POLLIN;
  if (!UpdatePosition(t) || t->disconnected) {
    *revents = static_cast<unsigned short>(ready | POLLERR);
    return 0;
  }
  unsigned long long avail;
  if (io->stream == SND_PCM_STREAM_PLAYBACK) {
    const unsigned long long queued = t->transferred - t->hwFrames;
    avail = queued >= io->buffer_size ? 0 : io->buffer_size - queued;
    if (io->state == SND_PCM_STATE_DRAINING) avail = queued == 0 ? io->buffer_size : 0;
  } else {
    avail = t->hwFrames - t->transferred;
  }
  *revents = avail >= t->availMin ? ready : 0;
  return 0;
}

int TestClose(snd_pcm_ioplug_t* io) {
  auto* t = static_cast<TestPcm*>(io->private_data);
  if (t->timerFd >= 0) close(t->timerFd);
  if (t->captureFd >= 0) close(t->captureFd);
  if (t->playbackFd >= 0) close(t->playbackFd);
  delete t;
  return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
  snd_pcm_ioplug_callback_t c{};
  c.start = TestStart;
  c.stop = TestStop;
  c.pointer = TestPointer;
  c.transfer = TestTransfer;
  c.close = TestClose;
  c.sw_params = TestSwParams;
  c.prepare = TestPrepare;
  c.poll_revents = TestPollRevents;
  return c;
}();

// A configuration value as text, whether it was written as a string or as a
// number.
bool ConfigText(snd_config_t* n, std::string* out) {
  char* text = nullptr;
  if (snd_config_get_ascii(n, &text) < 0 || text == nullptr) return false;
  *out = text;
  free(text);
  return true;
}

bool ConfigNumber(snd_config_t* n, long long* out) {
  std::string text;
  if (!ConfigText(n, &text)) return false;
  if (text.empty()) {
    *out = -1;
    return true;
  }
  char* end = nullptr;
  errno = 0;
  const long long v = strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0') return false;
  *out = v;
  return true;
}

int SetConstraints(snd_pcm_ioplug_t* io) {
  static const unsigned int kAccess[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  static const unsigned int kFormats[] = {SND_PCM_FORMAT_S16_LE};
  int err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, kAccess);
  if (err >= 0) err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, kFormats);
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2);
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, kRateHz, kRateHz);
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20);
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
  return err;
}

}  // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(avutest) {
  (void)root;
  std::string captureFile;
  std::string playbackFile;
  long long failAfter = -1;
  long long stallAfter = -1;
  long long openErrno = 0;
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id = nullptr;
    if (snd_config_get_id(n, &id) < 0) continue;
    const std::string key = id;
    if (key == "comment" || key == "type" || key == "hint") continue;
    bool ok = false;
    if (key == "capture_file") ok = ConfigText(n, &captureFile);
    else if (key == "playback_file") ok = ConfigText(n, &playbackFile);
    else if (key == "fail_after") ok = ConfigNumber(n, &failAfter);
    else if (key == "stall_after") ok = ConfigNumber(n, &stallAfter);
    else if (key == "open_errno") ok = ConfigNumber(n, &openErrno);
    if (!ok) {
      SNDERR("avutest: bad or unknown field %s", id);
      return -EINVAL;
    }
  }
  if (openErrno > 0) return static_cast<int>(-openErrno);

  auto* t = new (std::nothrow) TestPcm();
  if (t == nullptr) return -ENOMEM;
  t->failAfter = failAfter;
  t->stallAfter = stallAfter;
  t->timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (t->timerFd < 0) {
    delete t;
    return -errno;
  }
  struct itimerspec tick {};
  tick.it_interval.tv_nsec = kTickNs;
  tick.it_value.tv_nsec = kTickNs;
  timerfd_settime(t->timerFd, 0, &tick, nullptr);
  if (stream == SND_PCM_STREAM_CAPTURE && !captureFile.empty()) {
    t->captureFd = open(captureFile.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (stream == SND_PCM_STREAM_PLAYBACK && !playbackFile.empty()) {
    t->playbackFd = open(playbackFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }

  t->io.version = SND_PCM_IOPLUG_VERSION;
  t->io.name = "avuKit test PCM";
  t->io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC | SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
  t->io.poll_fd = t->timerFd;
  t->io.poll_events = POLLIN;
  t->io.mmap_rw = 0;
  t->io.callback = &kCallbacks;
  t->io.private_data = t;
  int err = snd_pcm_ioplug_create(&t->io, name, stream, mode);
  if (err < 0) {
    TestClose(&t->io);
    return err;
  }
  err = SetConstraints(&t->io);
  if (err < 0) {
    snd_pcm_ioplug_delete(&t->io);
    return err;
  }
  *pcmp = t->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(avutest)

}  // extern "C"
