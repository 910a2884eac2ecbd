/*
 * Holds the scene's GLSL source as one text, together with the define lines that decide what the
 * text becomes when compiled. The pieces are joined at compile time into static arrays, and the
 * exported pointers point into those arrays. A define placed ahead of the text either picks
 * another main or changes how the first act gets its layers. Inside the shader, main sets the
 * global sceneTime from V.z before it calls anything that reads it, and then hands the pixel's
 * position to an act. The first act works out the slices first, because their mask decides whether
 * the other layers are needed at the pixel.
 */
#include "scene_shader.h"

#include <array>
#include <cstddef>
#include <string_view>

// The source is put together from one raw string per piece: the frame's
// inputs, the built-in operations, the shared functions, the layers of the
// first act and its composition, the second act, and the frame's main
// routine. The shading language here has no implicit int-to-float
// conversion, so every constant is written as a float; integers only count
// loop iterations.
//
// V.x and V.y are the frame's width and height in pixels, V.z the frame's
// time in whole milliseconds. All arithmetic is single precision and follows
// the order in which the formulas are written.

namespace {

// ------------------------------------------------------------ frame inputs
constexpr char inputsPiece[] =
R"glsl(uniform vec3 V;

// Scene time in seconds, V.z * 0.001: one single-precision product, not a
// division. main sets it before anything else; every function reads it from
// here.
float sceneTime;

// The pixel's position with the picture's centre at (0, 0): x runs from
// -0.7 at the left edge to 0.7 at the right edge, and y keeps the same scale,
// about -0.394 at the bottom to 0.394 at the top. No pixel centre lies on
// either axis.
vec2 screenPos()
{
    vec2 v = vec2(gl_FragCoord.x / V.x, gl_FragCoord.y / V.y);
    float A = V.x / V.y;
    return vec2((v.x - 0.5) / 1.0 * 1.4, (v.y - 0.5) / A * 1.4);
}
)glsl";

// ---------------------------------------------------- built-in operations
// The scene relies on exact meanings of a few operations that the shading
// language leaves loose (argument order of min and max with a not-a-number,
// reversed smoothstep edges, fract of negatives), so they are written out.
constexpr char operationsPiece[] =
R"glsl(
// The smaller of two values: y if y < x, else x. A not-a-number y gives x.
float minOf(float x, float y)
{
    return y < x ? y : x;
}

// The greater of two values: y if x < y, else x. maxOf(0.0, y) is 0 when y
// is not a number.
float maxOf(float x, float y)
{
    return x < y ? y : x;
}

float clampOf(float x, float lo, float hi)
{
    return minOf(maxOf(x, lo), hi);
}

// In [0, 1) for negative x too: fractOf(-0.25) is 0.75.
float fractOf(float x)
{
    return x - floor(x);
}

// s is not limited: s > 1 carries the result past b.
float mixOf(float a, float b, float s)
{
    return a * (1.0 - s) + b * s;
}

// tau^2 (3 - 2 tau) with tau = clamp((x - e0)/(e1 - e0), 0, 1). With e0 above
// e1 this is a falling step: smoothstepOf(1.0, 0.0, x) = 1 - smoothstepOf(0.0, 1.0, x).
float smoothstepOf(float e0, float e1, float x)
{
    float tau = clampOf((x - e0) / (e1 - e0), 0.0, 1.0);
    return tau * tau * (3.0 - 2.0 * tau);
}

// Whole powers of a base that may be negative, where pow itself is
// undefined. An odd power keeps the sign, an even one is positive; both are
// finite for the bases the acts give them, all well below 10 in size.
float oddPower(float x, float n)
{
    return sign(x) * pow(abs(x), n);
}

float evenPower(float x, float n)
{
    return pow(abs(x), n);
}
)glsl";

// ------------------------------------------------------- shared functions
constexpr char sharedFunctionsPiece[] =
R"glsl(
// The superquadric's rotation and form at the scene time: the sines and
// cosines of its three angles and its morphed shape parameters. They are the
// same for every pixel and plane of a frame, so a caller that evaluates the
// field many times works them out once.
struct ShapePose {
    float sa, ca, sb, cb, sg, cg;
    float sigmaMorphed, e, kappa;
};

ShapePose shapePose(float sigma)
{
    ShapePose pose;
    float alpha = sceneTime / 2.3;
    float beta = sceneTime / 1.95;
    float gamma = sceneTime / 2.7;
    pose.sa = sin(alpha);
    pose.ca = cos(alpha);
    pose.sb = sin(beta);
    pose.cb = cos(beta);
    pose.sg = sin(gamma);
    pose.cg = cos(gamma);

    float mu = clampOf((sceneTime - 33.0) / 14.0, 0.0, 1.0);
    float mu3 = mu * mu * mu;
    pose.sigmaMorphed = mixOf(sigma, 0.0, mu3);
    float e = 8.0 - 6.0 * pose.sigmaMorphed;
    pose.kappa = 3.8 * pose.sigmaMorphed - 2.0;
    pose.e = mixOf(e, 2.0, mu3);
    return pose;
}

// The pose as the field uses it: the rotation's factors of x and y for
// each of the three rotated coordinates (xFactors, yFactors), its factors of
// z (zFactors, the first one subtracted), and the form's e, kappa and
// sigmaMorphed * 8.
struct ShapeForm {
    vec3 xFactors, yFactors, zFactors;
    float e, kappa, sigma8, sigmaMorphed;
};

ShapeForm shapeForm(ShapePose pose)
{
    float sa = pose.sa, ca = pose.ca;
    float sb = pose.sb, cb = pose.cb;
    float sg = pose.sg, cg = pose.cg;
    ShapeForm form;
    form.xFactors = vec3(cb, -sa * sb, ca * sb);
    form.yFactors = vec3(sg * sb, ca * cg + sa * sg * cb, sa * cg - ca * sg * cb);
    form.zFactors = vec3(sb * cg, sg * ca - sa * cg * cb, sg * sa + ca * cg * cb);
    form.e = pose.e;
    form.kappa = pose.kappa;
    form.sigma8 = pose.sigmaMorphed * 8.0;
    form.sigmaMorphed = pose.sigmaMorphed;
    return form;
}

// The superquadric's field at (x, y, z - 4.5) rotated, where zTerms holds
// the rotation's z terms zFactors * (z - 4.5).
float superquadricFieldRotated(float x, float y, vec3 zTerms, ShapeForm form)
{
    vec3 Q = vec3(
        form.xFactors.x * x + form.yFactors.x * y - zTerms.x,
        form.xFactors.y * x + form.yFactors.y * y + zTerms.y,
        form.xFactors.z * x + form.yFactors.z * y + zTerms.z);
    float e = form.e;
    float kappa = form.kappa;

    Q = abs(Q);
    // The base of the square is negative near the shape's centre. It is
    // squared as a product, which is defined for every sign: the field then
    // has the form of a torus equation generalised to the exponent e (at
    // e = 2 exactly that), and the slices glow and cover on both sides of
    // the surface where the base is zero.
    float base = pow(Q.x, e) + pow(Q.y, e) + pow(Q.z, e) + kappa;
    return base * base - form.sigma8 * (Q.x * Q.x + Q.y * Q.y);
}

// The superquadric's field at P for a pose from shapePose.
float superquadricFieldPosed(vec3 P, ShapePose pose)
{
    ShapeForm form = shapeForm(pose);
    return superquadricFieldRotated(P.x, P.y, form.zFactors * (P.z - 4.5), form);
}

