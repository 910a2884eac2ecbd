#include "slice_reach.h"

#include <algorithm>
#include <cmath>

namespace {

// The lower bound of the field along a ray, L(r) = a r^e + kappa, and the
// sigma8 of the bound it must clear.
struct FieldBound {
    double a, e, kappa, sigma8;
};

// L(r) - sqrt(1.5 + sigma8 r^2): where it is not negative the field is at
// least 1.5.
double clearance(double r, const FieldBound& bound)
{
    return bound.a * std::pow(r, bound.e) + bound.kappa - std::sqrt(1.5 + bound.sigma8 * r * r);
}

}  // namespace

double sliceReachSquared(double e, double sigmaMorphed)
{
    // The shader's kappa and sigma8 round; a thousandth keeps below them.
    const double kappa = 3.8 * sigmaMorphed - 2.0 - 1e-3;
    const double sigma8 = std::max(0.0, 8.0 * sigmaMorphed) + 1e-3;
    const double a = std::min(1.0, std::pow(3.0, 1.0 - e / 2.0));
    const double r1 = std::pow(std::sqrt(sigma8) / (a * e), 1.0 / (e - 1.0));
    const FieldBound bound{a, e, kappa, sigma8};

    double low = r1, high = std::max(r1, 1.0);
    while (clearance(high, bound) < 0.0) {
        low = high;
        high *= 2.0;
    }
    if (clearance(low, bound) >= 0.0) high = low;
    for (int i = 0; i < 100 && high - low > 1e-9 * high; ++i) {
        const double middle = (low + high) / 2.0;
        if (clearance(middle, bound) >= 0.0) high = middle;
        else low = middle;
    }
    const double reach = high * 1.02;
    return reach * reach;
}
