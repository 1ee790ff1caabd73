// libFuzzer target: the requirement parser, the marker parser (and the
// evaluation and text form of what they accept) and requirements files. Only
// the parser's own failure kinds may come out.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "python_env/pep508.hpp"

namespace pe = vexor_python_dependencies::python_env;

namespace {

// Built once as a function-local static and shared by every run; it sets "extra" so that
// comparisons against an extra have a value.
const pe::MarkerEnvironment& environment() {
    static const pe::MarkerEnvironment value = {{"implementation_name", "cpython"},
                                                {"implementation_version", "3.11.2"},
                                                {"os_name", "posix"},
                                                {"platform_machine", "x86_64"},
                                                {"platform_release", "6.1.0-18-amd64"},
                                                {"platform_system", "Linux"},
                                                {"platform_version", "#1 SMP"},
                                                {"python_full_version", "3.11.2+"},
                                                {"platform_python_implementation", "CPython"},
                                                {"python_version", "3.11"},
                                                {"sys_platform", "linux"},
                                                {"extra", "Test_Extra"}};
    return value;
}

// Only crashes and unexpected exceptions matter, so the results are dropped. compared_extras is
// not wrapped, so any exception it throws ends the run.
void use_marker(const pe::Marker& marker) {
    marker.compared_extras();
    try {
        marker.evaluate(environment());
    } catch (const vexor_python_dependencies::support::InvalidValueError&) {}
    try {
        marker.to_string();
    } catch (const vexor_python_dependencies::support::InvalidValueError&) {}
}

}  // namespace

// The same bytes go to three parsers independently. Each try catches only the failure kind that
// parser may throw, so any other exception escapes and libFuzzer reports it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const pe::Requirement requirement = pe::parse_requirement(text);
        // A requirement without a marker skips the marker checks.
        if (requirement.marker) use_marker(*requirement.marker);
        requirement.to_string();
    } catch (const vexor_python_dependencies::support::InvalidValueError&) {}
    try {
        use_marker(pe::parse_marker(text));
    } catch (const pe::InvalidMarker&) {}
    try {
        // The name is passed the same way read_requirements passes its path.
        pe::parse_requirements(text, "fuzz.txt");
    } catch (const pe::InvalidRequirement&) {}
    return 0;
}
