/*
 * Loads INI text into memory once and answers lookups from that copy. Read collects the file's
 * bytes and hands them to Parse, which splits them into sections with entries in file order.
 * GetString finds a section, then a key, by linear search, and GetInt builds on GetString. Nothing
 * goes back to the file after loading.
 */
#include "platform/ProfileFile.h"

#include <fcntl.h>
#include <unistd.h>

namespace Corvane::Platform {

namespace {

// Profiles are small; anything beyond this is not a configuration file.
constexpr size_t kMaxProfileBytes = 16u << 20;

// Returns a view into `s`, not a copy. Dropping '\r' lets files with CRLF line ends parse like
// those with LF; a line of blanks becomes empty.
std::string_view TrimBlanks(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  size_t e = s.size();
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

// Independent of the locale; bytes outside A to Z, including those of UTF-8 sequences, stay as
// they are.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

ProfileFile ProfileFile::Read(const std::string& path) {
  ProfileFile empty;
  if (path.empty()) return empty;
  // O_NONBLOCK keeps the open from waiting for a writer when the path names a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return empty;
  std::string content;
  char buf[8192];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
    // Checked after each chunk, so memory use stays bounded even if the source never ends.
    if (content.size() > kMaxProfileBytes) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  // Content read before a failure is dropped, so a caller never sees half a profile.
  if (!ok) return empty;
  ProfileFile profile = Parse(content);
  profile._wasRead = true;
  return profile;
}

ProfileFile ProfileFile::Parse(std::string_view content) {
  ProfileFile p;
  // Set even for empty content, so WasRead tells an empty file from one that could not be read.
  p._wasRead = true;
  if (content.size() >= 3 && static_cast<unsigned char>(content[0]) == 0xEF &&
      static_cast<unsigned char>(content[1]) == 0xBB && static_cast<unsigned char>(content[2]) == 0xBF) {
    content.remove_prefix(3);
  }
  Section* current = nullptr;
  while (!content.empty()) {
    const size_t nl = content.find('\n');
    std::string_view line = TrimBlanks(content.substr(0, nl));
    content = (nl == std::string_view::npos) ? std::string_view() : content.substr(nl + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      // The last ']' closes the name, so "[a]b]" names "a]b". Without one, the rest of the line is
      // the name.
      const size_t close = line.rfind(']');
      std::string_view name =
          TrimBlanks(line.substr(1, close == std::string_view::npos || close == 0 ? std::string_view::npos
                                                                                   : close - 1));
      p._sections.push_back(Section{std::string(name), {}});
      p._sectionNames.emplace_back(name);
      // push_back may move the sections, so the pointer is taken anew after each one.
      current = &p._sections.back();
      continue;
    }
    // Entries before the first section header belong nowhere and are dropped.
    if (current == nullptr) continue;
    // Only the first '=' splits: "a=b=c" gives key "a" and value "b=c".
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = TrimBlanks(line.substr(0, eq));
    std::string_view value = TrimBlanks(line.substr(eq + 1));
    // The size test keeps a lone quote from matching itself. Blanks inside the quotes survive,
    // since trimming came before.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    current->entries.push_back(Entry{std::string(key), std::string(value)});
  }
  return p;
}

const ProfileFile::Section* ProfileFile::FindSection(std::string_view name) const {
  for (const Section& s : _sections) {
    if (EqualsNoCaseAscii(s.name, name)) return &s;
  }
  return nullptr;
}

// Only the first section of that name is searched; a key that stands only in a later duplicate is
// not found.
std::optional<std::string> ProfileFile::GetString(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return std::nullopt;
  for (const Entry& e : s->entries) {
    if (EqualsNoCaseAscii(e.key, key)) return e.value;
  }
  return std::nullopt;
}

int32_t ProfileFile::GetInt(std::string_view section, std::string_view key, int32_t defaultValue) const {
  const std::optional<std::string> text = GetString(section, key);
  if (!text || text->empty()) return defaultValue;
  size_t i = 0;
  const std::string& t = *text;
  bool negative = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
    negative = t[i] == '-';
    ++i;
  }
  // Unsigned arithmetic makes the wrap well defined: "4294967297" gives 1. "-5" becomes 4294967291
  // and is cast back to -5.
  uint32_t value = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    value = value * 10u + static_cast<uint32_t>(t[i] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

}  // namespace Corvane::Platform
