#include "python_env/pep508.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "python_env/pep440.hpp"
#include "python_env/unicode.hpp"
#include "support/text.hpp"

namespace vexor_python_dependencies::python_env {

std::string canonicalize_name(std::string_view name) {
    std::string lowered;
    if (!unicode::is_ascii(name)) {
        lowered = unicode::lower(name);
        name = lowered;
    }
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '-' || c == '_' || c == '.') {
            if (out.empty() || out.back() != '-') out += '-';
        } else {
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return out;
}

// Marker's friend: the one place that fills a Marker's nodes.
class RequirementParser {
public:
    static Marker make(std::vector<Marker::Node> nodes) {
        Marker marker;
        marker.nodes_ = std::move(nodes);
        return marker;
    }
    static std::vector<Marker::Node>& nodes(Marker& marker) { return marker.nodes_; }
};

namespace {

constexpr std::size_t npos = std::string_view::npos;
// Parentheses nest at most this deep, so that no input exhausts the stack
// (packaging itself gives up with a RecursionError at about 490 levels).
constexpr int kMaxNesting = 400;

// Python's repr() of a text, close enough for messages.
std::string quoted(std::string_view text) {
    const bool single = text.find('\'') != npos && text.find('"') == npos;
    const char quote = single ? '"' : '\'';
    std::string out(1, quote);
    for (char c : text) {
        if (c == '\\' || c == quote) out += '\\';
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += c;
        }
    }
    out += quote;
    return out;
}

bool is_word_byte(std::string_view s, std::size_t i) {
    if (i >= s.size()) return false;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
        std::size_t p = i;
        return !unicode::is_space(unicode::decode(s, p));
    }
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_name_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' ||
           c == '-';
}

bool is_lower_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

// Where parsing stopped and why, with the text.
std::string failure_message(const std::string& reason, std::size_t position, std::string_view text) {
    std::string message = reason;
    if (position != npos)
        message += " at column " + std::to_string(unicode::count_chars(text, position) + 1) + " in " + quoted(text);
    return message;
}

// The marker variables as the grammar spells them, in the order it tries
// them, with the name each one stands for.
struct VariableSpelling {
    std::string_view spelling;
    std::string_view name;
};
constexpr std::array<VariableSpelling, 20> kVariables = {{
    {"python_version", "python_version"},
    {"python_full_version", "python_full_version"},
    {"os.name", "os_name"},
    {"os_name", "os_name"},
    {"sys.platform", "sys_platform"},
    {"sys_platform", "sys_platform"},
    {"platform_release", "platform_release"},
    {"platform_system", "platform_system"},
    {"platform.version", "platform_version"},
    {"platform_version", "platform_version"},
    {"platform.machine", "platform_machine"},
    {"platform_machine", "platform_machine"},
    {"platform.python_implementation", "platform_python_implementation"},
    {"platform_python_implementation", "platform_python_implementation"},
    {"python_implementation", "platform_python_implementation"},
    {"implementation_name", "implementation_name"},
    {"implementation_version", "implementation_version"},
    {"extras", "extras"},
    {"extra", "extra"},
    {"dependency_groups", "dependency_groups"},
}};

// Reads a dependency specifier or a marker: a recursive-descent parser over
// the same tokens, tried in the same order, as packaging's.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    // Failures are recorded, not thrown, and every step returns at once after
    // one: an invalid text then costs one exception at the entry point only.
    bool failed() const { return failed_; }
    std::string failure() const { return failure_message(reason_, failure_position_, s_); }

    void requirement(Requirement& result) {
        skip_blanks();
        const std::size_t name_end = identifier();
        if (name_end == npos) return fail("Expected package name at the start of dependency specifier");
        result.name = std::string(s_.substr(pos_, name_end - pos_));
        pos_ = name_end;
        skip_blanks();
        result.extras = extras();
        if (failed_) return;
        skip_blanks();
        std::vector<std::string_view> clauses;
        if (at('@')) {
            ++pos_;
            skip_blanks();
            std::size_t end = pos_;
            while (end < s_.size() && s_[end] != ' ' && s_[end] != '\t') ++end;
            if (end == pos_) return fail("Expected URL after @");
            result.url = std::string(s_.substr(pos_, end - pos_));
            pos_ = end;
            if (!at_end()) {
                if (!skip_blanks()) return fail("Expected whitespace after URL");
                if (!at_end()) requirement_marker(result.marker, "semicolon (after URL and whitespace)");
            }
        } else {
            clauses = specifier_clauses();
            if (failed_) return;
            skip_blanks();
            if (!at_end())
                requirement_marker(
                    result.marker, clauses.empty() ? "semicolon (after name with no version specifier)"
                                      : "comma (within version specifier), semicolon (after version specifier)");
        }
        if (failed_) return;
        if (!at_end()) return fail("Expected end of dependency specifier");
        try {
            result.specifier = canonical_specifier_text(clauses);
        } catch (const support::InvalidValueError& e) {
            // An invalid clause, or one whose version reads as none (it has no
            // canonical form).
            fail_at(e.message(), npos);
        }
    }

    std::vector<Marker::Node> full_marker() {
        std::vector<Marker::Node> nodes = marker();
        if (!failed_ && !at_end()) fail("Expected end of marker expression");
        return nodes;
    }

