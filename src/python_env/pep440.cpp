#include "python_env/pep440.hpp"

#include <algorithm>

#include "python_env/unicode.hpp"
#include "support/text.hpp"

namespace vexor_python_dependencies::python_env {

namespace {

// Python refuses to convert longer digit strings to int.
constexpr std::size_t kMaxDigits = 4300;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) { return c == '.' || c == '_' || c == '-'; }
bool is_alnum(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string repr(std::string_view text) {
    // Enough of Python's repr() for messages: single quotes unless the text holds one.
    const char quote = (text.find('\'') != std::string_view::npos && text.find('"') == std::string_view::npos) ? '"' : '\'';
    std::string out(1, quote);
    for (char c : text) {
        if (c == quote || c == '\\') out += '\\';
        out += c;
    }
    out += quote;
    return out;
}

std::string number(std::string_view digits) {
    if (digits.size() > kMaxDigits)
        throw VersionNumberTooLong("Exceeds the limit (4300 digits) for integer string conversion: value has " +
                                   std::to_string(digits.size()) + " digits");
    std::size_t start = 0;
    while (start + 1 < digits.size() && digits[start] == '0') ++start;
    return std::string(digits.substr(start));
}

int compare_numbers(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string increment(std::string n) {
    std::size_t i = n.size();
    while (i > 0) {
        if (n[i - 1] != '9') {
            ++n[i - 1];
            return n;
        }
        n[i - 1] = '0';
        --i;
    }
    return "1" + n;
}

std::size_t digits_end(std::string_view s, std::size_t p) {
    while (p < s.size() && is_digit(s[p])) ++p;
    return p;
}

// Case-insensitive match of a lower-case ASCII word at p. With `folds`, the
// non-ASCII letters that Python's case-insensitive matching equates with "s"
// and "i" count too (U+017F; U+0130, U+0131).
std::size_t match_word(std::string_view s, std::size_t p, std::string_view word, bool folds = false) {
    for (char w : word) {
        if (p < s.size() && lower_ascii(s[p]) == w) {
            ++p;
            continue;
        }
        if (folds && p + 1 < s.size()) {
            const unsigned char a = static_cast<unsigned char>(s[p]);
            const unsigned char b = static_cast<unsigned char>(s[p + 1]);
            if ((w == 's' && a == 0xC5 && b == 0xBF) || (w == 'i' && a == 0xC4 && (b == 0xB0 || b == 0xB1))) {
                p += 2;
                continue;
            }
        }
        return std::string_view::npos;
    }
    return p;
}

// The first of `words` found at p: its index and end.
std::pair<int, std::size_t> match_first(std::string_view s, std::size_t p, std::initializer_list<std::string_view> words,
                                        bool folds = false) {
    // No word starts with a letter that has a non-ASCII case fold.
    const char first = p < s.size() ? lower_ascii(s[p]) : '\0';
    int index = 0;
    for (std::string_view word : words) {
        if (word[0] != first) {
            ++index;
            continue;
        }
        const std::size_t end = match_word(s, p, word, folds);
        if (end != std::string_view::npos) return {index, end};
        ++index;
    }
    return {-1, p};
}

int pre_rank(const Version& v) {
    if (!v.pre()) return (!v.post() && v.dev()) ? -1 : 3;
    const std::string& letter = v.pre()->first;
    return letter == "a" ? 0 : (letter == "b" ? 1 : 2);
}

// Release segments equal once trailing zeros are ignored.
bool same_release(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& x = i < a.size() ? a[i] : std::string("0");
        const std::string& y = i < b.size() ? b[i] : std::string("0");
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- Version

std::optional<Version> Version::try_parse(std::string_view s) {
    Version v;
    if (std::all_of(s.begin(), s.end(), [](char c) { return is_digit(c) || c == '.'; })) {
        std::vector<std::string_view> parts;
        for (std::size_t start = 0;;) {
            const std::size_t dot = s.find('.', start);
            parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
            if (dot == std::string_view::npos) break;
            start = dot + 1;
        }
        if (std::any_of(parts.begin(), parts.end(), [](std::string_view p) { return p.empty(); })) return std::nullopt;
        for (std::string_view part : parts) v.release_.push_back(number(part));
        return v;
    }
    const std::size_t n = s.size();
    std::size_t p = unicode::skip_spaces(s, 0);
    if (p < n && (s[p] == 'v' || s[p] == 'V')) ++p;
    std::string_view epoch;
    {
        const std::size_t q = digits_end(s, p);
        if (q > p && q < n && s[q] == '!') {
            epoch = s.substr(p, q - p);
            p = q + 1;
        }
    }
    if (p >= n || !is_digit(s[p])) return std::nullopt;
    std::vector<std::string_view> release;
    {
        std::size_t q = digits_end(s, p);
        release.push_back(s.substr(p, q - p));
        while (q + 1 < n && s[q] == '.' && is_digit(s[q + 1])) {
            const std::size_t e = digits_end(s, q + 1);
            release.push_back(s.substr(q + 1, e - q - 1));
            q = e;
        }
        p = q;
    }
    std::optional<std::pair<std::string, std::string_view>> pre;
    {
        std::size_t q = p;
        if (q < n && is_separator(s[q])) ++q;
        const auto [index, end] = match_first(s, q, {"alpha", "a", "beta", "b", "preview", "pre", "c", "rc"});
        if (index >= 0) {
            static const char* const letters[] = {"a", "a", "b", "b", "rc", "rc", "rc", "rc"};
            q = end;
            if (q < n && is_separator(s[q])) ++q;
            const std::size_t e = digits_end(s, q);
            pre.emplace(letters[index], s.substr(q, e - q));
            p = e;
        }
    }
    std::optional<std::string_view> post;
    if (p + 1 < n && s[p] == '-' && is_digit(s[p + 1])) {
        const std::size_t e = digits_end(s, p + 1);
        post = s.substr(p + 1, e - p - 1);
        p = e;
    } else {
        std::size_t q = p;
        if (q < n && is_separator(s[q])) ++q;
        const auto [index, end] = match_first(s, q, {"post", "rev", "r"});
        if (index >= 0) {
            q = end;
            if (q < n && is_separator(s[q])) ++q;
            const std::size_t e = digits_end(s, q);
            post = s.substr(q, e - q);
            p = e;
        }
    }
    std::optional<std::string_view> dev;
    {
        std::size_t q = p;
        if (q < n && is_separator(s[q])) ++q;
        const std::size_t end = match_word(s, q, "dev");
        if (end != std::string_view::npos) {
            q = end;
            if (q < n && is_separator(s[q])) ++q;
            const std::size_t e = digits_end(s, q);
            dev = s.substr(q, e - q);
            p = e;
        }
    }
    std::string_view local;
    if (p + 1 < n && s[p] == '+' && is_alnum(s[p + 1])) {
        std::size_t q = p + 1;
        while (q < n && is_alnum(s[q])) ++q;
        while (q + 1 < n && is_separator(s[q]) && is_alnum(s[q + 1])) {
            ++q;
            while (q < n && is_alnum(s[q])) ++q;
        }
        local = s.substr(p + 1, q - p - 1);
        p = q;
    }
    if (unicode::skip_spaces(s, p) != n) return std::nullopt;

    // The text matched; now the numbers, which may still be too long for Python.
    v.epoch_ = epoch.empty() ? "0" : number(epoch);
    for (std::string_view part : release) v.release_.push_back(number(part));
    if (pre) v.pre_.emplace(pre->first, pre->second.empty() ? "0" : number(pre->second));
    if (post) v.post_ = post->empty() ? "0" : number(*post);
    if (dev) v.dev_ = dev->empty() ? "0" : number(*dev);
    if (!local.empty()) {
        std::size_t start = 0;
        for (std::size_t i = 0; i <= local.size(); ++i) {
            if (i < local.size() && !is_separator(local[i])) continue;
            const std::string_view part = local.substr(start, i - start);
            LocalPart piece;
            piece.is_number = std::all_of(part.begin(), part.end(), is_digit);
            if (piece.is_number) {
                piece.text = number(part);
            } else {
                for (char c : part) piece.text += lower_ascii(c);
            }
            v.local_.push_back(std::move(piece));
            start = i + 1;
        }
    }
    return v;
}

Version Version::parse(std::string_view text) {
    std::optional<Version> v = try_parse(text);
    if (!v) throw InvalidVersion("Invalid version: " + repr(text));
    return std::move(*v);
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
        return c < 0 ? std::strong_ordering::less : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
    };
    if (int c = compare_numbers(a.epoch_, b.epoch_)) return order(c);
    // Releases compare with trailing zeros dropped; a shorter one that is a
    // prefix of the other sorts first.
    std::size_t la = a.release_.size(), lb = b.release_.size();
    while (la > 0 && a.release_[la - 1] == "0") --la;
    while (lb > 0 && b.release_[lb - 1] == "0") --lb;
    for (std::size_t i = 0; i < std::min(la, lb); ++i)
        if (int c = compare_numbers(a.release_[i], b.release_[i])) return order(c);
    if (la != lb) return la < lb ? std::strong_ordering::less : std::strong_ordering::greater;

    static const std::string zero = "0";
    if (int c = pre_rank(a) - pre_rank(b)) return order(c);
    if (int c = compare_numbers(a.pre_ ? a.pre_->second : zero, b.pre_ ? b.pre_->second : zero)) return order(c);
    if (a.post_.has_value() != b.post_.has_value()) return a.post_ ? std::strong_ordering::greater : std::strong_ordering::less;
    if (int c = compare_numbers(a.post_.value_or(zero), b.post_.value_or(zero))) return order(c);
    if (a.dev_.has_value() != b.dev_.has_value()) return a.dev_ ? std::strong_ordering::less : std::strong_ordering::greater;
    if (int c = compare_numbers(a.dev_.value_or(zero), b.dev_.value_or(zero))) return order(c);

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

std::string canonicalize_version(std::string_view text, bool strip_trailing_zero) {
    std::optional<Version> v = Version::try_parse(text);
    return v ? v->canonical_text(strip_trailing_zero) : std::string(text);
}

// ---------------------------------------------------------------- Specifier grammar

namespace {

// Optional "v", epoch and release; npos when there is no release. With
// `two_parts`, the release needs at least two numbers.
std::size_t scan_version_start(std::string_view s, std::size_t p, bool two_parts) {
    const std::size_t n = s.size();
    if (p < n && (s[p] == 'v' || s[p] == 'V')) ++p;
    {
        const std::size_t q = digits_end(s, p);
        if (q > p && q < n && s[q] == '!') p = q + 1;
    }
    if (p >= n || !is_digit(s[p])) return std::string_view::npos;
    p = digits_end(s, p);
    int parts = 1;
    while (p + 1 < n && s[p] == '.' && is_digit(s[p + 1])) {
        p = digits_end(s, p + 1);
        ++parts;
    }
    if (two_parts && parts < 2) return std::string_view::npos;
    return p;
}

std::size_t skip_separator(std::string_view s, std::size_t p) {
    return (p < s.size() && is_separator(s[p])) ? p + 1 : p;
}

// Pre, post and dev parts as the specifier grammar spells them.
std::size_t scan_suffixes(std::string_view s, std::size_t p, bool folds) {
    const std::size_t n = s.size();
    {
        const auto [index, end] =
            match_first(s, skip_separator(s, p), {"alpha", "beta", "preview", "pre", "a", "b", "c", "rc"}, folds);
        if (index >= 0) p = digits_end(s, skip_separator(s, end));
    }
    if (p + 1 < n && s[p] == '-' && is_digit(s[p + 1])) {
        p = digits_end(s, p + 1);
    } else {
        const auto [index, end] = match_first(s, skip_separator(s, p), {"post", "rev", "r"}, folds);
        if (index >= 0) p = digits_end(s, skip_separator(s, end));
    }
    {
        const std::size_t end = match_word(s, skip_separator(s, p), "dev", folds);
        if (end != std::string_view::npos) p = digits_end(s, skip_separator(s, end));
    }
    return p;
}

}  // namespace

std::size_t scan_specifier(std::string_view s, std::size_t p) {
    const std::size_t n = s.size();
    const std::string_view rest = s.substr(p);
    if (rest.starts_with("===")) {
        std::size_t q = unicode::skip_spaces(s, p + 3);
        while (q < n) {
            std::size_t next = q;
            const char32_t cp = unicode::decode(s, next);
            if (cp == ';' || cp == ')' || unicode::is_space(cp)) break;
            q = next;
        }
        return q;
    }
    if (rest.starts_with("==") || rest.starts_with("!=")) {
        std::size_t q = scan_version_start(s, unicode::skip_spaces(s, p + 2), false);
        if (q == std::string_view::npos) return q;
        if (q + 1 < n && s[q] == '.' && s[q + 1] == '*') return q + 2;
        q = scan_suffixes(s, q, false);
        if (q + 1 < n && s[q] == '+' && is_alnum(s[q + 1])) {
            ++q;
            while (q < n && is_alnum(s[q])) ++q;
            while (q + 1 < n && is_separator(s[q]) && is_alnum(s[q + 1])) {
                ++q;
                while (q < n && is_alnum(s[q])) ++q;
            }
        }
        return q;
    }
    if (rest.starts_with("~=")) {
        const std::size_t q = scan_version_start(s, unicode::skip_spaces(s, p + 2), true);
        return q == std::string_view::npos ? q : scan_suffixes(s, q, true);
    }
    std::size_t op = 0;
    if (rest.starts_with("<=") || rest.starts_with(">="))
        op = 2;
    else if (rest.starts_with("<") || rest.starts_with(">"))
        op = 1;
    else
        return std::string_view::npos;
    const std::size_t q = scan_version_start(s, unicode::skip_spaces(s, p + op), false);
    return q == std::string_view::npos ? q : scan_suffixes(s, q, false);
}

// ---------------------------------------------------------------- Specifier

namespace {

// Operator and version of a clause, surrounding blanks dropped.
std::pair<std::string_view, std::string_view> split_clause(std::string_view text) {
    const std::string_view spec = unicode::trim(text);
    std::size_t op = 1;
    if (spec.starts_with("==="))
        op = 3;
    else if (spec.starts_with("~=") || spec.starts_with("==") || spec.starts_with("!=") || spec.starts_with("<=") ||
             spec.starts_with(">="))
        op = 2;
    return {spec.substr(0, op), unicode::trim(spec.substr(op))};
}

std::pair<std::string, std::string> canonical_key(std::string_view op, std::string_view version) {
    if (op == "===" || version.ends_with(".*")) return {std::string(op), std::string(version)};
    return {std::string(op), Version::parse(version).canonical_text(op != "~=")};
}

// The clauses sorted by text, each equal clause once, joined by ",".
std::string join_clauses(std::vector<std::pair<std::string_view, std::string_view>>& clauses) {
    if (clauses.size() == 1) return std::string(clauses[0].first) + std::string(clauses[0].second);
    // By the text operator + version, without building it.
    const auto text_less = [](const auto& a, const auto& b) {
        const std::size_t n = a.first.size() + a.second.size(), m = b.first.size() + b.second.size();
        for (std::size_t i = 0; i < std::min(n, m); ++i) {
            const auto x = static_cast<unsigned char>(i < a.first.size() ? a.first[i] : a.second[i - a.first.size()]);
            const auto y = static_cast<unsigned char>(i < b.first.size() ? b.first[i] : b.second[i - b.first.size()]);
            if (x != y) return x < y;
        }
        return n < m;
    };
    std::stable_sort(clauses.begin(), clauses.end(), text_less);
    // Only clauses with the same operator can be the same one, and most sets
    // have none such: spare them the version parsing. A version that the
    // grammar admits but that reads as none (only non-ASCII case folds do
    // that) still fails here, as it does in packaging.
    const auto needs_key = [&](const auto& clause) {
        return !unicode::is_ascii(clause.second) ||
               std::count_if(clauses.begin(), clauses.end(),
                             [&](const auto& other) { return other.first == clause.first; }) > 1;
    };
    std::vector<std::pair<std::string, std::string>> seen;
    std::string out;
    for (const auto& clause : clauses) {
        if (needs_key(clause)) {
            auto key = canonical_key(clause.first, clause.second);
            if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
            seen.push_back(std::move(key));
        }
        if (!out.empty()) out += ',';
        out += clause.first;
        out += clause.second;
    }
    return out;
}

}  // namespace

Specifier::Specifier(std::string_view text, std::optional<bool> prereleases) : prereleases_(prereleases) {
    const std::size_t start = unicode::skip_spaces(text, 0);
    const std::size_t end = start < text.size() ? scan_specifier(text, start) : std::string_view::npos;
    if (end == std::string_view::npos || unicode::skip_spaces(text, end) != text.size())
        throw InvalidSpecifier("Invalid specifier: " + repr(text));
    const auto [op, version] = split_clause(text);
    operator_ = op;
    version_ = version;
}

std::optional<bool> Specifier::prereleases() const {
    if (prereleases_) return prereleases_;
    if (operator_ == "!=") return false;
    if (operator_ == "==" && version_.ends_with(".*")) return false;
    const std::optional<Version> v = Version::try_parse(version_);
    if (!v) return std::nullopt;
    return v->is_prerelease();
}

std::pair<std::string, std::string> Specifier::canonical() const { return canonical_key(operator_, version_); }

namespace {

std::optional<bool> resolve_prereleases(std::optional<bool> configured, std::optional<bool> detected) {
    if (configured) return configured;
    if (detected == true) return true;
    return std::nullopt;
}

}  // namespace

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
        static const Version lowest = Version::parse("0.dev0");
        if (bound <= lowest) return false;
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

bool Specifier::contains(std::string_view item, std::optional<bool> prereleases) const {
    if (operator_ == "===") {
        const std::optional<bool> policy = prereleases ? prereleases : resolve_prereleases(prereleases_, this->prereleases());
        if (unicode::lower(item) != unicode::lower(version_)) return false;
        if (policy == false) {
            const std::optional<Version> v = Version::try_parse(item);
            if (v && v->is_prerelease()) return false;
        }
        return true;
    }
    const std::optional<Version> v = Version::try_parse(item);
    if (!v) return false;
    if (!prereleases) prereleases = resolve_prereleases(prereleases_, this->prereleases());
    if (prereleases == false && v->is_prerelease()) return false;
    return matches(*v);
}

// ---------------------------------------------------------------- SpecifierSet

SpecifierSet::SpecifierSet(std::string_view text, std::optional<bool> prereleases) : prereleases_(prereleases) {
    specifiers_.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1);
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string_view spec = unicode::trim(text.substr(start, comma - start));
        if (!spec.empty()) specifiers_.emplace_back(spec);
        start = comma + 1;
    }
    has_arbitrary_ = text.find("===") != std::string_view::npos;
}

std::string SpecifierSet::to_string() const {
    if (specifiers_.empty()) return "";
    std::vector<std::pair<std::string_view, std::string_view>> clauses;
    clauses.reserve(specifiers_.size());
    for (const Specifier& s : specifiers_) clauses.emplace_back(s.op(), s.version());
    return join_clauses(clauses);
}

std::string canonical_specifier_text(const std::vector<std::string_view>& scanned) {
    // Only an arbitrary-equality clause can hold a comma, which splits it.
    for (std::string_view clause : scanned) {
        if (clause.find(',') == std::string_view::npos) continue;
        std::string joined;
        for (std::string_view c : scanned) {
            if (!joined.empty()) joined += ',';
            joined += c;
        }
        return SpecifierSet(joined).to_string();
    }
    if (scanned.empty()) return "";
    std::vector<std::pair<std::string_view, std::string_view>> clauses;
    clauses.reserve(scanned.size());
    for (std::string_view clause : scanned) clauses.push_back(split_clause(clause));
    return join_clauses(clauses);
}

std::optional<bool> SpecifierSet::prereleases() const {
    if (prereleases_) return prereleases_;
    if (specifiers_.empty()) return std::nullopt;
    for (const Specifier& s : specifiers_)
        if (s.prereleases() == true) return true;
    return std::nullopt;
}

bool SpecifierSet::contains(std::string_view item, std::optional<bool> prereleases,
                            std::optional<bool> installed) const {
    const std::optional<Version> v = Version::try_parse(item);
    if (v && installed == true && v->is_prerelease()) prereleases = true;
    if (v && !has_arbitrary_ && !v->has_local() && !specifiers_.empty()) {
        if (v->is_prerelease() && (prereleases == false || (!prereleases && prereleases_ == false))) return false;
        return std::all_of(specifiers_.begin(), specifiers_.end(), [&](const Specifier& s) { return s.matches(*v); });
    }
    if (!prereleases) prereleases = this->prereleases();
    const bool excluded_prerelease = prereleases == false && v && v->is_prerelease();
    if (specifiers_.empty()) return !excluded_prerelease;
    if (has_arbitrary_) {
        for (const Specifier& s : specifiers_)
            if (!s.contains(item, true)) return false;
        return !excluded_prerelease;
    }
    if (!v || excluded_prerelease) return false;
    return std::all_of(specifiers_.begin(), specifiers_.end(), [&](const Specifier& s) { return s.matches(*v); });
}

}  // namespace vexor_python_dependencies::python_env
