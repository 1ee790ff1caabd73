// Pure (lexical) path helpers with the semantics of Python's PurePosixPath,
// which fixes how a path reads as text in argument lists and messages.
#pragma once

#include <filesystem>
#include <string>

namespace vexor_python_dependencies::support {

// Normalised text form: runs of separators read as one, "." components and a
// trailing separator dropped, ".." kept, an empty path reads "." (a leading
// "//", exactly two, is kept as POSIX allows).
std::string path_text(const std::filesystem::path& path);
// The last component ("" for "/" or ".").
std::string path_name(const std::filesystem::path& path);
// The path without its last component ("." for a bare name; "/" stays "/").
std::filesystem::path path_parent(const std::filesystem::path& path);
// `tail` appended to `head`; an absolute `tail` replaces `head`.
std::filesystem::path path_join(const std::filesystem::path& head, const std::filesystem::path& tail);
// Equality of two paths as values, without the file system (normalised texts).
bool path_equal(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace vexor_python_dependencies::support
