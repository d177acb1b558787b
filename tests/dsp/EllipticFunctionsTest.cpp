#include "dsp/sr/EllipticFunctions.h"
#include "dsp/sr/HalfbandDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace elliptic_functions_test {

constexpr double pi = std::numbers::pi;

// Published values of the complete elliptic integral of the first kind K(m), m = k^2.
struct CompleteCase {
    double m;
    double k;
};
constexpr CompleteCase completeTable[] = {
    {0.0, pi / 2},
    {0.1, 1.6124413487202194},
    {0.5, 1.8540746773013719},
    {0.9, 2.5780921133481733},
    {0.99, 3.6956373629898742},
};

TEST(EllipticFunctions, CompleteIntegralMatchesPublishedValues) {
    for (const CompleteCase& c : completeTable) {
        SCOPED_TRACE(c.m);
        EXPECT_NEAR(sr::halfbandCompleteIntegral(c.m), c.k, 1e-12);
        // phi -> pi/2 turns the incomplete integral into the complete one.
        EXPECT_NEAR(ellipticIntegralF(1e300, std::sqrt(1.0 - c.m)), c.k, 1e-9);
        // The amplitude of the quarter period is pi/2.
        EXPECT_NEAR(jacobiAmplitude(c.k, c.m), pi / 2, 1e-9);
    }
}

// Published values of F(phi | m) with the tangent of phi as the argument.
struct IncompleteCase {
    double phi;
    double m;
    double f;
};
constexpr IncompleteCase incompleteTable[] = {
    {pi / 4, 0.5, 0.82601787624924519},
    {1.2, 0.8, 1.4884956889493300},
    {0.3, 0.0, 0.3},
};

TEST(EllipticFunctions, IncompleteIntegralMatchesPublishedValues) {
    for (const IncompleteCase& c : incompleteTable) {
        SCOPED_TRACE(c.phi);
        EXPECT_NEAR(ellipticIntegralF(std::tan(c.phi), std::sqrt(1.0 - c.m)), c.f, 1e-9);
        EXPECT_NEAR(ellipticIntegralF(-std::tan(c.phi), std::sqrt(1.0 - c.m)), -c.f, 1e-9);
    }
    EXPECT_EQ(ellipticIntegralF(0.0, 0.5), 0.0);
}

TEST(EllipticFunctions, IncompleteIntegralNearUnitModulus) {
    // The argument the elliptic analog prototypes use: complementary modulus close to 0.
    const double x = 13.161241296559476;
    EXPECT_NEAR(ellipticIntegralF(x, 5.773063007511319e-12), 3.2718635766654471, 1e-8);
    // k = 1 exactly has the closed form asinh(tan phi).
    EXPECT_NEAR(ellipticIntegralF(x, 0.0), std::asinh(x), 1e-12);
}

TEST(EllipticFunctions, JacobiFunctionsMatchPublishedValues) {
    // sn, cn, dn of (1 | 0.5).
    const double am = jacobiAmplitude(1.0, 0.5);
    EXPECT_NEAR(std::sin(am), 0.80300182489564389, 1e-12);
    EXPECT_NEAR(std::cos(am), 0.59597656767214067, 1e-12);
    EXPECT_NEAR(std::sqrt(1.0 - 0.5 * std::sin(am) * std::sin(am)), 0.82316100163159627, 1e-12);
    EXPECT_NEAR(std::sin(jacobiAmplitude(0.75, 0.9)), 0.63983813873567081, 1e-12);
    // m = 0: the amplitude is the argument itself.
    EXPECT_DOUBLE_EQ(jacobiAmplitude(0.7, 0.0), 0.7);
}

TEST(EllipticFunctions, HalfPeriodIdentityAndInverse) {
    // sn(K/2) = 1 / sqrt(1 + k'), and F(am(u)) = u: the two routines invert each other.
    for (double m : {0.05, 0.3, 0.7, 0.95, 0.999}) {
        SCOPED_TRACE(m);
        const double kc = std::sqrt(1.0 - m);
        const double quarter = sr::halfbandCompleteIntegral(m);
        EXPECT_NEAR(std::sin(jacobiAmplitude(quarter / 2, m)), 1.0 / std::sqrt(1.0 + kc), 1e-12);
        EXPECT_NEAR(jacobiAmplitude(2 * quarter, m), pi, 1e-9);
        for (double u : {0.1, 0.4, 0.9 * quarter}) {
            EXPECT_NEAR(ellipticIntegralF(std::tan(jacobiAmplitude(u, m)), kc), u, 1e-9);
        }
    }
}

} // namespace elliptic_functions_test
