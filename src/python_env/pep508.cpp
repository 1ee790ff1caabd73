#include "python_env/pep508.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "python_env/pep440.hpp"
#include "support/text.hpp"

namespace vexor_python_dependencies::python_env {

std::string canonicalize_name(std::string_view name) {
    std::string lowered;
    if (!support::is_ascii(name)) {
        lowered = support::lower(name);
        name = lowered;
    }
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '-' || c == '_' || c == '.') {
            if (out.empty() || out.back() != '-') out += '-';
        } else {
            out += support::ascii_lower(c);
        }
    }
    return out;
}

namespace {

constexpr std::size_t NPOS = std::string_view::npos;
// Parentheses nest at most this deep, so that no input exhausts the stack
// (packaging itself gives up with a RecursionError at about 490 levels).
constexpr int MAX_NESTING = 400;

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_lower_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
}
bool is_name_character(char c) {
    return is_ascii_alnum(c) || c == '.' || c == '_' || c == '-';
}
bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Whether the character at byte `i` is a word character of Python's regular
// expressions (for "\b"): ASCII letters, digits and "_", and, near enough,
// every non-ASCII character that is not white space (none of them can stand
// next to a word token in a text the grammar accepts).
bool is_word_at(std::string_view text, std::size_t i) {
    if (i >= text.size()) return false;
    const char c = text[i];
    if (static_cast<unsigned char>(c) < 0x80) return is_ascii_alnum(c) || c == '_';
    return !support::is_space(support::decode_utf8(text, i));
}

// The marker variables as the VARIABLE token spells them. A word boundary
// ends each, so at most one of them matches at a place ("extra" does not in
// "extras"), and their order only saves time: the commonest in metadata first.
constexpr std::array<std::string_view, 20> VARIABLE_SPELLINGS = {
    "extra",
    "python_version",
    "sys_platform",
    "platform_system",
    "platform_python_implementation",
    "implementation_name",
    "os_name",
    "platform_machine",
    "python_full_version",
    "platform_release",
    "platform_version",
    "implementation_version",
    "python_implementation",
    "extras",
    "dependency_groups",
    "os.name",
    "sys.platform",
    "platform.version",
    "platform.machine",
    "platform.python_implementation",
};

// The tokens of the grammar, as packaging's tokenizer names and matches them.
enum class Token {
    LEFT_PARENTHESIS,           // (
    RIGHT_PARENTHESIS,          // )
    LEFT_BRACKET,               // [
    RIGHT_BRACKET,              // ]
    SEMICOLON,                  // ;
    COMMA,                      // ,
    QUOTED_STRING,              // '[^']*' | "[^"]*"
    OP,                         // === | == | ~= | != | <= | >= | < | >
    BOOLOP,                     // \b(or|and)\b
    IN,                         // \bin\b
    NOT,                        // \bnot\b
    VARIABLE,                   // \b(python_version | ... | dependency_groups)\b
    SPECIFIER,                  // a version specifier clause (pep440's scan_specifier)
    AT,                         // @
    URL,                        // [^ \t]+
    IDENTIFIER,                 // \b[a-zA-Z0-9][a-zA-Z0-9._-]*\b
    VERSION_PREFIX_TRAIL,       // \.\*
    VERSION_LOCAL_LABEL_TRAIL,  // \+[a-z0-9]+([-_.][a-z0-9]+)*
    WS,                         // [ \t]+
    END,                        // the end of the text
};

constexpr std::string_view token_name(Token token) {
    switch (token) {
        case Token::LEFT_PARENTHESIS:
            return "LEFT_PARENTHESIS";
        case Token::RIGHT_PARENTHESIS:
            return "RIGHT_PARENTHESIS";
        case Token::LEFT_BRACKET:
            return "LEFT_BRACKET";
        case Token::RIGHT_BRACKET:
            return "RIGHT_BRACKET";
        default:
            return "TOKEN";
    }
}

