// Generates a full list of pinned requirements from a given set of root-level
// requirements. It uses pip and network requests to solve the package
// dependency tree, which is very time-expensive.
#pragma once

#include <string>
#include <vector>

#include "vexor_python_dependencies/requirement_generator/generator_input.hpp"

namespace vexor_python_dependencies::requirement_generator {

// Stateless: every operation is class-level and takes everything as arguments.
class RequirementGenerator {
public:
    // Packages that pinning skips.
    static const std::vector<std::string> NO_VERSION_PACKAGES;

    // The compile command's whole argument list for one request: the input
    // file, the resolver, the quiet and bare-output flags, the output file,
    // then each extra index URL and each trusted host, all unchanged.
    static std::vector<std::string> generated_pip_compile_config(const GeneratorInput& generator_input);
};

}  // namespace vexor_python_dependencies::requirement_generator