// A rotating implicit field, zero on the surface of a closed shape around
// (0, 0, 4.5): a rounded cube (|Q.x|^8 + |Q.y|^8 + |Q.z|^8 = 2) when sigma is
// 0, drawn out into a ring about the rotated z axis as sigma grows, and from
// 47 s on the sphere of radius sqrt(2), into which it morphs from 33 s.
float superquadricField(vec3 P, float sigma)
{
    return superquadricFieldPosed(P, shapePose(sigma));
}

// The terrain's height at x where the waves in z stand at zWaves =
// (sin(z + sceneTime), cos(z + sceneTime)).
float terrainHeightWaves(float x, vec2 zWaves)
{
    return sin(5.0 * x) / 15.0 + cos(x + 1.5) / 3.0 + zWaves.x / 5.0 - cos(x + 2.0) * zWaves.y / 3.0;
}

// Fixed ripples across x and waves in z that travel toward smaller z at one
// unit per second. P.y plays no part.
float terrainHeight(vec3 P)
{
    float zPhase = P.z + sceneTime;
    return terrainHeightWaves(P.x, vec2(sin(zPhase), cos(zPhase)));
}

// The vertical offset between P and the terrain surface y = terrainHeight - 1.5
// at the same x and z; never negative, and more than the true distance on
// slopes.
float terrainDistance(vec3 P)
{
    return abs(P.y - (terrainHeight(P) - 1.5));
}

// Maps the screen coordinate a of a light-point layer at depth delta to grid
// units: 0 goes to 991, and distances from the centre scale by 991 (1 - delta).
float gridCoordinate(float a, float delta)
{
    return (a - a * delta + 1.0) * 991.0;
}

// (1 - min(1, |x|))^4: 1 at 0, falling to 0 at |x| = 1, and 0 beyond. A
// not-a-number x gives 0.
float falloff(float x)
{
    float f = 1.0 - minOf(1.0, abs(x));
    return f * f * f * f;
}
)glsl";

// ------------------------------------------------------------- first act
// Scene time below 62 s: four layers, then their composition. The contour
// lines and the terrain surface share a camera at the origin looking along
// +z with focal length 1; the slices use a camera at z = -2 whose view
// widens by shapeZoom.
constexpr char firstActPiece[] =
R"glsl(
// Values that are the same for every pixel of a frame: one set for each
// contour plane, slice plane and light-point layer, and the superquadric's
// form. A rasterizer that shades many pixels side by side works them out
// again in every lane. The functions here compute them; compiled with
// FRAME_CONSTANTS, the layers read them from uniforms instead, which the
// frame-constants program (FIRST_ACT_CONSTANTS) wrote with these same
// functions once for the frame.
//
// Each such value must reach its pixel arithmetic exactly as it would if the
// pixel had worked it out. The compiler fuses a product into the sum that
// takes it (one rounding instead of two), so a product that a sum takes is
// never handed over as a value: the slice planes carry g - 4.5, and each
// pixel multiplies it by the rotation's z factors itself. Sums, quotients,
// selections and the results of sin, cos and fract are handed over; the
// tests compare the frames byte for byte with the reference program, the
// whole scene computed in every pixel.

// Contour plane at depth g: its scale 1 + g and the terrain's z waves there,
// sin and cos of (g + 1) + sceneTime.
vec3 contourPlane(float g)
{
    float zPhase = (g + 1.0) + sceneTime;
    return vec3(1.0 + g, sin(zPhase), cos(zPhase));
}

// The slices' frame: the superquadric's form, the zoom of their camera, the
// depth of the first plane and the step to the next. In the form, kappa and
// sigma8 are worked out from sigmaMorphed as shapePose and shapeForm do.
struct SliceFrame {
    ShapeForm form;
    float zoom, firstDepth, step;
};

// The planes' depths alone: the rest of the frame is left unset.
SliceFrame sliceDepths()
{
    float sliceDensity = minOf(sceneTime * sceneTime * sceneTime / 451.0, 17.7) + 0.3;
    sliceDensity = mixOf(sliceDensity, 3.0, clampOf((sceneTime - 42.0) / 5.0, 0.0, 1.0));
    SliceFrame frame;
    frame.firstDepth = 4.5 + 2.0 * (sliceDensity - 1.0) / (sliceDensity + 1.0);
    frame.step = 4.0 / (sliceDensity + 1.0);
    return frame;
}

SliceFrame sliceFrame()
{
    SliceFrame frame = sliceDepths();
    float shapeParam = cos(sceneTime / 3.1) / 2.5 + 0.4;
    float Y = sceneTime - 22.0;
    frame.form = shapeForm(shapePose(shapeParam));
    frame.zoom = 1.0 + maxOf(Y * Y * Y / 999.0, 0.0) / 9.0;
    return frame;
}

// The divisor gap of a slice plane's glow is its nearness to depth 2.6. A
// plane exactly at depth 2.6 would divide by zero. It is weighted as a plane
// 0.001 in front of that depth (weight 1000), like the nearest planes of the
// capture, so its lines saturate and stay finite. Other depth gaps are
// multiples of the float spacing near 2.6, so the weight stays finite
// everywhere.
float sliceGap(float g)
{
    float gap = g - 2.6;
    return gap == 0.0 ? 0.001 : gap;
}

// Slice plane at depth g: its scale 2 + g, its offset g - 4.5 from the
// superquadric's centre and its glow's divisor.
vec3 slicePlane(float g)
{
    return vec3(2.0 + g, g - 4.5, sliceGap(g));
}

// Light-point layer at offset t: its depth delta, which moves with the
// scene time.
float pointDepth(float t)
{
    float phase = sceneTime < 47.1 ? sceneTime / 15.0 : 3.14 + (sceneTime - 47.1) / 20.0;
    return fractOf(phase + t);
}

#if defined(FRAME_CONSTANTS)
uniform vec2 contourWaves[30];
uniform vec4 sliceXFactorsZoom;
uniform vec4 sliceYFactorsE;
uniform vec4 sliceZFactorsSigma;
uniform float sliceReachSquared;

vec3 contourPlaneAt(int i, float g) { return vec3(1.0 + g, contourWaves[i]); }
vec3 slicePlaneAt(int i, float g) { return slicePlane(g); }
float pointDepthAt(int i, float t) { return pointDepth(t); }

SliceFrame sliceFrameNow()
{
    SliceFrame frame = sliceDepths();
    frame.form.xFactors = sliceXFactorsZoom.xyz;
    frame.form.yFactors = sliceYFactorsE.xyz;
    frame.form.zFactors = sliceZFactorsSigma.xyz;
    frame.form.e = sliceYFactorsE.w;
    float sigmaMorphed = sliceZFactorsSigma.w;
    frame.form.kappa = 3.8 * sigmaMorphed - 2.0;
    frame.form.sigma8 = sigmaMorphed * 8.0;
    frame.zoom = sliceXFactorsZoom.w;
    return frame;
}
#else
vec3 contourPlaneAt(int i, float g) { return contourPlane(g); }
vec3 slicePlaneAt(int i, float g) { return slicePlane(g); }
float pointDepthAt(int i, float t) { return pointDepth(t); }
SliceFrame sliceFrameNow() { return sliceFrame(); }
#endif

// Glowing cuts of the terrain by 30 planes, far to near, coming one unit
// nearer each second. They are brighter toward the bottom of the picture; in
// the upper half the factor -c.y is negative, so lineGlow stays 0 there.
//
// The pixel's offset from the cut of a plane: the line glows where it is
// within 1 of zero.
#if defined(CONTOUR_TERMS_TEXTURE)
// The first and last contour plane whose line can reach a pixel of the tile
// drawn, (0, -1) for none.
uniform vec2 contourTilePlanes;

