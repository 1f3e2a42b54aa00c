#include "core/circ/param_expr.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <tao/pegtl.hpp>
#include <tao/pegtl/contrib/parse_tree.hpp>
#include <type_traits>

namespace tolvane {

namespace {

namespace peg = tao::pegtl;

namespace grammar {

// Whitespace is silent: it never makes a node and is never reported as expected.
struct ws : peg::one<' ', '\t', '\n', '\r'> {};
struct skip : peg::star<ws> {};

struct exp;
struct power;

// Atomic rules: nothing is skipped inside them.
struct real : peg::seq<peg::plus<peg::digit>, peg::one<'.'>, peg::star<peg::digit>> {};
struct nninteger : peg::sor<peg::seq<peg::range<'1', '9'>, peg::star<peg::digit>>, peg::one<'0'>> {};
struct id : peg::seq<peg::range<'a', 'z'>, peg::star<peg::ranges<'A', 'Z', 'a', 'z', '0', '9', '_'>>> {};

struct unary_op : peg::sor<TAO_PEGTL_STRING("sin"), TAO_PEGTL_STRING("cos"), TAO_PEGTL_STRING("tan"),
                           TAO_PEGTL_STRING("exp"), TAO_PEGTL_STRING("ln"), TAO_PEGTL_STRING("sqrt")> {};
struct plus : peg::one<'+', '-'> {};
struct mul : peg::one<'*', '/'> {};

struct power : peg::sor<real, nninteger, peg::seq<peg::one<'('>, skip, exp, skip, peg::one<')'>>,
                        peg::seq<unary_op, skip, peg::one<'('>, skip, exp, skip, peg::one<')'>>,
                        peg::seq<peg::one<'-'>, skip, power>, id> {};
struct factor : peg::seq<power, peg::star<skip, peg::one<'^'>, skip, power>> {};
struct term : peg::seq<factor, peg::star<skip, mul, skip, factor>> {};
struct exp : peg::seq<skip, term, peg::star<skip, plus, skip, term>> {};

}  // namespace grammar

template <class R>
struct rule_id {
    static constexpr bool named = false;
};
#define TOLVANE_NAMED_RULE(R)                  \
    template <>                                \
    struct rule_id<grammar::R> {               \
        static constexpr bool named = true;    \
        static constexpr Rule value = Rule::R; \
    };
TOLVANE_NAMED_RULE(real)
TOLVANE_NAMED_RULE(id)
TOLVANE_NAMED_RULE(nninteger)
TOLVANE_NAMED_RULE(exp)
TOLVANE_NAMED_RULE(term)
TOLVANE_NAMED_RULE(factor)
TOLVANE_NAMED_RULE(plus)
TOLVANE_NAMED_RULE(mul)
TOLVANE_NAMED_RULE(power)
TOLVANE_NAMED_RULE(unary_op)
#undef TOLVANE_NAMED_RULE

/// Deepest nesting of `power` (parentheses, function calls and unary minus) a text may have. Parsing and
/// evaluation recurse once per level, so without a bound a hostile text would overflow the stack; real
/// parameters are nowhere near it.
constexpr std::size_t kMaxNesting = 256;

/// Thrown out of the parse when a `power` opens beyond kMaxNesting; `pos` is where it opened.
struct TooDeep {
    std::size_t pos;
};

struct NestingDepth {
    std::size_t level = 0;
};

template <class R>
struct depth_control : peg::normal<R> {
    template <class Input>
    static void start(const Input& in, NestingDepth& d) {
        if constexpr (std::is_same_v<R, grammar::power>)
            if (++d.level > kMaxNesting) throw TooDeep{static_cast<std::size_t>(in.current() - in.begin())};
    }
    template <class Input>
    static void success(const Input&, NestingDepth& d) {
        if constexpr (std::is_same_v<R, grammar::power>) --d.level;
    }
    template <class Input>
    static void failure(const Input&, NestingDepth& d) {
        if constexpr (std::is_same_v<R, grammar::power>) --d.level;
    }
};

template <class R>
using tree_selector =
    peg::parse_tree::selector<R, peg::parse_tree::store_content::on<
                                     grammar::real, grammar::id, grammar::nninteger, grammar::exp, grammar::term,
                                     grammar::factor, grammar::plus, grammar::mul, grammar::power, grammar::unary_op>>;

// ---------------------------------------------------------------- failure report

/// Records which named rules failed at the farthest position reached, folding a rule's children into the
/// rule itself when they made no progress (unless exactly one child attempt was made, which is kept).
struct Tracker {
    struct Frame {
        std::size_t pos;
        std::size_t index;
        std::size_t attempts;
    };
    std::size_t attempt_pos = 0;
    std::vector<Rule> attempts;
    std::vector<Frame> frames;

