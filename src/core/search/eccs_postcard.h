#pragma once
/// The ECC-set file: the postcard encoding of an `ECCs` (class count, per class its circuits, per
/// circuit its instructions by gate text and qubit bytes and its permutation word, then the qubit
/// count). No header, no checksum; the reader checks the encoding only.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/search/eccs.h"

namespace tolvane {

/// The file's bytes for `eccs`.
std::vector<uint8_t> eccs_to_postcard(const ECCs& eccs);
/// Decodes a set from bytes (trailing bytes ignored). Throws ValueError
/// "Failed to read postcard data: {}"; a gate text naming no gate panics.
ECCs eccs_from_postcard(std::span<const uint8_t> bytes);

/// Writes the file (created 0666 before umask, truncated). A gate that files cannot name (see
/// Gate16::file_text) is refused with ValueError before the file is opened: when the gate table holds
/// such a gate, the whole value is encoded once into nothing first. OsError "Failed to create file: {}",
/// ValueError "Failed to write postcard data: The serialize buffer is full".
void dump_eccs_postcard(const ECCs& eccs, const std::string& path);
/// Reads the file. OsError "Failed to open file: {}", ValueError "Failed to read postcard data: {}".
ECCs load_eccs_postcard(const std::string& path);

}  // namespace tolvane