private:
    void fail(std::string reason) { fail_at(std::move(reason), pos_); }
    void fail_at(std::string reason, std::size_t position) {
        if (failed_) return;
        failed_ = true;
        reason_ = std::move(reason);
        failure_position_ = position;
    }

    bool at(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
    bool at_end() const { return pos_ >= s_.size(); }

    bool skip_blanks() {
        const std::size_t start = pos_;
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
        return pos_ > start;
    }

    bool boundary(std::size_t i) const { return is_word_byte(s_, i - 1) != is_word_byte(s_, i); }

    // A word token (a fixed text with a word boundary on both sides) at pos_.
    std::size_t word(std::string_view text) const {
        if (pos_ >= s_.size() || s_[pos_] != text[0] || !s_.substr(pos_).starts_with(text)) return npos;
        if (pos_ > 0 && is_word_byte(s_, pos_ - 1)) return npos;
        const std::size_t end = pos_ + text.size();
        return is_word_byte(s_, end) ? npos : end;
    }

    // [a-zA-Z0-9][a-zA-Z0-9._-]* ending at a word boundary.
    std::size_t identifier() const {
        if (pos_ >= s_.size() || !is_word_byte(s_, pos_) || static_cast<unsigned char>(s_[pos_]) >= 0x80 ||
            s_[pos_] == '_')
            return npos;
        if (pos_ > 0 && is_word_byte(s_, pos_ - 1)) return npos;
        std::size_t end = pos_ + 1;
        while (end < s_.size() && is_name_char(s_[end])) ++end;
        while (end > pos_ && !boundary(end)) --end;
        return end > pos_ ? end : npos;
    }

    std::vector<std::string> extras() {
        std::vector<std::string> names;
        if (!at('[')) return names;
        const std::size_t open = pos_;
        ++pos_;
        skip_blanks();
        if (std::size_t end = identifier(); end != npos) {
            names.emplace_back(s_.substr(pos_, end - pos_));
            pos_ = end;
            while (true) {
                skip_blanks();
                if (identifier() != npos) return fail("Expected comma between extra names"), names;
                if (!at(',')) break;
                ++pos_;
                skip_blanks();
                end = identifier();
                if (end == npos) return fail("Expected extra name after comma"), names;
                names.emplace_back(s_.substr(pos_, end - pos_));
                pos_ = end;
            }
        }
        skip_blanks();
        if (!at(']')) return fail_at("Expected matching RIGHT_BRACKET for LEFT_BRACKET, after extras", open), names;
        ++pos_;
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        return names;
    }

    std::vector<std::string_view> specifier_clauses() {
        const bool parenthesised = at('(');
        const std::size_t open = pos_;
        if (parenthesised) ++pos_;
        skip_blanks();
        std::vector<std::string_view> clauses;
        while (true) {
            const std::size_t start = pos_;
            const std::size_t end = scan_specifier(s_, pos_);
            if (end == npos) break;
            const std::string_view clause = s_.substr(start, end - start);
            clauses.push_back(clause);
            pos_ = end;
            if (s_.substr(pos_).starts_with(".*")) {
                const bool equality = clause.starts_with("!=") || (clause.starts_with("==") && !clause.starts_with("==="));
                pos_ += 1;
                return fail(equality ? ".* suffix cannot be used with pre-release, post-release, dev or local versions"
                                     : ".* suffix can only be used with `==` or `!=` operators"),
                       clauses;
            }
            if (at('+') && pos_ + 1 < s_.size() && is_lower_alnum(s_[pos_ + 1]))
                return fail("Local version label can only be used with `==` or `!=` operators"), clauses;
            skip_blanks();
            if (!at(',')) break;
            ++pos_;
            skip_blanks();
        }
        skip_blanks();
        if (parenthesised) {
            if (!at(')'))
                return fail_at("Expected matching RIGHT_PARENTHESIS for LEFT_PARENTHESIS, after version specifier",
                               open),
                       clauses;
            ++pos_;
        }
        return clauses;
    }

    void requirement_marker(std::optional<Marker>& out, const char* expected) {
        if (!at(';')) return fail(std::string("Expected ") + expected + " or end");
        ++pos_;
        RequirementParser::nodes(out.emplace()) = marker();
        skip_blanks();
    }

    std::vector<Marker::Node> marker() {
        std::vector<Marker::Node> nodes;
        nodes.reserve(3);
        // Each node is filled where it lies; a child list is another vector,
        // so the reference stays valid while it is read.
        marker_atom(nodes.emplace_back());
        while (!failed_) {
            std::size_t end = word("or");
            Marker::Node::Type type = Marker::Node::Type::or_word;
            if (end == npos) {
                end = word("and");
                type = Marker::Node::Type::and_word;
            }
            if (end == npos) break;
            pos_ = end;
            nodes.emplace_back().type = type;
            marker_atom(nodes.emplace_back());
        }
        return nodes;
    }

    void marker_atom(Marker::Node& node) {
        skip_blanks();
        if (at('(')) {
            const std::size_t open = pos_;
            if (++depth_ > kMaxNesting)
                return fail("Marker nests parentheses more than " + std::to_string(kMaxNesting) + " levels deep");
            ++pos_;
            skip_blanks();
            node.type = Marker::Node::Type::group;
            node.children = marker();
            if (failed_) return;
            --depth_;
            skip_blanks();
            if (!at(')'))
                return fail_at("Expected matching RIGHT_PARENTHESIS for LEFT_PARENTHESIS, after marker expression",
                               open);
            ++pos_;
        } else {
            node.type = Marker::Node::Type::comparison;
            skip_blanks();
            if (!marker_operand(node.comparison.left)) return;
            skip_blanks();
            node.comparison.op = marker_operator();
            if (failed_) return;
            skip_blanks();
            if (!marker_operand(node.comparison.right)) return;
            skip_blanks();
            normalise_extra_value(node.comparison);
        }
        skip_blanks();
    }

    static void normalise_extra_value(Marker::Comparison& c) {
        const auto variable = [](const Marker::Operand& o, std::string_view name) {
            return o.is_variable && o.text == name;
        };
        if (variable(c.left, "extra") && !c.right.is_variable) {
            c.right.text = canonicalize_name(c.right.text);
        } else if (variable(c.right, "extra") && !c.left.is_variable) {
            c.left.text = canonicalize_name(c.left.text);
        } else if ((variable(c.right, "extras") || variable(c.right, "dependency_groups")) && !c.left.is_variable) {
            c.left.text = canonicalize_name(c.left.text);
        }
    }

    bool marker_operand(Marker::Operand& operand) {
        if (at('\'') || at('"')) {
            const char quote = s_[pos_];
            const std::size_t close = s_.find(quote, pos_ + 1);
            if (close != npos) {
                const std::size_t start = pos_;
                pos_ = close + 1;
                if (!string_literal(s_.substr(start + 1, close - start - 1), operand.text))
                    return fail_at("Invalid quoted string", start), false;
                return true;
            }
        } else {
            const char first = pos_ < s_.size() ? s_[pos_] : '\0';
            for (const VariableSpelling& variable : kVariables) {
                if (variable.spelling[0] != first) continue;
                const std::size_t end = word(variable.spelling);
                if (end == npos) continue;
                operand.is_variable = true;
                operand.text = variable.name;
                pos_ = end;
                return true;
            }
        }
        return fail("Expected a marker variable or quoted string"), false;
    }

    std::string_view marker_operator() {
        if (std::size_t end = word("in"); end != npos) {
            pos_ = end;
            return "in";
        }
        if (std::size_t end = word("not"); end != npos) {
            pos_ = end;
            if (!skip_blanks()) return fail("Expected whitespace after 'not'"), "";
            end = word("in");
            if (end == npos) return fail("Expected 'in' after 'not'"), "";
            pos_ = end;
            return "not in";
        }
        for (std::string_view op : {"===", "==", "~=", "!=", "<=", ">=", "<", ">"}) {
            if (s_.substr(pos_).starts_with(op)) {
                pos_ += op.size();
                return op;
            }
        }
        return fail("Expected marker operator, one of <=, <, !=, ==, >=, >, ~=, ===, in, not in"), "";
    }

    static int hex_value(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // The value of a Python string literal's body (between its quotes) into
    // `out`; false where Python refuses it. "\N{...}" escapes (character names) and
    // escapes of lone surrogates, which UTF-8 cannot hold, are refused too.
    static bool string_literal(std::string_view body, std::string& out) {
        if (std::none_of(body.begin(), body.end(),
                         [](char c) { return c == '\\' || c == '\n' || c == '\r' || c == '\0'; })) {
            out = body;
            return true;
        }
        out.clear();
        out.reserve(body.size());
        for (std::size_t i = 0; i < body.size(); ++i) {
            const char c = body[i];
            if (c == '\n' || c == '\r' || c == '\0') return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i + 1 >= body.size()) return false;  // the backslash escapes the closing quote
            const char e = body[++i];
            switch (e) {
                case '\n': break;
                case '\r':
                    if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
                    break;
                case '\\': out += '\\'; break;
                case '\'': out += '\''; break;
                case '"': out += '"'; break;
                case 'a': out += '\a'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'v': out += '\v'; break;
                case 'x':
                case 'u':
                case 'U': {
                    const std::size_t digits = e == 'x' ? 2 : (e == 'u' ? 4 : 8);
                    std::uint32_t value = 0;
                    for (std::size_t k = 0; k < digits; ++k) {
                        const int h = i + 1 + k < body.size() ? hex_value(body[i + 1 + k]) : -1;
                        if (h < 0) return false;
                        value = value * 16 + static_cast<std::uint32_t>(h);
                    }
                    i += digits;
                    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
                    unicode::append_utf8(out, value);
                    break;
                }
                case 'N': return false;
                default:
                    if (e >= '0' && e <= '7') {
                        std::uint32_t value = static_cast<std::uint32_t>(e - '0');
                        for (int k = 0; k < 2 && i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '7'; ++k)
                            value = value * 8 + static_cast<std::uint32_t>(body[++i] - '0');
                        unicode::append_utf8(out, value);
                    } else {
                        out += '\\';
                        out += e;
                    }
            }
        }
        return true;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    bool failed_ = false;
    std::string reason_;
    std::size_t failure_position_ = 0;
};



// ---------------------------------------------------------------- text form

void append_operand(std::string& out, const Marker::Operand& operand) {
    if (operand.is_variable) {
        out += operand.text;
        return;
    }
    char quote = '"';
    if (operand.text.find('"') != npos) {
        if (operand.text.find('\'') != npos)
            throw support::InvalidValueError("Cannot serialize marker value containing both quote characters");
        quote = '\'';
    }
    out += quote;
    out += operand.text;
    out += quote;
}

void append_comparison(std::string& out, const Marker::Comparison& c) {
    append_operand(out, c.left);
    out += ' ';
    out += c.op;
    out += ' ';
    append_operand(out, c.right);
}

// A list of one comparison or one group stands for that element (a group
// keeps the nesting level, so parentheses appear only where and/or need them).
void append_nodes(std::string& out, const std::vector<Marker::Node>& nodes, bool first) {
    using Type = Marker::Node::Type;
    if (nodes.size() == 1 && nodes[0].type == Type::group) return append_nodes(out, nodes[0].children, first);
    if (nodes.size() == 1 && nodes[0].type == Type::comparison) return append_comparison(out, nodes[0].comparison);
    if (!first) out += '(';
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i > 0) out += ' ';
        const Marker::Node& node = nodes[i];
        switch (node.type) {
            case Type::comparison: append_comparison(out, node.comparison); break;
            case Type::group: append_nodes(out, node.children, false); break;
            case Type::and_word: out += "and"; break;
            case Type::or_word: out += "or"; break;
        }
    }
    if (!first) out += ')';
}