    std::size_t attempts_at(std::size_t pos) const { return pos == attempt_pos ? attempts.size() : 0; }

    void start(std::size_t pos) { frames.push_back({pos, pos == attempt_pos ? attempts.size() : 0, attempts_at(pos)}); }

    void fail(Rule rule) {
        const Frame f = frames.back();
        frames.pop_back();
        const std::size_t now = attempts_at(f.pos);
        if (now > f.attempts && now - f.attempts == 1) return;
        if (f.pos == attempt_pos && attempts.size() > f.index) attempts.resize(f.index);
        if (f.pos > attempt_pos) {
            attempts.clear();
            attempt_pos = f.pos;
        }
        if (f.pos == attempt_pos) attempts.push_back(rule);
    }
};

template <class R>
struct track_control : peg::normal<R> {
    template <class Input>
    static void start(const Input& in, Tracker& t) {
        if constexpr (rule_id<R>::named) t.start(static_cast<std::size_t>(in.current() - in.begin()));
    }
    template <class Input>
    static void success(const Input&, Tracker& t) {
        if constexpr (rule_id<R>::named) t.frames.pop_back();
    }
    template <class Input>
    static void failure(const Input&, Tracker& t) {
        if constexpr (rule_id<R>::named) t.fail(rule_id<R>::value);
    }
};

/// Advances over one UTF-8 sequence starting at s[i].
std::size_t utf8_len(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c >> 5) == 0x6) return 2;
    if ((c >> 4) == 0xE) return 3;
    if ((c >> 3) == 0x1E) return 4;
    return 1;
}

/// "expected a, b, or c" for the rules that failed at the farthest position.
std::string expected_message(std::vector<Rule> expected) {
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    if (expected.empty()) return "unknown parsing error";
    if (expected.size() == 1) return fmt::format("expected {}", rule_name(expected[0]));
    if (expected.size() == 2) return fmt::format("expected {} or {}", rule_name(expected[0]), rule_name(expected[1]));
    std::string message = "expected ";
    for (std::size_t i = 0; i + 1 < expected.size(); ++i) {
        message += rule_name(expected[i]);
        message += ", ";
    }
    message += "or ";
    message += rule_name(expected.back());
    return message;
}

std::string format_report(std::string_view text, std::size_t pos, const std::string& message) {
    // Line and column (from 1, in characters; "\r\n" is one line break).
    std::size_t line = 1, col = 1;
    for (std::size_t i = 0; i < pos;) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            i += 2;
            if (i > pos) i = pos;
            ++line;
            col = 1;
        } else if (c == '\n') {
            ++i;
            ++line;
            col = 1;
        } else {
            i += utf8_len(c);
            ++col;
        }
    }
    // The line holding the position.
    std::size_t begin = pos;
    while (begin > 0 && text[begin - 1] != '\n') --begin;
    std::size_t end;
    if (!text.empty() && pos == text.size() - 1) {
        end = text.size();
    } else {
        end = text.find('\n', pos);
        end = end == std::string_view::npos ? text.size() : end + 1;
    }
    if (text.empty()) begin = end = 0;
    std::string_view raw = text.substr(begin, end - begin);
    const bool at_break = pos < text.size() && (text[pos] == '\n' || text[pos] == '\r');
    std::string shown;
    for (char c : raw) {
        if (c == '\r' || c == '\n') {
            if (at_break) shown += c == '\r' ? "\u240d" : "\u240a";
        } else {
            shown += c;
        }
    }
    std::string marker;
    {
        std::size_t n = 0;
        for (std::size_t i = 0; i < shown.size() && n + 1 < col;
             i += utf8_len(static_cast<unsigned char>(shown[i])), ++n)
            marker += shown[i] == '\t' ? '\t' : ' ';
        marker += "^---";
    }
    const std::string ln = std::to_string(line);
    const std::string pad(ln.size(), ' ');
    return fmt::format("{0}--> {1}:{2}\n{0} |\n{1} | {3}\n{0} | {4}\n{0} |\n{0} = {5}", pad, ln, col, shown, marker,
                       message);
}

