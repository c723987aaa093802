#include "platform/AlsaAudioSystem.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/LogFacade.h"
#include "platform/AlsaAudioMixer.h"
#include "platform/AlsaAudioPcm.h"

namespace Corvane::Platform {

using Base::LOG_LVL_ERR;
using Base::LOG_LVL_VBS;
using Base::LogStream;

namespace {

// alsa-lib writes its messages to the standard error stream unless a handler
// is set; a library loaded by a host must not write there. They go to the
// wide log at the verbose level: they are alsa-lib's view of the sound
// system (on a machine without a sound card, a dozen "cannot find card '0'"
// at every open), and the 8-bit log would also echo them, without a line
// end, onto the host's standard output amid the host's own lines.
void AlsaErrorHandler(const char* file, int line, const char* function, int err, const char* fmt, ...) {
  char text[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  LogStream log(LOG_LVL_VBS);
  log << "ALSA lib " << (file ? file : "") << ":" << line << ":(" << (function ? function : "") << ") " << text;
  if (err != 0) log << ": " << snd_strerror(err);
}

// What this library sets in alsa-lib, undone when the library unloads: the
// handler would otherwise point into unloaded code for a host that keeps
// using alsa-lib, and the configuration cache alsa-lib keeps for the process
// would be lost (leaked) when alsa-lib is unloaded together with us. Handles
// still open hold their own reference to the configuration.
struct AlsaLibrarySettings {
  AlsaLibrarySettings() { snd_lib_error_set_handler(&AlsaErrorHandler); }
  ~AlsaLibrarySettings() {
    snd_lib_error_set_handler(nullptr);
    snd_config_update_free_global();
  }
};

void InstallErrorHandler() {
  static AlsaLibrarySettings settings;
  (void)settings;
}

bool IsConnectionError(int err) {
  switch (-err) {
    case ECONNREFUSED:
    case ECONNRESET:
    case ECONNABORTED:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ETIMEDOUT:
      return true;
    default:
      return false;
  }
}

// A hint value, freed here; empty when missing.
std::string HintValue(const void* hint, const char* id) {
  char* value = snd_device_name_get_hint(hint, id);
  if (value == nullptr) return std::string();
  std::string text(value);
  std::free(value);
  return text;
}

// Whether the configuration defines a control of this name. It is looked up
// rather than opened: opening a sound server's control would connect to it.
bool ControlDefined(const std::string& name) {
  snd_config_t* top = nullptr;
  if (snd_config_update_ref(&top) < 0 || top == nullptr) return false;
  snd_config_t* node = nullptr;
  const bool found = snd_config_search(top, ("ctl." + name).c_str(), &node) == 0;
  snd_config_unref(top);
  return found;
}

}  // namespace

AudioResult AlsaOpenResult(int err) {
  if (err >= 0) return AudioResult::kOk;
  switch (-err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return AudioResult::kBadDevice;
    case EBUSY:
      return AudioResult::kBusy;
    default:
      return IsConnectionError(err) ? AudioResult::kNoDriver : AudioResult::kFailed;
  }
}

AudioResult AlsaStreamResult(int err) {
  if (err >= 0) return AudioResult::kOk;
  switch (-err) {
    case ENODEV:
    case EIO:
    case ESHUTDOWN:
    case ENOTCONN:
      return AudioResult::kBrokeDown;
    default:
      return IsConnectionError(err) ? AudioResult::kBrokeDown : AudioResult::kFailed;
  }
}

AlsaAudioSystem::AlsaAudioSystem() { InstallErrorHandler(); }

AlsaAudioSystem::~AlsaAudioSystem() = default;

std::shared_ptr<AudioSystem> AlsaAudioSystem::Shared() {
  static const std::shared_ptr<AudioSystem> shared = std::make_shared<AlsaAudioSystem>();
  return shared;
}

std::vector<AudioDeviceInfo> AlsaAudioSystem::ListDevices(AudioDirection direction) {
  std::vector<AudioDeviceInfo> devices;
  ListCardDevices(direction, &devices);
  ListConfiguredDevices(direction, &devices);
  return devices;
}

void AlsaAudioSystem::ListCardDevices(AudioDirection direction, std::vector<AudioDeviceInfo>* out) {
  const snd_pcm_stream_t stream =
      direction == AudioDirection::kCapture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
  snd_ctl_card_info_t* cardInfo = nullptr;
  snd_pcm_info_t* pcmInfo = nullptr;
  if (snd_ctl_card_info_malloc(&cardInfo) < 0) return;
  if (snd_pcm_info_malloc(&pcmInfo) < 0) {
    snd_ctl_card_info_free(cardInfo);
    return;
  }
  int card = -1;
  while (snd_card_next(&card) == 0 && card >= 0) {
    const std::string ctlName = "hw:" + std::to_string(card);
    snd_ctl_t* ctl = nullptr;
    if (snd_ctl_open(&ctl, ctlName.c_str(), SND_CTL_NONBLOCK) < 0) continue;
    if (snd_ctl_card_info(ctl, cardInfo) == 0) {
      const std::string cardId = snd_ctl_card_info_get_id(cardInfo);
      const std::string cardName = snd_ctl_card_info_get_name(cardInfo);
      int device = -1;
      while (snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
        snd_pcm_info_set_device(pcmInfo, static_cast<unsigned>(device));
        snd_pcm_info_set_subdevice(pcmInfo, 0);
        snd_pcm_info_set_stream(pcmInfo, stream);
        // A device without this direction answers with an error.
        if (snd_ctl_pcm_info(ctl, pcmInfo) < 0) continue;
        AudioDeviceInfo info;
        info.name = cardName + ": " + snd_pcm_info_get_name(pcmInfo);
        info.pcmName = "plughw:CARD=" + cardId + ",DEV=" + std::to_string(device);
        info.mixerName = "hw:CARD=" + cardId;
        out->push_back(std::move(info));
      }
    }
    snd_ctl_close(ctl);
  }
  snd_pcm_info_free(pcmInfo);
  snd_ctl_card_info_free(cardInfo);
}

void AlsaAudioSystem::ListConfiguredDevices(AudioDirection direction, std::vector<AudioDeviceInfo>* out) {
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr) return;
  const char* const otherDirection = direction == AudioDirection::kCapture ? "Output" : "Input";
  for (void** hint = hints; *hint != nullptr; ++hint) {
    const std::string name = HintValue(*hint, "NAME");
    std::string description = HintValue(*hint, "DESC");
    const std::string ioid = HintValue(*hint, "IOID");
    if (name.empty() || description.empty()) continue;
    if (name.find_first_of(":\"\\") != std::string::npos) continue;
    if (name == "default" || name == "null" || name == "sysdefault") continue;
    if (ioid == otherDirection) continue;
    for (char& c : description) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    AudioDeviceInfo info;
    info.name = description;
    info.pcmName = "plug:\"" + name + "\"";
    info.mixerName = ControlDefined(name) ? name : kDefaultMixerName;
    out->push_back(std::move(info));
  }
  snd_device_name_free_hint(hints);
}

AudioResult AlsaAudioSystem::OpenPcm(const PcmRequest& request, std::unique_ptr<AudioPcm>* out) {
  return AlsaAudioPcm::Open(request, out);
}

AudioResult AlsaAudioSystem::OpenMixer(const std::string& mixerName, const MixerElementNames& names,
                                       std::unique_ptr<AudioMixer>* out) {
  return AlsaAudioMixer::Open(mixerName, names, out);
}

}  // namespace Corvane::Platform
