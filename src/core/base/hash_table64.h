#pragma once
/// A map from a key's 64-bit stable hash to one (key, value) pair. The stable hash is used
/// directly as the bucket hash, so lookups by hash never hash again; keys are compared only
/// when a pair is inserted, and two different keys with one hash are refused.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/base/error.h"
#include "core/base/siphash.h"

namespace tolvane {

/// The stable hash of a value: zero-keyed SipHash-1-3 over its `hash(SipHasher13&)` stream.
template <class K>
uint64_t stable_hash(const K& key) {
    SipHasher13 h;
    key.hash(h);
    return h.finish();
}

template <class K, class V>
class HashTable64 {
  public:
    using Pair = std::pair<K, V>;

    /// Stores (key, value) under the key's stable hash; returns that hash and the value it replaced.
    /// A different key already stored under the same hash stops with a collision message.
    std::pair<uint64_t, std::optional<V>> insert(K key, V value) {
        uint64_t h = stable_hash(key);
        auto it = map_.find(h);
        if (it == map_.end()) {
            map_.emplace(h, Pair(std::move(key), std::move(value)));
            return {h, std::nullopt};
        }
        if (!(it->second.first == key)) throw Panic("Hash collision detected in HashTable64");
        std::optional<V> old(std::move(it->second.second));
        it->second.first = std::move(key);
        it->second.second = std::move(value);
        return {h, std::move(old)};
    }

    /// The pair stored under `hash`, storing `pair` there first when there is none. An existing
    /// pair wins and the given one is dropped without comparing keys.
    Pair& address_or(uint64_t hash, Pair pair) { return map_.try_emplace(hash, std::move(pair)).first->second; }

    /// The pair stored under `hash`, or null.
    Pair* address(uint64_t hash) {
        auto it = map_.find(hash);
        return it == map_.end() ? nullptr : &it->second;
    }
    const Pair* address(uint64_t hash) const {
        auto it = map_.find(hash);
        return it == map_.end() ? nullptr : &it->second;
    }

    std::size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }

    auto begin() { return map_.begin(); }
    auto end() { return map_.end(); }
    auto begin() const { return map_.begin(); }
    auto end() const { return map_.end(); }

  private:
    struct IdentityHash {
        std::size_t operator()(uint64_t h) const noexcept { return static_cast<std::size_t>(h); }
    };
    std::unordered_map<uint64_t, Pair, IdentityHash> map_;
};

}  // namespace tolvane
