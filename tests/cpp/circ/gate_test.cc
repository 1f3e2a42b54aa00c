#include "core/circ/gate.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "circ_test_support.h"
#include "core/base/error.h"
#include "core/base/postcard.h"

namespace tolvane {
namespace {

constexpr double kR = 0.7071067811865476;

using circ_test::gate_table_len;
using circ_test::refusal;
using namespace test_support;

GateMatrix diag2(Qcplx a, Qcplx b) {
    GateMatrix m(2, 2);
    m.at(0, 0) = a;
    m.at(1, 1) = b;
    return m;
}

/// A 2x2 unitary that no other test registers: diag(1, e^{i*theta}).
GateMatrix phase(double theta) { return diag2({1.0, 0.0}, {std::cos(theta), std::sin(theta)}); }

TEST(GateTable, BuiltinGates) {
    const char* names[] = {"i",      "h",        "x",         "z",        "y",         "s",         "sdg",       "t",
                           "tdg",    "cx",       "cz",        "cy",       "cs",        "csdg",      "swap",      "t1/2",
                           "tdg1/2", "rz(pi/3)", "rz(-pi/3)", "rz(pi/5)", "rz(-pi/5)", "rz(pi/16)", "rz(-pi/16)"};
    ASSERT_GE(gate_table_len(), 23u);
    std::set<uint64_t> hashes;
    for (uint16_t id = 0; id < 23; ++id) {
        Gate16 g{id};
        EXPECT_EQ(g.to_string(), names[id]);
        EXPECT_EQ(Gate16::from_name(names[id]), g) << names[id];
        EXPECT_EQ(g.nqargs(), (id >= 9 && id <= 14) ? 2u : 1u) << names[id];
        hashes.insert(gate_table::entry(g).hash_value());
        // Every built-in matrix is unitary: M^dagger M = I on the grid.
        g.matrix([&](const GateMatrix& m) {
            for (std::size_t i = 0; i < m.rows(); ++i)
                for (std::size_t j = 0; j < m.cols(); ++j) {
                    double re = 0, im = 0;
                    for (std::size_t k = 0; k < m.rows(); ++k) {
                        const Qcplx a = m.at(k, i), b = m.at(k, j);  // conj(a) * b
                        re += a.re.v * b.re.v + a.im.v * b.im.v;
                        im += a.re.v * b.im.v - a.im.v * b.re.v;
                    }
                    EXPECT_EQ(Qreal(re), Qreal(i == j ? 1.0 : 0.0)) << names[id] << " " << i << j;
                    EXPECT_EQ(Qreal(im), Qreal(0.0)) << names[id];
                }
            return 0;
        });
    }
    EXPECT_EQ(hashes.size(), 23u);  // pairwise different matrices
    // Named constants hold the built-in ids.
    const std::pair<Gate16, const char*> named[] = {{gates::I, "i"},     {gates::H, "h"},   {gates::X, "x"},
                                                    {gates::Z, "z"},     {gates::Y, "y"},   {gates::S, "s"},
                                                    {gates::SDG, "sdg"}, {gates::T, "t"},   {gates::TDG, "tdg"},
                                                    {gates::CX, "cx"},   {gates::CZ, "cz"}, {gates::SWAP, "swap"}};
    for (auto [g, n] : named) EXPECT_EQ(Gate16::from_name(n), g) << n;
    // Spot-check exact stored floats (row, column).
    const GateMatrix* h = gates::H.matrix_ptr();
    EXPECT_EQ(h->at(1, 1).re.v, -kR);
    EXPECT_EQ(gates::T.matrix_ptr()->at(1, 1).im.v, 0.7071067811865475);
    const GateMatrix* cx = gates::CX.matrix_ptr();
    EXPECT_EQ(cx->at(2, 3).re.v, 1.0);
    EXPECT_EQ(cx->at(2, 2).re.v, 0.0);
    const GateMatrix* y = Gate16{4}.matrix_ptr();
    EXPECT_EQ(y->at(0, 1).im.v, -1.0);
    EXPECT_EQ(y->at(1, 0).im.v, 1.0);
}

TEST(GateTable, FromName) {
    EXPECT_EQ(Gate16::from_name("h"), Gate16{1});
    EXPECT_EQ(Gate16::from_name("rz(pi/3)"), Gate16{17});
    for (const char* miss : {"rz", "H", "rz(pi / 3)", "rz(pi/3", "rz(pi/3))", "", "h()", "rz()"})
        EXPECT_EQ(Gate16::from_name(miss), std::nullopt) << miss;
    EXPECT_EQ(Gate16::decode_text("cx"), gates::CX);
    EXPECT_EQ(panic_text([] { Gate16::decode_text("nope(1)"); }), "Failed to deserialize Gate16 from nope(1)");
}

TEST(GateTable, TextAndDebugForms) {
    EXPECT_EQ(Gate16{1}.debug_string(), "Gate(1 -> h)");
    EXPECT_EQ(Gate16{0}.debug_string(), "Gate(0 -> i)");
    EXPECT_EQ(Gate16{17}.debug_string(), "Gate(17 -> rz(pi/3))");
    EXPECT_EQ(fmt::format("{}", Gate16{15}), "t1/2");
    GateData multi("u", {"a", "b+1"}, phase(0.1));
    EXPECT_EQ(multi.to_string(), "u(a, b+1)");
}

TEST(GateTable, OutOfRangeIdPanics) {
    const std::size_t n = gate_table_len();
    const std::string want = fmt::format("index out of bounds: the len is {} but the index is 65535", n);
    Gate16 bad{65535};
    EXPECT_EQ(panic_text([&] { bad.name(); }), want);
    EXPECT_EQ(panic_text([&] { bad.nqargs(); }), want);
    EXPECT_EQ(panic_text([&] { bad.adjoint(); }), want);
    EXPECT_EQ(panic_text([&] { bad.to_string(); }), want);
    EXPECT_EQ(panic_text([&] { bad.matrix_ptr(); }), want);
    // The lock was released: the table still works.
    EXPECT_EQ(Gate16::from_name("x"), gates::X);
}

TEST(GateTable, RegistrationMergesEqualMatrices) {
    const std::size_t before = gate_table_len();
    // The matrix of h under another name is h.
    EXPECT_EQ(Gate16::create("foo", {}, *gates::H.matrix_ptr()), gates::H);
    // Noise far below the grid does not make a new gate.
    GateMatrix noisy = *gates::H.matrix_ptr();
    noisy.at(0, 0).re.v += 1e-12;
    EXPECT_EQ(Gate16::create("foo", {}, noisy), gates::H);
    EXPECT_EQ(gate_table_len(), before);

    // A new matrix under an existing name gets its own id; lookups by name still find the first.
    Gate16 h2 = Gate16::create("h", {}, phase(0.123));
    EXPECT_EQ(h2.id, before);
    EXPECT_EQ(gate_table_len(), before + 1);
    EXPECT_EQ(Gate16::from_name("h"), gates::H);
    EXPECT_EQ(h2.name(), "h");
    // Registering it again returns the same id whatever the name.
    EXPECT_EQ(Gate16::create("other", {"x"}, phase(0.123)), h2);
    EXPECT_EQ(h2.params(), std::vector<std::string>{});
}

TEST(GateTable, ParamsEvaluateInOrder) {
    EXPECT_EQ(gates::H.params_f(), std::vector<double>{});
    EXPECT_EQ(Gate16::from_name("rz(-pi/16)")->params_f(), std::vector<double>{-0.19634954084936207});
    EXPECT_EQ(Gate16::create("pf_ok", {"sqrt(4)", " 2 ", "-2^2"}, phase(0.311)).params_f(),
              (std::vector<double>{2.0, 2.0, 4.0}));
    // The first parameter that fails decides the error, and its text is the error's display.
    struct Bad {
        std::vector<std::string> params;
        std::string message;
    };
    const Bad bad[] = {
        {{"1", "x", "1/0"}, "x"},
        {{"2^3^2", "1/(1-1)", "y"}, "DivisionByZero"},
    };
    double theta = 0.312;
    for (const Bad& b : bad) {
        const Gate16 g = Gate16::create("pf_bad", b.params, phase(theta += 0.001));
        EXPECT_EQ(error_text<ValueError>([&] { g.params_f(); }), b.message);
    }
}

TEST(GateTable, RegistrationPanics) {
    const std::size_t before = gate_table_len();
    EXPECT_EQ(panic_text([] { Gate16::create("a", {}, GateMatrix(3, 3)); }),
              "Matrix must have a number of rows that is a power of two");
    EXPECT_EQ(panic_text([] { Gate16::create("a", {}, GateMatrix(0, 0)); }),
              "Matrix must have a number of rows that is a power of two");
    EXPECT_EQ(panic_text([] { Gate16::create("a", {}, GateMatrix(2, 4)); }), "Matrix must be squared");
    // The row count is checked before squareness.
    EXPECT_EQ(panic_text([] { Gate16::create("a", {}, GateMatrix(3, 4)); }),
              "Matrix must have a number of rows that is a power of two");
    EXPECT_EQ(gate_table_len(), before);
}

TEST(GateTable, ZeroQubitGate) {
    GateMatrix one(1, 1);
    one.at(0, 0) = {1.0, 0.0};
    Gate16 g = Gate16::create("one", {}, one);
    EXPECT_EQ(g.nqargs(), 0u);
    EXPECT_EQ(Gate16::create("again", {}, one), g);
}

TEST(GateTable, MatrixHashFeed) {
    // rows, cols, then column by column re/im grid words: a 1x1 [[1]] feeds 1, 1, 2^24, 0.
    GateData d("one", {}, GateMatrix(1, 1));
    const_cast<GateMatrix&>(d.matrix).at(0, 0) = {1.0, 0.0};
    SipHasher13 h;
    h.write_u64(1);
    h.write_u64(1);
    h.write_u64(16777216);
    h.write_u64(0);
    EXPECT_EQ(d.hash_value(), h.finish());
    // Column-major order: swapping two entries changes the hash.
    GateMatrix a = GateMatrix::from_rows(2, 2, {{1.0, 0.0}, {2.0, 0.0}, {3.0, 0.0}, {4.0, 0.0}});
    GateMatrix b = GateMatrix::from_rows(2, 2, {{1.0, 0.0}, {3.0, 0.0}, {2.0, 0.0}, {4.0, 0.0}});
    EXPECT_NE(GateData("a", {}, a).hash_value(), GateData("b", {}, b).hash_value());
    SipHasher13 col;
    col.write_u64(2);
    col.write_u64(2);
    for (double v : {1.0, 3.0, 2.0, 4.0}) {
        col.write_u64(Qreal(v).percision_repr());
        col.write_u64(0);
    }
    EXPECT_EQ(GateData("a", {}, a).hash_value(), col.finish());
}

TEST(GateTable, Gate16HashAndOrder) {
    SipHasher13 h;
    Gate16{0x1234}.hash(h);
    const uint8_t bytes[] = {0x34, 0x12};
    EXPECT_EQ(h.finish(), siphash13(bytes, 2));
    EXPECT_LT(Gate16{2}, Gate16{10});
    // The stable hash depends on the id alone, so it is the same in every process; the values agree with
    // CPython's own SipHash-1-3 (keys zero) of the id's two little-endian bytes.
    const std::pair<Gate16, uint64_t> known[] = {{gates::I, 0x558f3fd350ea8cefULL},
                                                 {gates::H, 0x91ba6b64380021f9ULL},
                                                 {gates::T, 0xbf680d119b91f2d9ULL},
                                                 {gates::CX, 0x34f31b212075cbb2ULL},
                                                 {Gate16{0x1234}, 0xe530bc67de5d9bf8ULL}};
    for (const auto& [g, want] : known) EXPECT_EQ(g.hash_value(), want) << "gate id " << g.id;
}

TEST(GateTable, BuiltinAdjoints) {
    const std::size_t before = gate_table_len();
    const std::pair<uint16_t, uint16_t> pairs[] = {{0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 6},
                                                   {6, 5},   {7, 8},   {8, 7},   {9, 9},   {10, 10}, {11, 11},
                                                   {12, 13}, {13, 12}, {14, 14}, {15, 16}, {16, 15}, {17, 18},
                                                   {18, 17}, {19, 20}, {20, 19}, {21, 22}, {22, 21}};
    for (auto [g, a] : pairs) {
        EXPECT_EQ(Gate16{g}.adjoint(), Gate16{a}) << g;
        EXPECT_EQ(Gate16{g}.cached_adjoint(), Gate16{a}) << g;
    }
    EXPECT_EQ(gate_table_len(), before);
}

TEST(GateTable, AGateUnderAnEarlierGatesTextCannotBeWritten) {
    // Files and the object form name a gate by its text form, which a reader looks up by name: a gate kept
    // under an earlier gate's text would read back as that gate, so its text is refused for writing.
    const auto refused = [](Gate16 g) { return error_text<ValueError>([&] { g.file_text(); }); };
    for (uint16_t id = 0; id < 23; ++id) EXPECT_EQ(Gate16{id}.file_text(), Gate16{id}.to_string());
    const Gate16 own = Gate16::create("shadow_own", {"p"}, phase(0.401));
    EXPECT_EQ(own.file_text(), "shadow_own(p)");

    struct Case {
        std::string name;
        std::vector<std::string> params;
        Gate16 by;
    };
    const Case cases[] = {
        {"cx", {}, gates::CX},         // the text alone counts, not the qubit count
        {"rz", {"pi/3"}, Gate16{17}},  // name and parameters
        {"rz(pi/3)", {}, Gate16{17}},  // the same text from a name alone
        {"shadow_own", {"p"}, own},    // a run-time gate's text
        {"shadow_own", {"p"}, own},    // a third gate with that text names the first, not the second
    };
    double theta = 0.402;
    for (const Case& c : cases) {
        const Gate16 g = Gate16::create(c.name, c.params, phase(theta += 0.001));
        ASSERT_GE(g.id, 23);
        EXPECT_TRUE(gate_table::any_shadowed());  // so writers rehearse before they open a file
        EXPECT_EQ(Gate16::from_name(g.to_string()), c.by);
        EXPECT_EQ(refused(g), refusal(g, c.by));
        PostcardWriter w;
        EXPECT_EQ(error_text<ValueError>([&] { g.write_postcard(w); }), refusal(g, c.by));
        EXPECT_TRUE(w.bytes().empty());
    }

    // An adjoint the table derives is shadowed alike by an earlier gate that holds its text.
    const Gate16 early = Gate16::create("shadow_v\u2020", {}, phase(0.501));
    const Gate16 v = Gate16::create("shadow_v", {}, phase(0.502));
    const Gate16 vdg = v.adjoint();
    EXPECT_NE(vdg, early);
    EXPECT_EQ(vdg.to_string(), "shadow_v\u2020");
    EXPECT_EQ(refused(vdg), refusal(vdg, early));
    EXPECT_EQ(v.file_text(), "shadow_v");
    EXPECT_EQ(early.file_text(), "shadow_v\u2020");
}

TEST(GateTable, NewAdjointIsRegisteredWithDagger) {
    // A non-diagonal, non-Hermitian unitary: [[0, 1], [i, 0]].
    GateMatrix u = GateMatrix::from_rows(2, 2, {{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {0.0, 0.0}});
    Gate16 g = Gate16::create("u", {"a"}, u);
    EXPECT_EQ(g.cached_adjoint(), std::nullopt);
    const std::size_t before = gate_table_len();
    Gate16 adj = g.adjoint();
    EXPECT_EQ(adj.id, before);
    EXPECT_EQ(adj.name(), "u\u2020");
    EXPECT_EQ(adj.to_string(), "u\xE2\x80\xA0(a)");
    EXPECT_EQ(adj.params(), std::vector<std::string>{"a"});
    // The conjugate transpose: entry (0,1) is conj of (1,0) = -i, entry (1,0) is conj of (0,1) = 1.
    EXPECT_EQ(adj.matrix_ptr()->at(0, 1).im.v, -1.0);
    EXPECT_EQ(adj.matrix_ptr()->at(1, 0).re.v, 1.0);
    EXPECT_EQ(g.cached_adjoint(), adj);
    // Only g records it; the adjoint's own adjoint is found by matrix and is g.
    EXPECT_EQ(adj.cached_adjoint(), std::nullopt);
    EXPECT_EQ(adj.adjoint(), g);
    EXPECT_EQ(g.adjoint(), adj);
    EXPECT_EQ(gate_table_len(), before + 1);
}

std::string dagger_repeated(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "\u2020";
    return s;
}

// Files name gates by text form and their readers take texts of at most 8192 bytes: a new gate's text
// may be at most 8189 bytes, so that the adjoint derived from it (a dagger longer) reads back too.
TEST(GateTable, TextFormsFitTheFileReaders) {
    const std::size_t before = gate_table_len();
    struct TooLong {
        std::string name;
        std::vector<std::string> params;
        std::size_t bytes;
    };
    const TooLong refused[] = {
        {std::string(8190, 'g'), {}, 8190},
        {std::string(100000, 'g'), {}, 100000},
        {"u", {std::string(8187, 'p')}, 8190},                          // u(ppp...)
        {"u", {std::string(4000, 'a'), std::string(4185, 'b')}, 8190},  // the ", " counts
        {dagger_repeated(2730), {}, 8190},                              // bytes, not characters
    };
    double theta = 0.9101;
    for (const TooLong& c : refused) {
        EXPECT_EQ(error_text<ValueError>([&] { Gate16::create(c.name, c.params, phase(theta += 0.001)); }),
                  fmt::format("The gate's text form (name and parameters) is {} bytes long, but at most 8189 bytes "
                              "are allowed: files name a gate by this text, their readers take texts of up to 8192 "
                              "bytes, and its adjoint's name is 3 bytes longer.",
                              c.bytes));
    }
    EXPECT_EQ(gate_table_len(), before);
    // A long name that comes with a known matrix is dropped, as any name is: nothing enters the table.
    EXPECT_EQ(Gate16::create(std::string(9000, 'g'), {}, *gates::H.matrix_ptr()), gates::H);

    // At the limit: the gate, its adjoint of 8192 bytes, and that adjoint's adjoint (the gate itself).
    const Gate16 g = Gate16::create("u", {std::string(4000, 'a'), std::string(4184, 'b')}, phase(0.9201));
    EXPECT_EQ(g.to_string().size(), 8189u);
    const Gate16 adj = g.adjoint();
    EXPECT_EQ(adj.to_string().size(), 8192u);
    EXPECT_EQ(adj.adjoint(), g);
    EXPECT_EQ(gate_table_len(), before + 2);
    // The longest text the table can hold reads back.
    PostcardWriter w;
    adj.write_postcard(w);
    PostcardReader r(w.bytes());
    EXPECT_EQ(Gate16::read_postcard(r), adj);
}

TEST(GateTable, ConcurrentRegistrationAndAdjoint) {
    // Threads race to register the same gates and ask the same adjoints: each ends with one id.
    constexpr std::size_t kThreads = 8;
    const std::size_t before = gate_table_len();
    std::vector<Gate16> got(kThreads * 2);
    std::vector<std::thread> ts;
    std::atomic<bool> go{false};
    for (std::size_t t = 0; t < kThreads; ++t)
        ts.emplace_back([&, t] {
            while (!go.load()) {
            }
            GateMatrix m = GateMatrix::from_rows(2, 2, {{0.0, 0.0}, {0.0, 1.0}, {0.0, 0.5}, {0.0, 0.0}});
            // Not unitary, but the table only cares about shape: keeps this matrix unique to this test.
            Gate16 g = Gate16::create("race", {}, m);
            got[t] = g;
            got[kThreads + t] = g.adjoint();
            for (int k = 0; k < 200; ++k) (void)Gate16::from_name("race");
        });
    go = true;
    for (auto& t : ts) t.join();
    for (std::size_t t = 1; t < kThreads; ++t) {
        EXPECT_EQ(got[t], got[0]);
        EXPECT_EQ(got[kThreads + t], got[kThreads]);
    }
    EXPECT_EQ(gate_table_len(), before + 2);
    EXPECT_EQ(got[0].cached_adjoint(), got[kThreads]);
}

TEST(GateTable, LookupsWaitForAWriterAndRegistrationForReaders) {
    // The guards the table's operations take, seen from outside through the table's own lock: a lookup waits
    // while a write guard is held, a registration while a read guard is; each goes on once the guard lets go.
    constexpr std::chrono::milliseconds kShortWait{100}, kLongWait{10000};
    std::optional<WriteGuard> writing(std::in_place, gate_table::lock());
    std::optional<Gate16> found;
    Contender lookup([&] { found = Gate16::from_name("h"); });
    EXPECT_FALSE(lookup.done_within(kShortWait));
    writing.reset();
    EXPECT_TRUE(lookup.done_within(kLongWait));
    EXPECT_EQ(found, gates::H);

    std::optional<ReadGuard> reading(std::in_place, gate_table::lock());
    std::optional<Gate16> registered;
    Contender registration([&] { registered = Gate16::create("held_out", {}, phase(0.4321)); });
    EXPECT_FALSE(registration.done_within(kShortWait));
    reading.reset();
    EXPECT_TRUE(registration.done_within(kLongWait));
    ASSERT_TRUE(registered.has_value());
    EXPECT_EQ(Gate16::from_name("held_out"), registered);
}

TEST(GatePostcard, EncodeDecode) {
    PostcardWriter w;
    gates::H.write_postcard(w);
    EXPECT_EQ(w.bytes(), (std::vector<uint8_t>{0x01, 0x68}));
    PostcardWriter w2;
    Gate16{17}.write_postcard(w2);
    EXPECT_EQ(w2.bytes(), (std::vector<uint8_t>{8, 'r', 'z', '(', 'p', 'i', '/', '3', ')'}));

    const uint8_t cx[] = {0x02, 0x63, 0x78};
    PostcardReader r(cx);
    EXPECT_EQ(Gate16::read_postcard(r), gates::CX);
    const uint8_t missing[] = {0x03, 'f', 'o', 'o'};
    PostcardReader r2(missing);
    EXPECT_EQ(panic_text([&] { Gate16::read_postcard(r2); }), "Failed to deserialize Gate16 from foo");
    const uint8_t truncated[] = {0x03, 'f'};
    PostcardReader r3(truncated);
    EXPECT_THROW(Gate16::read_postcard(r3), PostcardError);
}

}  // namespace
}  // namespace tolvane
