#include "core/circ/instr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "circ_test_support.h"
#include "core/circ/instruction.h"

using namespace tolvane;
using namespace tolvane::circ_test;

namespace {

// A gate on no qubit (1x1 matrix) and one on three qubits (8x8), registered once for the tests.
Gate16 zero_qubit_gate() {
    static Gate16 g = [] {
        GateMatrix m(1, 1);
        m.at(0, 0) = Qcplx{Qreal(0.6), Qreal(0.8)};
        return Gate16::create("phase0", {}, m);
    }();
    return g;
}
Gate16 three_qubit_gate() {
    static Gate16 g = [] {
        GateMatrix m(8, 8);
        for (std::size_t i = 0; i < 8; ++i) m.at(i, i) = Qcplx{Qreal(1.0), Qreal(0.0)};
        m.at(7, 7) = Qcplx{Qreal(-1.0), Qreal(0.0)};
        return Gate16::create("ccz3", {}, m);
    }();
    return g;
}

}  // namespace

TEST(QArgs16, SlotsAndErrors) {
    EXPECT_EQ(QArgs16().len(), 0u);
    EXPECT_EQ(QArgs16::from_iter({4}).len(), 1u);
    EXPECT_EQ(QArgs16::from_iter({4, 2})[1], 2);
    EXPECT_EQ(panic_text([] {
                  QArgs16::from_iter({0, 1, 2});
              }),
              "index out of bounds: the len is 2 but the index is 2");
    EXPECT_EQ(panic_text([] { QArgs16::from_iter({3})[1]; }), "Index out of bounds");
    EXPECT_TRUE(QArgs16::from_iter({3, 5}).contains(5));
    EXPECT_FALSE(QArgs16::from_iter({3}).contains(0xFF));
    EXPECT_LT(QArgs16::from_iter({0, 1}), QArgs16::from_iter({0}));  // empty slot orders last
}

TEST(Instr32, ValidatingConstructor) {
    EXPECT_EQ(sizeof(Instr32), 4u);
    Instr32 c10 = I(gates::CX, {1, 0});
    EXPECT_EQ(c10.to_string(), "cx(1, 0)");
    EXPECT_NE(c10, I(gates::CX, {0, 1}));
    EXPECT_EQ(panic_text([] { I(gates::H, {0, 1}); }), "Number of qubit arguments does not match gate arity");
    EXPECT_EQ(panic_text([] { I(gates::CX, {}); }), "Number of qubit arguments does not match gate arity");
    EXPECT_EQ(panic_text([] { I(gates::CX, {3, 3}); }), "Qubit arguments must be unique");
    Gate16 g3 = three_qubit_gate();
    EXPECT_EQ(panic_text([&] { I(g3, {0, 1, 2}); }), "index out of bounds: the len is 2 but the index is 2");
    EXPECT_EQ(panic_text([&] { I(g3, {0, 1, 1}); }), "Qubit arguments must be unique");
    EXPECT_EQ(panic_text([&] { I(g3, {0, 1}); }), "Number of qubit arguments does not match gate arity");
    // No range check: qubit 255 reads back as an empty slot.
    Instr32 h255 = I(gates::H, {255});
    EXPECT_EQ(h255.qubits().size(), 0u);
    EXPECT_EQ(h255.to_string(), "h()");
}

TEST(Instr32, ZeroQubitInstruction) {
    Instr32 z = I(zero_qubit_gate(), {});
    EXPECT_EQ(z.qubits().size(), 0u);
    EXPECT_EQ(z.arg_mask(), 0);
    EXPECT_EQ(z.largest_qubit(), 0);
    EXPECT_TRUE(z.disjoint(I(gates::CX, {0, 7})));
    EXPECT_EQ(z.to_string(), "phase0()");
    EXPECT_EQ(z.pass_mask(0b101), std::optional<uint8_t>(0b101));
}

