/*
 * Builds and updates the resolution request. The constructor refuses a record without an input
 * path, passes the output folder through its validator and takes the other fields as given.
 * txt_path then joins the folder and file name.
 */
#include "vexor_python_dependencies/requirement_generator/generator_input.hpp"

#include <utility>

#include "support/path.hpp"
#include "support/record.hpp"

namespace vexor_python_dependencies::requirement_generator {

GeneratorInput::GeneratorInput(Init init) {
    support::RecordCheck check("GeneratorInput");
    check.require(init.input_path, "input_path");
    check.done();
    // Dereferenced only after check.done(), which refuses the record when the required path is
    // absent.
    input_path_ = std::move(*init.input_path);
    // Uses the same validator as assign_output_path, so both paths store "." for an empty or
    // component-less folder.
    output_path_ = set_output_path(init.output_path);
    txt_name_ = std::move(init.txt_name);
    extras_list_ = std::move(init.extras_list);
    trusted_domain_list_ = std::move(init.trusted_domain_list);
}

std::filesystem::path GeneratorInput::set_output_path(const std::filesystem::path& value) {
    // The text form of a path without components (empty, ".", "./") is ".".
    if (support::path_text(value) == ".") return std::filesystem::path(".");
    return value;
}

std::filesystem::path GeneratorInput::txt_path() const {
    // Computed on each call, so a later assign_output_path or assign_txt_name shows up without
    // other updates.
    return support::path_join(output_path_, txt_name_);
}

void GeneratorInput::assign_input_path(std::filesystem::path value) {
    input_path_ = std::move(value);
}
void GeneratorInput::assign_output_path(const std::filesystem::path& value) {
    output_path_ = set_output_path(value);
}
void GeneratorInput::assign_txt_name(std::string value) {
    txt_name_ = std::move(value);
}
void GeneratorInput::assign_extras_list(std::vector<std::string> value) {
    extras_list_ = std::move(value);
}
void GeneratorInput::assign_trusted_domain_list(std::vector<std::string> value) {
    trusted_domain_list_ = std::move(value);
}

}  // namespace vexor_python_dependencies::requirement_generator
