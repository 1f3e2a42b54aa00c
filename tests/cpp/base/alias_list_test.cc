#include "core/base/alias_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "../test_support.h"

namespace tolvane {
namespace {

// Shaped like a packed instruction: 4 bytes.
struct Word {
    uint32_t v;
    friend bool operator==(Word, Word) = default;
};

static_assert(sizeof(AliasList<Word>) == sizeof(void*));
static_assert(sizeof(AliasCons<Word>) == 16 && alignof(AliasCons<Word>) == 8);

using test_support::distinct_cells;

std::vector<uint32_t> values(AliasList<Word> l) {
    std::vector<uint32_t> out;
    for (const Word& w : l) out.push_back(w.v);
    return out;
}

TEST(AliasList, ConsIteratesNewestFirstAndSharesTails) {
    AliasArena<Word> arena;
    const AliasList<Word> nil;
    EXPECT_TRUE(values(nil).empty());
    EXPECT_EQ(nil.length(), 0u);
    const auto a = nil.cons({1}, arena);
    const auto ab = a.cons({2}, arena);
    const auto abc = ab.cons({3}, arena);
    EXPECT_EQ(values(abc), (std::vector<uint32_t>{3, 2, 1}));
    EXPECT_EQ(values(ab), (std::vector<uint32_t>{2, 1}));  // older lists stay valid
    EXPECT_EQ(abc.length(), 3u);
    EXPECT_EQ(abc.to_vec(), (std::vector<Word>{{1}, {2}, {3}}));
    std::vector<Word> buf{{7}, {7}, {7}, {7}};
    abc.to_vec(buf);  // replaces the buffer's content
    EXPECT_EQ(buf, (std::vector<Word>{{1}, {2}, {3}}));
    EXPECT_EQ(&*std::next(abc.begin(), 2), &a.head());  // iteration reaches the shared cell itself

    // Two lists grown from the same list share its cells and take one new cell each.
    auto abx = ab.cons({9}, arena);
    EXPECT_EQ(abx.tail(), abc.tail());
    EXPECT_EQ(values(abx), (std::vector<uint32_t>{9, 2, 1}));
    EXPECT_EQ(values(abc), (std::vector<uint32_t>{3, 2, 1}));
    EXPECT_EQ(distinct_cells<Word>({abc, abx}), 4u);
    AliasList<Word> copy = abx;  // copies the pointer only
    EXPECT_EQ(copy, abx);
    EXPECT_EQ(&copy.head(), &abx.head());
}

TEST(AliasList, ArenaCellsOutliveTheFirstOwner) {
    auto arena = std::make_shared<AliasArena<Word>>();
    AliasList<Word> l;
    std::vector<AliasList<Word>> lists;
    for (uint32_t i = 0; i < 10000; ++i) {  // spans several blocks
        l = l.cons({i}, *arena);
        if (i % 1000 == 0) lists.push_back(l);
    }
    // A second owner (a map made from the first) keeps the cells alive after the first lets go.
    std::shared_ptr<AliasArena<Word>> second = arena;
    arena.reset();
    EXPECT_EQ(l.length(), 10000u);
    EXPECT_EQ(l.head().v, 9999u);
    EXPECT_EQ(lists[3].length(), 3001u);
    EXPECT_EQ(lists[3].head().v, 3000u);
}

}  // namespace
}  // namespace tolvane
