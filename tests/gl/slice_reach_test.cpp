// The slice planes' reach: beyond it the superquadric's field, worked out
// in double precision as the scene shader works it out, is at least 1.5 for
// any rotation, at the forms the first act passes through.
#include <cmath>
#include <gtest/gtest.h>
#include <random>

#include "slice_reach.h"

namespace {

// The field at Q, already rotated, for exponent e and sigmaMorphed.
double field(const double Q[3], double e, double sigmaMorphed)
{
    const double kappa = 3.8 * sigmaMorphed - 2.0;
    const double base = std::pow(std::abs(Q[0]), e) + std::pow(std::abs(Q[1]), e) + std::pow(std::abs(Q[2]), e) + kappa;
    return base * base - 8.0 * sigmaMorphed * (Q[0] * Q[0] + Q[1] * Q[1]);
}

TEST(SliceReach, FieldIsAtLeastOneAndAHalfBeyondIt)
{
    std::mt19937 random(7);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> beyond(1.0, 4.0);
    for (double e : {2.0, 2.4, 3.2, 5.0, 6.8, 8.0})
        for (double sigmaMorphed : {0.0, 0.1, 0.4, 0.6, 0.8}) {
            const double reach = std::sqrt(sliceReachSquared(e, sigmaMorphed));
            // The shape reaches to about 1.6 from its centre; the reach keeps
            // near it.
            EXPECT_LT(reach, 4.0) << "e " << e << ", sigmaMorphed " << sigmaMorphed;
            double least = 1e300;
            for (int i = 0; i < 20000; ++i) {
                // A direction uniform on the sphere: the rotated coordinates
                // of a point at any rotation.
                double Q[3] = {normal(random), normal(random), normal(random)};
                const double r = reach / 1.02 * beyond(random) / std::sqrt(Q[0] * Q[0] + Q[1] * Q[1] + Q[2] * Q[2]);
                for (double& q : Q) q *= r;
                least = std::min(least, field(Q, e, sigmaMorphed));
            }
            // Along the axes and the diagonals, where the sum of powers is
            // least.
            for (double r : {reach / 1.02, reach}) {
                const double d = r / std::sqrt(3.0);
                const double axis[3] = {r, 0.0, 0.0}, diagonal[3] = {d, d, d}, z[3] = {0.0, 0.0, r};
                least = std::min({least, field(axis, e, sigmaMorphed), field(diagonal, e, sigmaMorphed),
                                  field(z, e, sigmaMorphed)});
            }
            EXPECT_GE(least, 1.5) << "e " << e << ", sigmaMorphed " << sigmaMorphed;
        }
}

}  // namespace