// The terms of the terrain's height at the cut of contour plane i that
// depend on the pixel's column alone, found once per frame for every column
// and plane (contour_terms.h) with the arithmetic the pixel would use:
// (sin(5 x) / 15 + cos(x + 1.5) / 3, cos(x + 2)) at x = c.x (1 + g).
uniform sampler2D contourTermsTexture;

float contourHeight(vec2 c, vec3 plane, int i)
{
    vec2 terms = texture2D(contourTermsTexture, vec2(gl_FragCoord.x / V.x, (float(i) + 0.5) / 30.0)).xy;
    return terms.x + plane.y / 5.0 - terms.y * plane.z / 3.0;
}
#else
float contourHeight(vec2 c, vec3 plane, int i)
{
    return terrainHeightWaves(c.x * plane.x, plane.yz);
}
#endif

float contourDelta(vec2 c, vec3 plane, float waveAmount, int i)
{
    vec2 D = vec2(c.x * plane.x, c.y * plane.x);
    float H = contourHeight(c, plane, i);
    return (-D.y - 1.5) + waveAmount * H;
}

float contourLine(vec2 c, vec3 plane, float waveAmount, int i)
{
    return pow(falloff(contourDelta(c, plane, waveAmount, i)), 7.0) * (-c.y) * 2.6;
}

#if defined(FRAME_CONSTANTS)
// The first and last contour plane (0 to 29) whose line can reach the pixel
// at c (c.y < 0), where the first plane lies at depth firstDepth and plane i
// at firstDepth - i. With a = -c.y (1 + g) for the plane at depth g, delta
// is a - 1.5 + waveAmount H, and the terrain's height H never exceeds
// 1/15 + 1/3 + 1/5 + 1/3 < 0.94 in size: a plane with a outside 0.5 -
// 0.94 waveAmount to 2.5 + 0.94 waveAmount, widened by 0.02, far above the
// rounding of delta, has |delta| >= 1, falloff 0 and a line of exactly 0,
// which maxOf leaves out of lineGlow. firstDepth - i is exact: firstDepth
// lies between 29 and 30, a multiple of 2^-19, as every depth reached from
// it by steps of 1 is.
vec2 contourPlaneRange(vec2 c, float firstDepth, float waveAmount)
{
    float spread = 0.94 * waveAmount + 0.02;
    float nearest = (0.5 - spread) / -c.y;
    float farthest = (2.5 + spread) / -c.y;
    return vec2(maxOf(0.0, floor((1.0 + firstDepth) - farthest)), minOf(29.0, ceil((1.0 + firstDepth) - nearest)));
}
#endif

// Compiled with FRAME_CONSTANTS only the planes whose lines can reach the
// pixel are worked out.
float contourLines(vec2 c)
{
    float waveAmount = clampOf(sceneTime / 4.0 - 5.0, 0.0, 1.0);
    float lineGlow = 0.0;
    float g = 30.0 - fractOf(sceneTime);
#if defined(FRAME_CONSTANTS)
    vec2 range = contourPlaneRange(c, g, waveAmount);
#if defined(CONTOUR_TERMS_TEXTURE)
    // Only the planes whose lines can reach some pixel of the tile drawn
    // (contour_terms.h), from the terrain's height at each plane's cut: the
    // others give every pixel of the tile a line of exactly 0.
    range = vec2(maxOf(range.x, contourTilePlanes.x), minOf(range.y, contourTilePlanes.y));
#endif
    // The brightest line is the one of the greatest falloff: pow(f, 7.0) is
    // non-decreasing in f on [0, 1] (the tests check it over every float
    // there on the renderer at hand), and so are the products by -c.y > 0
    // and 2.6 with their rounding, and every line is at least +0. So pow is
    // taken once, of the greatest falloff, and gives the same bytes as the
    // greatest of the lines. best stays -1 when no plane is in range.
    //
    // Before 20 s waveAmount is exactly 0 and the terrain's term adds +0 or
    // -0 to delta (the height is finite), which |delta| does not see: there
    // the planes are taken by a loop without the height. Which loop runs is
    // chosen by its bounds, not by an if, whose both sides a software
    // rasterizer would run: the other loop makes no round.
    int last = int(range.y);
    int lastFlat = waveAmount > 0.0 ? -1 : last;
    g = g - range.x;
    float best = -1.0;
    int i = int(range.x);
    for (; i <= lastFlat; i++) {
        best = maxOf(best, falloff(-(c.y * (1.0 + g)) - 1.5));
        g = g - 1.0;
    }
    for (; i <= last; i++) {
        best = maxOf(best, falloff(contourDelta(c, contourPlaneAt(i, g), waveAmount, i)));
        g = g - 1.0;
    }
    if (best >= 0.0) lineGlow = maxOf(lineGlow, pow(best, 7.0) * (-c.y) * 2.6);
#else
    for (int i = 0; i < 30; i++) {
        lineGlow = maxOf(lineGlow, contourLine(c, contourPlaneAt(i, g), waveAmount, i));
        g = g - 1.0;
    }
#endif
    return lineGlow;
}

// 18 parallel planes through the rotating superquadric, far to near. Each
// plane glows where the field is within 1 of zero, weighted by its nearness
// to depth 2.6, and covers the pixel where the field is below 0.1.
void addSlicePlane(vec2 c, SliceFrame frame, int i, float g, inout float openMask, inout float sliceGlow)
{
    vec3 plane = slicePlaneAt(i, g);
    float s = superquadricFieldRotated(c.x * plane.x * frame.zoom, c.y * plane.x * frame.zoom,
                                       frame.form.zFactors * plane.y, frame.form);
    openMask = maxOf(openMask, float(s < 0.1));
    sliceGlow = maxOf(sliceGlow, falloff(s) / plane.z);
}

#if defined(FRAME_CONSTANTS)
// The first and last slice plane (0 to 17) that can reach the pixel at c,
// or (0, -1) if none can. The plane at depth g meets the pixel's ray at
// P = (c (2 + g) zoom, g - 4.5) from the superquadric's centre, and
// |P|^2 = k (2 + g)^2 + (g - 4.5)^2 with k = |c|^2 zoom^2: a quadratic in g,
// below sliceReachSquared between two depths. The planes outside them give
// the pixel nothing: there the field is at least 1.5 (slice_reach.h), so
// the plane neither covers the pixel (field below 0.1) nor glows (falloff is
// 0 from 1 on), and maxOf leaves openMask and sliceGlow as they were.
// sliceReachSquared holds a margin far above the rounding of this
// arithmetic, and plane i lies at firstDepth - i step up to the rounding of
// the steps that reach it.
vec2 slicePlaneRange(vec2 c, SliceFrame frame)
{
    float k = dot(c, c) * frame.zoom * frame.zoom;
    float qa = k + 1.0;
    float qb = 4.0 * k - 9.0;
    float qc = 4.0 * k + 20.25 - sliceReachSquared;
    float disc = qb * qb - 4.0 * qa * qc;
    if (disc < 0.0) return vec2(0.0, -1.0);
    float root = sqrt(disc);
    float nearest = (-qb - root) / (2.0 * qa);
    float farthest = (-qb + root) / (2.0 * qa);
    return vec2(maxOf(0.0, floor((frame.firstDepth - farthest) / frame.step)),
                minOf(17.0, ceil((frame.firstDepth - nearest) / frame.step)));
}
#endif

