/*
 * Builds the resolution result; it is refused unless input path, pinned file path and versions map
 * are all given, and the fields are then moved in.
 */
#include "vexor_python_dependencies/requirement_generator/generator_output.hpp"

#include <utility>

#include "support/record.hpp"

namespace vexor_python_dependencies::requirement_generator {

GeneratorOutput::GeneratorOutput(Init init) {
    support::RecordCheck check("GeneratorOutput");
    check.require(init.input_path, "input_path");
    check.require(init.txt_path, "txt_path");
    check.require(init.reqs_versions_map, "reqs_versions_map");
    // Runs before any of the three optionals is dereferenced.
    check.done();
    input_path_ = std::move(*init.input_path);
    txt_path_ = std::move(*init.txt_path);
    reqs_versions_map_ = std::move(*init.reqs_versions_map);
}

}  // namespace vexor_python_dependencies::requirement_generator