// packaging's Tokenizer: which token stands at the cursor, reading it, and
// the syntax error that says where parsing stopped. The token is a template
// argument, so that each test compiles to its own few instructions.
//
// An error is recorded, not thrown: from then on no token matches, so every
// step returns at once with what it has read, and the entry point throws the
// error once. (An exception thrown from deep in the grammar would cost its
// unwinding through every step.)
class Tokenizer {
public:
    explicit Tokenizer(std::string_view source) : source_(source) {}

    std::size_t position() const { return position_; }
    bool failed() const { return failed_; }
    // The reason, the column (1-based, in characters) and the whole text.
    std::string failure() const {
        return reason_ + " at column " + std::to_string(support::character_count(source_, failure_position_) + 1) +
               " in " + support::repr(source_);
    }

    // Whether the token stands at the cursor (check with peek).
    template <Token TOKEN>
    [[gnu::always_inline]] bool check() const {
        return !failed_ && end_of<TOKEN>() != NPOS;
    }

    // The text of the token when it stands at the cursor, which moves past it.
    template <Token TOKEN>
    [[gnu::always_inline]] std::optional<std::string_view> read() {
        const std::size_t end = failed_ ? NPOS : end_of<TOKEN>();
        if (end == NPOS) return std::nullopt;
        const std::string_view text = source_.substr(position_, end - position_);
        position_ = end;
        return text;
    }

    // Moves past the token if it stands at the cursor.
    template <Token TOKEN>
    [[gnu::always_inline]] void consume() {
        read<TOKEN>();
    }

    // Reads the token, which must stand at the cursor ("Expected <expected>").
    template <Token TOKEN>
    std::string_view expect(std::string_view expected) {
        const std::optional<std::string_view> text = read<TOKEN>();
        if (!text) raise_syntax_error({"Expected ", expected});
        return text.value_or(std::string_view());
    }

    // Records the syntax error, its reason the `pieces` joined, placed at
    // `position` (the cursor unless given); only the first one counts.
    void raise_syntax_error(std::initializer_list<std::string_view> pieces, std::size_t position = NPOS) {
        if (failed_) return;
        failed_ = true;
        for (std::string_view piece : pieces) reason_ += piece;
        failure_position_ = position == NPOS ? position_ : position;
    }

    // `inside` read after an optional OPEN token; when that was there, the
    // matching CLOSE token must follow (packaging's enclosing_tokens).
    template <Token OPEN, Token CLOSE, typename Inside>
    auto enclosing_tokens(std::string_view around, Inside inside) {
        const std::size_t open_position = position_;
        const bool opened = check<OPEN>();
        if (opened) {
            // Only a marker's parentheses nest.
            if (++depth_ > MAX_NESTING) {
                const std::string limit = std::to_string(MAX_NESTING);
                raise_syntax_error({"Marker nests parentheses more than ", limit, " levels deep"});
            }
            consume<OPEN>();
        }
        auto result = inside();
        if (opened) {
            --depth_;
            if (!read<CLOSE>())
                raise_syntax_error(
                    {"Expected matching ", token_name(CLOSE), " for ", token_name(OPEN), ", after ", around},
                    open_position);
        }
        return result;
    }

private:
    bool at(char c) const { return position_ < source_.size() && source_[position_] == c; }
    std::size_t after(char c) const { return at(c) ? position_ + 1 : NPOS; }

    bool at(std::string_view text) const {
        return source_.size() - position_ >= text.size() &&
               std::equal(text.begin(), text.end(), source_.begin() + static_cast<std::ptrdiff_t>(position_));
    }

    // A word token: `word` at the cursor with a word boundary on either side.
    std::size_t word_end(std::string_view word) const {
        if (!at(word[0]) || !at(word)) return NPOS;
        if (position_ > 0 && is_word_at(source_, position_ - 1)) return NPOS;
        const std::size_t end = position_ + word.size();
        return is_word_at(source_, end) ? NPOS : end;
    }

