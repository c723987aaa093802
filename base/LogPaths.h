// The small path functions of the logging library: separators, module
// folders, joining a file name to a folder and creating the folders of a log
// file. Paths are 8-bit (UTF-8) texts with "/" as the only separator; a
// backslash is an ordinary character of a name, as everywhere in the library.
#pragma once

#include <string>
#include <string_view>

namespace Corvane::Base {

// A module is named by any address inside it; null names the host executable.
using Log_Module = const void*;

// An address inside this library (the module whose folder makes relative log
// and configuration paths absolute).
Log_Module log_this_module();

// The module's full file path; empty when the system cannot tell.
std::string log_module_file_name(Log_Module module);

// Folds every run of "/" into one; returns the new length.
size_t log_normalize_path(std::string& inoutPath);

// The module's file path, normalised, up to and including its last "/";
// empty when it has none.
std::string log_module_folder(Log_Module module);

// True when the path begins with "/".
bool log_is_absolute(std::string_view path);

// The normalised folder followed by the normalised name with one "/" between
// them (a name starting with "/" gives up that "/"); the name alone when the
// folder is empty.
std::string log_join_path(std::string_view name, std::string_view folder);

// The normalised path after its last "/" (the whole path when it has none).
std::string log_file_name_part(std::string_view path);

// The normalised path up to and including its last "/"; empty when it has
// none.
std::string log_folder_part(std::string_view path);

// Creates the folder and every missing folder above it. Returns 0, or the
// errno of the first folder that could not be made.
int log_create_folders(std::string_view folder);

}  // namespace Corvane::Base
