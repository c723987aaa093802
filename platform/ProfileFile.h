// INI ("private profile") files, read the way the host platform's profile
// functions read them: sections "[name]" and "key=value" lines; section and
// key lookups ignore ASCII letter case; blanks around names and values are
// trimmed and one pair of matching quotes around a value is removed; lines
// beginning with ";" are comments; a UTF-8 byte order mark is skipped. The
// first section of a name and its first key of a name are the ones used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Corvane::Platform {

class ProfileFile {
 public:
  // A file that is missing or cannot be read gives an empty profile.
  static ProfileFile Read(const std::string& path);
  static ProfileFile Parse(std::string_view content);

  bool WasRead() const { return _wasRead; }
  // Section names as written (trimmed), in file order, duplicates kept.
  const std::vector<std::string>& SectionNames() const { return _sectionNames; }
  // The value of the key in the section; nothing when either is missing.
  std::optional<std::string> GetString(std::string_view section, std::string_view key) const;
  // The value read as a signed decimal (optional sign, digits, stops at the
  // first other character, wraps at 32 bits); `defaultValue` when the key is
  // missing or its value is empty, 0 when it does not start with a number.
  int32_t GetInt(std::string_view section, std::string_view key, int32_t defaultValue) const;

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  const Section* FindSection(std::string_view name) const;

  bool _wasRead = false;
  std::vector<std::string> _sectionNames;
  std::vector<Section> _sections;
};

bool EqualsNoCaseAscii(std::string_view a, std::string_view b);

}  // namespace Corvane::Platform
