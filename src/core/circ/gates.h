#pragma once
/// The built-in gates: their text forms in id order, which fix their ids in every process, and their table
/// entries. The named constants in gate.h (`gates::H` ...) take their ids from here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tolvane {

struct GateData;

namespace gates {

/// The text forms of the built-in gates; a built-in gate's id is its index here.
inline constexpr auto kBuiltinTexts = std::to_array<std::string_view>(
    {"i",      "h",        "x",         "z",        "y",         "s",         "sdg",       "t",
     "tdg",    "cx",       "cz",        "cy",       "cs",        "csdg",      "swap",      "t1/2",
     "tdg1/2", "rz(pi/3)", "rz(-pi/3)", "rz(pi/5)", "rz(-pi/5)", "rz(pi/16)", "rz(-pi/16)"});

/// Number of built-in gates (ids 0 to 22).
inline constexpr std::size_t kBuiltinCount = kBuiltinTexts.size();

/// The id of the built-in gate whose text form is `text`; a text that names no built-in gate does not compile.
consteval uint16_t builtin_id(std::string_view text) {
    for (std::size_t i = 0; i < kBuiltinCount; ++i)
        if (kBuiltinTexts[i] == text) return static_cast<uint16_t>(i);
    throw "not the text form of a built-in gate";
}

}  // namespace gates

/// The built-in entries in id order, their text forms those of `gates::kBuiltinTexts`, adjoints unknown.
std::vector<GateData> builtin_gate_entries();

}  // namespace tolvane
