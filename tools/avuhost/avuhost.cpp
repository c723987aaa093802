// avuhost: a small host program that loads avuKit.so and drives its exports.
//
//   avuhost [--lib PATH] info              load the library, list the exports it has
//   avuhost [--lib PATH] session STEP...   make an instance and run the steps in order
//
// File commands (no instance, no sound card; paths are UTF-8 on the command
// line and UTF-16 at the library, positions are tenths of a second):
//   avuhost [--lib PATH] convert SRC DST          avuConvertfile
//   avuhost [--lib PATH] normalise SRC DST        avuNormalizefile
//   avuhost [--lib PATH] slice SRC DST BEGIN END  avuSliceFile
//   avuhost [--lib PATH] join LEFT RIGHT DST      avuChannelfile
//   avuhost [--lib PATH] details FILE             avuGetFileDetail
// Each prints one line with the export's result ("convert result=0";
// details adds "time_ds=N" on success) and exits with 0 when the result was
// 0, else 1. Relative paths are resolved by the library: from the folder of
// this program, except the inputs and output of join, which are taken from
// the current folder.
//
// Steps of a session (texts are UTF-8 on the command line, UTF-16 at the
// library):
//   set KEY VALUE             avuSetParam. A VALUE of @notify, @datastream,
//                             @wlog or @log stands for this program's own
//                             event, data-stream, wide-log or 8-bit-log
//                             function, written as its decimal address.
//   get KEY CAPACITY          avuGetParam with an empty request
//   ask KEY CAPACITY REQUEST  avuGetParam with REQUEST in the buffer
//   stop | pause | continue   avuStop, avuPause, avuContinue
//   wait MS                   sleep while events arrive
//   destroy                   avuDestoryInstance (later steps use the old handle)
//   cycles N                  make and destroy N more instances
//   record FILE MAXLEN        avuRecord, MAXLEN in tenths of a second
//   play FILE BEGIN END       avuPlay, the range in tenths of a second
//   playdata FILE             avuPlayData with the PCM of a WAV file's
//                             "data" chunk, read by this program
//   playbytes FILE            avuPlayData with the whole file's bytes as
//                             they are (for example Speex records, with
//                             "datastreamtype" 1): "playbytes result=N
//                             bytes=N"
//   scan FILE                 avuScanfile ("scan result=N time_ds=N")
//   until CODE MS             wait until an event with CODE (hexadecimal,
//                             e.g. 0x4214) has arrived in this session, at
//                             most MS milliseconds ("until 0x4214
//                             seen=yes|no"); an event of an earlier step
//                             counts too
//
// Everything the library hands back is printed on standard output, one line
// each: the results of the steps, every event ("event code=0x4240 user=0x0
// text=..."), every data-stream call and every log line that reaches the
// program's log functions.
#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HostLibrary.h"
#include "avuKit.h"

