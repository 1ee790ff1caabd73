#include "support/record.hpp"

#include "support/errors.hpp"

namespace vexor_python_dependencies::support {

void RecordCheck::refuse(std::string_view field, std::string_view reason) {
    refused_.emplace_back(std::string(field), std::string(reason));
}

void RecordCheck::done() const {
    if (refused_.empty()) return;
    std::string message = std::to_string(refused_.size()) +
                          (refused_.size() == 1 ? " validation error for " : " validation errors for ") + record_ + ":";
    for (std::size_t i = 0; i < refused_.size(); ++i)
        message += (i == 0 ? " " : "; ") + refused_[i].first + ": " + refused_[i].second;
    throw ValidationError(message);
}

}  // namespace vexor_python_dependencies::support
