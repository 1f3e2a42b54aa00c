#include "core/search/quartz_json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "../test_support.h"
#include "core/base/error.h"
#include "core/circ/gate.h"

namespace tolvane {
namespace {

using namespace test_support;

TEST(QuartzJson, Documents) {
    EXPECT_EQ(as_quartz(ECCs({}, 2)), "[[[0],[0]],{}]");
    ECC hh({EccCircuit{{}, P({0})}, EccCircuit{{I1(gates::H, 0), I1(gates::H, 0)}, P({0})}});
    EXPECT_EQ(as_quartz(ECCs({hh}, 1)),
              R"([[[0],[0]],{"0_0":[[[1,0],[]],[[1,2],[["h",["Q0"],["Q0"]],["h",["Q0"],["Q0"]]]]]}])");
}

TEST(QuartzJson, VariantsPerDistinctPermutation) {
    ECC two({EccCircuit{{I2(gates::CX, 0, 1)}, P({0, 1})}, EccCircuit{{I2(gates::CX, 1, 0)}, P({1, 0})}});
    auto v = generate_ecc_with_swap(two);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0][0], std::vector<Instr32>{I2(gates::CX, 0, 1)});
    EXPECT_EQ(v[0][1], (std::vector<Instr32>{I2(gates::CX, 1, 0), I2(gates::SWAP, 0, 1)}));
    EXPECT_EQ(v[1][0], (std::vector<Instr32>{I2(gates::CX, 0, 1), I2(gates::SWAP, 0, 1)}));
    EXPECT_EQ(v[1][1], std::vector<Instr32>{I2(gates::CX, 1, 0)});
    EXPECT_EQ(
        ecc_to_json(v[0]),
        R"([[[2,1],[["cx",["Q0","Q1"],["Q0","Q1"]]]],[[2,2],[["cx",["Q1","Q0"],["Q1","Q0"]],["swap",["Q0","Q1"],["Q0","Q1"]]]]])");
    // Equal permutations share one variant.
    ECC same({EccCircuit{{}, P({1, 0})}, EccCircuit{{I1(gates::X, 1)}, P({1, 0})}});
    EXPECT_EQ(generate_ecc_with_swap(same).size(), 1u);
}

TEST(QuartzJson, OneQubitCountPerMember) {
    // Widths 1, 1 and 3 in one class: every circuit of the member is written 3 wide (Quartz builds one rule
    // per member and needs one width); a qubit-free circuit takes the member's width too.
    ECC mixed({EccCircuit{{}, P({0, 1, 2})}, EccCircuit{{I1(gates::X, 0), I1(gates::X, 0)}, P({0, 1, 2})},
               EccCircuit{{I2(gates::CX, 2, 0), I2(gates::CX, 2, 0)}, P({0, 1, 2})}});
    EXPECT_EQ(as_quartz(ECCs({mixed}, 3)),
              R"([[[0],[0]],{"0_0":[[[3,0],[]],[[3,2],[["x",["Q0"],["Q0"]],["x",["Q0"],["Q0"]]]],)"
              R"([[3,2],[["cx",["Q2","Q0"],["Q2","Q0"]],["cx",["Q2","Q0"],["Q2","Q0"]]]]]}])");
    // The SWAPs of a variant count: in variant 0 the second circuit gains swap(0, 1), so the member is 2 wide,
    // the first circuit included, although no circuit's own instructions touch qubit 1.
    ECC swapped({EccCircuit{{I1(gates::H, 0)}, P({0, 1})}, EccCircuit{{I1(gates::H, 0)}, P({1, 0})}});
    auto v = generate_ecc_with_swap(swapped);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(ecc_to_json(v[0]),
              R"([[[2,1],[["h",["Q0"],["Q0"]]]],[[2,2],[["h",["Q0"],["Q0"]],["swap",["Q0","Q1"],["Q0","Q1"]]]]])");
    // Widths are per member: a one-qubit class next to a two-qubit class keeps its own count of 1.
    ECC hh({EccCircuit{{}, P({0, 1})}, EccCircuit{{I1(gates::H, 0), I1(gates::H, 0)}, P({0, 1})}});
    ECC cxcx({EccCircuit{{}, P({0, 1})}, EccCircuit{{I2(gates::CX, 0, 1), I2(gates::CX, 0, 1)}, P({0, 1})}});
    std::string doc = as_quartz(ECCs({hh, cxcx}, 2));
    EXPECT_NE(doc.find(R"("0_0":[[[1,0],[]],[[1,2],)"), std::string::npos) << doc;
    EXPECT_NE(doc.find(R"("1_0":[[[2,0],[]],[[2,2],)"), std::string::npos) << doc;
}

TEST(QuartzJson, KeysAreHexAndBytewiseOrdered) {
    ECC single({EccCircuit{{}, P({0})}});
    ECC hh({EccCircuit{{}, P({0})}, EccCircuit{{I1(gates::H, 0), I1(gates::H, 0)}, P({0})}});
    std::vector<ECC> classes(17, single);
    classes[1] = hh;
    classes[10] = hh;
    classes[16] = hh;
    std::string doc = as_quartz(ECCs(classes, 1));
    std::size_t k10 = doc.find("\"10_0\""), k1 = doc.find("\"1_0\""), ka = doc.find("\"a_0\"");
    ASSERT_NE(k10, std::string::npos);
    ASSERT_NE(k1, std::string::npos);
    ASSERT_NE(ka, std::string::npos);
    EXPECT_LT(k10, k1);
    EXPECT_LT(k1, ka);
}

TEST(QuartzJson, EscapesAndDaggerNames) {
    GateMatrix m(2, 2);
    m.at(0, 0) = Qcplx{1.0, 0.0};
    m.at(1, 1) = Qcplx{0.0, -0.7};  // not unitary, but unique: the table only needs a new matrix
    m.at(0, 1) = Qcplx{0.3, 0.3};
    Gate16 g = Gate16::create("q\"\\\n", {}, m);
    Gate16 gd = g.adjoint();
    ECC e({EccCircuit{{I1(g, 0)}, P({0})}, EccCircuit{{I1(gd, 0)}, P({0})}});
    std::string doc = as_quartz(ECCs({e}, 1));
    EXPECT_NE(doc.find(R"("q\"\\\n")"), std::string::npos) << doc;
    EXPECT_NE(doc.find("q\\\"\\\\\\n\xE2\x80\xA0"), std::string::npos) << doc;
}

TEST(QuartzJson, FileIsReplacedAndErrorsAreTyped) {
    const std::string path = temp_path("quartz.json");
    ECC hh({EccCircuit{{}, P({0})}, EccCircuit{{I1(gates::H, 0), I1(gates::H, 0)}, P({0})}});
    dump_quartz(ECCs({hh}, 1), path);
    dump_quartz(ECCs({}, 1), path);
    EXPECT_EQ(read_file(path), "[[[0],[0]],{}]");
    std::remove(path.c_str());
    const TempDir dir("quartz_errors");
    EXPECT_EQ(error_text<OsError>([&] { dump_quartz(ECCs({}, 1), dir / "no_such_dir/x.json"); }),
              "Failed to create file: No such file or directory (os error 2)");
    EXPECT_EQ(error_text<ValueError>([&] { dump_quartz(ECCs({}, 1), "/dev/full"); }),
              "Failed to write JSON: No space left on device (os error 28)");
}

}  // namespace
}  // namespace tolvane