namespace {

using CreateFn = int (*)(void**);
using DestroyFn = int (*)(void**);
using SetParamFn = int (*)(void*, const char16_t*, const char16_t*);
using GetParamFn = int (*)(void*, const char16_t*, char16_t*, int*);
using HandleFn = int (*)(void*);
using TwoPathFn = int (*)(const char16_t*, const char16_t*);
using ThreePathFn = int (*)(const char16_t*, const char16_t*, const char16_t*);
using SliceFn = int (*)(const char16_t*, const char16_t*, float, float);
using DetailFn = int (*)(const char16_t*, int*);
using PlayFn = int (*)(void*, const char16_t*, int, int, void*);
using PlayDataFn = int (*)(void*, const char*, int, void*);
using RecordFn = int (*)(void*, const char16_t*, int, void*);
using ScanFn = int (*)(void*, const char16_t*, int*, void*);

// Lines come from the library's threads as well as from the main thread.
std::mutex gOutputMutex;

void PrintLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(gOutputMutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// UTF-8 to UTF-16 and back, enough for the texts of this program (no
// validation beyond replacing what is malformed with U+FFFD).
std::u16string Utf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 6 && i + 1 < s.size()) {
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      n = 2;
    } else if ((c >> 4) == 14 && i + 2 < s.size()) {
      cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
      n = 3;
    } else if ((c >> 3) == 30 && i + 3 < s.size()) {
      cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
           ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
      n = 4;
    }
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf8(const char16_t* text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = '?';
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::string Utf8(const char16_t* text) {
  size_t n = 0;
  if (text) {
    while (text[n] != 0) ++n;
  }
  return text ? Utf8(text, n) : std::string();
}

std::string Hex(uintptr_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%" PRIxPTR, v);
  return buf;
}

// The event codes seen so far, for the "until" step.
std::mutex gSeenMutex;
std::condition_variable gSeenChanged;
std::vector<int> gSeenCodes;

void OnEvent(int code, const char16_t* text, void* user) {
  {
    std::lock_guard<std::mutex> lock(gSeenMutex);
    gSeenCodes.push_back(code);
  }
  gSeenChanged.notify_all();
  PrintLine("event code=" + Hex(static_cast<uintptr_t>(code)) + " user=" + Hex(reinterpret_cast<uintptr_t>(user)) +
            " text=" + Utf8(text));
}

void OnDataStream(const char* data, int len, void* user) {
  std::string head;
  for (int i = 0; i < len && i < 8; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(data[i]));
    head += b;
  }
  PrintLine("data len=" + std::to_string(len) + " user=" + Hex(reinterpret_cast<uintptr_t>(user)) + " head=" + head);
}

void OnWideLog(int level, const char16_t* text) {
  PrintLine("log level=" + std::to_string(level) + " text=" + Utf8(text));
}

void OnNarrowLog(int level, const char* text) {
  PrintLine("logA level=" + std::to_string(level) + " text=" + std::string(text ? text : ""));
}

std::string AddressText(const void* address) { return std::to_string(reinterpret_cast<uintptr_t>(address)); }

std::string ExpandValue(const std::string& value) {
  if (value == "@notify") return AddressText(reinterpret_cast<const void*>(&OnEvent));
  if (value == "@datastream") return AddressText(reinterpret_cast<const void*>(&OnDataStream));
  if (value == "@wlog") return AddressText(reinterpret_cast<const void*>(&OnWideLog));
  if (value == "@log") return AddressText(reinterpret_cast<const void*>(&OnNarrowLog));
  return value;
}

int Usage() {
  std::fprintf(stderr,
               "usage: avuhost [--lib PATH] COMMAND\n"
               "commands:\n"
               "  info             load the library and list the exports it provides\n"
               "  session STEP...  make an instance and run the steps (see the source's head)\n"
               "  convert SRC DST | normalise SRC DST | slice SRC DST BEGIN END |\n"
               "  join LEFT RIGHT DST | details FILE\n"
               "                   the file operations (positions in tenths of a second)\n"
               "steps: set KEY VALUE | get KEY CAPACITY | ask KEY CAPACITY REQUEST |\n"
               "       stop | pause | continue | wait MS | destroy | cycles N |\n"
               "       record FILE MAXLEN | play FILE BEGIN END | playdata FILE | playbytes FILE |\n"
               "       scan FILE | until CODE MS\n");
  return 2;
}

// A whole argument as a float, without the process locale.
bool ReadFloat(const std::string& text, float* out) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const std::from_chars_result r = std::from_chars(first, last, *out);
  return !text.empty() && r.ec == std::errc() && r.ptr == last;
}

// The file commands: one export call each, its result on one line.
int CmdFile(avuhost::HostLibrary& lib, const std::vector<std::string>& args) {
  const std::string& command = args[0];
  auto missing = [&](const char* name) {
    std::fprintf(stderr, "avuhost: the library lacks %s\n", name);
    return 1;
  };
  auto report = [&](int result, const std::string& extra) {
    PrintLine(command + " result=" + std::to_string(result) + extra);
    return result == 0 ? 0 : 1;
  };
  if ((command == "convert" || command == "normalise") && args.size() == 3) {
    const char* name = command == "convert" ? "avuConvertfile" : "avuNormalizefile";
    auto fn = reinterpret_cast<TwoPathFn>(lib.Find(name));
    if (!fn) return missing(name);
    return report(fn(Utf16(args[1]).c_str(), Utf16(args[2]).c_str()), "");
  }
  if (command == "join" && args.size() == 4) {
    auto fn = reinterpret_cast<ThreePathFn>(lib.Find("avuChannelfile"));
    if (!fn) return missing("avuChannelfile");
    return report(fn(Utf16(args[1]).c_str(), Utf16(args[2]).c_str(), Utf16(args[3]).c_str()), "");
  }
  if (command == "slice" && args.size() == 5) {
    float begin = 0;
    float end = 0;
    if (!ReadFloat(args[3], &begin) || !ReadFloat(args[4], &end)) return Usage();
    auto fn = reinterpret_cast<SliceFn>(lib.Find("avuSliceFile"));
    if (!fn) return missing("avuSliceFile");
    return report(fn(Utf16(args[1]).c_str(), Utf16(args[2]).c_str(), begin, end), "");
  }
  if (command == "details" && args.size() == 2) {
    auto fn = reinterpret_cast<DetailFn>(lib.Find("avuGetFileDetail"));
    if (!fn) return missing("avuGetFileDetail");
    int tenths = 0;
    const int result = fn(Utf16(args[1]).c_str(), &tenths);
    return report(result, result == 0 ? " time_ds=" + std::to_string(tenths) : std::string());
  }
  return Usage();
}

