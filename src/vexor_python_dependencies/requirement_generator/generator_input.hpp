// The resolution request: which requirements input file to resolve, where the
// pinned requirements file is written, and which extra package indexes and
// trusted hosts the compile command may use.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vexor_python_dependencies::requirement_generator {

class GeneratorInput {
public:
    // Fields by name, with their defaults; `input_path` is required (an omitted
    // one is refused). Each record holds lists of its own.
    struct Init {
        // "Reference to the generated req.txt file"
        std::optional<std::filesystem::path> input_path = std::nullopt;
        // "Outputh path were the req.txt file will be created"
        std::filesystem::path output_path = ".";
        // "Name of the req.txt file that will be created"
        std::string txt_name = "vexor_runtime_pinned_versions.txt";
        // "List of --extra-index-url values to be used." Kept exactly as given:
        // a URL may carry user information.
        std::vector<std::string> extras_list = {};
        // "List of trusted domains"
        std::vector<std::string> trusted_domain_list = {};
    };

    // ValidationError when `input_path` is missing.
    explicit GeneratorInput(Init init);

    // Field validator of `output_path`: a path without components becomes ".".
    static std::filesystem::path set_output_path(const std::filesystem::path& value);

    const std::filesystem::path& input_path() const { return input_path_; }
    const std::filesystem::path& output_path() const { return output_path_; }
    const std::string& txt_name() const { return txt_name_; }
    const std::vector<std::string>& extras_list() const { return extras_list_; }
    const std::vector<std::string>& trusted_domain_list() const { return trusted_domain_list_; }

    // The pinned requirements file: `txt_name` joined onto `output_path` (an
    // absolute `txt_name` replaces the folder), computed on every read.
    std::filesystem::path txt_path() const;

    // Assignments are validated like construction values.
    void assign_input_path(std::filesystem::path value);
    void assign_output_path(const std::filesystem::path& value);
    void assign_txt_name(std::string value);
    void assign_extras_list(std::vector<std::string> value);
    void assign_trusted_domain_list(std::vector<std::string> value);

private:
    std::filesystem::path input_path_;
    std::filesystem::path output_path_;
    std::string txt_name_;
    std::vector<std::string> extras_list_;
    std::vector<std::string> trusted_domain_list_;
};

}  // namespace vexor_python_dependencies::requirement_generator
