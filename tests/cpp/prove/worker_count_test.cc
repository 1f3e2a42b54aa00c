// The worker count must not change any result: the subset check, rule application and the prover build give
// the same output on one worker as on eight. The pool is sized once per process from RAYON_NUM_THREADS, so the
// comparison runs this binary twice as a child, once per count, each writing a report of every result.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../test_support.h"
#include "core/base/parallel.h"
#include "core/search/queries.h"
#include "seeded_road.h"

extern char** environ;

namespace tolvane {
namespace {

using namespace test_support;
using testing::circ_text;
using testing::prover_content_text;
using testing::seeded_search;

constexpr const char* kReportEnv = "TOLVANE_WORKER_REPORT";

std::string subset_outcome(const RawECCs& map, const RawECCs& ecc1, const Evaluator& ev) {
    return panic_text([&] { check_identity_subset(map, ecc1, ev); });
}

// Every result the report covers, as text. The inputs come from fixed seeds, so both children see the same.
std::string worker_report() {
    std::string out;

    // Subset checks that pass, that fail on a class the shorter search lacks an equivalence for, and that fail
    // on a map of several chunks with failing classes in many of them (the first in map order must win).
    Evaluator ev = seeded_evaluator(2, 7);
    RawECCs m3 = seeded_search(ev, {gates::H, gates::T, gates::CX}, 3);
    RawECCs m2 = seeded_search(ev, {gates::H, gates::T, gates::CX}, 2);
    out += "subset m3 m3: " + subset_outcome(m3, m3, ev) + "\n";
    out += "subset m2 m3: " + subset_outcome(m2, m3, ev) + "\n";
    out += "subset m3 m2: " + subset_outcome(m3, m2, ev) + "\n";
    Evaluator ev6 = seeded_evaluator(2, 3);
    RawECCs m6 = seeded_search(ev6, {gates::H, gates::S, gates::T, gates::CX}, 6);
    // A copy in which every seventh class past the first chunk keeps only the circuit that opened it, so it
    // truly lacks identities in several chunks.
    RawECCs lacking(ev6);
    lacking.share_arena(m6.arena());
    for (std::size_t i = 0; i < m6.len(); ++i) {
        CircuitECC c = m6.classes()[i];
        if (i >= kSubsetCheckChunk && c.circuits.size() > 1 && i % 7 == 0) c.circuits.resize(1);
        lacking.insert(m6.keys()[i], std::move(c));
    }
    out += "subset m6 lacking: " + subset_outcome(m6, lacking, ev6) + "\n";

    // The prover build, then one round of rule application on every identity it proved, in sorted order.
    IdentityProver prover = IdentityProver::build(m3.simplify());
    out += prover_content_text(prover);
    std::vector<IdentityCirc> proved(prover.proved.begin(), prover.proved.end());
    std::sort(proved.begin(), proved.end());
    for (const IdentityCirc& id : proved) {
        out += "apply " + circ_text(id.circ()) + "\n";
        for (const IdentityCirc& r : prover.par_apply_rules(id, 2)) out += "  -> " + circ_text(r.circ()) + "\n";
        for (const auto& [r, rule] : prover.par_transition_pairs(id, 1))
            out += "  => " + circ_text(r.circ()) + " by " + circ_text(rule.circ()) + "\n";
    }
    return out;
}

// Only a child started by the test below writes a report; a plain run of the binary skips this.
TEST(WorkerCount, Report) {
    const char* path = std::getenv(kReportEnv);
    if (path == nullptr) GTEST_SKIP() << "writes the report of a child run of WorkerCount.SameResults";
    const std::string report = fmt::format("workers {}\n", worker_count()) + worker_report();
    write_file(path, report);
}

/// Runs this binary's Report test with `workers` workers; returns its report (empty when the child failed,
/// after a test failure that shows the child's output).
std::string child_report(const std::string& workers) {
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const TempDir dir("workers_" + workers);
    const std::string report_path = dir / "report.txt", log_path = dir / "child.log";

    std::vector<std::string> env_strings = {std::string("RAYON_NUM_THREADS=") + workers,
                                            std::string(kReportEnv) + "=" + report_path};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("RAYON_NUM_THREADS=", 0) != 0 && entry.rfind(std::string(kReportEnv) + "=", 0) != 0)
            env_strings.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=WorkerCount.Report";
    std::vector<char*> argv = {const_cast<char*>(exe.c_str()), filter.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int err = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(err, 0) << "cannot start " << exe;
    int status = 0;
    if (err == 0) waitpid(pid, &status, 0);

    std::string report = read_file(report_path);
    const bool ok = err == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(ok) << "the child with " << workers << " workers failed:\n" << read_file(log_path);
    return ok ? report : std::string();
}

TEST(WorkerCount, SameResults) {
    const std::string one = child_report("1");
    const std::string eight = child_report("8");
    ASSERT_EQ(one.rfind("workers 1\n", 0), 0u) << one.substr(0, 200);
    ASSERT_EQ(eight.rfind("workers 8\n", 0), 0u) << eight.substr(0, 200);
    // The reports must cover real outcomes: passing checks, two kinds of failure, rewrites.
    EXPECT_NE(one.find("subset m3 m3: <no panic>\nsubset m2 m3: <no panic>\n"), std::string::npos);
    EXPECT_NE(one.find("subset m3 m2: No equivalence found during export_equivalence: "), std::string::npos);
    EXPECT_NE(one.find("subset m6 lacking: No equivalence found during export_equivalence: "), std::string::npos);
    EXPECT_NE(one.find("  -> "), std::string::npos);
    // Past the first line (the worker count), the reports must be identical; a difference shows its first line.
    const std::string body_one = one.substr(one.find('\n') + 1), body_eight = eight.substr(eight.find('\n') + 1);
    if (body_one != body_eight) {
        const auto diff = std::mismatch(body_one.begin(), body_one.end(), body_eight.begin(), body_eight.end());
        const std::size_t at = body_one.rfind('\n', static_cast<std::size_t>(diff.first - body_one.begin()));
        const std::size_t line = at == std::string::npos ? 0 : at + 1;
        auto line_at = [&](const std::string& body) { return body.substr(line, body.find('\n', line) - line); };
        ADD_FAILURE() << "the reports differ first at:\n1 worker:  " << line_at(body_one)
                      << "\n8 workers: " << line_at(body_eight);
    }
}

}  // namespace
}  // namespace tolvane
