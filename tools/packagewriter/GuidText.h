// GUIDs written as text, "{BC4B0B29-7714-4B48-A035-A40888EF1547}", for
// tests and tools.
#pragma once

#include <optional>
#include <string>

#include "evaluation/core/YatGuid.h"

namespace Corvane::Tools {

// The GUID of a braced text of 8-4-4-4-12 hex digits; none for anything
// else.
std::optional<Evaluation::YatGuid> GuidFromText(const std::string& text);

// GuidFromText for texts that are known to be good (constants); a bad one
// gives the all-zero GUID.
Evaluation::YatGuid Guid(const std::string& text);

}  // namespace Corvane::Tools