// ---------------------------------------------------------------- evaluation

bool is_version_variable(std::string_view key) {
    return key == "implementation_version" || key == "platform_release" || key == "python_full_version" ||
           key == "python_version";
}

class Evaluator {
public:
    Evaluator(const MarkerEnvironment& environment, const MarkerSetVariables& sets)
        : environment_(environment), sets_(sets) {
        const auto it = environment.find("extra");
        if (it != environment.end() && !it->second.empty()) extra_ = canonicalize_name(it->second);
    }

    bool nodes(const std::vector<Marker::Node>& list) const {
        // Every comparison is evaluated, as packaging does: a failing one
        // fails the whole marker even where the result is already known.
        bool any_group = false;
        bool group = true;
        for (const Marker::Node& node : list) {
            switch (node.type) {
                case Marker::Node::Type::comparison: group = comparison(node.comparison) && group; break;
                case Marker::Node::Type::group: group = nodes(node.children) && group; break;
                case Marker::Node::Type::and_word: break;
                case Marker::Node::Type::or_word:
                    any_group = any_group || group;
                    group = true;
                    break;
            }
        }
        return any_group || group;
    }

private:
    std::string lookup(const std::string& key) const {
        if (key == "extra") return extra_;
        const auto it = environment_.find(key);
        if (it == environment_.end()) throw UndefinedEnvironmentName("Undefined environment name " + quoted(key));
        if (key == "python_full_version" && it->second.ends_with("+")) return it->second + "local";
        return it->second;
    }