bool IsFileCommand(const std::string& command) {
  return command == "convert" || command == "normalise" || command == "slice" || command == "join" ||
         command == "details";
}

int CmdInfo(avuhost::HostLibrary& lib, const std::string& path) {
  std::printf("library: %s\n", path.c_str());
  int found = 0;
  for (const std::string& name : avuhost::ExportNames()) {
    const bool has = lib.Find(name.c_str()) != nullptr;
    found += has ? 1 : 0;
    std::printf("  %-20s %s\n", name.c_str(), has ? "yes" : "not yet");
  }
  std::printf("exports: %d of %zu\n", found, avuhost::ExportNames().size());
  return 0;
}

bool ReadInt(const std::string& text, long* out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0') return false;
  *out = v;
  return true;
}

uint32_t ReadLe32(const std::vector<char>& bytes, size_t at) {
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
  return v;
}

// The bytes of the "data" chunk of a RIFF/WAVE file, walked chunk by chunk
// with every size checked against what the file holds. The format is not
// checked: the library is handed the bytes as they are, as a host would.
bool ReadWavData(const std::string& path, std::vector<char>* outData, std::string* outError) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *outError = "cannot open";
    return false;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    *outError = "not a RIFF/WAVE file";
    return false;
  }
  uint64_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint64_t size = ReadLe32(bytes, static_cast<size_t>(at + 4));
    const uint64_t body = at + 8;
    if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      if (size > bytes.size() - body) {
        *outError = "the data chunk runs past the end of the file";
        return false;
      }
      if (size > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
        *outError = "the data chunk is too large";
        return false;
      }
      outData->assign(bytes.begin() + static_cast<std::ptrdiff_t>(body),
                      bytes.begin() + static_cast<std::ptrdiff_t>(body + size));
      return true;
    }
    // Chunks are padded to an even size.
    at = body + size + (size & 1u);
  }
  *outError = "no data chunk";
  return false;
}

// The whole file, unchanged. The library takes the length as an int, so a
// larger file is refused here rather than cut.
bool ReadFileBytes(const std::string& path, std::vector<char>* outBytes, std::string* outError) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *outError = "cannot open";
    return false;
  }
  outBytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *outError = "cannot read";
    return false;
  }
  if (outBytes->size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    *outError = "the file is too large";
    return false;
  }
  return true;
}

// Waits until an event with this code has arrived, at most `ms`.
bool WaitForEvent(int code, long ms) {
  std::unique_lock<std::mutex> lock(gSeenMutex);
  return gSeenChanged.wait_for(lock, std::chrono::milliseconds(ms), [code] {
    return std::find(gSeenCodes.begin(), gSeenCodes.end(), code) != gSeenCodes.end();
  });
}

bool ReadHexCode(const std::string& text, int* out) {
  const bool prefixed = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* first = text.data() + (prefixed ? 2 : 0);
  const char* last = text.data() + text.size();
  const std::from_chars_result r = std::from_chars(first, last, *out, 16);
  return first != last && r.ec == std::errc() && r.ptr == last;
}

