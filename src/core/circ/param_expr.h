#pragma once
/// Gate-parameter expressions: a small arithmetic language over floats ("pi/3", "-pi/16", "sqrt(2)/2"),
/// parsed by a PEG grammar and evaluated to a 64-bit float.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvane {

/// Node kinds of the grammar, numbered in declaration order (the order expected rules are listed in).
enum class Rule : uint8_t {
    real = 0,
    id = 1,
    nninteger = 2,
    exp = 3,
    term = 4,
    factor = 5,
    plus = 6,
    mul = 7,
    power = 8,
    unary_op = 9,
    WHITESPACE = 10,
};

/// The rule's name as written in the grammar.
const char* rule_name(Rule r);

/// One node of a successful parse: its rule, the text it matched and its child nodes in text order.
struct ParseNode {
    Rule rule;
    std::string_view text;
    std::vector<ParseNode> children;
};

/// A failed evaluation. Displays as its text alone, or "DivisionByZero".
struct NumericError {
    enum class Kind : uint8_t { ParseError, DivisionByZero, InvalidArgument, UndefinedVariable };
    Kind kind;
    std::string text;

    std::string to_string() const;
    friend bool operator==(const NumericError&, const NumericError&) = default;
};

using Variables = std::map<std::string, double, std::less<>>;
using NumericResult = std::variant<double, NumericError>;

/// Parses `text` (a prefix suffices; the rest is ignored). On success the nodes of the parse
/// (one `exp`); on failure the parser's report: line and column, the line with a marker, expected rules.
/// Parentheses, function calls and unary minus nest at most 256 deep; a deeper text fails with a report
/// saying so (parsing and evaluation recurse per level, so the bound keeps the stack safe).
std::variant<std::vector<ParseNode>, std::string> parse_param_expr(std::string_view text);

/// Parses and evaluates one text with the given variable table.
NumericResult evaluate(std::string_view text, const Variables& variables);
/// evaluate() with the single variable pi = 3.141592653589793.
NumericResult evaluate_with_pi(std::string_view text);

/// Applies one operator ("+", "-", "*", "/", "^") or function ("ln", "sin", "cos", "tan", "exp", "sqrt"; b unused).
NumericResult caculate(std::string_view name, double a, double b);

}  // namespace tolvane