    // Where the token standing at the cursor ends, or npos.
    template <Token TOKEN>
    std::size_t end_of() const {
        using enum Token;
        const std::size_t p = position_;
        const std::size_t n = source_.size();
        if constexpr (TOKEN == LEFT_PARENTHESIS) {
            return after('(');
        } else if constexpr (TOKEN == RIGHT_PARENTHESIS) {
            return after(')');
        } else if constexpr (TOKEN == LEFT_BRACKET) {
            return after('[');
        } else if constexpr (TOKEN == RIGHT_BRACKET) {
            return after(']');
        } else if constexpr (TOKEN == SEMICOLON) {
            return after(';');
        } else if constexpr (TOKEN == COMMA) {
            return after(',');
        } else if constexpr (TOKEN == AT) {
            return after('@');
        } else if constexpr (TOKEN == QUOTED_STRING) {
            if (!at('\'') && !at('"')) return NPOS;
            const std::size_t close = source_.find(source_[p], p + 1);
            return close == NPOS ? NPOS : close + 1;
        } else if constexpr (TOKEN == OP) {
            const std::string_view op = scan_operator(source_, p);
            return op.empty() ? NPOS : p + op.size();
        } else if constexpr (TOKEN == BOOLOP) {
            const std::size_t end = word_end("or");
            return end != NPOS ? end : word_end("and");
        } else if constexpr (TOKEN == IN) {
            return word_end("in");
        } else if constexpr (TOKEN == NOT) {
            return word_end("not");
        } else if constexpr (TOKEN == VARIABLE) {
            if (p >= n) return NPOS;
            for (std::string_view spelling : VARIABLE_SPELLINGS) {
                if (spelling[0] != source_[p]) continue;
                if (const std::size_t end = word_end(spelling); end != NPOS) return end;
            }
            return NPOS;
        } else if constexpr (TOKEN == SPECIFIER) {
            return scan_specifier(source_, p);
        } else if constexpr (TOKEN == URL) {
            std::size_t end = p;
            while (end < n && !is_blank(source_[end])) ++end;
            return end > p ? end : NPOS;
        } else if constexpr (TOKEN == IDENTIFIER) {
            if (p >= n || !is_ascii_alnum(source_[p]) || (p > 0 && is_word_at(source_, p - 1))) return NPOS;
            std::size_t end = p + 1;
            while (end < n && is_name_character(source_[end])) ++end;
            // Back to the last word boundary, as the pattern backtracks.
            while (end > p && is_word_at(source_, end - 1) == is_word_at(source_, end)) --end;
            return end > p ? end : NPOS;
        } else if constexpr (TOKEN == VERSION_PREFIX_TRAIL) {
            return at(".*") ? p + 2 : NPOS;
        } else if constexpr (TOKEN == VERSION_LOCAL_LABEL_TRAIL) {
            if (!at('+') || p + 1 >= n || !is_lower_alnum(source_[p + 1])) return NPOS;
            std::size_t end = p + 1;
            while (end < n && is_lower_alnum(source_[end])) ++end;
            while (end + 1 < n && (source_[end] == '-' || source_[end] == '_' || source_[end] == '.') &&
                   is_lower_alnum(source_[end + 1])) {
                ++end;
                while (end < n && is_lower_alnum(source_[end])) ++end;
            }
            return end;
        } else if constexpr (TOKEN == WS) {
            std::size_t end = p;
            while (end < n && is_blank(source_[end])) ++end;
            return end > p ? end : NPOS;
        } else {
            static_assert(TOKEN == END);
            return p >= n ? p : NPOS;
        }
    }

    std::string_view source_;
    std::size_t position_ = 0;
    int depth_ = 0;
    bool failed_ = false;
    std::string reason_;
    std::size_t failure_position_ = 0;
};