// Returns (openMask, sliceGlow): openMask is 1 where no plane covers the
// pixel. Compiled with FRAME_CONSTANTS only the planes that can reach the
// pixel are worked out; the depth of the first is reached by the same steps
// as when all are.
vec2 superquadricSlices(vec2 c)
{
    SliceFrame frame = sliceFrameNow();
    float openMask = 0.0;
    float sliceGlow = 0.0;
    float g = frame.firstDepth;
#if defined(FRAME_CONSTANTS)
    vec2 range = slicePlaneRange(c, frame);
    int first = int(range.x);
    int last = int(range.y);
    int i = 0;
    for (; i < first; i++) g = g - frame.step;
    for (; i <= last; i++) {
        addSlicePlane(c, frame, i, g, openMask, sliceGlow);
        g = g - frame.step;
    }
#else
    for (int i = 0; i < 18; i++) {
        addSlicePlane(c, frame, i, g, openMask, sliceGlow);
        g = g - frame.step;
    }
#endif
    return vec2(1.0 - openMask, sliceGlow);
}

// Marches along the ray R from rayDistance for at most `steps` steps, each
// as long as the vertical offset from the terrain there, and returns the
// distance reached: where the offset is below 0.001, or once past 40.
float marchTerrain(vec3 R, float rayDistance, int steps)
{
    for (int i = 0; i < steps; i++) {
        float b = terrainDistance(R * rayDistance);
        if (b < 0.001) break;
        rayDistance = rayDistance + b;
        if (rayDistance > 40.0) break;
    }
    return rayDistance;
}

// Whether the ray R rises so steeply (R.y >= 0.015) that its march from 1
// ends past 40: a miss. The terrain's height at (x, z) is sin(5 x) / 15 +
// cos(x + 1.5) / 3 + sin(z') / 5 - cos(x + 2) cos(z') / 3, and over z' the
// last two terms never exceed sqrt(1/25 + cos(x + 2)^2 / 9): the height
// stays below 0.7220 for every x (its greatest value, at x near 4.2128, on a
// grid far finer than its slope needs), so the surface never lies above
// 0.73 - 1.5. Each step is then b >= R.y d + 0.77, never below 0.001, and
// after n steps the distance is at least (1 + 0.77/R.y)(1 + R.y)^n -
// 0.77/R.y: above 42 after 40 steps at R.y = 0.015 even with R.y a per cent
// and the steps' constant 0.01 smaller than they are, far more than their
// rounding and the error of sin and cos. A missed ray's distance only goes
// into maxOf(2 - distance / 20, 0), which is 0 for every distance from 40
// on, times its normal of 0.
bool risesClear(vec3 R)
{
    return R.y >= 0.015;
}

// The terrain surface, raymarched from 46 s on and lit by a point light.
// Returns the ray's distance in w, the surface normal in xyz and writes the
// surface light; a ray that is not marched or misses keeps the starting
// values (distance 1 or at least 40, normal 0, light 0).
vec4 terrainSurface(vec2 c, float openMask, out float surfaceLight)
{
    float rayDistance = 1.0;
    vec3 surfaceNormal = vec3(0.0);
    surfaceLight = 0.0;
    if (!(sceneTime > 46.0)) return vec4(surfaceNormal, rayDistance);

    vec3 lightPos = vec3(0.0, 1.0, 12.0 + maxOf(0.0, (sceneTime - 47.0) / 8.0));
    vec3 R = normalize(vec3(c.x, c.y, 1.0));
#if defined(FRAME_CONSTANTS)
    // A rising ray (risesClear) would leave the march past 40: its distance
    // is set past 40 and not marched.
    int steps = risesClear(R) ? 0 : 40;
    rayDistance = marchTerrain(R, rayDistance, steps);
    if (steps == 0) rayDistance = 41.0;
#else
    rayDistance = marchTerrain(R, rayDistance, 40);
#endif
    // A ray whose steps ran out below 40 counts as a hit wherever it stopped.
    if (rayDistance < 40.0) {
        vec3 P = R * rayDistance;
        vec3 ex = vec3(0.0001, 0.0, 0.0);
        vec3 ey = vec3(0.0, 0.0001, 0.0);
        vec3 ez = vec3(0.0, 0.0, 0.0001);
        vec3 n = vec3(terrainDistance(P + ex) - terrainDistance(P - ex),
                      terrainDistance(P + ey) - terrainDistance(P - ey),
                      terrainDistance(P + ez) - terrainDistance(P - ez));
        // All three differences vanish only for a hit point exactly on the
        // surface. Such a normal has no direction: it stays (0, 0, 0) and the
        // pixel gets no surface light at all, from either surface term.
        float nLength = length(n);
        if (nLength > 0.0) {
            surfaceNormal = n / nLength;
            vec3 L = lightPos - P;
            vec3 Lhat = normalize(L);   // P.x is never 0 (no pixel has c.x = 0), the light's x is: L is never 0
            float B = (length(surfaceNormal + Lhat) - 1.1) * maxOf(1.2 - length(L) / 15.0, 0.0);
            // B is negative on slopes facing more than about 113 degrees away
            // from the light. The fourth power is taken as a product, positive
            // there too, so those slopes are lit within the light's reach.
            surfaceLight = openMask * (B * B * B * B);
        }
    }
    return vec4(surfaceNormal, rayDistance);
}

// Forty layers of light points on grids that expand from the picture's
// centre as their depths grow, each cell lit when its hash passes 0.9985.
//
// Whether cell (cellX, cellY) of the layer with hash seed `seed` is lit.
// cellX and cellY are the grid coordinates rounded down, whole numbers; the
// answer depends on these three values alone, not on the time.
bool pointCellLit(float cellX, float cellY, float seed)
{
    float hash = fractOf(sin(pow(cellX, cellY / 941.0)) * seed);
    return hash > 0.9985;
}

// The layers that light the pixel at c, one bit each: 2^i in x for layers
// 0 to 19, 2^(i - 20) in y for layers 20 to 39 (whole numbers below 2^20,
// which a float holds exactly). A layer lights a pixel whose grid
// coordinate ky is above 935 and whose cell is lit.
vec2 litLayers(vec2 c)
{
    float t = 0.0;
    float seed = 2371.0;
    float litLow = 0.0;
    float litHigh = 0.0;
    float bit = 1.0;
    for (int i = 0; i < 40; i++) {
        float delta = pointDepthAt(i, t);
        float ky = gridCoordinate(c.y, delta);
        if (ky > 935.0) {
            float kx = gridCoordinate(c.x, delta);
            if (pointCellLit(floor(kx), floor(ky), seed)) {
                if (i < 20) litLow = litLow + bit;
                else litHigh = litHigh + bit;
            }
        }
        seed = seed - 0.9;
        t = t + 0.05;
        bit = i == 19 ? 1.0 : bit * 2.0;
    }
    return vec2(litLow, litHigh);
}

#if defined(LIT_LAYERS_TEXTURE)
// The layers that light each pixel of the frame, as litLayers finds them, in
// a texture of the frame's size, one texel per pixel (lit_layers.h).
uniform sampler2D litLayersTexture;
#endif

