// Reading the metadata files of an installed distribution the way the
// interpreter's importlib.metadata reads them: the header block of METADATA or
// PKG-INFO (RFC 822 with continuation lines), and the sections of an egg's
// requires.txt turned into requirements with markers.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexor_python_dependencies::python_env {

struct MetadataHeader {
    std::string name;   // as written (compare ignoring case)
    std::string value;  // continuation lines joined and dedented
};

// The headers of a metadata text (already known to be UTF-8), in order. Lines
// end at "\r\n", "\r" or "\n"; the block ends at the first line that is neither
// a header nor a continuation (a blank line included), and everything after it
// is the body, which holds no headers. Defective lines are dropped the way
// Python's email parser drops them, so the result is the one importlib.metadata
// sees. With `only`, just the headers of those names (ignoring case) are made,
// which spares building the values nobody reads.
std::vector<MetadataHeader> parse_metadata_headers(std::string_view text,
                                                   std::initializer_list<std::string_view> only = {});

// The values of every header called `name` (ignoring case), in order.
std::vector<std::string> header_values(const std::vector<MetadataHeader>& headers, std::string_view name);

// The requirement texts of a requires.txt: each non-blank stripped line, with
// the marker its section gives ("[extra]", "[:marker]", "[extra:marker]").
std::vector<std::string> requirements_from_requires_txt(std::string_view text);

}  // namespace vexor_python_dependencies::python_env