// The value of a Python string literal's body (between its quotes) into
// `out`, as ast.literal_eval reads it; false where Python refuses it. "\N{...}"
// escapes (character names) and escapes of lone surrogates, which UTF-8 cannot
// hold, are refused too.
bool string_literal(std::string_view body, std::string& out) {
    const auto plain = [](char c) { return c != '\\' && c != '\n' && c != '\r' && c != '\0'; };
    if (std::all_of(body.begin(), body.end(), plain)) {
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
        // A backslash at the end escapes the closing quote.
        if (i + 1 >= body.size()) return false;
        const char escape = body[++i];
        switch (escape) {
            case '\n':
                break;
            case '\r':
                if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
                break;
            case '\\':
            case '\'':
            case '"':
                out += escape;
                break;
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            case 'x':
            case 'u':
            case 'U': {
                const std::size_t digits = escape == 'x' ? 2 : (escape == 'u' ? 4 : 8);
                std::uint32_t value = 0;
                for (std::size_t k = 0; k < digits; ++k) {
                    const int digit = i + 1 + k < body.size() ? support::hex_digit_value(body[i + 1 + k]) : -1;
                    if (digit < 0) return false;
                    value = value * 16 + static_cast<std::uint32_t>(digit);
                }
                i += digits;
                if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
                support::append_utf8(out, value);
                break;
            }
            case 'N':
                return false;
            default:
                if (escape >= '0' && escape <= '7') {
                    // Up to three octal digits.
                    std::uint32_t value = static_cast<std::uint32_t>(escape - '0');
                    for (int k = 0; k < 2 && i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '7'; ++k)
                        value = value * 8 + static_cast<std::uint32_t>(body[++i] - '0');
                    support::append_utf8(out, value);
                } else {
                    // An unknown escape stands for itself, backslash and all.
                    out += '\\';
                    out += escape;
                }
        }
    }
    return true;
}

// packaging's _normalize_extra_values: the value compared with `extra` is kept
// as a normalised name.
void normalise_extra_value(Marker::Comparison& comparison) {
    const auto is_variable = [](const Marker::Operand& operand, std::string_view name) {
        return operand.is_variable && operand.text == name;
    };
    // Most values are normalised already: lower-case letters and digits.
    const auto normalise = [](std::string& value) {
        const auto plain = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
        if (!std::all_of(value.begin(), value.end(), plain)) value = canonicalize_name(value);
    };
    Marker::Operand& left = comparison.left;
    Marker::Operand& right = comparison.right;
    if (is_variable(left, "extra") && !right.is_variable) {
        normalise(right.text);
    } else if (is_variable(right, "extra") && !left.is_variable) {
        normalise(left.text);
    } else if ((is_variable(right, "extras") || is_variable(right, "dependency_groups")) && !left.is_variable) {
        normalise(left.text);
    }
}

// ---------------------------------------------------------------- the grammar
//
// A recursive-descent parser with one function per production of packaging's
// _parser.py, which each function carries above it: upper-case names are
// tokens, lower-case ones productions; ( ) groups, | either, ? at most once,
// * any number of times.

using enum Token;

std::vector<Marker::Node> parse_marker_expression(Tokenizer& tokenizer);

// marker_var = VARIABLE | QUOTED_STRING
Marker::Operand parse_marker_var(Tokenizer& tokenizer) {
    Marker::Operand operand;
    // A quote starts no variable: the cheaper test first.
    const std::size_t start = tokenizer.position();
    if (const std::optional<std::string_view> quoted = tokenizer.read<QUOTED_STRING>()) {
        if (!string_literal(quoted->substr(1, quoted->size() - 2), operand.text))
            tokenizer.raise_syntax_error({"Invalid quoted string"}, start);
        return operand;
    }
    if (const std::optional<std::string_view> variable = tokenizer.read<VARIABLE>()) {
        // One name for each spelling: "." as "_", and the old
        // "python_implementation" as "platform_python_implementation".
        operand.is_variable = true;
        if (*variable == "python_implementation") {
            operand.text = "platform_python_implementation";
        } else {
            operand.text = *variable;
            std::replace(operand.text.begin(), operand.text.end(), '.', '_');
        }
        return operand;
    }
    tokenizer.raise_syntax_error({"Expected a marker variable or quoted string"});
    return operand;
}

