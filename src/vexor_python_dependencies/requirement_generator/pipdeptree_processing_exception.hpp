// The failure kind for an error while the installed dependency graph is
// computed. DependencyMap::from_installed logs it before passing it on.
#pragma once

#include "support/errors.hpp"

namespace vexor_python_dependencies::requirement_generator {

class PipDepTreeProcessingException : public support::GeneralError {
public:
    using support::GeneralError::GeneralError;
    const char* kind() const noexcept override { return "PipDepTreeProcessingException"; }
};

}  // namespace vexor_python_dependencies::requirement_generator
