// libFuzzer target: Python's text rules (support/text.hpp) on any bytes. Each
// rule must keep its own invariants; a broken one aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/text.hpp"

namespace text = vexor_python_dependencies::support;

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

bool is_part_of(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string_view stripped = text::strip(input);
    check(is_part_of(stripped, input), "strip gives a view into its text");
    check(text::strip(stripped) == stripped, "strip is idempotent");
    check(text::rstrip(input).data() == input.data() && input.starts_with(text::rstrip(input)),
          "rstrip keeps the start");

    // Characters, decoding and the length of the last one agree.
    std::size_t characters = 0;
    std::size_t last_start = 0;
    for (std::size_t position = 0; position < input.size(); ++characters) {
        last_start = position;
        text::decode_utf8(input, position);
    }
    check(text::character_count(input) == characters, "character_count counts what decode_utf8 reads");
    check(text::last_character_length(input) == input.size() - last_start, "the last character ends the text");

    // Lines: what next_line gives, with their ends, is the whole text.
    std::size_t covered = 0;
    for (std::size_t position = 0; position < input.size();) {
        const std::string_view line = text::next_line(input, position);
        check(line.data() == input.data() + covered, "lines follow each other");
        covered = position;
    }
    check(covered == input.size(), "the lines cover the text");

    // repr() shows no control character and is quoted.
    const std::string shown = text::repr(input);
    check(shown.size() >= 2 && (shown.front() == '\'' || shown.front() == '"') && shown.back() == shown.front(),
          "repr is quoted");
    for (char c : shown) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "repr escapes control characters");
    check(text::is_valid_utf8(shown), "repr is valid UTF-8");

    // lower() keeps text valid (or not) and lowers ASCII as ascii_lower does.
    const std::string lowered = text::lower(input);
    check(text::is_valid_utf8(lowered) == text::is_valid_utf8(input), "lower keeps validity");
    if (text::is_ascii(input)) check(lowered == text::ascii_lower(input), "lower of ASCII is ascii_lower");

    (void)text::to_int(input);
    return 0;
}