int GetStep(GetParamFn getParam, void* handle, const std::string& key, long capacity, const std::string& request) {
  // The buffer is filled with a marker so that the output can tell whether
  // the library wrote into it.
  constexpr char16_t kMarker = u'#';
  const size_t room = static_cast<size_t>(std::max<long>(capacity, 0));
  std::vector<char16_t> buffer(room + 1, kMarker);
  const std::u16string req = Utf16(request);
  std::copy_n(req.begin(), std::min(req.size(), room), buffer.begin());
  if (req.size() < room) buffer[req.size()] = u'\0';
  const std::vector<char16_t> before = buffer;
  int length = static_cast<int>(capacity);
  const std::u16string k = Utf16(key);
  const int result = getParam(handle, k.c_str(), buffer.data(), &length);
  std::string line = "get " + key + " capacity=" + std::to_string(capacity) + " result=" + std::to_string(result) +
                     " length=" + std::to_string(length) + " untouched=" + (buffer == before ? "yes" : "no");
  if (result == 0 && length >= 0 && static_cast<size_t>(length) <= room) {
    line += " text=" + Utf8(buffer.data(), static_cast<size_t>(length));
  }
  PrintLine(line);
  return 0;
}

int CmdSession(avuhost::HostLibrary& lib, const std::vector<std::string>& steps) {
  auto create = reinterpret_cast<CreateFn>(lib.Find("avuCreateInstance"));
  auto destroy = reinterpret_cast<DestroyFn>(lib.Find("avuDestoryInstance"));
  auto setParam = reinterpret_cast<SetParamFn>(lib.Find("avuSetParam"));
  auto getParam = reinterpret_cast<GetParamFn>(lib.Find("avuGetParam"));
  auto stop = reinterpret_cast<HandleFn>(lib.Find("avuStop"));
  auto pause = reinterpret_cast<HandleFn>(lib.Find("avuPause"));
  auto resume = reinterpret_cast<HandleFn>(lib.Find("avuContinue"));
  if (!create || !destroy || !setParam || !getParam || !stop || !pause || !resume) {
    std::fprintf(stderr, "avuhost: the library lacks the instance exports\n");
    return 1;
  }
  // The action exports are looked up when a step needs them, so that the
  // other steps still run against a library that lacks them.
  auto play = reinterpret_cast<PlayFn>(lib.Find("avuPlay"));
  auto playData = reinterpret_cast<PlayDataFn>(lib.Find("avuPlayData"));
  auto record = reinterpret_cast<RecordFn>(lib.Find("avuRecord"));
  auto scan = reinterpret_cast<ScanFn>(lib.Find("avuScanfile"));
  auto lacks = [](const char* name) {
    std::fprintf(stderr, "avuhost: the library lacks %s\n", name);
    return 1;
  };
  void* handle = nullptr;
  const int created = create(&handle);
  PrintLine("create result=" + std::to_string(created) + " handle=" + (handle ? "set" : "null"));
  if (handle == nullptr) return 1;
  bool destroyed = false;
  for (size_t i = 1; i < steps.size(); ++i) {
    const std::string& step = steps[i];
    auto argument = [&](size_t k) -> const std::string* {
      return i + k < steps.size() ? &steps[i + k] : nullptr;
    };
    if (step == "set" && argument(2)) {
      const std::string value = ExpandValue(*argument(2));
      if (value != *argument(2)) PrintLine("address " + *argument(2) + "=" + value);
      const int r = setParam(handle, Utf16(*argument(1)).c_str(), Utf16(value).c_str());
      PrintLine("set " + *argument(1) + " result=" + std::to_string(r));
      i += 2;
    } else if ((step == "get" && argument(2)) || (step == "ask" && argument(3))) {
      long capacity = 0;
      if (!ReadInt(*argument(2), &capacity)) return Usage();
      GetStep(getParam, handle, *argument(1), capacity, step == "ask" ? *argument(3) : std::string());
      i += step == "ask" ? 3 : 2;
    } else if (step == "stop") {
      PrintLine("stop result=" + std::to_string(stop(handle)));
    } else if (step == "pause") {
      PrintLine("pause result=" + std::to_string(pause(handle)));
    } else if (step == "continue") {
      PrintLine("continue result=" + std::to_string(resume(handle)));
    } else if (step == "wait" && argument(1)) {
      long ms = 0;
      if (!ReadInt(*argument(1), &ms) || ms < 0) return Usage();
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      i += 1;
    } else if (step == "destroy") {
      void* copy = handle;
      const int r = destroy(&copy);
      destroyed = true;
      PrintLine("destroy result=" + std::to_string(r) + " handle=" + (copy == handle ? "kept" : "changed"));
    } else if (step == "cycles" && argument(1)) {
      long n = 0;
      if (!ReadInt(*argument(1), &n) || n < 0) return Usage();
      int failures = 0;
      for (long k = 0; k < n; ++k) {
        void* h = nullptr;
        if (create(&h) != 0 || h == nullptr) ++failures;
        if (destroy(&h) != 0) ++failures;
      }
      PrintLine("cycles " + std::to_string(n) + " failures=" + std::to_string(failures));
      i += 1;
    } else if (step == "record" && argument(2)) {
      long maxLength = 0;
      if (!ReadInt(*argument(2), &maxLength) || maxLength < std::numeric_limits<int>::min() ||
          maxLength > std::numeric_limits<int>::max()) {
        return Usage();
      }
      if (!record) return lacks("avuRecord");
      const int r = record(handle, Utf16(*argument(1)).c_str(), static_cast<int>(maxLength), nullptr);
      PrintLine("record result=" + std::to_string(r));
      i += 2;
    } else if (step == "play" && argument(3)) {
      long begin = 0;
      long end = 0;
      if (!ReadInt(*argument(2), &begin) || !ReadInt(*argument(3), &end) ||
          begin < std::numeric_limits<int>::min() || begin > std::numeric_limits<int>::max() ||
          end < std::numeric_limits<int>::min() || end > std::numeric_limits<int>::max()) {
        return Usage();
      }
      if (!play) return lacks("avuPlay");
      const int r = play(handle, Utf16(*argument(1)).c_str(), static_cast<int>(begin), static_cast<int>(end), nullptr);
      PrintLine("play result=" + std::to_string(r));
      i += 3;
    } else if (step == "playdata" && argument(1)) {
      if (!playData) return lacks("avuPlayData");
      std::vector<char> pcm;
      std::string error;
      if (!ReadWavData(*argument(1), &pcm, &error)) {
        std::fprintf(stderr, "avuhost: %s: %s\n", argument(1)->c_str(), error.c_str());
        return 1;
      }
      const int r = playData(handle, pcm.data(), static_cast<int>(pcm.size()), nullptr);
      PrintLine("playdata result=" + std::to_string(r) + " bytes=" + std::to_string(pcm.size()));
      i += 1;
    } else if (step == "playbytes" && argument(1)) {
      if (!playData) return lacks("avuPlayData");
      std::vector<char> bytes;
      std::string error;
      if (!ReadFileBytes(*argument(1), &bytes, &error)) {
        std::fprintf(stderr, "avuhost: %s: %s\n", argument(1)->c_str(), error.c_str());
        return 1;
      }
      const int r = playData(handle, bytes.data(), static_cast<int>(bytes.size()), nullptr);
      PrintLine("playbytes result=" + std::to_string(r) + " bytes=" + std::to_string(bytes.size()));
      i += 1;
    } else if (step == "scan" && argument(1)) {
      if (!scan) return lacks("avuScanfile");
      int tenths = 0;
      const int r = scan(handle, Utf16(*argument(1)).c_str(), &tenths, nullptr);
      PrintLine("scan result=" + std::to_string(r) + " time_ds=" + std::to_string(tenths));
      i += 1;
    } else if (step == "until" && argument(2)) {
      int code = 0;
      long ms = 0;
      if (!ReadHexCode(*argument(1), &code) || !ReadInt(*argument(2), &ms) || ms < 0) return Usage();
      const bool seen = WaitForEvent(code, ms);
      PrintLine("until " + *argument(1) + " seen=" + (seen ? "yes" : "no"));
      i += 2;
    } else {
      return Usage();
    }
  }
  if (!destroyed) destroy(&handle);
  PrintLine("end");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string libPath = avuhost::DefaultLibraryPath();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--lib") == 0 && i + 1 < argc) {
      libPath = argv[++i];
    } else {
      args.emplace_back(argv[i]);
    }
  }
  if (args.empty()) return Usage();
  avuhost::HostLibrary lib;
  std::string error;
  if (!lib.Load(libPath, &error)) {
    std::fprintf(stderr, "avuhost: cannot load %s: %s\n", libPath.c_str(), error.c_str());
    return 1;
  }
  if (args[0] == "info") return CmdInfo(lib, libPath);
  if (args[0] == "session") return CmdSession(lib, args);
  if (IsFileCommand(args[0])) return CmdFile(lib, args);
  return Usage();
}
