#pragma once
/// Export of an ECC set in the ECC-set JSON format of the Quartz optimiser:
/// [[[0],[0]],{"<class hex>_<variant>":[circuit, ...], ...}], compact, members in bytewise key order.
#include <string>
#include <vector>

#include "core/circ/instr.h"
#include "core/search/eccs.h"

namespace tolvane {

/// The variants of one class: one per distinct permutation, in order of first occurrence; in the
/// variant based on circuit i every circuit j carries the SWAPs of inverse(p_i) * p_j.
std::vector<std::vector<std::vector<Instr32>>> generate_ecc_with_swap(const ECC& ecc);
/// The JSON array of circuit values of one variant. Every circuit gets the same qubit count: 1 + the largest
/// qubit any circuit of the variant uses (SWAPs included), or 1 when none uses a qubit.
std::string ecc_to_json(const std::vector<std::vector<Instr32>>& circuits);
/// The whole document, compact.
std::string as_quartz(const ECCs& eccs);
/// Builds the document, then creates (0666, truncating) and writes the file unbuffered, so a gate that
/// files cannot name (see Gate16::file_text) is refused with ValueError before the file is opened.
/// OsError "Failed to create file: {}", ValueError "Failed to write JSON: {}".
void dump_quartz(const ECCs& eccs, const std::string& path);

}  // namespace tolvane