// marker_op = IN | NOT WS IN | OP
std::string_view parse_marker_op(Tokenizer& tokenizer) {
    if (tokenizer.read<IN>()) return "in";
    if (tokenizer.read<NOT>()) {
        tokenizer.expect<WS>("whitespace after 'not'");
        tokenizer.expect<IN>("'in' after 'not'");
        return "not in";
    }
    if (const std::optional<std::string_view> op = tokenizer.read<OP>()) return scan_operator(*op, 0);
    tokenizer.raise_syntax_error({"Expected marker operator, one of <=, <, !=, ==, >=, >, ~=, ===, in, not in"});
    return {};
}

// marker_item = WS? marker_var WS? marker_op WS? marker_var WS?
Marker::Comparison parse_marker_item(Tokenizer& tokenizer) {
    Marker::Comparison comparison;
    tokenizer.consume<WS>();
    comparison.left = parse_marker_var(tokenizer);
    tokenizer.consume<WS>();
    comparison.op = parse_marker_op(tokenizer);
    tokenizer.consume<WS>();
    comparison.right = parse_marker_var(tokenizer);
    tokenizer.consume<WS>();
    normalise_extra_value(comparison);
    return comparison;
}

// marker_atom = WS? LEFT_PARENTHESIS WS? marker WS? RIGHT_PARENTHESIS WS?
//             | WS? marker_item WS?
Marker::Node parse_marker_atom(Tokenizer& tokenizer) {
    using Type = Marker::Node::Type;
    const auto inside = [&] {
        tokenizer.consume<WS>();
        std::vector<Marker::Node> children = parse_marker_expression(tokenizer);
        tokenizer.consume<WS>();
        return children;
    };
    tokenizer.consume<WS>();
    // Either node is built where it stands, its texts not moved again.
    Marker::Node node =
        tokenizer.check<LEFT_PARENTHESIS>()
            ? Marker::Node{.type = Type::group,
                           .comparison = {},
                           .children = tokenizer.enclosing_tokens<LEFT_PARENTHESIS, RIGHT_PARENTHESIS>(
                               "marker expression", inside)}
            : Marker::Node{.type = Type::comparison, .comparison = parse_marker_item(tokenizer), .children = {}};
    tokenizer.consume<WS>();
    return node;
}

// marker = marker_atom (BOOLOP marker_atom)*
std::vector<Marker::Node> parse_marker_expression(Tokenizer& tokenizer) {
    std::vector<Marker::Node> nodes;
    nodes.reserve(3);
    nodes.push_back(parse_marker_atom(tokenizer));
    while (const std::optional<std::string_view> word = tokenizer.read<BOOLOP>()) {
        nodes.emplace_back().type = *word == "or" ? Marker::Node::Type::or_word : Marker::Node::Type::and_word;
        nodes.push_back(parse_marker_atom(tokenizer));
    }
    return nodes;
}

// full_marker = marker END
std::vector<Marker::Node> parse_full_marker(Tokenizer& tokenizer) {
    std::vector<Marker::Node> nodes = parse_marker_expression(tokenizer);
    tokenizer.expect<END>("end of marker expression");
    return nodes;
}

// requirement_marker = SEMICOLON marker WS?
Marker parse_requirement_marker(Tokenizer& tokenizer, std::string_view expected) {
    if (!tokenizer.read<SEMICOLON>()) tokenizer.raise_syntax_error({"Expected ", expected, " or end"});
    Marker marker(parse_marker_expression(tokenizer));
    tokenizer.consume<WS>();
    return marker;
}

