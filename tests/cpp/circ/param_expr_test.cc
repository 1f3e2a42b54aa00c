#include "core/circ/param_expr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tolvane {
namespace {

double value_of(std::string_view text) {
    NumericResult r = evaluate_with_pi(text);
    if (auto* e = std::get_if<NumericError>(&r)) {
        ADD_FAILURE() << "'" << text << "' failed: " << e->to_string();
        return std::nan("");
    }
    return std::get<double>(r);
}

NumericError error_of(std::string_view text) {
    NumericResult r = evaluate_with_pi(text);
    if (std::holds_alternative<double>(r)) {
        ADD_FAILURE() << "'" << text << "' evaluated to " << std::get<double>(r);
        return {NumericError::Kind::ParseError, ""};
    }
    return std::get<NumericError>(r);
}

TEST(ParamExpr, BuiltinParametersEvaluateExactly) {
    const std::pair<const char*, double> cases[] = {
        {"pi/3", 1.0471975511965976},   {"-pi/3", -1.0471975511965976}, {"pi/5", 0.6283185307179586},
        {"-pi/5", -0.6283185307179586}, {"pi/16", 0.19634954084936207}, {"-pi/16", -0.19634954084936207},
    };
    for (auto [text, want] : cases) EXPECT_EQ(value_of(text), want) << text;
}

TEST(ParamExpr, OperatorsAndPrecedence) {
    const std::pair<const char*, double> cases[] = {
        {"1-2-3", -4},     {"8/2/2", 2},
        {"2^3^2", 64},     {"-2^2", 4},
        {"2*-3", -6},      {"2^-1", 0.5},
        {"2--3", 5},       {"1+-2", -1},
        {"(1+2)*3", 9},    {"-(2)", -2},
        {"(-1)", -1},      {"sqrt(4)", 2},
        {"exp(0)", 1},     {"sin(pi/2)", 1},
        {"cos(0)", 1},     {"tan(0)", 0},
        {"ln(1)", 0},      {"1+2*3", 7},
        {"2*3^2", 18},     {"( 1 + 2 ) * 3", 9},
        {"sqrt ( 4 )", 2}, {"- 2", -2},
        {"1.", 1},         {"007.5", 7.5},
        {"\t\n 2", 2},     {"pi", 3.141592653589793},
    };
    for (auto [text, want] : cases) EXPECT_EQ(value_of(text), want) << text;
}

TEST(ParamExpr, TrailingTextIsIgnored) {
    const std::pair<const char*, double> cases[] = {
        {" 2", 2},  {"2 ", 2},  {"2 3", 2}, {"1.5.2", 1.5}, {"pi*", 3.141592653589793},
        {"1e3", 1}, {"2pi", 2}, {"01", 0},  {"1+", 1},      {"(1+2))", 3},
    };
    for (auto [text, want] : cases) EXPECT_EQ(value_of(text), want) << text;
}

TEST(ParamExpr, FloatEdgeValues) {
    EXPECT_EQ(value_of("ln(0)"), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(value_of("sqrt(-1)")));
    EXPECT_TRUE(std::isnan(value_of("(-8)^(1/3)")));
    EXPECT_EQ(value_of(std::string(400, '9')), std::numeric_limits<double>::infinity());
    // A NaN divisor is not zero, so it divides normally.
    EXPECT_TRUE(std::isnan(value_of("1/sqrt(-1)")));
}

TEST(ParamExpr, Errors) {
    using K = NumericError::Kind;
    for (const char* t : {"", "   ", ".5", "+1", "Pi", "PI", "*2", ")"})
        EXPECT_EQ(error_of(t).kind, K::ParseError) << "'" << t << "'";
    for (const char* t : {"1/0", "0/0", "1/(1-1)", "1/-0"}) {
        NumericError e = error_of(t);
        EXPECT_EQ(e.kind, K::DivisionByZero) << t;
        EXPECT_EQ(e.to_string(), "DivisionByZero");
    }
    const std::pair<const char*, const char*> undefined[] = {
        {"x", "x"},   {"e", "e"}, {"tau", "tau"}, {"sin", "sin"}, {"sin x", "sin"}, {"2*theta_1", "theta_1"},
        {"y/0", "y"},  // the left operand is evaluated (and fails) first
    };
    for (auto [text, name] : undefined) {
        NumericError e = error_of(text);
        EXPECT_EQ(e.kind, K::UndefinedVariable) << text;
        EXPECT_EQ(e.to_string(), name) << text;
    }
    // Only pi exists in the default table; a caller's table replaces it.
    Variables vars{{"theta", 0.5}};
    EXPECT_EQ(std::get<double>(evaluate("2*theta", vars)), 1.0);
    EXPECT_EQ(std::get<NumericError>(evaluate("pi", vars)).to_string(), "pi");
}

TEST(ParamExpr, Caculate) {
    EXPECT_EQ(std::get<double>(caculate("^", 2, 10)), 1024);
    EXPECT_EQ(std::get<NumericError>(caculate("/", 1, -0.0)).kind, NumericError::Kind::DivisionByZero);
    NumericError e = std::get<NumericError>(caculate("log", 1, 0));
    EXPECT_EQ(e.kind, NumericError::Kind::InvalidArgument);
    EXPECT_EQ(e.to_string(), "log");
}

TEST(ParamExpr, ParseTreeShape) {
    auto parsed = parse_param_expr("-pi/3 + 1");
    ASSERT_TRUE(std::holds_alternative<std::vector<ParseNode>>(parsed));
    const auto& nodes = std::get<std::vector<ParseNode>>(parsed);
    ASSERT_EQ(nodes.size(), 1u);
    const ParseNode& exp = nodes[0];
    EXPECT_EQ(exp.rule, Rule::exp);
    ASSERT_EQ(exp.children.size(), 3u);
    EXPECT_EQ(exp.children[0].rule, Rule::term);
    EXPECT_EQ(exp.children[0].text, "-pi/3");
    EXPECT_EQ(exp.children[1].rule, Rule::plus);
    EXPECT_EQ(exp.children[1].text, "+");
    EXPECT_EQ(exp.children[2].text, "1");
    const ParseNode& term = exp.children[0];
    ASSERT_EQ(term.children.size(), 3u);  // factor mul factor
    EXPECT_EQ(term.children[1].rule, Rule::mul);
    // factor -> power("-" power) -> power -> id
    const ParseNode& neg = term.children[0].children[0];
    EXPECT_EQ(neg.rule, Rule::power);
    ASSERT_EQ(neg.children.size(), 1u);
    EXPECT_EQ(neg.children[0].rule, Rule::power);
    EXPECT_EQ(neg.children[0].children[0].rule, Rule::id);
    EXPECT_EQ(neg.children[0].children[0].text, "pi");
}

TEST(ParamExpr, ParseReport) {
    // Line and column, the line with a marker under the position, and the expected rules.
    EXPECT_EQ(error_of("").text, " --> 1:1\n  |\n1 | \n  | ^---\n  |\n  = expected power");
    EXPECT_EQ(error_of("  +1").text, " --> 1:3\n  |\n1 |   +1\n  |   ^---\n  |\n  = expected power");
    EXPECT_EQ(error_of("(").text, " --> 1:2\n  |\n1 | (\n  |  ^---\n  |\n  = expected power");
    // The failure lies after the first line: the report shows that line.
    EXPECT_EQ(error_of("(\n\t.5)").text, " --> 2:2\n  |\n2 | \t.5)\n  | \t^---\n  |\n  = expected power");
    // A literal that fails is not a rule: the rules tried there are named instead.
    EXPECT_EQ(error_of("(1").text, " --> 1:3\n  |\n1 | (1\n  |   ^---\n  |\n  = expected plus or mul");
    EXPECT_EQ(error_of("-(1 2)").text, " --> 1:5\n  |\n1 | -(1 2)\n  |     ^---\n  |\n  = expected plus or mul");
}

TEST(ParamExpr, DeepNestingFailsInsteadOfOverflowingTheStack) {
    // Each level recurses in the parser and the evaluator; a hostile text must end in an error, not a crash.
    const std::string ok = std::string(255, '(') + "1" + std::string(255, ')');
    EXPECT_EQ(value_of(ok), 1.0);
    EXPECT_EQ(value_of(std::string(255, '-') + "2"), -2.0);
    for (std::size_t depth : {257u, 100000u}) {
        const std::string parens = std::string(depth, '(') + "1" + std::string(depth, ')');
        const std::string minus = std::string(depth, '-') + "1";
        const std::string funcs = [&] {
            std::string s;
            for (std::size_t i = 0; i < depth; ++i) s += "sin(";
            return s + "1" + std::string(depth, ')');
        }();
        for (const std::string* text : {&parens, &minus, &funcs}) {
            NumericError e = error_of(*text);
            EXPECT_EQ(e.kind, NumericError::Kind::ParseError);
            EXPECT_NE(e.text.find("nested more than 256 levels deep"), std::string::npos) << e.text.substr(0, 80);
        }
    }
    // The refusal points at the level that went too deep; a deep text after a valid prefix is refused too,
    // not silently cut to the prefix.
    NumericError e = error_of(std::string(300, '('));
    EXPECT_EQ(e.text.substr(0, 10), " --> 1:257");
    EXPECT_EQ(error_of("2+" + std::string(300, '-') + "1").kind, NumericError::Kind::ParseError);
    // Long flat expressions do not nest and stay fine.
    std::string flat = "1";
    for (int i = 0; i < 20000; ++i) flat += "+1-1";
    EXPECT_EQ(value_of(flat), 1.0);
}

}  // namespace
}  // namespace tolvane
