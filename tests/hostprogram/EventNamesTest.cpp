// The host program's event names against the public header: every code of
// the header's event enumeration has the name made from its constant, so a
// code added to the header without a name shows here.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "tools/avuhost/EventNames.h"

namespace {

// AVU_EVENT_PLAY_DEVICE_FAIL gives "play-device-fail".
std::string NameOf(const std::string& constant) {
  std::string name = constant.substr(std::string("AVU_EVENT_").size());
  for (char& c : name) c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

TEST(EventNames, EveryHeaderCodeHasItsConstantsName) {
  std::ifstream header(AVUKIT_HEADER_PATH);
  ASSERT_TRUE(header) << AVUKIT_HEADER_PATH;
  const std::regex entry(R"(^\s*(AVU_EVENT_[A-Z_]+)\s*=\s*0x([0-9a-fA-F]+))");
  std::set<int> headerCodes;
  for (std::string line; std::getline(header, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, entry)) continue;
    const int code = std::stoi(m[2].str(), nullptr, 16);
    headerCodes.insert(code);
    EXPECT_STREQ(avuhost::EventNameOf(code), NameOf(m[1].str()).c_str()) << m[1].str();
  }
  ASSERT_FALSE(headerCodes.empty());
  // And the table holds nothing the header does not.
  for (const avuhost::EventName* e = avuhost::EventNamesBegin(); e != avuhost::EventNamesEnd(); ++e) {
    EXPECT_EQ(headerCodes.count(e->code), 1u) << e->name;
  }
  EXPECT_STREQ(avuhost::EventNameOf(0x4201), "unknown");
  EXPECT_STREQ(avuhost::EventNameOf(-1), "unknown");
}

}  // namespace
