#pragma once
/// The prover file: the plain postcard form of an `IdentityProver` — `assume` (count, circuits),
/// `proved` (count, circuits in table order), `circ_map` (count, then per entry the key circuit, the
/// rule count and the rule circuits). A circuit is its instruction count, per instruction the gate's
/// text form and its two qubit bytes, then the permutation word (`Circ`'s own postcard form). No header,
/// no checksum; reading checks the encoding only and trusts the content: gates are looked up by text (a
/// name of no gate panics "Failed to deserialize Gate16 from {}").
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/base/postcard.h"
#include "core/circ/circuit.h"
#include "core/prove/prover.h"

namespace tolvane {

void write_postcard_prover(PostcardWriter& w, const IdentityProver& prover);
/// Never reserves from a count read from the input; a repeated identity or key is stored once
/// (the later rule list wins). Trailing bytes are not read.
IdentityProver read_postcard_prover(PostcardReader& r);

/// The file's bytes for `prover`.
std::vector<uint8_t> prover_to_postcard(const IdentityProver& prover);
/// Decodes a prover from bytes; a bad encoding is reported as by `load_prover_postcard` (ValueError
/// "Failed to read postcard data: {}").
IdentityProver prover_from_postcard(std::span<const uint8_t> bytes);

/// Writes the file (created 0666 before the umask, truncated). A gate that files cannot name (see
/// Gate16::file_text) is refused with ValueError before the file is opened: when the gate table holds
/// such a gate, the whole value is encoded once into nothing first. OsError "Failed to create file: {}",
/// ValueError "Failed to write postcard data: {}". A path holding a NUL byte is refused (OsError).
void dump_prover_postcard(const IdentityProver& prover, const std::string& path);
/// Reads the file. OsError "Failed to open file: {}", ValueError "Failed to read postcard data: {}".
/// A path holding a NUL byte is refused (OsError).
IdentityProver load_prover_postcard(const std::string& path);

}  // namespace tolvane
