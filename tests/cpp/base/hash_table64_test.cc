#include "core/base/hash_table64.h"

#include <gtest/gtest.h>

#include <string>

#include "../test_support.h"

namespace tolvane {
namespace {

using namespace test_support;

// A key whose stable hash is fed only by `feed`, so distinct keys can be made to collide.
struct Key {
    uint64_t feed;
    std::string name;
    void hash(SipHasher13& h) const { h.write_u64(feed); }
    friend bool operator==(const Key&, const Key&) = default;
};

TEST(HashTable64, InsertReturnsTheStableHashAndThePreviousValue) {
    HashTable64<Key, int> t;
    SipHasher13 ref;
    ref.write_u64(7);
    auto [h, old] = t.insert(Key{7, "a"}, 1);
    EXPECT_EQ(h, ref.finish());
    EXPECT_FALSE(old.has_value());
    auto [h2, old2] = t.insert(Key{7, "a"}, 2);
    EXPECT_EQ(h2, h);
    ASSERT_TRUE(old2.has_value());
    EXPECT_EQ(*old2, 1);
    EXPECT_EQ(t.size(), 1u);
    EXPECT_EQ(t.address(h)->second, 2);
}

TEST(HashTable64, DifferentKeysWithOneHashAreRefused) {
    HashTable64<Key, int> t;
    t.insert(Key{7, "a"}, 1);
    EXPECT_EQ(panic_text([&] { t.insert(Key{7, "b"}, 2); }), "Hash collision detected in HashTable64");
    EXPECT_EQ(t.size(), 1u);
    EXPECT_EQ(t.address(stable_hash(Key{7, "a"}))->first.name, "a");
}

TEST(HashTable64, AddressOrKeepsAStoredPairWithoutComparingKeys) {
    HashTable64<Key, int> t;
    EXPECT_EQ(t.address(42), nullptr);
    auto& p = t.address_or(42, {Key{1, "first"}, 10});
    EXPECT_EQ(p.first.name, "first");
    // The hash given is the address; the stored pair wins even with another key.
    auto& q = t.address_or(42, {Key{2, "second"}, 20});
    EXPECT_EQ(q.first.name, "first");
    EXPECT_EQ(q.second, 10);
    EXPECT_EQ(t.size(), 1u);
    // Stored references stay valid while the table grows.
    for (uint64_t i = 0; i < 1000; ++i) t.address_or(1000 + i, {Key{i, ""}, 0});
    EXPECT_EQ(&p, t.address(42));
}

}  // namespace
}  // namespace tolvane