// The glow of the light points at c.
//
// Few cells are lit, and a software rasterizer runs the body of an if for
// every pixel it shades together, lit or not; a loop it leaves as soon as
// none of them needs another round. So the lit layers are found first
// (litLayers, or compiled with LIT_LAYERS_TEXTURE read from the texture that
// holds what litLayers gives), and the glow is worked out for those layers
// alone, until no lit layer is left. Each layer's depth and grid coordinates are worked out
// again as litLayers did; the glow is the maximum over the lit layers, the
// same in any order.
float lightPoints(vec2 c)
{
#if defined(LIT_LAYERS_TEXTURE)
    vec2 layers = texture2D(litLayersTexture, gl_FragCoord.xy / V.xy).xy;
#else
    vec2 layers = litLayers(c);
#endif
    float litLow = layers.x;
    float litHigh = layers.y;

    float pointGlow = 0.0;
    float t = 0.0;
    float bit = 1.0;
    for (int i = 0; i < 40 && litLow + litHigh > 0.0; i++) {
        float lit = i < 20 ? litLow : litHigh;
        // The layer's bit is set when lit / bit, rounded down, is odd.
        if (fractOf(floor(lit / bit) * 0.5) > 0.0) {
            if (i < 20) litLow = litLow - bit;
            else litHigh = litHigh - bit;
            float delta = pointDepthAt(i, t);
            float ky = gridCoordinate(c.y, delta);
            float kx = gridCoordinate(c.x, delta);
            float rho = 2.0 * distance(vec2(kx, ky), vec2(floor(kx) + 0.5, floor(ky) + 0.5));
            // rho never exceeds sqrt(2), so the base 1.5 - rho is positive.
            pointGlow = maxOf(pointGlow, delta * minOf(1.0, pow(1.5 - rho, 15.0)));
            pointGlow = maxOf(pointGlow, delta * maxOf(0.0, 1.0 - rho));
        }
        t = t + 0.05;
        bit = i == 19 ? 1.0 : bit * 2.0;
    }
    return pointGlow;
}

// Masks the layers with the superquadric's coverage, fades each in at its
// time, maps them to colour, fades the whole picture in over 4 s, adds the
// contracting ring and blacks out everything outside the closing circle.
//
// A layer is only worked out where it can reach the picture. Each layer's
// value is finite and never negative, and it is multiplied by its fade, by
// openMask and, with everything else, by 1 - edge; where one of these is an
// exact 0 the product is 0 whatever the layer gives, so the layer is left at
// 0 there instead. The contour lines are never above 0 in the upper half,
// where -c.y is negative. The layers' loops are the bulk of a frame's work;
// a software rasterizer runs a loop only while some pixel of the block it
// shades still needs it.
vec3 firstAct(vec2 c)
{
    float radius = length(c);
    float closingRadius = 2.0 - clampOf(sceneTime / 4.0 - 13.5, 0.0, 2.2);
    float edge = smoothstepOf(closingRadius - 0.1, closingRadius + 0.1, radius);
    if (edge == 1.0) return vec3(0.0);

#if defined(NO_SLICES)
    // No slice plane reaches the pixels drawn: none covers them, none glows.
    vec2 slices = vec2(1.0, 0.0);
#else
    vec2 slices = superquadricSlices(c);
#endif
    float openMask = slices.x;
    float sliceGlow = slices.y;
    bool open = openMask > 0.0;

    float lineFade = clampOf(sceneTime / 4.0 - 2.5, 0.0, 1.0);
    float pointFade = clampOf(sceneTime - 31.0, 0.0, 1.0);
    float surfaceFade = clampOf(2.0 * sceneTime - 93.2, 0.0, 1.0);
    float surfaceFadeCubed = surfaceFade * surfaceFade * surfaceFade;

    float lineGlow = 0.0;
#if !defined(NO_CONTOUR_LINES)
    if (open && lineFade > 0.0 && c.y < 0.0) lineGlow = contourLines(c);
#endif
    float surfaceLight = 0.0;
    vec3 surfaceNormal = vec3(0.0);
    float rayDistance = 1.0;
#if !defined(NO_TERRAIN_SURFACE)
    if (open && surfaceFadeCubed > 0.0) {
        vec4 surface = terrainSurface(c, openMask, surfaceLight);
        surfaceNormal = surface.xyz;
        rayDistance = surface.w;
    }
#endif
    float pointGlow = 0.0;
#if !defined(NO_LIGHT_POINTS)
    if (open && pointFade > 0.0) pointGlow = lightPoints(c);
#endif

    lineGlow = lineGlow * openMask;
    pointGlow = pointGlow * openMask;
    lineGlow = lineGlow * lineFade;
    pointGlow = pointGlow * pointFade;
    surfaceLight = surfaceLight + openMask * maxOf(2.0 - rayDistance / 20.0, 0.0) * maxOf(surfaceNormal.z, 0.0);
    surfaceLight = surfaceLight * surfaceFadeCubed;
    surfaceLight = maxOf(0.0, surfaceLight);

    vec3 u = vec3(pointGlow / 2.0, pointGlow * pointGlow, sqrt(pointGlow))
           + vec3(0.0, surfaceLight * surfaceLight, surfaceLight)
           + vec3(0.0, sliceGlow * sliceGlow, sliceGlow)
           + vec3(lineGlow * lineGlow / 2.0, 0.0, lineGlow);
    u = u * minOf(1.0, sceneTime / 4.0);

    float ringRadius = 2.0 - clampOf(sceneTime / 4.0 - 12.75, 0.0, 2.0);
    float ring = smoothstepOf(1.0, 0.0, abs(ringRadius - radius));
    u = u + vec3(0.0, ring * ring, ring);
    return u * (1.0 - edge);
}
)glsl";