TEST(Instr32, MasksAndPositions) {
    EXPECT_EQ(I(gates::CX, {2, 0}).pass_mask(0b11), std::optional<uint8_t>(0b111));
    EXPECT_EQ(I(gates::CX, {2, 3}).pass_mask(0b11), std::optional<uint8_t>(0b1111));
    EXPECT_EQ(I(gates::CX, {3, 2}).pass_mask(0b11), std::nullopt);
    EXPECT_EQ(I(gates::H, {0}).pass_mask(0), std::optional<uint8_t>(1));
    EXPECT_EQ(I(gates::H, {1}).pass_mask(0), std::nullopt);
    EXPECT_EQ(I(gates::CX, {6, 7}).pass_mask(0xFF), std::optional<uint8_t>(0xFF));
    // A qubit of 8 or more passes only when its bit (q mod 8) is already set.
    EXPECT_EQ(I(gates::H, {9}).pass_mask(0b10), std::optional<uint8_t>(0b10));
    EXPECT_EQ(I(gates::H, {8}).pass_mask(0), std::nullopt);
    EXPECT_EQ(I(gates::H, {9}).arg_mask(), 0b10);
    EXPECT_EQ(I(gates::CX, {0, 5}).arg_mask(), 0b100001);
    EXPECT_FALSE(I(gates::CX, {0, 5}).disjoint(I(gates::H, {5})));
    EXPECT_EQ(I(gates::CX, {3, 6}).largest_qubit(), 6);
    EXPECT_EQ(I(gates::CX, {0, 1}).position_of_qubit(1), std::optional<uint8_t>(1));
    EXPECT_EQ(I(gates::CX, {0, 1}).position_of_qubit(0), std::optional<uint8_t>(0));
    EXPECT_EQ(I(gates::CX, {0, 1}).position_of_qubit(2), std::nullopt);
    EXPECT_EQ(I(gates::H, {0}).position_of_qubit(255), std::nullopt);
    EXPECT_EQ(I(zero_qubit_gate(), {}).position_of_qubit(255), std::nullopt);
}

TEST(Instr32, PermutAndAdjoint) {
    Permut32 swap01 = Permut32::from_iter({1, 0});
    EXPECT_EQ(I(gates::CX, {0, 1}).permut(swap01), I(gates::CX, {1, 0}));
    EXPECT_EQ(I(gates::H, {1}).permut(swap01), I(gates::H, {0}));
    EXPECT_EQ(panic_text([&] { I(gates::H, {8}).permut(swap01); }), "assertion failed: idx < 8");
    // The mapped qubits are collected into fresh slots: a byte behind an empty slot 0 (possible in a
    // form read unchecked) is not carried along.
    EXPECT_EQ(Instr32(gates::H, QArgs16(0xFF, 1)).permut(swap01), Instr32(gates::H, QArgs16()));
    EXPECT_EQ(I(gates::S, {3}).adjoint(), I(gates::SDG, {3}));
    EXPECT_EQ(I(gates::CX, {2, 1}).adjoint(), I(gates::CX, {2, 1}));
}

TEST(Instr32, OrderQubitsFirst) {
    std::vector<Instr32> v = {I(gates::H, {1}), I(gates::X, {0}), I(gates::H, {0}), I(gates::CX, {0, 1})};
    std::sort(v.begin(), v.end());
    std::vector<Instr32> want = {I(gates::CX, {0, 1}), I(gates::H, {0}), I(gates::X, {0}), I(gates::H, {1})};
    EXPECT_EQ(v, want);
    EXPECT_LT(I(gates::CX, {1, 0}), I(zero_qubit_gate(), {}));
}

