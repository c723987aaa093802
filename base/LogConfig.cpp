/*
 * Fills a logger configuration from one section of an INI file and answers whether a message
 * passes its include and exclude lists. A load fixes the path, notes the file's time, reads the
 * section into a key source and hands that to load_keys, which turns texts into numbers first and
 * into level or style words second. The same list splitter serves the word tables and the two
 * filter lists, so its rules on quotes, cutting and stripping hold for both.
 */
#include "base/LogConfig.h"

#include <sys/stat.h>

#include "base/NumberText.h"

namespace Corvane::Base {

namespace {

struct WordRow {
  const char* words;  // a list, split like the include and exclude lists
  int value;
};

// Rows are tried in this order; the first with an equal word wins.
constexpr WordRow kLevelWords[] = {
    {"low,warning", 7},
    {"normal,medium,info", 15},
    {"detail,debug", 63},
    {"all,full", -1},
    {"none", 0},
};

constexpr WordRow kStyleWords[] = {
    {"short,simple", 61},
    {"long,normal", 126},
    {"all,full", 255},
    {"none", 256},
};

std::string LowerAsciiLetters(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

template <size_t N>
std::optional<int> MatchWord(std::string_view text, const WordRow (&rows)[N]) {
  // The whole text must equal one word: "Info" is lowered and gives 15 from the level rows, while
  // "info,debug" equals no single word and gives nothing.
  const std::string lowered = LowerAsciiLetters(text);
  for (const WordRow& row : rows) {
    std::vector<std::string> words;
    log_split_list(row.words, words);
    for (const std::string& word : words) {
      if (word == lowered) return row.value;
    }
  }
  return std::nullopt;
}

// The cast matters where char is signed: UTF-8 bytes above 127 would be negative there and count
// as blanks.
bool IsStrippable(char c) { return static_cast<unsigned char>(c) <= 32; }

void AddToken(std::string_view token, std::vector<std::string>& inoutList) {
  // The cut comes before the stripping, so blanks use up the limit: 10 blanks and 395 letters are
  // cut to 400 bytes and leave 390 letters.
  if (token.size() > kLogListTokenMax) token = token.substr(0, kLogListTokenMax);
  size_t b = 0;
  size_t e = token.size();
  while (b < e && IsStrippable(token[b])) ++b;
  while (e > b && IsStrippable(token[e - 1])) --e;
  if (e > b) inoutList.emplace_back(token.substr(b, e - b));
}

// A relative configuration path is taken from this library's folder.
std::string AbsoluteConfigPath(const std::string& path) {
  if (path.empty() || log_is_absolute(path)) return path;
  return log_join_path(path, log_module_folder(log_this_module()));
}

}  // namespace

void log_split_list(std::string_view text, std::vector<std::string>& inoutList) {
  size_t start = 0;
  char quote = 0;
  // For a,"b;c" the comma ends the first token and the quoted semicolon is passed over, which
  // gives a and "b;c". A quote that is never closed runs to the end of the text.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ',' || c == ';') {
      AddToken(text.substr(start, i - start), inoutList);
      start = i + 1;
    }
  }
  // The last token has no separator after it and is added here; after a trailing separator it is
  // empty and AddToken drops it.
  AddToken(text.substr(start), inoutList);
}

std::optional<int> log_level_word(std::string_view text) { return MatchWord(text, kLevelWords); }
std::optional<int> log_style_word(std::string_view text) { return MatchWord(text, kStyleWords); }