    static bool membership_key(const std::string& key) { return key == "extras" || key == "dependency_groups"; }

    bool comparison(const Marker::Comparison& c) const {
        std::string key, lhs, rhs;
        if (c.left.is_variable) {
            key = c.left.text;
            if (sets_.contains(key))
                throw UndefinedComparison("Set-valued marker " + quoted(key) +
                                          " can only be used with the membership form (e.g. \"<name>\" in " + key +
                                          "); it cannot appear on the left-hand side of " + quoted(c.op) + ".");
            lhs = lookup(key);
            rhs = c.right.text;
        } else {
            key = c.right.text;
            lhs = c.left.text;
            if (const auto set = sets_.find(key); set != sets_.end()) return set_comparison(lhs, c.op, key, set->second);
            rhs = lookup(key);
        }
        if (membership_key(key)) {
            lhs = canonicalize_name(lhs);
            rhs = canonicalize_name(rhs);
        }
        if (is_version_variable(key)) {
            std::optional<Specifier> specifier;
            try {
                specifier.emplace(std::string(c.op) + rhs);
            } catch (const InvalidSpecifier&) {
            }
            if (specifier) return specifier->contains(lhs, true);
        }
        const std::string_view op = c.op;
        if (op == "in") return rhs.find(lhs) != npos;
        if (op == "not in") return rhs.find(lhs) == npos;
        if (op == "<" || op == ">") return false;
        if (op == "<=" || op == "==" || op == ">=") return lhs == rhs;
        if (op == "!=") return lhs != rhs;
        throw UndefinedComparison("Undefined " + std::string(op) + " on " + quoted(lhs) + " and " + quoted(rhs) + ".");
    }

