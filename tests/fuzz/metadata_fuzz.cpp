// libFuzzer target: the metadata header reader and the requires.txt reader on
// any bytes that pass the UTF-8 check the scan applies first.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "python_env/metadata.hpp"
#include "support/text.hpp"

namespace pe = vexor_python_dependencies::python_env;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!vexor_python_dependencies::support::is_valid_utf8(text)) return 0;
    auto headers = pe::parse_metadata_headers(text);
    for (const auto& header : headers) {
        // A field name is never empty and never holds a line end.
        if (header.name.empty() || header.name.find_first_of("\r\n: \t") != std::string::npos) __builtin_trap();
    }
    // Reading some names only gives exactly their headers of the full reading.
    auto only = pe::parse_metadata_headers(text, {"Name", "Requires-Dist"});
    auto names = pe::header_values(headers, "Name"), declared = pe::header_values(headers, "Requires-Dist");
    if (pe::header_values(only, "Name") != names || pe::header_values(only, "Requires-Dist") != declared ||
        only.size() != names.size() + declared.size())
        __builtin_trap();
    (void)pe::requirements_from_requires_txt(text);
    return 0;
}
