// The logger's configuration: the getter interface `Log_Cfg` through which
// the core copies a configuration, the record `Log_Cfg_T` that implements it
// with its defaults and its loading from an INI section, and the source
// `Log_Cfg_Heap_Reg` that the keys are read from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/LogPaths.h"
#include "platform/ProfileFile.h"

namespace Corvane::Base {

// Output bits.
constexpr int kLogOutputFile = 1;
constexpr int kLogOutputConsole = 2;       // standard output
constexpr int kLogOutputDebugger = 4;      // standard error, never blocking
constexpr int kLogOutputMessageBox = 8;    // standard error, never blocking

// Style bits of a line.
constexpr int kLogStyleShortTime = 1;
constexpr int kLogStyleLongTime = 2;
constexpr int kLogStyleLevel = 4;
constexpr int kLogStyleThread = 8;
constexpr int kLogStyleLineEnd = 16;
constexpr int kLogStyleSubject = 32;
constexpr int kLogStyleProcess = 64;
// The whole style value 256 means: no banners.
constexpr int kLogStyleNoBanners = 256;

// Configuration texts are cut to this many bytes, as the INI reader's buffer
// of 1024 characters did.
constexpr size_t kLogCfgValueMax = 1023;
// Tokens of a list are cut to this many bytes.
constexpr size_t kLogListTokenMax = 400;
// The smallest accepted size limit of a log file, in bytes.
constexpr uint32_t kLogMinMaxSize = 81920;

class Log_Cfg {
 public:
  virtual ~Log_Cfg() = default;
  virtual const char* file() const = 0;
  virtual const char* title() const = 0;
  virtual const char* cfg_path() const = 0;
  virtual const char* locale() const = 0;
  virtual uint32_t maxsize() const = 0;
  virtual bool overwrite() const = 0;
  virtual int output() const = 0;
  virtual int level() const = 0;
  virtual int style() const = 0;
  virtual int subjects() const = 0;
  virtual bool flush() const = 0;
  virtual int maxcount() const = 0;
  virtual int mode() const = 0;
  virtual bool head() const = 0;
  virtual Log_Module module() const = 0;
  virtual int console_level() const = 0;
  virtual int charset() const = 0;
  virtual int64_t start_time() const = 0;
  virtual uint32_t start_tick() const = 0;
};

// The keys of one section of a configuration file, read once. A file that
// is missing or unreadable reads as no keys.
class Log_Cfg_Heap_Reg {
 public:
  Log_Cfg_Heap_Reg(std::string section, const std::string& path);
  // For input that is already in memory (tests, fuzzing).
  Log_Cfg_Heap_Reg(std::string section, Platform::ProfileFile profile);

  // The key's text cut to kLogCfgValueMax bytes; nothing when the key is
  // missing or its value is empty.
  std::optional<std::string> read(std::string_view key) const;

 private:
  std::string _section;
  Platform::ProfileFile _profile;
};

class Log_Cfg_T : public Log_Cfg {
 public:
  // The defaults: maxsize 10485760, maxcount 20, output 1, level 7, style 255,
  // subjects -1, no overwrite, no flush, banners on, section "logger",
  // locale ".ACP", console_level = level, charset 0. Null texts read as empty.
  Log_Cfg_T(const char* file, const char* title);
  // Every getter of `other` but cfg_path (file and title only when not null);
  // include, exclude, cfg_path, section and cfg_mtime stay empty.
  explicit Log_Cfg_T(const Log_Cfg& other);
  Log_Cfg_T(const Log_Cfg_T&) = default;
  Log_Cfg_T& operator=(const Log_Cfg_T&) = default;