    // A text against a set: membership, or what Python's comparison of a
    // text with a set gives (never equal).
    static bool set_comparison(std::string lhs, std::string_view op, const std::string& key,
                               const std::vector<std::string>& members) {
        const bool normalise = membership_key(key);
        if (normalise) lhs = canonicalize_name(lhs);
        const bool found = std::any_of(members.begin(), members.end(), [&](const std::string& m) {
            return (normalise ? canonicalize_name(m) : m) == lhs;
        });
        if (op == "in") return found;
        if (op == "not in") return !found;
        if (op == "!=") return true;
        if (op == "<" || op == ">" || op == "<=" || op == "==" || op == ">=") return false;
        throw UndefinedComparison("Undefined " + std::string(op) + " on " + quoted(lhs) + " and the set " + quoted(key) +
                                  ".");
    }

    const MarkerEnvironment& environment_;
    const MarkerSetVariables& sets_;
    std::string extra_;
};

}  // namespace

std::string Marker::to_string() const {
    std::string out;
    append_nodes(out, nodes_, true);
    return out;
}

bool Marker::evaluate(const MarkerEnvironment& environment) const { return evaluate(environment, {}); }

bool Marker::evaluate(const MarkerEnvironment& environment, const MarkerSetVariables& set_variables) const {
    return Evaluator(environment, set_variables).nodes(nodes_);
}