// ---------------------------------------------------------------- tree

template <class Node>
ParseNode convert(const Node& n) {
    ParseNode out{Rule::WHITESPACE, n.string_view(), {}};
    if (n.template is_type<grammar::real>())
        out.rule = Rule::real;
    else if (n.template is_type<grammar::id>())
        out.rule = Rule::id;
    else if (n.template is_type<grammar::nninteger>())
        out.rule = Rule::nninteger;
    else if (n.template is_type<grammar::exp>())
        out.rule = Rule::exp;
    else if (n.template is_type<grammar::term>())
        out.rule = Rule::term;
    else if (n.template is_type<grammar::factor>())
        out.rule = Rule::factor;
    else if (n.template is_type<grammar::plus>())
        out.rule = Rule::plus;
    else if (n.template is_type<grammar::mul>())
        out.rule = Rule::mul;
    else if (n.template is_type<grammar::power>())
        out.rule = Rule::power;
    else if (n.template is_type<grammar::unary_op>())
        out.rule = Rule::unary_op;
    out.children.reserve(n.children.size());
    for (const auto& c : n.children) out.children.push_back(convert(*c));
    return out;
}

// ---------------------------------------------------------------- evaluation

double parse_number(std::string_view s) {
    double v = 0.0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        // Only digits and one point here, so out of range means too large (or too small to be nonzero).
        for (char c : s) {
            if (c == '.') break;
            if (c != '0') return std::numeric_limits<double>::infinity();
        }
        return 0.0;
    }
    return v;
}

/// The walk over a parse tree that computes its value, one method per node kind; each returns the first
/// error it meets and evaluates nothing after it.
class ExprWalker {
  public:
    explicit ExprWalker(const Variables& vars) : vars_(vars) {}

    NumericResult eval_expr(const std::vector<ParseNode>& ch) { return fold(ch, &ExprWalker::eval_term); }
    NumericResult eval_term(const std::vector<ParseNode>& ch) { return fold(ch, &ExprWalker::eval_factor); }

    NumericResult eval_factor(const std::vector<ParseNode>& ch) {
        if (ch.empty()) return NumericError{NumericError::Kind::ParseError, "Empty expression"};
        NumericResult acc = eval_power(ch[0].children);
        for (std::size_t i = 1; i < ch.size(); ++i) {
            if (std::holds_alternative<NumericError>(acc)) return acc;
            NumericResult rhs = eval_power(ch[i].children);
            if (std::holds_alternative<NumericError>(rhs)) return rhs;
            acc = std::pow(std::get<double>(acc), std::get<double>(rhs));
        }
        return acc;
    }

    NumericResult eval_power(const std::vector<ParseNode>& ch) {
        if (ch.empty()) return NumericError{NumericError::Kind::ParseError, "Empty expression"};
        const ParseNode& first = ch[0];
        switch (first.rule) {
            case Rule::real:
            case Rule::nninteger:
                return parse_number(first.text);
            case Rule::id: {
                auto it = vars_.find(first.text);
                if (it == vars_.end())
                    return NumericError{NumericError::Kind::UndefinedVariable, std::string(first.text)};
                return it->second;
            }
            case Rule::exp:
                return eval_expr(first.children);
            case Rule::power: {
                NumericResult v = eval_power(first.children);
                if (std::holds_alternative<NumericError>(v)) return v;
                return -std::get<double>(v);
            }
            case Rule::unary_op: {
                if (ch.size() < 2) return NumericError{NumericError::Kind::ParseError, "Empty expression"};
                NumericResult v = eval_expr(ch[1].children);
                if (std::holds_alternative<NumericError>(v)) return v;
                return caculate(first.text, std::get<double>(v), 0.0);
            }
            default:
                return NumericError{NumericError::Kind::InvalidArgument, std::string(first.text)};
        }
    }

