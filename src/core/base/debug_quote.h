#pragma once
/// The quoted debug form of a text, as debug forms of values (e.g. a register name) show it.
#include <string>

namespace tolvane {

/// `s` between double quotes, with `"` and `\` escaped, `\n` `\r` `\t` `\0` by name, and other control,
/// format, separator, unassigned, private-use and combining code points as `\u{hex}`; every other code
/// point is kept as its UTF-8 bytes. A byte that does not start a well-formed UTF-8 sequence is judged
/// as the code point of its value: escaped as that code point, or else kept as the byte.
std::string debug_quote(const std::string& s);

}  // namespace tolvane
