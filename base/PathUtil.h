// Path functions on 8-bit (UTF-8) paths. The separator is "/"; a path is
// absolute when it begins with "/"; a backslash is an ordinary character.
#pragma once

#include <string>
#include <string_view>

namespace Corvane::Base {

// Full path of the module that holds the address; null: the host executable.
std::string GetModuleFileNameString(const void* addressInModule);
// The host executable's folder with its final "/".
std::string GetModuleDirectory(const void* addressInModule = nullptr);

// The text up to and including the last "/"; empty when there is none.
std::string GetDirectoryOfPath(std::string_view path);
std::string GetDirectoryPart(std::string_view path);
// The file name without the folder, up to its last dot; the whole file name
// when it has no dot.
std::string GetBaseName(std::string_view path);
// When the last dot lies inside the file name: the text before it and the
// extension; otherwise the path unchanged.
std::string ReplaceExtension(std::string_view path, std::string_view extension);
// As ReplaceExtension, but a file name without an extension (or one whose only
// dot is its first character) gets the extension appended. Empty for an empty
// path or a path ending in "/".
std::string ChangeExtension(std::string_view path, std::string_view extension);

// Lexical normalisation by components: "." is dropped, ".." removes the
// component before it and never climbs above the root; repeated "/" fold.
std::string NormalizePath(std::string_view relative, std::string_view base);
// An empty or absolute path is returned unchanged; a relative one is joined to
// the host executable's folder (or `baseDir` when given) and normalised.
std::string MakeAbsolutePath(std::string_view path, const std::string* baseDir = nullptr);

// stat() only: no wildcard patterns ("*" and "?" are legal in file names).
bool FileExists(const std::string& path);        // exists and is not a folder
bool DirectoryExists(const std::string& path);   // exists and is a folder

}  // namespace Corvane::Base
