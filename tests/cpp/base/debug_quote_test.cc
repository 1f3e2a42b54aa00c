#include "core/base/debug_quote.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvane {
namespace {

struct QuoteCase {
    const char* what;
    std::string text;
    std::string quoted;
};

TEST(DebugQuote, EscapesByTable) {
    const QuoteCase cases[] = {
        {"empty", "", "\"\""},
        {"plain", "q", "\"q\""},
        {"named escapes", std::string("a\"b\\\n\r\t") + '\0', "\"a\\\"b\\\\\\n\\r\\t\\0\""},
        // Beyond ASCII: printable letters stay as they are; controls, separators other than the plain space
        // and combining marks are written as code points.
        {"ascii controls", "\x01\x7f", "\"\\u{1}\\u{7f}\""},
        {"combining mark", "\xc3\xa9\xcc\x81", "\"\xc3\xa9\\u{301}\""},
        {"separators", "\xc2\x85 \xc2\xa0\xe2\x80\x8b", "\"\\u{85} \\u{a0}\\u{200b}\""},
        {"letters and emoji", "\xe9\x87\x8f\xf0\x9f\x98\x80", "\"\xe9\x87\x8f\xf0\x9f\x98\x80\""},
        // The edges of the escaped ranges: U+00A0 / U+00A1, and the last assigned ideograph before the
        // unassigned tail up to U+10FFFF.
        {"range edge low", "\xc2\xa0\xc2\xa1", "\"\\u{a0}\xc2\xa1\""},
        {"range edge high", "\xf0\xb1\x8d\x8a\xf4\x8f\xbf\xbf", "\"\xf0\xb1\x8d\x8a\\u{10ffff}\""},
        // Malformed UTF-8: each stray byte is judged as the code point of its value.
        {"lone continuation", "\x85", "\"\\u{85}\""},
        {"lone high byte", "\xff", "\"\xff\""},
        {"truncated sequence", "\xe9\x87", "\"\xe9\\u{87}\""},
        {"bad continuation", "\xc3(", "\"\xc3(\""},
    };
    for (const QuoteCase& c : cases) EXPECT_EQ(debug_quote(c.text), c.quoted) << c.what;
}

}  // namespace
}  // namespace tolvane