int64_t log_file_mtime(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  // Widened before the multiplication so that the product is computed in 64 bits; 2 s and 5 ns
  // give 2000000005.
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

Log_Cfg_Heap_Reg::Log_Cfg_Heap_Reg(std::string section, const std::string& path)
    : _section(std::move(section)), _profile(Platform::ProfileFile::Read(path)) {}

Log_Cfg_Heap_Reg::Log_Cfg_Heap_Reg(std::string section, Platform::ProfileFile profile)
    : _section(std::move(section)), _profile(std::move(profile)) {}

std::optional<std::string> Log_Cfg_Heap_Reg::read(std::string_view key) const {
  std::optional<std::string> value = _profile.GetString(_section, key);
  // A key with an empty value counts as missing, so it cannot blank out a text or number that the
  // configuration already holds.
  if (!value || value->empty()) return std::nullopt;
  if (value->size() > kLogCfgValueMax) value->resize(kLogCfgValueMax);
  return value;
}

Log_Cfg_T::Log_Cfg_T(const char* file, const char* title)
    : _file(file ? file : ""), _title(title ? title : "") {}

Log_Cfg_T::Log_Cfg_T(const Log_Cfg& other)
    : _file(other.file() ? other.file() : ""),
      _title(other.title() ? other.title() : ""),
      _maxsize(other.maxsize()),
      _maxcount(other.maxcount()),
      _output(other.output()),
      _level(other.level()),
      _style(other.style()),
      _subjects(other.subjects()),
      _overwrite(other.overwrite()),
      _flush(other.flush()),
      _head(other.head()),
      _module(other.module()),
      _section(),
      _mode(other.mode()),
      _locale(other.locale() ? other.locale() : ""),
      _consoleLevel(other.console_level()),
      _charset(other.charset()),
      _startTime(other.start_time()),
      _startTick(other.start_tick()) {}

int Log_Cfg_T::load(const char* section, const char* cfgPath) {
  if (section != nullptr) _section = section;
  if (cfgPath != nullptr) _cfgPath = cfgPath;
  _cfgPath = AbsoluteConfigPath(_cfgPath);
  // Taken before the file is read: if the file is rewritten between the two steps, the stored time
  // is the older one and still differs from the file's new time.
  _cfgMtime = log_file_mtime(_cfgPath);
  load_keys(Log_Cfg_Heap_Reg(_section, _cfgPath));
  return 0;
}

void Log_Cfg_T::load_keys(const Log_Cfg_Heap_Reg& source) {
  auto number = [&source](const char* key, auto apply) {
    // The setter runs only when the key has a text, so a missing key leaves its member untouched.
    if (const std::optional<std::string> text = source.read(key)) apply(ReadPrefixedInt32Saturating(*text));
  };
  // These two fall back to false on each read, unlike the numbers below, which keep their earlier
  // value when the key is missing.
  _overwrite = false;
  _flush = false;
  number("output", [this](int32_t v) { _output = v; });
  number("subjects", [this](int32_t v) { _subjects = v; });
  number("maxsize", [this](int32_t v) { _maxsize = static_cast<uint32_t>(v); });
  number("overwrite", [this](int32_t v) { _overwrite = v != 0; });
  number("flush", [this](int32_t v) { _flush = v != 0; });
  number("maxcount", [this](int32_t v) { _maxcount = v; });
  number("mode", [this](int32_t v) { _mode = v; });
  number("head", [this](int32_t v) { _head = v != 0; });
  if (std::optional<std::string> text = source.read("locale")) _locale = std::move(*text);
  number("charset", [this](int32_t v) {
    // A value outside 0 to 2 is ignored and the earlier charset stays.
    if (v >= 0 && v <= 2) _charset = v;
  });
  const std::optional<std::string> levelText = source.read("level");
  if (levelText) _level = ReadPrefixedInt32Saturating(*levelText);
  const std::optional<std::string> styleText = source.read("style");
  if (styleText) _style = ReadPrefixedInt32Saturating(*styleText);
  const std::optional<std::string> consoleText = source.read("console_level");
  if (consoleText) _consoleLevel = ReadPrefixedInt32Saturating(*consoleText);
  if (std::optional<std::string> text = source.read("title")) _title = std::move(*text);
  if (std::optional<std::string> text = source.read("file")) _file = std::move(*text);
  if (const std::optional<std::string> text = source.read("include")) log_split_list(*text, _include);
  if (const std::optional<std::string> text = source.read("exclude")) log_split_list(*text, _exclude);

  // A level that read as 0 may be a word ("3" stays 3 and no word is tried);
  // a style is always matched against the words, whatever number it gave.
  if (levelText && _level == 0) {
    if (const std::optional<int> v = log_level_word(*levelText)) _level = *v;
  }
  if (styleText) {
    // With "long" the style becomes 126; with "61" no word is equal, so the number read above
    // stays.
    if (const std::optional<int> v = log_style_word(*styleText)) _style = *v;
  }
  if (consoleText && _consoleLevel == 0) {
    if (const std::optional<int> v = log_level_word(*consoleText)) _consoleLevel = *v;
  }
  // Must follow the word lookup, so that the console gets the final level: with only level=debug,
  // both end as 63. A console_level of its own, even 0, is kept.
  if (levelText && !consoleText) _consoleLevel = _level;
  // Applied last and even when the key is missing, so a small limit set earlier is raised too:
  // 1000 becomes 81920.
  if (_maxsize < kLogMinMaxSize) _maxsize = kLogMinMaxSize;
}

bool Log_Cfg_T::passes_filter(std::string_view text, const char* subject) const {
  // Exclusion is tested first and wins: with "net" excluded and "netlink" included, the text
  // "netlink up" is refused. An entry must equal the whole subject but may stand anywhere in the
  // text.
  for (const std::string& entry : _exclude) {
    if ((subject != nullptr && entry == subject) || text.find(entry) != std::string_view::npos) return false;
  }
  for (const std::string& entry : _include) {
    if ((subject != nullptr && entry == subject) || text.find(entry) != std::string_view::npos) return true;
  }
  // Reached when no entry matched: without an include list everything left passes, with one
  // nothing does.
  return _include.empty();
}

}  // namespace Corvane::Base
