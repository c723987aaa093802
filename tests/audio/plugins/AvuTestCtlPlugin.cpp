// A control device for the tests, loaded by alsa-lib through its external
// control plugin interface. It offers the two elements that a simple sound
// card has, "Master Playback Volume" (two channels) and "Capture Volume"
// (one channel), with a configurable range. The values live in a state file,
// so that every open of the device, by the library or by the test, sees the
// same values, as with a real card.
//
// Configuration (every value may also be a text, as "@func getenv" gives):
//   state_file  the file with the three values "left right capture"; a
//               missing file reads as all zero
//   min, max    the range of both elements (default 0 and 65535)
//   open_errno  when positive, the open fails with this error number
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

enum Key : snd_ctl_ext_key_t { kMaster = 0, kCapture = 1, kKeyCount = 2 };

const char* const kElementNames[kKeyCount] = {"Master Playback Volume", "Capture Volume"};

struct TestCtl {
  snd_ctl_ext_t ext{};
  std::string stateFile;
  long minValue = 0;
  long maxValue = 65535;
};

struct Values {
  long left = 0;
  long right = 0;
  long capture = 0;
};

bool LoadValues(const TestCtl* t, Values* out) {
  *out = Values{};
  FILE* f = fopen(t->stateFile.c_str(), "r");
  if (f == nullptr) return errno == ENOENT;
  const int n = fscanf(f, "%ld %ld %ld", &out->left, &out->right, &out->capture);
  fclose(f);
  return n == 3;
}

bool SaveValues(const TestCtl* t, const Values& v) {
  const std::string temp = t->stateFile + ".new";
  FILE* f = fopen(temp.c_str(), "w");
  if (f == nullptr) return false;
  const bool written = fprintf(f, "%ld %ld %ld\n", v.left, v.right, v.capture) > 0;
  const bool closed = fclose(f) == 0;
  return written && closed && rename(temp.c_str(), t->stateFile.c_str()) == 0;
}

int ElemCount(snd_ctl_ext_t*) { return kKeyCount; }

int ElemList(snd_ctl_ext_t*, unsigned int offset, snd_ctl_elem_id_t* id) {
  if (offset >= kKeyCount) return -EINVAL;
  snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
  snd_ctl_elem_id_set_name(id, kElementNames[offset]);
  return 0;
}

snd_ctl_ext_key_t FindElem(snd_ctl_ext_t*, const snd_ctl_elem_id_t* id) {
  const char* name = snd_ctl_elem_id_get_name(id);
  for (snd_ctl_ext_key_t k = 0; k < kKeyCount; ++k) {
    if (strcmp(name, kElementNames[k]) == 0) return k;
  }
  return SND_CTL_EXT_KEY_NOT_FOUND;
}

int GetAttribute(snd_ctl_ext_t*, snd_ctl_ext_key_t key, int* type, unsigned int* acc, unsigned int* count) {
  if (key >= kKeyCount) return -EINVAL;
  *type = SND_CTL_ELEM_TYPE_INTEGER;
  *acc = SND_CTL_EXT_ACCESS_READWRITE;
  *count = key == kMaster ? 2 : 1;
  return 0;
}

int GetIntegerInfo(snd_ctl_ext_t* ext, snd_ctl_ext_key_t, long* imin, long* imax, long* istep) {
  auto* t = static_cast<TestCtl*>(ext->private_data);
  *imin = t->minValue;
  *imax = t->maxValue;
  *istep = 1;
  return 0;
}

int ReadInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
  auto* t = static_cast<TestCtl*>(ext->private_data);
  Values v;
  if (!LoadValues(t, &v)) return -EIO;
  if (key == kMaster) {
    value[0] = v.left;
    value[1] = v.right;
  } else {
    value[0] = v.capture;
  }
  return 0;
}

int WriteInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
  auto* t = static_cast<TestCtl*>(ext->private_data);
  Values v;
  if (!LoadValues(t, &v)) return -EIO;
  const Values before = v;
  if (key == kMaster) {
    v.left = value[0];
    v.right = value[1];
  } else {
    v.capture = value[0];
  }
  if (!SaveValues(t, v)) return -EIO;
  return before.left != v.left || before.right != v.right || before.capture != v.capture ? 1 : 0;
}

int ReadEvent(snd_ctl_ext_t*, snd_ctl_elem_id_t*, unsigned int*) { return -EAGAIN; }

void Close(snd_ctl_ext_t* ext) { delete static_cast<TestCtl*>(ext->private_data); }

const snd_ctl_ext_callback_t kCallbacks = [] {
  snd_ctl_ext_callback_t c{};
  c.close = Close;
  c.elem_count = ElemCount;
  c.elem_list = ElemList;
  c.find_elem = FindElem;
  c.get_attribute = GetAttribute;
  c.get_integer_info = GetIntegerInfo;
  c.read_integer = ReadInteger;
  c.write_integer = WriteInteger;
  c.read_event = ReadEvent;
  return c;
}();

bool ConfigText(snd_config_t* n, std::string* out) {
  char* text = nullptr;
  if (snd_config_get_ascii(n, &text) < 0 || text == nullptr) return false;
  *out = text;
  free(text);
  return true;
}

bool ConfigNumber(snd_config_t* n, long* out) {
  std::string text;
  if (!ConfigText(n, &text) || text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  *out = v;
  return true;
}

}  // namespace

extern "C" {

SND_CTL_PLUGIN_DEFINE_FUNC(avutest) {
  (void)root;
  std::string stateFile;
  long minValue = 0;
  long maxValue = 65535;
  long openErrno = 0;
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id = nullptr;
    if (snd_config_get_id(n, &id) < 0) continue;
    const std::string key = id;
    if (key == "comment" || key == "type" || key == "hint") continue;
    bool ok = false;
    if (key == "state_file") ok = ConfigText(n, &stateFile);
    else if (key == "min") ok = ConfigNumber(n, &minValue);
    else if (key == "max") ok = ConfigNumber(n, &maxValue);
    else if (key == "open_errno") ok = ConfigNumber(n, &openErrno);
    if (!ok) {
      SNDERR("avutest: bad or unknown field %s", id);
      return -EINVAL;
    }
  }
  if (openErrno > 0) return static_cast<int>(-openErrno);
  if (stateFile.empty()) {
    SNDERR("avutest: no state_file");
    return -EINVAL;
  }

  auto* t = new (std::nothrow) TestCtl();
  if (t == nullptr) return -ENOMEM;
  t->stateFile = stateFile;
  t->minValue = minValue;
  t->maxValue = maxValue;
  t->ext.version = SND_CTL_EXT_VERSION;
  t->ext.card_idx = -1;
  snprintf(t->ext.id, sizeof t->ext.id, "avutest");
  snprintf(t->ext.driver, sizeof t->ext.driver, "avutest");
  snprintf(t->ext.name, sizeof t->ext.name, "avuKit test card");
  snprintf(t->ext.longname, sizeof t->ext.longname, "avuKit test card");
  snprintf(t->ext.mixername, sizeof t->ext.mixername, "avuKit test mixer");
  t->ext.poll_fd = -1;
  t->ext.callback = &kCallbacks;
  t->ext.private_data = t;
  const int err = snd_ctl_ext_create(&t->ext, name, mode);
  if (err < 0) {
    delete t;
    return err;
  }
  *handlep = t->ext.handle;
  return 0;
}

SND_CTL_PLUGIN_SYMBOL(avutest)

}  // extern "C"