// version_many = (SPECIFIER (WS? COMMA WS? SPECIFIER)*)?
std::vector<std::string_view> parse_version_many(Tokenizer& tokenizer) {
    std::vector<std::string_view> clauses;
    while (const std::optional<std::string_view> clause = tokenizer.read<SPECIFIER>()) {
        clauses.push_back(*clause);
        if (tokenizer.check<VERSION_PREFIX_TRAIL>()) {
            const bool equality =
                clause->starts_with("!=") || (clause->starts_with("==") && !clause->starts_with("==="));
            // Placed at the "*".
            tokenizer.raise_syntax_error(
                {equality ? ".* suffix cannot be used with pre-release, post-release, dev or local versions"
                          : ".* suffix can only be used with `==` or `!=` operators"},
                tokenizer.position() + 1);
        }
        if (tokenizer.check<VERSION_LOCAL_LABEL_TRAIL>())
            tokenizer.raise_syntax_error({"Local version label can only be used with `==` or `!=` operators"});
        tokenizer.consume<WS>();
        if (!tokenizer.read<COMMA>()) break;
        tokenizer.consume<WS>();
    }
    return clauses;
}

// specifier = LEFT_PARENTHESIS WS? version_many WS? RIGHT_PARENTHESIS
//           | WS? version_many WS?
std::vector<std::string_view> parse_specifier(Tokenizer& tokenizer) {
    return tokenizer.enclosing_tokens<LEFT_PARENTHESIS, RIGHT_PARENTHESIS>("version specifier", [&] {
        tokenizer.consume<WS>();
        std::vector<std::string_view> clauses = parse_version_many(tokenizer);
        tokenizer.consume<WS>();
        return clauses;
    });
}

// extras_list = IDENTIFIER (WS? COMMA WS? IDENTIFIER)*
std::vector<std::string> parse_extras_list(Tokenizer& tokenizer) {
    std::vector<std::string> extras;
    const std::optional<std::string_view> first = tokenizer.read<IDENTIFIER>();
    if (!first) return extras;
    extras.emplace_back(*first);
    while (true) {
        tokenizer.consume<WS>();
        if (tokenizer.check<IDENTIFIER>()) tokenizer.raise_syntax_error({"Expected comma between extra names"});
        if (!tokenizer.read<COMMA>()) break;
        tokenizer.consume<WS>();
        extras.emplace_back(tokenizer.expect<IDENTIFIER>("extra name after comma"));
    }
    return extras;
}

// extras = (LEFT_BRACKET WS? extras_list? WS? RIGHT_BRACKET)?
std::vector<std::string> parse_extras(Tokenizer& tokenizer) {
    if (!tokenizer.check<LEFT_BRACKET>()) return {};
    return tokenizer.enclosing_tokens<LEFT_BRACKET, RIGHT_BRACKET>("extras", [&] {
        tokenizer.consume<WS>();
        std::vector<std::string> extras = parse_extras_list(tokenizer);
        tokenizer.consume<WS>();
        return extras;
    });
}

// What follows the name and extras of a requirement.
struct RequirementDetails {
    std::optional<std::string_view> url;
    std::vector<std::string_view> clauses;
    std::optional<Marker> marker;
};

// requirement_details = AT WS? URL (WS requirement_marker?)?
//                     | specifier WS? requirement_marker?
RequirementDetails parse_requirement_details(Tokenizer& tokenizer) {
    RequirementDetails details;
    if (tokenizer.read<AT>()) {
        tokenizer.consume<WS>();
        details.url = tokenizer.expect<URL>("URL after @");
        if (tokenizer.check<END>()) return details;
        tokenizer.expect<WS>("whitespace after URL");
        // The text may end after the white space.
        if (tokenizer.check<END>()) return details;
        details.marker = parse_requirement_marker(tokenizer, "semicolon (after URL and whitespace)");
        return details;
    }
    details.clauses = parse_specifier(tokenizer);
    tokenizer.consume<WS>();
    if (tokenizer.check<END>()) return details;
    details.marker = parse_requirement_marker(
        tokenizer, details.clauses.empty() ? "semicolon (after name with no version specifier)"
                                           : "comma (within version specifier), semicolon (after version specifier)");
    return details;
}

