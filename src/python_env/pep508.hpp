// Dependency specifiers (PEP 508) as `packaging` 26.3 reads them: the
// requirement grammar, markers and their evaluation, the canonical text of both
// (byte-identical to packaging's str()), and requirements files read by the
// rules of pkg_resources.parse_requirements.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/errors.hpp"

namespace vexor_python_dependencies::python_env {

// Messages name the reason, the column (1-based, in characters) where parsing
// stopped and the text.
class InvalidRequirement : public support::InvalidValueError {
public:
    explicit InvalidRequirement(const std::string& message) : support::InvalidValueError(message) {}
    const char* kind() const noexcept override { return "InvalidRequirement"; }
};

class InvalidMarker : public support::InvalidValueError {
public:
    explicit InvalidMarker(const std::string& message) : support::InvalidValueError(message) {}
    const char* kind() const noexcept override { return "InvalidMarker"; }
};

// Evaluating a marker that names a variable the environment lacks.
class UndefinedEnvironmentName : public support::InvalidValueError {
public:
    explicit UndefinedEnvironmentName(const std::string& message) : support::InvalidValueError(message) {}
    const char* kind() const noexcept override { return "UndefinedEnvironmentName"; }
};

// Evaluating a comparison that has no meaning (such as "~=" between texts
// that are not versions).
class UndefinedComparison : public support::InvalidValueError {
public:
    explicit UndefinedComparison(const std::string& message) : support::InvalidValueError(message) {}
    const char* kind() const noexcept override { return "UndefinedComparison"; }
};

// The marker variables by name; "extra" present only when an extra is set.
// The set-valued variables of lock files ("extras", "dependency_groups") are
// not among them: no metadata the tool reads is evaluated against them.
using MarkerEnvironment = std::map<std::string, std::string>;

// PEP 503 normalisation: lower case, each run of "-", "_", "." made one "-".
// Lower-casing follows Python's str.lower() for every character.
std::string canonicalize_name(std::string_view name);

class Marker {
public:
    // One side of a comparison: a marker variable or a quoted value (the
    // value's text as Python reads the quoted string).
    struct Operand {
        bool is_variable = false;
        std::string text;
    };
    struct Comparison {
        Operand left;
        std::string_view op;  // "==", "!=", "<", "<=", ">", ">=", "~=", "===", "in", "not in" (static texts)
        Operand right;
    };
    // A node of the expression: a comparison, a parenthesised group, or one
    // of the words "and" / "or" between them (as packaging keeps it).
    struct Node {
        enum class Type { comparison, group, and_word, or_word };
        Type type = Type::comparison;
        Comparison comparison;
        std::vector<Node> children;  // for a group
    };

    explicit Marker(std::vector<Node> nodes) : nodes_(std::move(nodes)) {}

    // The canonical text; throws InvalidValueError for a value holding both
    // quote characters, which has no text form (as in packaging).
    std::string to_string() const;
    // Evaluated as packaging does in its default ("metadata") context: the
    // given environment with "extra" taken as "" when absent.
    bool evaluate(const MarkerEnvironment& environment) const;
    // The values compared with `extra` by "==" (either operand order), in
    // order of appearance, each once (already normalised, as in the text form).
    std::vector<std::string> compared_extras() const;

    const std::vector<Node>& nodes() const { return nodes_; }

private:
    std::vector<Node> nodes_;
};

struct Requirement {
    std::string name;                 // as written
    std::vector<std::string> extras;  // sorted, each once, as written
    std::string specifier;            // canonical specifier set text, "" when none
    std::optional<std::string> url;
    std::optional<Marker> marker;

    // packaging's str(): name, [extras], specifier, " @ url", "; marker".
    std::string to_string() const;
};

// Throws InvalidRequirement.
Requirement parse_requirement(std::string_view text);
// Throws InvalidMarker.
Marker parse_marker(std::string_view text);

// Requirements-file reading: each line stripped, blank lines and lines starting
// with "#" skipped, a comment cut at the first " #", a line ending in "\" joined
// to the next (only the backslash dropped), every other line a requirement.
// Errors name the source and the line: "<source>:<line>: <reason>".
std::vector<Requirement> parse_requirements(std::string_view text, std::string_view source_name);

}  // namespace vexor_python_dependencies::python_env