// ------------------------------------------------------------ second act
// Scene time from 62 s up to 104 s: one glowing disc on black, growing until
// 85 s, built from functions of the scaled distance discRadius.
constexpr char secondActPiece[] =
R"glsl(
vec3 secondAct(vec2 c)
{
    float discTime = minOf(sceneTime, 85.0) - 62.0;
    float discScale = 31.0 - discTime;
    float flicker = fractOf(cos(discTime * 3.9) + sin(discTime) * cos(discTime * 3.7));
    if (sceneTime < 65.0) flicker = 3.0 - discTime;
    float discRadius = length(c) * discScale;

    // The red core and the blue centre.
    float redLevel = maxOf(0.0, 0.7 - minOf(1.0, discRadius));
    float centreBlue = pow(discRadius / 99.0 * float(discRadius < 0.6), 0.4)
                     + (0.8 - discRadius) * float(discRadius < 0.02);
    float coreGlow = minOf(1.0, pow(maxOf(0.0, 1.25 - discRadius), 8.0)) / (10.0 - flicker * 3.0)
                   + (flicker * 0.8 + 0.3) * minOf(0.7, pow(maxOf(0.0, 0.15 - discRadius) * 9.0, 12.0));
    float h = c.y * discScale;

    // A moving pattern inside the core, quantised toward 16 steps in the
    // lower half.
    float r = 3.1416;
    float warpPattern = 0.3 + 0.6 * cos(cos(9.0 * (c.x - 0.4) * r + sceneTime / 3.0) + 9.0 * c.y
                                        + sceneTime / 7.0)
                      - 0.6
                      + 0.6 * cos(cos(9.0 * c.y * r + sceneTime / 5.0) + 9.0 * (c.x - 0.4) - sceneTime / 9.0);
    redLevel = redLevel + clampOf(warpPattern, 0.0, 1.0) / 3.0 * smoothstepOf(0.1, 0.0, discRadius - 0.4);
    redLevel = mixOf(redLevel, floor(redLevel * 16.0) / 16.0, maxOf(0.0, -h));
    vec3 baseColour = vec3(redLevel + coreGlow, coreGlow, centreBlue);

    // Bright straight up and at about 46 degrees either side. The seventh
    // powers have negative bases beyond theta 1.3 and 1.85; taken as odd
    // powers the clamped factor stays within [0, 0.0152] there.
    float theta = atan(abs(c.x), c.y);
    float upperMask = smoothstepOf(0.1, 0.0, discRadius - 0.53)
                    * clampOf(oddPower(1.3 - theta, 7.0) + oddPower(1.05 - abs(0.8 - theta), 7.0), 0.0, 1.0);

    // A thin light arc at discRadius 0.55 in the upper half, and a slight
    // darkening around 0.5. Far out (discRadius above 1.55 and 1.5) the
    // bases turn negative; the even powers keep those pixels finite and dark.
    float topLight = maxOf(0.0, h) * evenPower(1.0 - sqrt(abs(discRadius - 0.55)), 10.0);
    topLight = topLight + (-pow(abs(h), 3.0)) * evenPower(1.0 - sqrt(abs(discRadius - 0.5)), 14.0);
    topLight = topLight * (0.5 + upperMask / 2.0);

    // The rim ring with its inner edge darkened by up to (1 - flicker/3)/2.
    float rimValue = smoothstepOf(0.97, 0.99, 1.035 - abs(discRadius - 0.68));
    rimValue = rimValue - (1.0 - flicker / 3.0) * 0.5 * float(discRadius > 0.61)
                        * smoothstepOf(0.0, 0.01, 0.685 - discRadius);

    // Three arcs moving inward on the upper part, on the oval. Where the
    // twelfth power's base is negative the pixel lies beyond upperMask's
    // reach; the even power keeps it finite.
    float ovalRadius = length(vec2(0.7 * c.x, c.y)) * discScale;
    float arcRadius = 1.35 - fractOf(discTime / 24.0);
    float arcGlow = 0.0;
    float W = 1.0;
    for (int i = 0; i < 3; i++) {
        arcGlow = arcGlow + minOf(0.8, maxOf(0.0, h) * evenPower(1.2 - sqrt(abs(ovalRadius - arcRadius / W)), 12.0))
                          / ((W + 0.5) / 1.5);
        W = W + 1.0;
    }
    arcGlow = arcGlow * upperMask;
    topLight = topLight + arcGlow;

    // Below h = -0.8 the rim is 0 and the square root is not taken.
    vec3 rimColour = vec3(0.0);
    if (h + 0.8 >= 0.0)
        rimColour = 0.4 * sqrt(h + 0.8) * vec3(rimValue / 2.7, rimValue / 2.0, rimValue / 1.5);

    vec3 u = float(ovalRadius < 2.0) * (baseColour + vec3(topLight * 0.9, topLight * 0.9, topLight) + rimColour);
    return u * minOf(1.0, (sceneTime - 62.0) / 4.0);
}
)glsl";

// ------------------------------------------------------ the frame itself
// Compiled with FIRST_ACT or SECOND_ACT defined, main draws that act alone,
// as the scene does for the times of that act. Compiled with
// FIRST_ACT_CONSTANTS, main writes the first act's frame constants instead,
// one set per pixel of a row (laid out as scene_shader.h says).
constexpr char mainPiece[] =
R"glsl(
#if defined(FIRST_ACT_CONSTANTS)
// Each plane's depth is reached as the contour loop reaches it, one step
// per plane, in a loop that runs as far as the texel's plane: a length the
// compiler cannot know, so it does not unroll the loop and fold constants
// across its steps, which would round differently.
void main()
{
    sceneTime = V.z * 0.001;
    int k = int(gl_FragCoord.x);
    vec4 value = vec4(0.0);
    SliceFrame frame = sliceFrame();
    if (k < 30) {
        float g = 30.0 - fractOf(sceneTime);
        for (int i = 0; i < k; i++) g = g - 1.0;
        value = vec4(contourPlane(g).yz, 0.0, 0.0);
    } else if (k == 30) {
        value = vec4(frame.form.xFactors, frame.zoom);
    } else if (k == 31) {
        value = vec4(frame.form.yFactors, frame.form.e);
    } else {
        value = vec4(frame.form.zFactors, frame.form.sigmaMorphed);
    }
    gl_FragColor = value;
}
#elif defined(CONTOUR_TERMS)
// The terms of the terrain's height that depend on the column alone, as
// contourHeight works them out, at every column of the frame for every
// contour plane: the texel in column x of row i holds them at the pixels of
// column x for plane i, at its depth g reached as the contour loop reaches
// it, one step per plane, in a loop whose length the compiler cannot know.
void main()
{
    sceneTime = V.z * 0.001;
    vec2 c = screenPos();
    int plane = int(gl_FragCoord.y);
    float g = 30.0 - fractOf(sceneTime);
    for (int i = 0; i < plane; i++) g = g - 1.0;
    float x = c.x * (1.0 + g);
    gl_FragColor = vec4(sin(5.0 * x) / 15.0 + cos(x + 1.5) / 3.0, cos(x + 2.0), 0.0, 0.0);
}
#elif defined(LIGHT_POINT_GRID)
// The light-point layers' grid coordinates as litLayers works them out, at
// every column and row of the frame: drawn as a row of the frame's width
// (gridAlongRows 0), the texel in column x of row i holds kx of layer i at
// the pixels of column x; drawn as a column of the frame's height
// (gridAlongRows 1), the texel in row y of column i holds ky of layer i at
// the pixels of row y. Each layer's t is reached as litLayers reaches it, one
// step per layer, in a loop whose length the compiler cannot know.
uniform float gridAlongRows;

void main()
{
    sceneTime = V.z * 0.001;
    vec2 c = screenPos();
    int layer = int(gridAlongRows > 0.0 ? gl_FragCoord.x : gl_FragCoord.y);
    float t = 0.0;
    for (int i = 0; i < layer; i++) t = t + 0.05;
    float delta = pointDepth(t);
    gl_FragColor = vec4(gridCoordinate(c.x, delta), gridCoordinate(c.y, delta), 0.0, 0.0);
}
#elif defined(LIGHT_POINT_CELLS)
// The layers in which cell (cellOrigin.x + x, cellOrigin.y + y) is lit, for
// the texel in column x and row y, as litLayers sets their bits: each
// layer's seed is reached as litLayers reaches it, one step per layer.
uniform vec2 cellOrigin;