TEST(Instr32, HashFeedIsTwelveBytes) {
    Instr32 i = I(gates::CX, {0, 1});
    const uint8_t feed[12] = {9, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(i.hash_value(), siphash13(feed, 12));
    Instr32 h = I(gates::H, {3});
    const uint8_t feed_h[12] = {1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0xFF};
    EXPECT_EQ(h.hash_value(), siphash13(feed_h, 12));
}

TEST(Instr32, TextAndPostcard) {
    EXPECT_EQ(I(Gate16{17}, {0}).to_string(), "rz(pi/3)(0)");
    auto bytes = [](Instr32 i) {
        PostcardWriter w;
        i.write_postcard(w);
        return w.bytes();
    };
    EXPECT_EQ(bytes(I(gates::CX, {0, 1})), (std::vector<uint8_t>{0x02, 0x63, 0x78, 0x00, 0x01}));
    EXPECT_EQ(bytes(I(gates::H, {3})), (std::vector<uint8_t>{0x01, 0x68, 0x03, 0xFF}));
    for (Instr32 i : {I(gates::H, {3}), I(Gate16{17}, {2}), I(gates::CX, {4, 1})}) {
        auto b = bytes(i);
        PostcardReader r(b);
        EXPECT_EQ(Instr32::read_postcard(r), i);
    }
    // Slot bytes are taken as they are, without arity or shape checks.
    std::vector<uint8_t> odd = {0x01, 0x68, 0x00, 0x00};
    PostcardReader r0(odd);
    EXPECT_EQ(Instr32::read_postcard(r0), Instr32(gates::H, QArgs16(0, 0)));
    std::vector<uint8_t> unknown = {0x03, 'q', 'q', 'q', 0x00, 0xFF};
    PostcardReader r1(unknown);
    EXPECT_EQ(panic_text([&] { Instr32::read_postcard(r1); }), "Failed to deserialize Gate16 from qqq");
    std::vector<uint8_t> cut = {0x01, 0x68, 0x03};
    PostcardReader r2(cut);
    EXPECT_THROW(Instr32::read_postcard(r2), PostcardError);
}

TEST(Instruction, TextDebugAndHash) {
    Argument q0{"q", 0}, q1{"q", 1}, c0{"c", 0};
    EXPECT_EQ(q0.to_string(), "q[0]");
    EXPECT_EQ(q0.debug_string(), "Argument { regid: \"q\", index: 0 }");
    EXPECT_EQ((Argument{"a\"b\\\n", 7}).debug_string(), "Argument { regid: \"a\\\"b\\\\\\n\", index: 7 }");
    Instruction cx{gates::CX, {q0, q1}, {c0}};
    EXPECT_EQ(cx.to_string(), "cx q[0], q[1], c[0];");
    EXPECT_EQ((Instruction{gates::H, {}, {}}).to_string(), "h ;");
    EXPECT_EQ((Instruction{gates::H, {q0}, {}}).debug_string(),
              "Instruction { gate: " + gates::H.debug_string() +
                  ", qargs: [Argument { regid: \"q\", index: 0 }], cargs: [] }");
    // Hash feeds: name bytes, 0xFF, index; instruction: gate, then each list with its count.
    const uint8_t arg_feed[10] = {'q', 0xFF, 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(q1.hash_value(), siphash13(arg_feed, 10));
    std::vector<uint8_t> feed = {9, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'q', 0xFF, 1, 0,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,    0, 0};
    EXPECT_EQ((Instruction{gates::CX, {q1}, {}}).hash_value(), siphash13(feed.data(), feed.size()));
    EXPECT_EQ(cx, (Instruction{gates::CX, {q0, q1}, {c0}}));
    EXPECT_NE(cx, (Instruction{gates::CX, {q0, q1}, {}}));
}

TEST(GateCall, QubitNumbersMakeACompactInstruction) {
    const uint8_t q2[] = {2}, q01[] = {0, 1}, q11[] = {1, 1}, q012[] = {0, 1, 2};
    const std::span<const uint8_t> none;
    EXPECT_EQ(call_gate(gates::H, q2), Instr32(gates::H, QArgs16(2, QArgs16::EMPTY)));
    EXPECT_EQ(call_gate(gates::CX, q01), Instr32(gates::CX, QArgs16(0, 1)));
    // Unlike Instr32::create, the call places the qubits as given, repeated or not.
    EXPECT_EQ(call_gate(gates::CX, q11), Instr32(gates::CX, QArgs16(1, 1)));
    EXPECT_EQ(call_gate(zero_qubit_gate(), none), Instr32(zero_qubit_gate(), QArgs16()));
    // The count is checked first, against the gate's own qubit count.
    EXPECT_EQ(panic_text([&] { call_gate(gates::H, none); }), "Number of arguments not match for gate h");
    EXPECT_EQ(panic_text([&] { call_gate(gates::H, q01); }), "Number of arguments not match for gate h");
    const Gate16 rz = *Gate16::from_name("rz(pi/3)");
    EXPECT_EQ(panic_text([&] { call_gate(rz, q01); }), "Number of arguments not match for gate rz(pi/3)");
    EXPECT_EQ(panic_text([&] { call_gate(three_qubit_gate(), q012); }),
              "index out of bounds: the len is 2 but the index is 2");
}

TEST(GateCall, RegisterOperandsSplitAtTheQubitCount) {
    const Argument q0{"q", 0}, q1{"q", 1}, q2{"q", 2}, c0{"c", 0};
    EXPECT_EQ(call_gate(gates::H, {q0}), (Instruction{gates::H, {q0}, {}}));
    EXPECT_EQ(call_gate(gates::H, {q0, c0}), (Instruction{gates::H, {q0}, {c0}}));
    EXPECT_EQ(call_gate(gates::CX, {q0, q1, c0}), (Instruction{gates::CX, {q0, q1}, {c0}}));
    EXPECT_EQ(call_gate(three_qubit_gate(), {q0, q1, q2}), (Instruction{three_qubit_gate(), {q0, q1, q2}, {}}));
    EXPECT_EQ(call_gate(zero_qubit_gate(), {c0}), (Instruction{zero_qubit_gate(), {}, {c0}}));
    EXPECT_EQ(panic_text([&] { call_gate(gates::CX, {q0}); }), "range end index 2 out of range for slice of length 1");
    EXPECT_EQ(panic_text([&] { call_gate(gates::H, std::vector<Argument>{}); }),
              "range end index 1 out of range for slice of length 0");
}
