// Golden files: one fixed search from a seeded evaluator, the ECC-set file and Quartz JSON written from it, and
// the prover built from it. Any change to the classes found, their order, either file format or the prover's
// outcome shows up here as a difference. A mismatch writes `<name>.new` beside the golden file, so the
// difference can be read with diff; when a change is meant, that file becomes the new golden file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../test_support.h"
#include "core/prove/prover_postcard.h"
#include "core/search/eccs_postcard.h"
#include "core/search/quartz_json.h"
#include "seeded_road.h"

namespace tolvane {
namespace {

using namespace test_support;

using testing::prover_content_text;
using testing::seeded_search;

/// Expects `actual` to equal the golden file `name` byte for byte; on a mismatch writes `<name>.new`.
void expect_golden(const std::string& name, const std::string& actual) {
    const std::string path = std::string(TOLVANE_TESTDATA) + "/" + name;
    const std::string expected = read_file(path);
    if (expected == actual) {
        std::remove((path + ".new").c_str());  // left by an earlier mismatch
        return;
    }
    write_file(path + ".new", actual);
    ADD_FAILURE() << name << " differs from its golden file (" << expected.size() << " bytes golden, " << actual.size()
                  << " bytes now); the new content is in " << path << ".new";
}

// {h, t, cx} with tdg added as t's adjoint, 2 qubits, up to 3 instructions: a few dozen classes, identities
// of at most 6 instructions, so the prover both assumes and derives.
const ECCs& golden_eccs() {
    static const ECCs eccs = [] {
        Evaluator ev = seeded_evaluator(2, 7);
        return seeded_search(ev, {gates::H, gates::T, gates::CX}, 3).simplify();
    }();
    return eccs;
}

TEST(Golden, EccSetFile) {
    const std::string path = temp_path("eccs");
    dump_eccs_postcard(golden_eccs(), path);
    const std::string bytes = read_file(path);
    std::remove(path.c_str());
    const std::vector<uint8_t> in_memory = eccs_to_postcard(golden_eccs());
    EXPECT_EQ(bytes, std::string(in_memory.begin(), in_memory.end()));
    expect_golden("golden_eccs_h_t_cx_2q_3.postcard", bytes);
    // The pinned set is a sound one: it reads back whole and every class holds on a fresh random state.
    EXPECT_EQ(eccs_from_postcard(in_memory), golden_eccs());
    EXPECT_TRUE(golden_eccs().check().empty());
}

TEST(Golden, QuartzJson) {
    const std::string path = temp_path("quartz");
    dump_quartz(golden_eccs(), path);
    const std::string text = read_file(path);
    std::remove(path.c_str());
    EXPECT_EQ(text, as_quartz(golden_eccs()));
    expect_golden("golden_eccs_h_t_cx_2q_3.json", text);
}

TEST(Golden, ProverContent) {
    const IdentityProver prover = IdentityProver::build(golden_eccs());
    const std::string path = temp_path("prover");
    dump_prover_postcard(prover, path);
    const IdentityProver reread = load_prover_postcard(path);
    std::remove(path.c_str());
    // The file's bytes follow the tables' random hashing keys; what it holds must not.
    const std::string text = prover_content_text(reread);
    EXPECT_EQ(text, prover_content_text(prover));
    expect_golden("golden_prover_h_t_cx_2q_3.txt", text);
}

}  // namespace
}  // namespace tolvane