void main()
{
    float cellX = floor(cellOrigin.x + gl_FragCoord.x);
    float cellY = floor(cellOrigin.y + gl_FragCoord.y);
    float seed = 2371.0;
    float litLow = 0.0;
    float litHigh = 0.0;
    float bit = 1.0;
    for (int i = 0; i < 40; i++) {
        if (pointCellLit(cellX, cellY, seed)) {
            if (i < 20) litLow = litLow + bit;
            else litHigh = litHigh + bit;
        }
        seed = seed - 0.9;
        bit = i == 19 ? 1.0 : bit * 2.0;
    }
    gl_FragColor = vec4(litLow, litHigh, 0.0, 0.0);
}
#elif defined(SLICE_PLANES_OUT_OF_REACH)
// Compiled with FRAME_CONSTANTS: the least field, over the slice planes that
// slicePlaneRange leaves out at this pixel, of those planes at the pixel
// (1e9 where it leaves none out).
void main()
{
    sceneTime = V.z * 0.001;
    vec2 c = screenPos();
    SliceFrame frame = sliceFrameNow();
    vec2 range = slicePlaneRange(c, frame);
    float least = 1e9;
    float g = frame.firstDepth;
    for (int i = 0; i < 18; i++) {
        if (float(i) < range.x || float(i) > range.y) {
            vec3 plane = slicePlaneAt(i, g);
            least = minOf(least, superquadricFieldRotated(c.x * plane.x * frame.zoom, c.y * plane.x * frame.zoom,
                                                          frame.form.zFactors * plane.y, frame.form));
        }
        g = g - frame.step;
    }
    gl_FragColor = vec4(least, 0.0, 0.0, 0.0);
}
#elif defined(CONTOUR_PLANES_OUT_OF_REACH)
// Compiled with FRAME_CONSTANTS: the least |delta|, over the contour planes
// that contourPlaneRange leaves out at this pixel of the lower half, of
// those planes at the pixel (1e9 where it leaves none out, and in the upper
// half).
void main()
{
    sceneTime = V.z * 0.001;
    vec2 c = screenPos();
    float waveAmount = clampOf(sceneTime / 4.0 - 5.0, 0.0, 1.0);
    float g = 30.0 - fractOf(sceneTime);
    vec2 range = contourPlaneRange(c, g, waveAmount);
    float least = 1e9;
    for (int i = 0; i < 30; i++) {
        if (c.y < 0.0 && (float(i) < range.x || float(i) > range.y))
            least = minOf(least, abs(contourDelta(c, contourPlaneAt(i, g), waveAmount, i)));
        g = g - 1.0;
    }
    gl_FragColor = vec4(least, 0.0, 0.0, 0.0);
}
#elif defined(RISING_RAYS_MARCHED)
// The distance at which the march of every ray that risesClear leaves
// unmarched ends when marched (1e9 for the other rays).
void main()
{
    sceneTime = V.z * 0.001;
    vec2 c = screenPos();
    vec3 R = normalize(vec3(c.x, c.y, 1.0));
    float rayDistance = 1e9;
    if (risesClear(R)) rayDistance = marchTerrain(R, 1.0, 40);
    gl_FragColor = vec4(rayDistance, 0.0, 0.0, 0.0);
}
#elif defined(LIGHT_POINT_LIT_LAYERS)
// The layers that light each pixel, worked out in the pixel by litLayers.
void main()
{
    sceneTime = V.z * 0.001;
    gl_FragColor = vec4(litLayers(screenPos()), 0.0, 0.0);
}
#else
void main()
{
    sceneTime = V.z * 0.001;
    vec2 c = screenPos();
    vec3 u = vec3(0.0);
#if defined(FIRST_ACT)
    u = firstAct(c);
#elif defined(SECOND_ACT)
    u = secondAct(c);
#else
    if (sceneTime < 62.0) {
        u = firstAct(c);
    } else if (sceneTime < 104.0) {
        u = secondAct(c);
    }
#endif
    // From 104 s on the picture stays black. The colour is not clamped here:
    // the 8-bit drawable clamps each component to [0, 1].
    gl_FragColor = vec4(u, 1.0);
}
#endif
)glsl";

// The pieces joined into one NUL-terminated text at compile time.
template <std::size_t... N>
constexpr auto joinPieces(const char (&... pieces)[N])
{
    // Each N counts a piece's closing NUL, so the sum is reduced by one for each piece and one
    // place is added for the single NUL at the end. For pieces "ab" and "c" the sizes are 3 and 2,
    // which gives 5 - 2 + 1 = 4: three letters and the NUL. The braces fill the array with zeros,
    // as a constant expression needs initialised storage before C++20. The fold has no value for
    // an empty pack, so at least one piece must be passed.
    std::array<char, (N + ...) - sizeof...(N) + 1> text{};
    // The next free place in text, carried on from one piece to the next. After the last piece it
    // is the count of characters copied, which is also the index of the last element: 3 in the
    // "ab", "c" example.
    std::size_t at = 0;
    // A length of N - 1 leaves out the piece's own NUL. If one were copied, a reader that stops at
    // the first NUL would see the first piece and nothing after it. The pieces are copied in
    // argument order with nothing put between them, so the line breaks at their ends and starts
    // have to be in the pieces: a preprocessor line such as the #if that opens the main piece must
    // begin on a line of its own. The views point at the callers' arrays, and only characters are
    // copied.
    for (std::string_view piece : {std::string_view(pieces, N - 1)...})
        for (char ch : piece) text[at++] = ch;
    // The place already holds zero from the initialisation, but the text is handed on through
    // data() as a plain C string, so the ending is written out. The index is the array's last one.
    // The results below are constexpr, so a size formula that came out too small would stop the
    // build here instead of writing past the array.
    text[at] = '\0';
    // The array is returned by value, with its length as part of its type, which is why the
    // function and its results are declared auto. The result has to be stored in a lasting object
    // before data() is taken from it, since a pointer into the temporary would outlive the
    // characters.
    return text;
}

// The frame inputs, the operations and the shared functions, with no main and neither act, so a
// program made from this text has to add its own main after it. That main must set sceneTime
// before it calls shapePose, terrainHeight or anything built on them: sceneTime is a plain global,
// which GLSL leaves undefined until it is written. V has to be supplied too, as screenPos divides
// by its x and y.
constexpr auto sharedText = joinPieces(inputsPiece, operationsPiece, sharedFunctionsPiece);
// The order of the pieces matters, because GLSL wants a function declared before it is called:
// falloff calls minOf, firstAct calls falloff, and main calls the acts. Moving a piece ahead of
// one it relies on makes the shader fail to compile. Both acts are in the text whatever is
// defined; the defines choose which of them main calls. The first three pieces are the same as in
// sharedText, so a change to a shared function reaches both texts.
constexpr auto sceneText =
    joinPieces(inputsPiece, operationsPiece, sharedFunctionsPiece, firstActPiece, secondActPiece, mainPiece);

}  // namespace

// The pointer refers to static storage, so it stays valid for the whole run, and nobody has to
// free it. It is a constant expression, so it is already set when initialisers in other files run.
// A const at namespace scope is local to its file unless it was declared extern before, so the
// include of scene_shader.h has to stay above these definitions for other files to link to them.
const char* const sceneSharedSource = sharedText.data();

// Compiled with no define in front, this takes main's last branch and chooses the act in each
// pixel: V.z = 70000 gives about 70 s and runs secondAct, while from 104 s neither act runs and
// the colour stays black with alpha 1. Without FRAME_CONSTANTS the first act takes the plain
// loops, 30 contour planes, 18 slice planes and up to 40 march steps even for rising rays, and
// needs no uniform but V. That is what makes it usable as the reference for the shortened
// programs, as createWholeSceneProgram builds it.
const char* const sceneShaderSource = sceneText.data();

