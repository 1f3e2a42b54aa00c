#include "core/circ/permutation.h"

#include <array>
#include <vector>

namespace tolvane {

void Permut32::panic_idx() { throw Panic("assertion failed: idx < 8"); }
void Permut32::panic_len() { throw Panic("assertion failed: self.len() == other.len()"); }

Permut32 Permut32::identity(uint8_t n) {
    if (n > 8) throw Panic("Permutation length must be less than or equal to 8");
    Permut32 p;
    for (uint8_t i = 0; i < n; ++i) p.set(i, i);
    p.set_len(n);
    return p;
}

Permut32 Permut32::from_iter(std::span<const uint8_t> values) {
    Permut32 p;
    uint32_t used = 0;
    uint8_t i = 0;
    for (uint8_t v : values) {
        if (v >= 8) throw Panic("Permutation values must be less than 8");
        if (used & (1u << v)) throw Panic("Permutation values must be unique");
        used |= 1u << v;
        p.set(i++, v);
    }
    p.set_len(i);
    return p;
}

Permut32 Permut32::from_iter_with_ext(uint8_t len, std::span<const uint8_t> values) {
    Permut32 p;
    p.set_len(len);
    uint32_t used = 0;
    std::size_t next = 0;
    for (uint8_t i = 0; i < len; ++i) {
        uint8_t v;
        if (next < values.size()) {
            v = values[next++];
        } else if (!(used & (1u << i))) {
            v = i;
        } else {
            v = 0;
            while (used & (1u << v)) ++v;
        }
        if (used & (1u << v)) throw Panic("Permutation values must be unique");
        used |= 1u << v;
        p.set(i, v);
    }
    return p;
}

std::string Permut32::to_string() const {
    std::string s = "(";
    uint8_t n = len();
    for (uint8_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += char('0' + at_unchecked(i));
    }
    s += ')';
    return s;
}

namespace {

// Heap's algorithm, iterative form, exactly as the permutation table is defined to step.
std::vector<Permut32> heap_row(uint8_t n) {
    std::vector<Permut32> row;
    std::array<uint8_t, 8> data{};
    std::array<uint8_t, 8> c{};
    for (uint8_t i = 0; i < n; ++i) data[i] = i;
    auto emit = [&] { row.push_back(Permut32::from_iter_unchecked(std::span<const uint8_t>(data.data(), n))); };
    emit();
    std::size_t k = 0;
    for (;;) {
        bool emitted = false;
        while (k + 1 < n) {
            if (c[k] <= k) {
                std::size_t j = (k % 2 == 0) ? c[k] : 0;
                std::swap(data[j], data[k + 1]);
                c[k] += 1;
                k = 0;
                emit();
                emitted = true;
                break;
            }
            c[k] = 0;
            k += 1;
        }
        if (!emitted) break;
    }
    return row;
}

struct PermTable {
    std::vector<Permut32> flat;
    std::array<std::size_t, 10> offset{};
    PermTable() {
        for (uint8_t n = 0; n <= 8; ++n) {
            offset[n] = flat.size();
            auto row = heap_row(n);
            flat.insert(flat.end(), row.begin(), row.end());
        }
        offset[9] = flat.size();
    }
};

const PermTable& perm_table() {
    static const PermTable table;  // built once; concurrent first users wait on the static guard
    return table;
}

constexpr Comparator NET2[] = {{0, 1}};
constexpr Comparator NET3[] = {{0, 2}, {0, 1}, {1, 2}};
constexpr Comparator NET4[] = {{0, 2}, {1, 3}, {0, 1}, {2, 3}, {1, 2}};
constexpr Comparator NET5[] = {{0, 3}, {1, 4}, {0, 2}, {1, 3}, {0, 1}, {2, 4}, {1, 2}, {3, 4}, {2, 3}};
constexpr Comparator NET6[] = {{0, 5}, {1, 3}, {2, 4}, {1, 2}, {3, 4}, {0, 3},
                               {2, 5}, {0, 1}, {2, 3}, {4, 5}, {1, 2}, {3, 4}};
constexpr Comparator NET7[] = {{0, 6}, {2, 3}, {4, 5}, {0, 2}, {1, 4}, {3, 6}, {0, 1}, {2, 5},
                               {3, 4}, {1, 2}, {4, 6}, {2, 3}, {4, 5}, {1, 2}, {3, 4}, {5, 6}};
constexpr Comparator NET8[] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}, {0, 1}, {2, 3},
                               {4, 5}, {6, 7}, {2, 4}, {3, 5}, {1, 4}, {3, 6}, {1, 2}, {3, 4}, {5, 6}};

}  // namespace

std::span<const Permut32> Permut32::all(uint8_t n) {
    if (n > 8) throw Panic("Permutation length must be less than or equal to 8");
    const PermTable& t = perm_table();
    return std::span<const Permut32>(t.flat.data() + t.offset[n], t.offset[n + 1] - t.offset[n]);
}

std::span<const Comparator> sorting_network(uint8_t n) {
    switch (n) {
        case 2:
            return NET2;
        case 3:
            return NET3;
        case 4:
            return NET4;
        case 5:
            return NET5;
        case 6:
            return NET6;
        case 7:
            return NET7;
        case 8:
            return NET8;
        default:
            return {};
    }
}

}  // namespace tolvane
