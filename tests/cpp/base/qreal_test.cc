#include "core/base/qreal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../test_support.h"
#include "core/base/siphash.h"

namespace tolvane {
namespace {

using namespace test_support;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

uint64_t hash_of(Qreal q) {
    SipHasher13 h;
    q.hash(h);
    return h.finish();
}

TEST(QrealGrid, ExampleGridValues) {
    EXPECT_EQ(Qreal(1.0).percision_repr(), 16777216u);
    EXPECT_EQ(Qreal(0.5).percision_repr(), 8388608u);
    EXPECT_EQ(Qreal(-1.0).percision_repr(), static_cast<uint64_t>(-16777216LL));
    EXPECT_EQ(Qreal(std::ldexp(1.0, -25)).percision_repr(), 1u);  // half rounds away from zero
    EXPECT_EQ(Qreal(-std::ldexp(1.0, -25)).percision_repr(), static_cast<uint64_t>(-1LL));
    EXPECT_EQ(Qreal(std::nextafter(std::ldexp(1.0, -25), 0.0)).percision_repr(), 0u);
    EXPECT_EQ(Qreal(kNaN).percision_repr(), 0u);
    EXPECT_EQ(Qreal(kInf).percision_repr(), static_cast<uint64_t>(INT64_MAX));
    EXPECT_EQ(Qreal(-kInf).percision_repr(), static_cast<uint64_t>(INT64_MIN));
}

TEST(QrealGrid, EqualityAndHashFollowTheGrid) {
    struct Case {
        double a, b;
        bool equal;
    } cases[] = {
        {0.0, -0.0, true},
        {0.1, 0.1 + std::ldexp(1.0, -30), true},
        {kNaN, 0.0, true},
        {1e300, kInf, true},
        {std::numeric_limits<double>::max(), kInf, true},
        {-1e300, -kInf, true},
        {-1e-9, 0.0, true},
        {std::ldexp(1.0, -25), 0.0, false},
        {1.0, 1.0 + std::ldexp(1.0, -23), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} vs {}", c.a, c.b));
        EXPECT_EQ(Qreal(c.a) == Qreal(c.b), c.equal);
        EXPECT_EQ((Qreal(c.a) <=> Qreal(c.b)) == 0, c.equal);
        if (c.equal) {
            EXPECT_EQ(hash_of(c.a), hash_of(c.b));
        }
    }
}

TEST(QrealGrid, NegativesOrderAfterNonNegatives) {
    // The whole order: 0, small positives, ..., +inf, then -inf, ..., the negatives nearest zero last.
    const std::vector<double> ascending = {0.0,  std::ldexp(1.0, -24), 0.5, 1.0, 1e6, kInf, -kInf, -1e6, -2.0,
                                           -1.0, -std::ldexp(1.0, -24)};
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        SCOPED_TRACE(fmt::format("{} < {}", ascending[i], ascending[i + 1]));
        EXPECT_TRUE(Qreal(ascending[i]) < Qreal(ascending[i + 1]));
        EXPECT_FALSE(Qreal(ascending[i + 1]) < Qreal(ascending[i]));
    }
    EXPECT_TRUE(Qreal(1e6) < Qreal(-1.0));
    EXPECT_TRUE(Qreal(-2.0) < Qreal(-1.0));
    EXPECT_EQ(Qreal(-0.0) <=> Qreal(0.0), std::strong_ordering::equal);
}

TEST(QrealGrid, NearZeroIsOnTheFloat) {
    EXPECT_TRUE(Qreal(std::ldexp(1.0, -25)).near_zero());
    EXPECT_FALSE(Qreal(std::ldexp(1.0, -24)).near_zero());
    EXPECT_TRUE(Qreal(-std::ldexp(1.0, -25)).near_zero());
    EXPECT_FALSE(Qreal(kNaN).near_zero());
}

TEST(QrealGrid, LooseEqTruncatesTowardZero) {
    struct Case {
        double a, b;
        bool eq;
    } cases[] = {
        {0.001, -0.001, true},  // both truncate to 0
        {0.999, 1.0, false},    // 255 against 256
        {-0.003, 0.0, true},    // -0.768 truncates to 0
        {-0.004, 0.0, false},   // -1.024 truncates to -1
        {kNaN, 0.0, true},      // NaN converts to 0
        {kInf, 1e300, true},    // both saturate
        {1.0 / 256 * 3.5, 1.0 / 256 * 3.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} ~ {}", c.a, c.b));
        EXPECT_EQ(Qreal(c.a).loose_eq(Qreal(c.b)), c.eq);
        EXPECT_EQ(Qreal(c.b).loose_eq(Qreal(c.a)), c.eq);
    }
}

TEST(QrealDisplay, ShortestRoundTripWithoutExponent) {
    struct Case {
        double x;
        const char* text;
    } cases[] = {
        {1.0, "1"},
        {-3.0, "-3"},
        {0.0, "0"},
        {-0.0, "-0"},
        {kNaN, "NaN"},
        {-kNaN, "NaN"},
        {kInf, "inf"},
        {-kInf, "-inf"},
        {1e-7, "0.0000001"},
        {0.7071067811865476, "0.7071067811865476"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123.456, "123.456"},
        {1e21, "1000000000000000000000"},
        {-2.5e-5, "-0.000025"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_qreal(c.x), c.text) << c.text;

    // Extremes: every digit is written out, and reading back gives the same float.
    const std::string big = format_qreal(1e300);
    EXPECT_EQ(big, "1" + std::string(300, '0'));
    const std::string tiny = format_qreal(5e-324);
    EXPECT_EQ(tiny, "0." + std::string(323, '0') + "5");
    EXPECT_EQ(std::strtod(tiny.c_str(), nullptr), 5e-324);
    const std::string maxd = format_qreal(std::numeric_limits<double>::max());
    EXPECT_EQ(maxd.size(), 309u);
    EXPECT_EQ(std::strtod(maxd.c_str(), nullptr), std::numeric_limits<double>::max());
}

TEST(QrealDisplay, PrecisionRoundsExactValueTiesToEven) {
    struct Case {
        double x;
        int prec;
        bool plus;
        const char* text;
    } cases[] = {
        {0.70710678, 4, false, "0.7071"},
        {-0.0, 4, false, "-0.0000"},
        {0.0, 4, false, "0.0000"},
        {1.0, 4, false, "1.0000"},
        {-0.5, 4, false, "-0.5000"},
        // exact binary ties go to the even digit
        {0.125, 2, false, "0.12"},
        {0.375, 2, false, "0.38"},
        {0.5, 0, false, "0"},
        {1.5, 0, false, "2"},
        {2.5, 0, false, "2"},
        {-2.5, 0, false, "-2"},
        // decimal-looking ties are not ties in binary: the exact value decides
        {2.675, 2, false, "2.67"},  // 2.67499999...
        {1.005, 2, false, "1.00"},  // 1.00499999...
        {0.15, 1, false, "0.1"},    // 0.1499999...
        {0.35, 1, false, "0.3"},    // 0.34999...
        {1.0000000000000002, 20, false, "1.00000000000000022204"},
        {-0.00004, 4, false, "-0.0000"},  // rounds to zero but keeps its sign
        {0.99996, 4, false, "1.0000"},
        // sign flag
        {0.5, 4, true, "+0.5000"},
        {-0.25, 4, true, "-0.2500"},
        {0.0, 4, true, "+0.0000"},
        {-0.0, 4, true, "-0.0000"},
        {kNaN, 4, true, "NaN"},
        {kNaN, 4, false, "NaN"},
        {kInf, 4, true, "+inf"},
        {-kInf, 4, false, "-inf"},
        {kInf, 2, false, "inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_qreal(c.x, c.prec, c.plus), c.text) << c.text;
    // With a precision the exact binary value is written.
    EXPECT_EQ(format_qreal(1e300, 2),
              "10000000000000000525047602552044202487044685811081591549158541155118024579889081957863713750804478640437"
              "04443832883878176942523235360430575644792184786706982848387200926575803737830233794788090059368953234970"
              "799945081119038967640880074652742780142494579258788820056842838115669472196386865459400540160.00");
    EXPECT_EQ(format_qreal(std::numeric_limits<double>::max()), "17976931348623157" + std::string(292, '0'));
    EXPECT_EQ(format_qreal_plus(1.0), "+1");
    EXPECT_EQ(format_qreal_plus(-0.0), "-0");
}

TEST(QrealDisplay, FmtFormatterSpecs) {
    EXPECT_EQ(fmt::format("{}", Qreal(1e-7)), "0.0000001");
    EXPECT_EQ(fmt::format("{:.4}", Qreal(0.70710678)), "0.7071");
    EXPECT_EQ(fmt::format("{:.4}{:+.4}j", Qreal(0.5), Qreal(-0.25)), "0.5000-0.2500j");
    EXPECT_EQ(fmt::format("{:.4}{:+.4}j", Qreal(0.5), Qreal(0.25)), "0.5000+0.2500j");
    EXPECT_EQ(fmt::format("{:+}", Qreal(2.0)), "+2");
}

TEST(QrealHash, MatrixFeedOrder) {
    // A 1x1 matrix [[1+0i]] feeds 1, 1, 16777216, 0 as 8 little-endian bytes each.
    auto feed = [](const std::vector<Qcplx>& entries, uint64_t rows, uint64_t cols) {
        SipHasher13 h;
        h.write_u64(rows);
        h.write_u64(cols);
        for (const Qcplx& e : entries) e.hash(h);
        return h.finish();
    };
    uint8_t bytes[32] = {};
    const uint64_t words[4] = {1, 1, 16777216, 0};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 8; ++b) bytes[8 * w + b] = static_cast<uint8_t>(words[w] >> (8 * b));
    EXPECT_EQ(feed({Qcplx{1.0, 0.0}}, 1, 1), siphash13(bytes, sizeof bytes));
    // Qcplx feeds re before im, so swapping them (or two entries) changes the hash.
    EXPECT_NE(feed({Qcplx{0.0, 1.0}}, 1, 1), feed({Qcplx{1.0, 0.0}}, 1, 1));
    const std::vector<Qcplx> m = {{1, 0}, {0, 1}, {0.5, 0}, {0, 0}};
    const std::vector<Qcplx> swapped = {{0, 1}, {1, 0}, {0.5, 0}, {0, 0}};
    EXPECT_NE(feed(m, 2, 2), feed(swapped, 2, 2));
    EXPECT_TRUE((Qcplx{0.0, -0.0} == Qcplx{-0.0, 0.0}));
}

}  // namespace
}  // namespace tolvane
