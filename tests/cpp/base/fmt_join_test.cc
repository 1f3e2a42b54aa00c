#include "core/base/fmt_join.h"

#include <gtest/gtest.h>

#include <list>
#include <ranges>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../test_support.h"
#include "core/base/error.h"

namespace tolvane {
namespace {

using namespace test_support;

TEST(FmtJoin, SeparatorOnlyBetweenItems) {
    const std::vector<int> none, one = {7}, three = {1, 2, 3};
    EXPECT_EQ(fmt::format("{}", fjoin(none, ", ")), "");
    EXPECT_EQ(fmt::format("{}", fjoin(one, ", ")), "7");
    EXPECT_EQ(fmt::format("{}", fjoin(three, " ")), "1 2 3");
    EXPECT_EQ(fmt::format("[{}]", fjoin(std::list<std::string>{"a", "b"}, ", ")), "[a, b]");  // owned temporary
}

TEST(FmtJoin, OptionalBracesAndOrElse) {
    const std::vector<std::string> none, ab = {"a", "b"};
    EXPECT_EQ(fmt::format("h{}", fjoin_opt_braces(none, ", ", "(", ")")), "h");
    EXPECT_EQ(fmt::format("rz{}", fjoin_opt_braces(ab, ", ", "(", ")")), "rz(a, b)");
    using Full = FmtJoin<const std::vector<std::string>&, const char*, const char*, const char*, const char*>;
    EXPECT_EQ(Full(none, ", ", "{", "}", "empty").to_string(), "empty");
    EXPECT_EQ(Full(ab, ", ", "{", "}", "empty").to_string(), "{a, b}");
}

TEST(FmtJoin, ConsumedByItsDisplay) {
    const std::vector<int> v = {1, 2};
    FmtJoin<const std::vector<int>&, const char*, const char*, const char*, const char*> j(v, "+", "<", ">", "nothing");
    EXPECT_EQ(fmt::format("{}", j), "<1+2>");
    EXPECT_EQ(fmt::format("{}", j), "nothing");  // the iterator is used up
}

struct Recursive;
const FmtJoin<const std::vector<Recursive>&, const char*>* g_outer = nullptr;

struct Recursive {
    int v;
};

}  // namespace
}  // namespace tolvane

template <>
struct fmt::formatter<tolvane::Recursive> {
    constexpr auto parse(format_parse_context& ctx) { return ctx.begin(); }
    template <class Ctx>
    auto format(const tolvane::Recursive& r, Ctx& ctx) const {
        // Displaying the join from inside its own display is a programming error.
        if (tolvane::g_outer) return fmt::format_to(ctx.out(), "{}{}", r.v, *tolvane::g_outer);
        return fmt::format_to(ctx.out(), "{}", r.v);
    }
};

namespace tolvane {
namespace {

TEST(FmtJoin, ReentrantDisplayPanics) {
    const std::vector<Recursive> v = {{1}, {2}};
    auto j = fjoin(v, ", ");
    g_outer = &j;
    EXPECT_NE(panic_text([&] { static_cast<void>(fmt::format("{}", j)); }), "<no panic>");
    g_outer = nullptr;
}

TEST(FmtJoin, ItemsThroughPointersAndViews) {
    const std::vector<int> v = {3, 4, 5};
    std::vector<const int*> refs;
    for (auto it = v.rbegin(); it != v.rend(); ++it) refs.push_back(&*it);
    EXPECT_EQ(fmt::format("{}", fjoin(refs, " ")), "5 4 3");  // pointers are dereferenced
    EXPECT_EQ(fmt::format("{}", fjoin(v | std::views::transform([](int x) { return x * 10; }), "|")), "30|40|50");
    const char* words[] = {"x", "y"};  // C strings are text, not pointers to a char
    EXPECT_EQ(fmt::format("{}", fjoin(words, "")), "xy");
}

}  // namespace
}  // namespace tolvane
