#include "python_env/pep440.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "support/text.hpp"

namespace vexor_python_dependencies::python_env {

namespace {

constexpr std::size_t NPOS = std::string_view::npos;
// Python refuses to convert longer digit strings to int.
constexpr std::size_t MAX_DIGITS = 4300;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_separator(char c) {
    return c == '.' || c == '_' || c == '-';
}
bool is_alnum(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// ---------------------------------------------------------------- version grammar

// A pre-release as written: its normalised letter, and its digits (empty
// when the number is left out).
struct PreRelease {
    std::string_view letter;
    std::string_view digits;
};

// The grammar of a version, one step per component, as packaging's
// VERSION_PATTERN reads a version and its specifier pattern the version of a
// clause (letters in either case):
//
//   version = "v"? (epoch "!")? release pre? post? dev? ("+" local)?
//
// Each step reads its component at the cursor and moves past it, or returns
// no value and leaves the cursor where it was: every component but the
// release is optional, so a step that does not find its own cannot tell yet
// whether the text is invalid. Version::try_parse keeps what the steps read;
// scan_specifier only needs where they end.
class VersionScanner {
public:
    // With `unicode_folds`, a spelling also matches the non-ASCII letters that
    // Python's case-insensitive matching equates with "s" and "i" (U+017F;
    // U+0130, U+0131): the "~=" branch of the specifier pattern is the one
    // without the ASCII flag.
    VersionScanner(std::string_view text, std::size_t position, bool unicode_folds = false)
        : text_(text), position_(position), unicode_folds_(unicode_folds) {}

    std::size_t position() const { return position_; }

    // "v"?
    void leading_v() {
        if (at('v') || at('V')) ++position_;
    }

    // epoch = digits "!"
    std::optional<std::string_view> epoch() {
        const std::size_t start = position_;
        const std::string_view number = digits();
        if (!number.empty() && at('!')) {
            ++position_;
            return number;
        }
        position_ = start;
        return std::nullopt;
    }

    // release = digits ("." digits)*
    std::optional<std::string_view> release() {
        const std::size_t start = position_;
        if (digits().empty()) return std::nullopt;
        while (at('.') && is_digit_at(position_ + 1)) {
            ++position_;
            digits();
        }
        return text_.substr(start, position_ - start);
    }

    // wildcard = ".*"
    bool wildcard() {
        if (!text_.substr(position_).starts_with(".*")) return false;
        position_ += 2;
        return true;
    }

    // pre = separator? pre_spelling separator? digits?
    // pre_spelling = "alpha" | "a" | "beta" | "b" | "preview" | "pre" | "c" | "rc"
    std::optional<PreRelease> pre() {
        // Order matters: the first spelling found is taken, so a spelling
        // stands before those that are its prefix ("alpha" before "a",
        // "preview" before "pre").
        static constexpr std::array<std::string_view, 8> SPELLINGS = {"alpha",   "a",   "beta", "b",
                                                                      "preview", "pre", "c",    "rc"};
        static constexpr std::array<std::string_view, 8> LETTERS = {"a", "a", "b", "b", "rc", "rc", "rc", "rc"};
        const std::size_t start = position_;
        separator();
        const std::optional<std::size_t> found = spelling(SPELLINGS);
        if (!found) {
            position_ = start;
            return std::nullopt;
        }
        separator();
        return PreRelease{LETTERS[*found], digits()};
    }

    // post = "-" digits | separator? ("post" | "rev" | "r") separator? digits?
    std::optional<std::string_view> post() {
        static constexpr std::array<std::string_view, 3> SPELLINGS = {"post", "rev", "r"};
        if (at('-') && is_digit_at(position_ + 1)) {
            ++position_;
            return digits();
        }
        return spelled_number(SPELLINGS);
    }

    // dev = separator? "dev" separator? digits?
    std::optional<std::string_view> dev() {
        static constexpr std::array<std::string_view, 1> SPELLINGS = {"dev"};
        return spelled_number(SPELLINGS);
    }

    // local = "+" alnum+ (separator alnum+)*, read without its "+"
    std::optional<std::string_view> local() {
        if (!at('+') || !is_alnum_at(position_ + 1)) return std::nullopt;
        const std::size_t start = ++position_;
        alnums();
        while (position_ < text_.size() && is_separator(text_[position_]) && is_alnum_at(position_ + 1)) {
            ++position_;
            alnums();
        }
        return text_.substr(start, position_ - start);
    }

private:
    bool at(char c) const { return position_ < text_.size() && text_[position_] == c; }
    bool is_digit_at(std::size_t i) const { return i < text_.size() && is_digit(text_[i]); }
    bool is_alnum_at(std::size_t i) const { return i < text_.size() && is_alnum(text_[i]); }

    // digits = [0-9]*
    std::string_view digits() {
        const std::size_t start = position_;
        while (is_digit_at(position_)) ++position_;
        return text_.substr(start, position_ - start);
    }

    void alnums() {
        while (is_alnum_at(position_)) ++position_;
    }

    // separator = "." | "_" | "-", optional wherever it stands
    void separator() {
        if (position_ < text_.size() && is_separator(text_[position_])) ++position_;
    }

    // separator? spelling separator? digits? (the form of post and dev)
    std::optional<std::string_view> spelled_number(std::span<const std::string_view> spellings) {
        const std::size_t start = position_;
        separator();
        if (!spelling(spellings)) {
            position_ = start;
            return std::nullopt;
        }
        separator();
        return digits();
    }

    // The index of the first of `spellings` (lower-case words) standing at the
    // cursor in either case, which moves past it.
    std::optional<std::size_t> spelling(std::span<const std::string_view> spellings) {
        if (position_ >= text_.size()) return std::nullopt;
        // No spelling starts with a letter that has a non-ASCII case fold.
        const char first = support::ascii_lower(text_[position_]);
        for (std::size_t i = 0; i < spellings.size(); ++i) {
            if (spellings[i][0] != first) continue;
            if (const std::size_t end = word_end(spellings[i]); end != NPOS) {
                position_ = end;
                return i;
            }
        }
        return std::nullopt;
    }

    // Where `word` ends when it stands at the cursor in either case, else npos.
    std::size_t word_end(std::string_view word) const {
        std::size_t p = position_;
        for (char letter : word) {
            if (p < text_.size() && support::ascii_lower(text_[p]) == letter) {
                ++p;
            } else if (unicode_folds_ && folds_to(p, letter)) {
                p += 2;
            } else {
                return NPOS;
            }
        }
        return p;
    }

    // Whether the two bytes at `p` are a non-ASCII letter that Python's
    // case-insensitive matching equates with `letter`.
    bool folds_to(std::size_t p, char letter) const {
        if (p + 1 >= text_.size()) return false;
        const auto lead = static_cast<unsigned char>(text_[p]);
        const auto next = static_cast<unsigned char>(text_[p + 1]);
        if (letter == 's') return lead == 0xC5 && next == 0xBF;                    // U+017F
        if (letter == 'i') return lead == 0xC4 && (next == 0xB0 || next == 0xB1);  // U+0130, U+0131
        return false;
    }

    std::string_view text_;
    std::size_t position_;
    bool unicode_folds_;
};

// ---------------------------------------------------------------- numbers

// A number as Python's int() of its digits gives it: no leading zeros.
std::string number(std::string_view digits) {
    if (digits.size() > MAX_DIGITS)
        throw VersionNumberTooLong("Exceeds the limit (4300 digits) for integer string conversion: value has " +
                                   std::to_string(digits.size()) + " digits");
    std::size_t start = 0;
    while (start + 1 < digits.size() && digits[start] == '0') ++start;
    return std::string(digits.substr(start));
}

// A number that may be left out, which then counts as 0.
std::string number_or_zero(std::string_view digits) {
    return digits.empty() ? "0" : number(digits);
}

int compare_numbers(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string increment(std::string n) {
    for (std::size_t i = n.size(); i > 0; --i) {
        if (n[i - 1] != '9') {
            ++n[i - 1];
            return n;
        }
        n[i - 1] = '0';
    }
    return "1" + n;
}

// The pieces of a text between the separators `is_end` accepts.
template <typename IsEnd>
std::vector<std::string_view> pieces(std::string_view text, IsEnd is_end) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !is_end(text[i])) continue;
        out.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return out;
}

int pre_rank(const Version& v) {
    if (!v.pre()) return (!v.post() && v.dev()) ? -1 : 3;
    const std::string& letter = v.pre()->first;
    return letter == "a" ? 0 : (letter == "b" ? 1 : 2);
}

// Release segments equal once trailing zeros are ignored.
bool same_release(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    static const std::string ZERO = "0";
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& x = i < a.size() ? a[i] : ZERO;
        const std::string& y = i < b.size() ? b[i] : ZERO;
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- Version

std::optional<Version> Version::try_parse(std::string_view text) {
    // White space around the version, as packaging's pattern allows.
    VersionScanner scanner(text, support::skip_spaces(text, 0));
    scanner.leading_v();
    const std::optional<std::string_view> epoch = scanner.epoch();
    const std::optional<std::string_view> release = scanner.release();
    if (!release) return std::nullopt;
    const std::optional<PreRelease> pre = scanner.pre();
    const std::optional<std::string_view> post = scanner.post();
    const std::optional<std::string_view> dev = scanner.dev();
    const std::optional<std::string_view> local = scanner.local();
    if (support::skip_spaces(text, scanner.position()) != text.size()) return std::nullopt;

    // The text matched; now the numbers, which may still be too long for Python.
    Version version;
    if (epoch) version.epoch_ = number(*epoch);
    for (std::string_view part : pieces(*release, [](char c) { return c == '.'; }))
        version.release_.push_back(number(part));
    if (pre) version.pre_.emplace(pre->letter, number_or_zero(pre->digits));
    if (post) version.post_ = number_or_zero(*post);
    if (dev) version.dev_ = number_or_zero(*dev);
    if (local) {
        for (std::string_view part : pieces(*local, is_separator)) {
            LocalPart piece;
            piece.is_number = std::all_of(part.begin(), part.end(), is_digit);
            piece.text = piece.is_number ? number(part) : support::ascii_lower(part);
            version.local_.push_back(std::move(piece));
        }
    }
    return version;
}

Version Version::parse(std::string_view text) {
    std::optional<Version> version = try_parse(text);
    if (!version) throw InvalidVersion("Invalid version: " + support::repr(text));
    return std::move(*version);
}

std::string Version::base_text() const {
    std::string out = epoch_ == "0" ? "" : epoch_ + "!";
    out += support::join(release_, ".");
    return out;
}

std::string Version::public_text() const {
    std::string out = base_text();
    if (pre_) out += pre_->first + pre_->second;
    if (post_) out += ".post" + *post_;
    if (dev_) out += ".dev" + *dev_;
    return out;
}

std::optional<std::string> Version::local() const {
    if (local_.empty()) return std::nullopt;
    std::string out;
    for (const LocalPart& part : local_) {
        if (!out.empty()) out += '.';
        out += part.text;
    }
    return out;
}

std::string Version::to_string() const {
    std::string out = public_text();
    if (!local_.empty()) out += "+" + *local();
    return out;
}

std::string Version::canonical_text(bool strip_trailing_zero) const {
    if (!strip_trailing_zero) return to_string();
    Version trimmed = *this;
    while (trimmed.release_.size() > 1 && trimmed.release_.back() == "0") trimmed.release_.pop_back();
    return trimmed.to_string();
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    const auto order = [](int c) {
        return c < 0 ? std::strong_ordering::less
                     : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
    };
    if (int c = compare_numbers(a.epoch_, b.epoch_)) return order(c);
    // Releases compare with trailing zeros dropped; a shorter one that is a
    // prefix of the other sorts first.
    std::size_t la = a.release_.size();
    std::size_t lb = b.release_.size();
    while (la > 0 && a.release_[la - 1] == "0") --la;
    while (lb > 0 && b.release_[lb - 1] == "0") --lb;
    for (std::size_t i = 0; i < std::min(la, lb); ++i)
        if (int c = compare_numbers(a.release_[i], b.release_[i])) return order(c);
    if (la != lb) return la < lb ? std::strong_ordering::less : std::strong_ordering::greater;

    static const std::string ZERO = "0";
    if (int c = pre_rank(a) - pre_rank(b)) return order(c);
    if (int c = compare_numbers(a.pre_ ? a.pre_->second : ZERO, b.pre_ ? b.pre_->second : ZERO)) return order(c);
    if (a.post_.has_value() != b.post_.has_value())
        return a.post_ ? std::strong_ordering::greater : std::strong_ordering::less;
    if (int c = compare_numbers(a.post_.value_or(ZERO), b.post_.value_or(ZERO))) return order(c);
    if (a.dev_.has_value() != b.dev_.has_value())
        return a.dev_ ? std::strong_ordering::less : std::strong_ordering::greater;
    if (int c = compare_numbers(a.dev_.value_or(ZERO), b.dev_.value_or(ZERO))) return order(c);

    // Locals: none sorts first; parts compare numbers numerically, words as
    // text, and any number above any word.
    for (std::size_t i = 0; i < std::min(a.local_.size(), b.local_.size()); ++i) {
        const Version::LocalPart& x = a.local_[i];
        const Version::LocalPart& y = b.local_[i];
        if (x.is_number != y.is_number) return x.is_number ? std::strong_ordering::greater : std::strong_ordering::less;
        const int c = x.is_number ? compare_numbers(x.text, y.text) : x.text.compare(y.text);
        if (c != 0) return order(c);
    }
    return order(static_cast<int>(a.local_.size()) - static_cast<int>(b.local_.size()));
}

// ---------------------------------------------------------------- specifier grammar

std::string_view scan_operator(std::string_view text, std::size_t position) {
    // The longest operator that stands there ("===" rather than "==").
    const auto at = [&](std::size_t i) { return position + i < text.size() ? text[position + i] : '\0'; };
    const bool then_equals = at(1) == '=';
    switch (at(0)) {
        case '=':
            return !then_equals ? "" : (at(2) == '=' ? "===" : "==");
        case '!':
            return then_equals ? "!=" : "";
        case '~':
            return then_equals ? "~=" : "";
        case '<':
            return then_equals ? "<=" : "<";
        case '>':
            return then_equals ? ">=" : ">";
        default:
            return "";
    }
}

namespace {

// arbitrary = [^\s;)]*
std::size_t arbitrary_version_end(std::string_view text, std::size_t position) {
    while (position < text.size()) {
        std::size_t next = position;
        const char32_t c = support::decode_utf8(text, next);
        if (c == ';' || c == ')' || support::is_space(c)) break;
        position = next;
    }
    return position;
}

}  // namespace

// specifier = "===" \s* arbitrary
//           | ("==" | "!=") \s* "v"? (epoch "!")? release (".*" | pre? post? dev? ("+" local)?)
//           | "~=" \s* "v"? (epoch "!")? release pre? post? dev?       (two release numbers at least)
//           | ("<=" | ">=" | "<" | ">") \s* "v"? (epoch "!")? release pre? post? dev?
std::size_t scan_specifier(std::string_view text, std::size_t position) {
    const std::string_view op = scan_operator(text, position);
    if (op.empty()) return NPOS;
    position = support::skip_spaces(text, position + op.size());
    if (op == "===") return arbitrary_version_end(text, position);
    VersionScanner scanner(text, position, op == "~=");
    scanner.leading_v();
    scanner.epoch();
    const std::optional<std::string_view> release = scanner.release();
    if (!release || (op == "~=" && !support::contains(*release, "."))) return NPOS;
    const bool equality = op == "==" || op == "!=";
    if (equality && scanner.wildcard()) return scanner.position();
    scanner.pre();
    scanner.post();
    scanner.dev();
    if (equality) scanner.local();
    return scanner.position();
}

// ---------------------------------------------------------------- Specifier

namespace {

struct Clause {
    std::string_view op;
    std::string_view version;
};

// Operator and version of a clause as scan_specifier() matched it, white
// space around the version dropped.
Clause split_clause(std::string_view clause) {
    const std::string_view op = scan_operator(clause, 0);
    return {op, support::strip(clause.substr(op.size()))};
}

// The key by which two clauses count as the same one.
std::pair<std::string, std::string> canonical_key(const Clause& clause) {
    if (clause.op == "===" || clause.version.ends_with(".*"))
        return {std::string(clause.op), std::string(clause.version)};
    return {std::string(clause.op), Version::parse(clause.version).canonical_text(clause.op != "~=")};
}

// packaging's str() of a set: the clauses sorted by text, each equal clause
// once, joined by ",".
std::string join_clauses(std::vector<Clause>& clauses) {
    if (clauses.size() == 1) return std::string(clauses[0].op) + std::string(clauses[0].version);
    // By the text operator + version, without building it.
    const auto text_less = [](const Clause& a, const Clause& b) {
        const std::size_t n = a.op.size() + a.version.size();
        const std::size_t m = b.op.size() + b.version.size();
        const auto byte = [](const Clause& c, std::size_t i) {
            return static_cast<unsigned char>(i < c.op.size() ? c.op[i] : c.version[i - c.op.size()]);
        };
        for (std::size_t i = 0; i < std::min(n, m); ++i)
            if (byte(a, i) != byte(b, i)) return byte(a, i) < byte(b, i);
        return n < m;
    };
    std::stable_sort(clauses.begin(), clauses.end(), text_less);
    // Only clauses with the same operator can be the same one, and most sets
    // have none such: spare them the version parsing. A version that the
    // grammar admits but that reads as none (only non-ASCII case folds do
    // that) still fails here, as it does in packaging.
    const auto needs_key = [&](const Clause& clause) {
        return !support::is_ascii(clause.version) ||
               std::count_if(clauses.begin(), clauses.end(),
                             [&](const Clause& other) { return other.op == clause.op; }) > 1;
    };
    std::vector<std::pair<std::string, std::string>> seen;
    std::string out;
    for (const Clause& clause : clauses) {
        if (needs_key(clause)) {
            auto key = canonical_key(clause);
            if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
            seen.push_back(std::move(key));
        }
        if (!out.empty()) out += ',';
        out += clause.op;
        out += clause.version;
    }
    return out;
}

}  // namespace

Specifier::Specifier(std::string_view text) {
    // White space around the clause, as packaging's pattern allows.
    const std::size_t start = support::skip_spaces(text, 0);
    const std::size_t end = scan_specifier(text, start);
    if (end == NPOS || support::skip_spaces(text, end) != text.size())
        throw InvalidSpecifier("Invalid specifier: " + support::repr(text));
    const Clause clause = split_clause(text.substr(start, end - start));
    operator_ = clause.op;
    version_ = clause.version;
}

bool Specifier::contains(std::string_view item) const {
    if (operator_ == "===") return support::lower(item) == support::lower(version_);
    const std::optional<Version> candidate = Version::try_parse(item);
    return candidate && matches(*candidate);
}

bool Specifier::matches(const Version& p) const {
    const std::string& op = operator_;
    if (version_.ends_with(".*")) {
        const Version base = Version::parse(std::string_view(version_).substr(0, version_.size() - 2));
        Version lower;
        lower.epoch_ = base.epoch_;
        lower.release_ = base.release_;
        lower.dev_ = "0";
        Version upper = lower;
        upper.release_.back() = increment(upper.release_.back());
        const bool inside = lower <= p && p < upper;
        return op == "==" ? inside : !inside;
    }
    const Version v = Version::parse(version_);
    const bool family_release = p.epoch_ == v.epoch_ && same_release(p.release_, v.release_);
    // Same public version: what "==" and "<=" without a local let through.
    const bool local_family = family_release && p.pre_ == v.pre_ && p.post_ == v.post_ && p.dev_ == v.dev_;
    if (!p.has_local()) {
        if (op == ">=") return p >= v;
        if (op == "<=") return p <= v;
        if (op == "==") return p == v;
        if (op == "!=") return p != v;
        if ((op == "<" || op == ">") && !family_release) return op == "<" ? p < v : p > v;
    }
    if (op == ">=") return p >= v;
    if (op == "<=") return p <= v || local_family;
    if (op == "==" || op == "!=") {
        const bool equal = p >= v && (p <= v || (version_.find('+') == std::string::npos && local_family));
        return op == "==" ? equal : !equal;
    }
    if (op == ">") {
        Version bound = v;
        bound.local_.clear();
        if (v.dev_) {
            bound.dev_ = increment(*v.dev_);
            return p >= bound;
        }
        if (v.post_) {
            bound.post_ = increment(*v.post_);
            bound.dev_ = "0";
            return p >= bound;
        }
        // Above V but none of V's post-releases.
        return p > v && !(family_release && p.pre_ == v.pre_);
    }
    if (op == "<") {
        Version bound = v;
        if (!v.is_prerelease()) {
            bound.dev_ = "0";
            bound.local_.clear();
        }
        // Nothing lies below the lowest version there is.
        static const Version LOWEST = Version::parse("0.dev0");
        if (bound <= LOWEST) return false;
        return p < bound;
    }
    if (op == "~=") {
        Version upper;
        upper.epoch_ = v.epoch_;
        upper.release_.assign(v.release_.begin(), v.release_.end() - 1);
        upper.release_.back() = increment(upper.release_.back());
        upper.dev_ = "0";
        return p >= v && p < upper;
    }
    return false;
}

// ---------------------------------------------------------------- SpecifierSet

SpecifierSet::SpecifierSet(std::string_view text) {
    for (std::string_view piece : pieces(text, [](char c) { return c == ','; })) {
        const std::string_view clause = support::strip(piece);
        if (!clause.empty()) specifiers_.emplace_back(clause);
    }
}

std::string SpecifierSet::to_string() const {
    if (specifiers_.empty()) return "";
    std::vector<Clause> clauses;
    clauses.reserve(specifiers_.size());
    for (const Specifier& s : specifiers_) clauses.push_back({s.op(), s.version()});
    return join_clauses(clauses);
}

std::string canonical_specifier_text(const std::vector<std::string_view>& scanned) {
    if (scanned.empty()) return "";
    if (scanned.size() == 1 && !support::contains(scanned[0], ",")) {
        // The commonest set, of one clause, is that clause.
        const Clause clause = split_clause(scanned[0]);
        return std::string(clause.op) + std::string(clause.version);
    }
    // Only an arbitrary-equality clause can hold a comma, which splits it.
    if (std::any_of(scanned.begin(), scanned.end(), [](std::string_view c) { return support::contains(c, ","); })) {
        std::string joined;
        for (std::string_view clause : scanned) {
            if (!joined.empty()) joined += ',';
            joined += clause;
        }
        return SpecifierSet(joined).to_string();
    }
    std::vector<Clause> clauses;
    clauses.reserve(scanned.size());
    for (std::string_view clause : scanned) clauses.push_back(split_clause(clause));
    return join_clauses(clauses);
}

}  // namespace vexor_python_dependencies::python_env
