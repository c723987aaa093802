// The usage text of the host program.
#pragma once

#include <string>

namespace avuhost {

// The whole text, as "avuhost --help" prints it.
const std::string& UsageText();

}  // namespace avuhost
