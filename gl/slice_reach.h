// How far from the superquadric's centre a point of a slice plane can lie
// and still change a pixel: beyond it the field is at least 1.5, so the
// plane neither covers the pixel (field below 0.1) nor glows there (its
// falloff is 0 from 1 on).
#pragma once

// The square of a distance R, with a margin, such that the field of the
// superquadric with exponent e (above 1; the scene's lies from 2 to 8) and sigmaMorphed (its form as
// the scene shader's shapeForm makes it: kappa = 3.8 sigmaMorphed - 2,
// sigma8 = 8 sigmaMorphed) is at least 1.5 at every point P with |P| >= R,
// whatever the rotation.
//
// With r = |P|, the rotated coordinates Q keep r, and |Q.x|^e + |Q.y|^e +
// |Q.z|^e >= a r^e with a = min(1, 3^(1 - e/2)) (for e >= 2 the sum is
// least where the three are equal, for e <= 2 where one holds all of r). So
// base >= L(r) = a r^e + kappa, and the field base^2 - sigma8 (Q.x^2 +
// Q.y^2) >= L^2 - sigma8 r^2 >= 1.5 wherever L(r) >= sqrt(1.5 + sigma8 r^2).
// The difference of the two sides grows with r from r1 on, where a e r1^(e-1)
// = sqrt(sigma8) (the slope of the root never exceeds sqrt(sigma8)), so R is
// found between r1 and the first r where it holds, by halving. R is then
// widened by 2 %, far above the rounding of the shader's arithmetic and of
// its powers.
double sliceReachSquared(double e, double sigmaMorphed);