// What the grammar reads of a requirement (packaging's ParsedRequirement):
// the specifier still as its clauses, views into the text.
struct ParsedRequirement {
    std::string_view name;
    std::vector<std::string> extras;
    RequirementDetails details;
};

// requirement = WS? IDENTIFIER WS? extras WS? requirement_details END
ParsedRequirement parse_requirement_text(Tokenizer& tokenizer) {
    ParsedRequirement parsed;
    tokenizer.consume<WS>();
    parsed.name = tokenizer.expect<IDENTIFIER>("package name at the start of dependency specifier");
    tokenizer.consume<WS>();
    parsed.extras = parse_extras(tokenizer);
    tokenizer.consume<WS>();
    parsed.details = parse_requirement_details(tokenizer);
    tokenizer.expect<END>("end of dependency specifier");
    return parsed;
}

// ---------------------------------------------------------------- text form

void append_operand(std::string& out, const Marker::Operand& operand) {
    if (operand.is_variable) {
        out += operand.text;
        return;
    }
    char quote = '"';
    if (support::contains(operand.text, "\"")) {
        if (support::contains(operand.text, "'"))
            throw support::InvalidValueError("Cannot serialize marker value containing both quote characters");
        quote = '\'';
    }
    out += quote;
    out += operand.text;
    out += quote;
}

void append_comparison(std::string& out, const Marker::Comparison& comparison) {
    append_operand(out, comparison.left);
    out += ' ';
    out += comparison.op;
    out += ' ';
    append_operand(out, comparison.right);
}

// A list of one comparison or one group stands for that element (a group
// keeps the nesting level, so parentheses appear only where and/or need them).
void append_nodes(std::string& out, const std::vector<Marker::Node>& nodes, bool outermost) {
    using Type = Marker::Node::Type;
    if (nodes.size() == 1 && nodes[0].type == Type::group) return append_nodes(out, nodes[0].children, outermost);
    if (nodes.size() == 1 && nodes[0].type == Type::comparison) return append_comparison(out, nodes[0].comparison);
    if (!outermost) out += '(';
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i > 0) out += ' ';
        const Marker::Node& node = nodes[i];
        switch (node.type) {
            case Type::comparison:
                append_comparison(out, node.comparison);
                break;
            case Type::group:
                append_nodes(out, node.children, false);
                break;
            case Type::and_word:
                out += "and";
                break;
            case Type::or_word:
                out += "or";
                break;
        }
    }
    if (!outermost) out += ')';
}

// ---------------------------------------------------------------- evaluation

bool is_version_variable(std::string_view key) {
    return key == "implementation_version" || key == "platform_release" || key == "python_full_version" ||
           key == "python_version";
}

class Evaluator {
public:
    explicit Evaluator(const MarkerEnvironment& environment) : environment_(environment) {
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
                case Marker::Node::Type::comparison:
                    group = comparison(node.comparison) && group;
                    break;
                case Marker::Node::Type::group:
                    group = nodes(node.children) && group;
                    break;
                case Marker::Node::Type::and_word:
                    break;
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
        if (it == environment_.end())
            throw UndefinedEnvironmentName("Undefined environment name " + support::repr(key));
        if (key == "python_full_version" && it->second.ends_with("+")) return it->second + "local";
        return it->second;
    }