std::vector<std::string> Marker::compared_extras() const {
    std::vector<std::string> found;
    const auto visit = [&](const auto& self, const std::vector<Node>& list) -> void {
        for (const Node& node : list) {
            if (node.type == Node::Type::group) self(self, node.children);
            if (node.type != Node::Type::comparison || node.comparison.op != "==") continue;
            const Comparison& c = node.comparison;
            const Operand* value = nullptr;
            if (c.left.is_variable && c.left.text == "extra" && !c.right.is_variable) value = &c.right;
            if (c.right.is_variable && c.right.text == "extra" && !c.left.is_variable) value = &c.left;
            if (value && std::find(found.begin(), found.end(), value->text) == found.end()) found.push_back(value->text);
        }
    };
    visit(visit, nodes_);
    return found;
}

std::string Requirement::to_string() const {
    std::string out = name;
    if (!extras.empty()) out += "[" + support::join(extras, ",") + "]";
    out += specifier;
    if (url) {
        out += " @ " + *url;
        if (marker) out += " ";
    }
    if (marker) {
        out += "; ";
        append_nodes(out, marker->nodes(), true);
    }
    return out;
}

namespace {

bool parse_requirement_into(std::string_view text, Requirement& result, std::string& error) {
    if (!unicode::is_ascii(text) && !support::is_valid_utf8(text)) {
        error = "requirement is not valid UTF-8";
        return false;
    }
    Parser parser(text);
    parser.requirement(result);
    if (parser.failed()) error = parser.failure();
    return !parser.failed();
}

}  // namespace

Requirement parse_requirement(std::string_view text) {
    Requirement result;
    std::string error;
    if (!parse_requirement_into(text, result, error)) throw InvalidRequirement(error);
    return result;
}

std::optional<Requirement> try_parse_requirement(std::string_view text, std::string* error) {
    std::optional<Requirement> result(std::in_place);
    std::string message;
    if (parse_requirement_into(text, *result, message)) return result;
    if (error) *error = std::move(message);
    return std::nullopt;
}

Marker parse_marker(std::string_view text) {
    if (!unicode::is_ascii(text) && !support::is_valid_utf8(text)) throw InvalidMarker("marker is not valid UTF-8");
    Parser parser(text);
    std::vector<Marker::Node> nodes = parser.full_marker();
    if (parser.failed()) throw InvalidMarker(parser.failure());
    return RequirementParser::make(std::move(nodes));
}

namespace {

// Trailing white space removed in place (the start of a joined line is
// already stripped), so joining many continuation lines stays linear.
void strip_end(std::string& text) {
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t end = start;
        if (!unicode::is_space(unicode::decode(text, end))) return;
        text.erase(start);
    }
}

}  // namespace

std::vector<Requirement> parse_requirements(std::string_view text, std::string_view source_name) {
    struct Line {
        std::size_t number;
        std::string text;
    };
    std::vector<Line> lines;
    std::size_t number = 0;
    for (const std::string& raw : support::splitlines(text)) {
        ++number;
        std::string line = support::strip(raw);
        if (line.empty() || line.starts_with('#')) continue;
        if (const std::size_t comment = line.find(" #"); comment != npos) line.erase(comment);
        lines.push_back({number, std::move(line)});
    }
    std::vector<Requirement> result;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t first_line = lines[i].number;
        std::string item = lines[i].text;
        // A trailing backslash joins the next line; at the end of the text the
        // line stands alone rather than being lost.
        while (item.ends_with('\\')) {
            item.pop_back();
            strip_end(item);
            if (i + 1 >= lines.size()) break;
            item += lines[++i].text;
        }
        try {
            result.push_back(parse_requirement(item));
        } catch (const InvalidRequirement& e) {
            throw InvalidRequirement(std::string(source_name) + ":" + std::to_string(first_line) + ": " + e.message());
        }
    }
    return result;
}

}  // namespace vexor_python_dependencies::python_env
