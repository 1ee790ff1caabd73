// Versions and version specifiers as `packaging` 26.3 reads them, as far as
// the requirement parser and marker evaluation need them: parsing, the
// normalised text, ordering, whether a version lies in a specifier (with
// pre-releases admitted, as marker evaluation asks), and the canonical text of
// a specifier set. Numbers are kept as decimal digit strings (no leading
// zeros) because Python integers have no upper bound and real metadata holds
// date-like numbers that overflow 64 bits.
#pragma once

#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/errors.hpp"

namespace vexor_python_dependencies::python_env {

class InvalidVersion : public support::InvalidValueError {
public:
    explicit InvalidVersion(const std::string& message) : support::InvalidValueError(message) {}
    const char* kind() const noexcept override { return "InvalidVersion"; }
};

class InvalidSpecifier : public support::InvalidValueError {
public:
    explicit InvalidSpecifier(const std::string& message) : support::InvalidValueError(message) {}
    const char* kind() const noexcept override { return "InvalidSpecifier"; }
};

// A version number longer than Python converts (4,300 digits): packaging
// fails with a ValueError there, not with InvalidVersion, so it is its own kind.
class VersionNumberTooLong : public support::InvalidValueError {
public:
    explicit VersionNumberTooLong(const std::string& message) : support::InvalidValueError(message) {}
    const char* kind() const noexcept override { return "VersionNumberTooLong"; }
};

class Version {
public:
    // Throws InvalidVersion ("Invalid version: " and Python's repr() of the text).
    static Version parse(std::string_view text);
    // No value for an invalid version (VersionNumberTooLong still throws).
    static std::optional<Version> try_parse(std::string_view text);

    // The normalised form: "1.0a1.post2.dev3+local.4", epoch shown when non-zero.
    std::string to_string() const;
    // Without the local segment.
    std::string public_text() const;
    // Epoch and release only.
    std::string base_text() const;
    // canonicalize_version(): trailing zeros of the release dropped (one kept)
    // unless strip_trailing_zero is false.
    std::string canonical_text(bool strip_trailing_zero = true) const;

    const std::string& epoch() const { return epoch_; }
    const std::vector<std::string>& release() const { return release_; }
    // ("a" | "b" | "rc", number)
    const std::optional<std::pair<std::string, std::string>>& pre() const { return pre_; }
    const std::optional<std::string>& post() const { return post_; }
    const std::optional<std::string>& dev() const { return dev_; }
    // The local segment joined by "." with numbers normalised, or no value.
    std::optional<std::string> local() const;
    bool has_local() const { return !local_.empty(); }

    bool is_prerelease() const { return dev_.has_value() || pre_.has_value(); }

    // PEP 440 ordering (1.0 == 1.0.0; locals compared part by part).
    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
    friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == std::strong_ordering::equal; }

    // One local segment part: a number (is_number) or a lower-case word.
    struct LocalPart {
        bool is_number = false;
        std::string text;
    };

private:
    friend class Specifier;
    std::string epoch_ = "0";
    std::vector<std::string> release_;
    std::optional<std::pair<std::string, std::string>> pre_;
    std::optional<std::string> post_;
    std::optional<std::string> dev_;
    std::vector<LocalPart> local_;
};

// The comparison operator ("===", "==", "!=", "~=", "<=", ">=", "<", ">") that
// starts at `position` (a static text), or an empty view: the operators of a
// specifier clause, which a marker comparison shares.
std::string_view scan_operator(std::string_view text, std::size_t position);

// End of the specifier clause (the SPECIFIER token of the requirement grammar)
// that starts at `position`, or npos when none does.
std::size_t scan_specifier(std::string_view text, std::size_t position);

// One clause such as ">=1.0", "==2.*", "~=1.4.2" or "===foo".
class Specifier {
public:
    // Throws InvalidSpecifier ("Invalid specifier: " and Python's repr() of the text).
    explicit Specifier(std::string_view text);

    const std::string& op() const { return operator_; }
    const std::string& version() const { return version_; }
    // Operator and version as written, surrounding blanks dropped: ">=1.0".
    std::string to_string() const { return operator_ + version_; }

    // Whether the version `item` lies in this specifier, pre-releases admitted
    // (packaging's contains(item, prereleases=True)): "===" compares the texts
    // ignoring case; any other operator needs `item` to be a version. Throws
    // InvalidVersion when this specifier's own version cannot be read as one
    // (possible only through the case folds that the "~=" grammar admits).
    bool contains(std::string_view item) const;

private:
    // Range membership of a parsed version.
    bool matches(const Version& candidate) const;

    std::string operator_;
    std::string version_;
};

// A comma-separated list of specifiers, all of which must hold.
class SpecifierSet {
public:
    // Throws InvalidSpecifier for a clause that is not a specifier.
    explicit SpecifierSet(std::string_view text = "");

    bool empty() const { return specifiers_.empty(); }
    // Sorted by text, equal specifiers once: "<2,>=1.0".
    std::string to_string() const;
    const std::vector<Specifier>& specifiers() const { return specifiers_; }

private:
    std::vector<Specifier> specifiers_;
};

// The text form of the set of clauses that scan_specifier() has each matched
// whole (as the requirement parser reads them): SpecifierSet(the clauses
// joined by ",").to_string(), without building the set or matching again.
std::string canonical_specifier_text(const std::vector<std::string_view>& clauses);

}  // namespace vexor_python_dependencies::python_env