  private:
    using Step = NumericResult (ExprWalker::*)(const std::vector<ParseNode>&);

    /// Left fold over "operand (operator operand)*" children.
    NumericResult fold(const std::vector<ParseNode>& ch, Step step) {
        if (ch.empty()) return NumericError{NumericError::Kind::ParseError, "Empty expression"};
        NumericResult acc = (this->*step)(ch[0].children);
        for (std::size_t i = 1; i + 1 < ch.size(); i += 2) {
            if (std::holds_alternative<NumericError>(acc)) return acc;
            NumericResult rhs = (this->*step)(ch[i + 1].children);
            if (std::holds_alternative<NumericError>(rhs)) return rhs;
            acc = caculate(ch[i].text, std::get<double>(acc), std::get<double>(rhs));
        }
        return acc;
    }

    const Variables& vars_;
};

}  // namespace

const char* rule_name(Rule r) {
    switch (r) {
        case Rule::real:
            return "real";
        case Rule::id:
            return "id";
        case Rule::nninteger:
            return "nninteger";
        case Rule::exp:
            return "exp";
        case Rule::term:
            return "term";
        case Rule::factor:
            return "factor";
        case Rule::plus:
            return "plus";
        case Rule::mul:
            return "mul";
        case Rule::power:
            return "power";
        case Rule::unary_op:
            return "unary_op";
        case Rule::WHITESPACE:
            return "WHITESPACE";
    }
    return "?";
}

std::string NumericError::to_string() const {
    return kind == Kind::DivisionByZero ? std::string("DivisionByZero") : text;
}

std::variant<std::vector<ParseNode>, std::string> parse_param_expr(std::string_view text) {
    try {
        peg::memory_input<> in(text.data(), text.size(), "");
        NestingDepth depth;
        auto root = peg::parse_tree::parse<grammar::exp, tree_selector, peg::nothing, depth_control>(in, depth);
        if (root) {
            std::vector<ParseNode> nodes;
            for (const auto& c : root->children) nodes.push_back(convert(*c));
            return nodes;
        }
    } catch (const TooDeep& e) {
        return format_report(text, e.pos, fmt::format("expression nested more than {} levels deep", kMaxNesting));
    }
    // The failed parse stayed within the nesting bound, so this one (same path) does too.
    Tracker tracker;
    peg::memory_input<> in(text.data(), text.size(), "");
    peg::parse<grammar::exp, peg::nothing, track_control>(in, tracker);
    return format_report(text, tracker.attempt_pos, expected_message(tracker.attempts));
}

NumericResult caculate(std::string_view name, double a, double b) {
    if (name == "+") return a + b;
    if (name == "-") return a - b;
    if (name == "*") return a * b;
    if (name == "/") {
        if (b == 0.0) return NumericError{NumericError::Kind::DivisionByZero, {}};
        return a / b;
    }
    if (name == "^") return std::pow(a, b);
    if (name == "ln") return std::log(a);
    if (name == "sin") return std::sin(a);
    if (name == "cos") return std::cos(a);
    if (name == "tan") return std::tan(a);
    if (name == "exp") return std::exp(a);
    if (name == "sqrt") return std::sqrt(a);
    return NumericError{NumericError::Kind::InvalidArgument, std::string(name)};
}

NumericResult evaluate(std::string_view text, const Variables& variables) {
    auto parsed = parse_param_expr(text);
    if (auto* report = std::get_if<std::string>(&parsed))
        return NumericError{NumericError::Kind::ParseError, std::move(*report)};
    const auto& nodes = std::get<std::vector<ParseNode>>(parsed);
    if (nodes.empty()) return NumericError{NumericError::Kind::ParseError, "Empty expression"};
    return ExprWalker(variables).eval_expr(nodes.front().children);
}

NumericResult evaluate_with_pi(std::string_view text) {
    static const Variables pi_only{{"pi", 3.141592653589793}};
    return evaluate(text, pi_only);
}

}  // namespace tolvane