  const char* file() const override { return _file.c_str(); }
  const char* title() const override { return _title.c_str(); }
  const char* cfg_path() const override { return _cfgPath.c_str(); }
  const char* locale() const override { return _locale.c_str(); }
  uint32_t maxsize() const override { return _maxsize; }
  bool overwrite() const override { return _overwrite; }
  int output() const override { return _output; }
  int level() const override { return _level; }
  int style() const override { return _style; }
  int subjects() const override { return _subjects; }
  bool flush() const override { return _flush; }
  int maxcount() const override { return _maxcount; }
  int mode() const override { return _mode; }
  bool head() const override { return _head; }
  Log_Module module() const override { return _module; }
  int console_level() const override { return _consoleLevel; }
  int charset() const override { return _charset; }
  int64_t start_time() const override { return _startTime; }
  uint32_t start_tick() const override { return _startTick; }

  const std::vector<std::string>& include() const { return _include; }
  const std::vector<std::string>& exclude() const { return _exclude; }
  const std::string& section() const { return _section; }
  // Modification time of the configuration file (nanoseconds since 1970)
  // when it was last read; 0 when it could not be examined.
  int64_t cfg_mtime() const { return _cfgMtime; }

  void set_file(std::string v) { _file = std::move(v); }
  void set_title(std::string v) { _title = std::move(v); }
  void set_maxsize(uint32_t v) { _maxsize = v; }
  void set_maxcount(int v) { _maxcount = v; }
  void set_output(int v) { _output = v; }
  void set_level(int v) { _level = v; }
  void set_style(int v) { _style = v; }
  void set_subjects(int v) { _subjects = v; }
  void set_overwrite(bool v) { _overwrite = v; }
  void set_flush(bool v) { _flush = v; }
  void set_head(bool v) { _head = v; }
  void set_module(Log_Module v) { _module = v; }
  void set_mode(int v) { _mode = v; }
  void set_console_level(int v) { _consoleLevel = v; }
  void set_start(int64_t time, uint32_t tick) {
    _startTime = time;
    _startTick = tick;
  }
  void set_cfg_mtime(int64_t v) { _cfgMtime = v; }

  // Reads the keys of the section (null: keep `section`) of the file (null:
  // use `cfg_path`); a relative path is taken from this library's folder.
  // Always 0: a missing file or key leaves the values as they are.
  int load(const char* section, const char* cfgPath);
  // The key-reading steps of load, from a source already set up.
  void load_keys(const Log_Cfg_Heap_Reg& source);

  // The include/exclude test of narrow messages; `subject` may be null.
  bool passes_filter(std::string_view text, const char* subject) const;

 private:
  std::string _file;
  std::string _title;
  uint32_t _maxsize = 10485760;
  int _maxcount = 20;
  int _output = 1;
  int _level = 7;
  int _style = 255;
  int _subjects = -1;
  bool _overwrite = false;
  bool _flush = false;
  bool _head = true;
  Log_Module _module = nullptr;
  std::vector<std::string> _include;
  std::vector<std::string> _exclude;
  std::string _cfgPath;
  std::string _section = "logger";
  int64_t _cfgMtime = 0;
  int _mode = 0;
  // Read and kept, without effect: log files are always UTF-8 and the
  // process locale is never changed.
  std::string _locale = ".ACP";
  int _consoleLevel = 7;
  int _charset = 0;
  int64_t _startTime = 0;
  uint32_t _startTick = 0;
};

// Splits a list: "," and ";" outside quotes end a token; a single or double
// quote opens a stretch closed by the same character, in which separators do
// not split (the quotes stay in the token). Each token is cut to
// kLogListTokenMax bytes, stripped of leading and trailing bytes 1 to 32, and
// appended to the list when not empty.
void log_split_list(std::string_view text, std::vector<std::string>& inoutList);

// The value of the first row of level words ("low,warning" 7,
// "normal,medium,info" 15, "detail,debug" 63, "all,full" -1, "none" 0) with a
// word equal to the whole text lowered (A to Z only); nothing when none is.
std::optional<int> log_level_word(std::string_view text);
// The same with the style words ("short,simple" 61, "long,normal" 126,
// "all,full" 255, "none" 256).
std::optional<int> log_style_word(std::string_view text);

// Modification time of a regular file in nanoseconds since 1970; 0 when it
// cannot be examined or is not a regular file.
int64_t log_file_mtime(const std::string& path);

}  // namespace Corvane::Base