// Makes main call firstAct without looking at the time, so it is right only below 62 s. The mains
// are one #if chain with this choice in its last branch, so a define for another main wins over
// it. The line break at the end is needed: the scene text starts directly with "uniform vec3 V;",
// which would otherwise become part of the define line and leave V undeclared. As an example of
// what firstAct then does, at 60 s closingRadius is 2 - 1.5 = 0.5, so pixels more than 0.6 from
// the centre return black before any layer is worked out.
const char* const FIRST_ACT_DEFINE = "#define FIRST_ACT\n";
// Makes the first act read its per-frame values from uniforms, which must be set for the frame's
// time before drawing, and limits the plane loops to planes that can reach the pixel. Near 12 s
// waveAmount is 0, so at c.y = -0.2 the offsets 0.48 / 0.2 = 2.4 and 2.52 / 0.2 = 12.6 leave
// planes 18 to 29 of the 30. contourPlaneRange divides by -c.y and relies on firstAct calling it
// for the lower half alone. kappa and sigma8 are still computed in the pixel, from sigmaMorphed.
const char* const FRAME_CONSTANTS_DEFINE = "#define FRAME_CONSTANTS\n";
// Drops the call to contourLines, so lineGlow keeps its starting 0 and adds nothing to the colour.
// This matches the full picture as long as lineFade is 0, up to 10 s; at 12 s the fade is 12 / 4 -
// 2.5 = 0.5 and the lines would be missing at half strength. buildFirstAct passes this line in the
// place of CONTOUR_TERMS_TEXTURE, because without contourLines the first act no longer reaches
// contourHeight, the function that reads that texture.
const char* const NO_CONTOUR_LINES_DEFINE = "#define NO_CONTOUR_LINES\n";
// Drops the call to lightPoints, so pointGlow stays 0, which is right while pointFade is 0, up to
// 31 s; at 31.25 s the fade is already 0.25. With the layer present, the centre of a lit cell has
// rho = 0, the power 1.5^15 is capped at 1, and the glow equals the layer's depth delta. At delta
// 0.4, fully faded in and uncovered, that adds red 0.2, green 0.16 and blue about 0.63. This line
// stands in the place of LIT_LAYERS_TEXTURE, so such a program needs no lit-layers texture.
const char* const NO_LIGHT_POINTS_DEFINE = "#define NO_LIGHT_POINTS\n";
// Drops the terrain march, and the starting values then have to give no light by themselves. With
// rayDistance 1 the distance factor is 2 - 1 / 20 = 1.95, not 0, so it is the zero surfaceNormal
// that makes the product 0; changing that starting normal would light the whole picture. The fade
// is cubed: at 46.85 s surfaceFade is 0.5 and the surface shows at 0.125 of its strength, and it
// is fully there from 47.1 s.
const char* const NO_TERRAIN_SURFACE_DEFINE = "#define NO_TERRAIN_SURFACE\n";
// Replaces the slices by openMask 1 and sliceGlow 0, the same pair superquadricSlices returns when
// slicePlaneRange gives (0, -1) and its loop makes no pass. Unlike the other left-out layers this
// one must not give 0 for both values: an openMask of 0 would blacken the lines, the points and
// the surface as well. It is right for pixels that no slice plane reaches, whatever the time. The
// rows of FIRST_ACT_STRETCHES include SLICES, so sceneProgramAt never returns a key that uses this
// line.
const char* const NO_SLICES_DEFINE = "#define NO_SLICES\n";
// A complete program, not a define, and it must be compiled without the scene text, which brings a
// main of its own. It reads no uniform, so neither V nor the frame constants matter to it. The
// output, alpha 1 included, is what the scene's main writes where an act gives black, for example
// at 60 s for pixels more than 0.6 from the centre, where edge is 1.
const char* const BLACK_TILE_SOURCE = "void main() { gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0); }\n";
// Picks the main that fills a row of 33 texels, the source of the FRAME_CONSTANTS uniforms: texels
// 0 to 29 hold contourWaves, 30 sliceXFactorsZoom, 31 sliceYFactorsE and 32 sliceZFactorsSigma.
// gl_FragCoord.x is 2.5 in texel 2, so int gives k = 2; near 12 s its depth is 28 and it holds the
// sine and cosine of about 29 + 12 = 41. Sines go below 0 and e reaches 8, so the target has to
// keep values outside 0 to 1. V.z must be the time of the frame that will use the row.
const char* const FIRST_ACT_CONSTANTS_DEFINE = "#define FIRST_ACT_CONSTANTS\n";
const char* const SECOND_ACT_DEFINE = "#define SECOND_ACT\n";
// lightPoints then reads its two bit sets from litLayersTexture, which must belong to the same
// frame time, since the depths are worked out again here. The sets are whole numbers up to 2^20 -
// 1 = 1048575: the texture has to hold them exactly, and a blend of two neighbouring texels would
// name the wrong layers. With litLow 5 and litHigh 0, layer 0 is taken because 5 is odd, which
// leaves 4; layer 1 sees 4 / 2 = 2 and is skipped; layer 2 sees 4 / 4 = 1, leaves 0, and the loop
// ends.
const char* const LIT_LAYERS_TEXTURE_DEFINE = "#define LIT_LAYERS_TEXTURE\n";
// Picks the main that fills a table as wide as the frame and 30 rows high. V.x must be the frame's
// width and column x of the table must be column x of the frame, because screenPos turns
// gl_FragCoord.x into c.x. Near 12 s row 5 has depth 25, so a column at c.x = 0.1 is evaluated at
// x = 0.1 * 26 = 2.6. cos(x + 2) is stored apart from the sum because the pixel still multiplies
// it by the plane's own wave. The values can be negative, so the target must keep the sign.
const char* const CONTOUR_TERMS_DEFINE = "#define CONTOUR_TERMS\n";
// contourHeight then takes its column terms from the table made with CONTOUR_TERMS, which spares
// one sine and two cosines for each plane in a pixel. Plane 5 is read at 5.5 / 30, the middle of
// its row; reading at 5 / 30 would fall on the border between two rows. Together with
// FRAME_CONSTANTS the pixel's range is also cut to contourTilePlanes: with (0, -1) the last plane
// becomes -1, neither loop makes a pass, best stays -1 and lineGlow stays 0. buildFirstAct sets 0
// to 29, which cuts nothing.
const char* const CONTOUR_TERMS_TEXTURE_DEFINE = "#define CONTOUR_TERMS_TEXTURE\n";
// Picks the main for tables of the light points' grid coordinates. kx depends on the column and
// the layer alone and ky on the row and the layer alone, so 40 entries for each column and each
// row replace a calculation for each pixel. With a = 0.5 and delta = 0.2 the coordinate is (0.5 -
// 0.1 + 1) * 991 = 1387.4. The red value is the useful one when layers run along rows, the green
// one when they run along columns. V must hold the frame's size, not the table's, or screenPos
// gives other positions.
const char* const LIGHT_POINT_GRID_DEFINE = "#define LIGHT_POINT_GRID\n";
const char* const LIGHT_POINT_CELLS_DEFINE = "#define LIGHT_POINT_CELLS\n";
const char* const LIGHT_POINT_LIT_LAYERS_DEFINE = "#define LIGHT_POINT_LIT_LAYERS\n";
const char* const SLICE_PLANES_OUT_OF_REACH_DEFINE = "#define SLICE_PLANES_OUT_OF_REACH\n";
// Needs FRAME_CONSTANTS as well, for contourPlaneRange. The size of delta is what counts, because
// a line glows on both sides of its cut, and a result of 1 or more means that each left-out line
// is exactly 0. Near 12 s at c.y = -0.2 the range is 18 to 29; of the others plane 17, at depth
// 13, comes closest with 0.2 * 14 - 1.5 = 1.3. The test on c.y keeps the upper half at 1e9, as the
// range has no meaning there. contourTilePlanes plays no part in this main.
const char* const CONTOUR_PLANES_OUT_OF_REACH_DEFINE = "#define CONTOUR_PLANES_OUT_OF_REACH\n";
const char* const RISING_RAYS_MARCHED_DEFINE = "#define RISING_RAYS_MARCHED\n";