    bool comparison(const Marker::Comparison& c) const {
        // The variable's value; the other side is taken as written (even a
        // second variable, as packaging does).
        const std::string& key = c.left.is_variable ? c.left.text : c.right.text;
        const std::string lhs = c.left.is_variable ? lookup(key) : c.left.text;
        const std::string rhs = c.left.is_variable ? c.right.text : lookup(key);
        if (is_version_variable(key)) {
            std::optional<Specifier> specifier;
            try {
                specifier.emplace(std::string(c.op) + rhs);
            } catch (const InvalidSpecifier&) {
                // Not a version comparison: compared as texts below.
            }
            if (specifier) return specifier->contains(lhs);
        }
        const std::string_view op = c.op;
        if (op == "in") return support::contains(rhs, lhs);
        if (op == "not in") return !support::contains(rhs, lhs);
        if (op == "<" || op == ">") return false;
        if (op == "<=" || op == "==" || op == ">=") return lhs == rhs;
        if (op == "!=") return lhs != rhs;
        throw UndefinedComparison("Undefined " + std::string(op) + " on " + support::repr(lhs) + " and " +
                                  support::repr(rhs) + ".");
    }

    const MarkerEnvironment& environment_;
    std::string extra_;
};

}  // namespace

std::string Marker::to_string() const {
    std::string out;
    append_nodes(out, nodes_, true);
    return out;
}

bool Marker::evaluate(const MarkerEnvironment& environment) const {
    return Evaluator(environment).nodes(nodes_);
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
            if (value && std::find(found.begin(), found.end(), value->text) == found.end())
                found.push_back(value->text);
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

Requirement parse_requirement(std::string_view text) {
    if (!support::is_ascii(text) && !support::is_valid_utf8(text))
        throw InvalidRequirement("requirement is not valid UTF-8");
    Tokenizer tokenizer(text);
    ParsedRequirement parsed = parse_requirement_text(tokenizer);
    if (tokenizer.failed()) throw InvalidRequirement(tokenizer.failure());
    std::string specifier;
    try {
        specifier = canonical_specifier_text(parsed.details.clauses);
    } catch (const support::InvalidValueError& e) {
        // A clause whose version reads as none has no canonical form.
        throw InvalidRequirement(e.message());
    }
    std::vector<std::string>& extras = parsed.extras;
    std::sort(extras.begin(), extras.end());
    extras.erase(std::unique(extras.begin(), extras.end()), extras.end());
    return Requirement{
        .name = std::string(parsed.name),
        .extras = std::move(extras),
        .specifier = std::move(specifier),
        .url = parsed.details.url ? std::optional<std::string>(*parsed.details.url) : std::nullopt,
        .marker = std::move(parsed.details.marker),
    };
}

Marker parse_marker(std::string_view text) {
    if (!support::is_ascii(text) && !support::is_valid_utf8(text)) throw InvalidMarker("marker is not valid UTF-8");
    Tokenizer tokenizer(text);
    Marker marker(parse_full_marker(tokenizer));
    if (tokenizer.failed()) throw InvalidMarker(tokenizer.failure());
    return marker;
}

std::vector<Requirement> parse_requirements(std::string_view text, std::string_view source_name) {
    struct Line {
        std::size_t number;
        std::string_view text;  // stripped, its comment cut
    };
    std::vector<Line> lines;
    std::size_t number = 0;
    for (std::size_t position = 0; position < text.size();) {
        ++number;
        std::string_view line = support::strip(support::next_line(text, position));
        if (line.empty() || line.starts_with('#')) continue;
        line = line.substr(0, line.find(" #"));
        lines.push_back({number, line});
    }
    std::vector<Requirement> result;
    result.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t first_line = lines[i].number;
        std::string_view item = lines[i].text;
        // A trailing backslash joins the next line; at the end of the text the
        // line stands alone rather than being lost. Only the end of the joined
        // text is stripped again (the start of each line already is), so that
        // joining many lines stays linear.
        std::string joined;
        if (item.ends_with('\\')) {
            joined = item;
            while (joined.ends_with('\\')) {
                joined.pop_back();
                joined.resize(support::rstrip(joined).size());
                if (i + 1 >= lines.size()) break;
                joined += lines[++i].text;
            }
            item = joined;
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
