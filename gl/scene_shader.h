// The text of the scene shader: one fragment shader that computes every pixel
// of every frame from its position and the uniform V.
#pragma once

// NUL-terminated GLSL without a version directive, beginning "uniform vec3 V;".
extern const char* const sceneShaderSource;

// What the source is compiled with, as its first line, to draw one act only:
// the first act (scene time below 62 s) or the second (62 s up to 104 s).
extern const char* const FIRST_ACT_DEFINE;    // "#define FIRST_ACT\n"
extern const char* const SECOND_ACT_DEFINE;   // "#define SECOND_ACT\n"

// Compiled with FIRST_ACT, FRAME_CONSTANTS makes the first act read the
// values that every pixel of a frame shares from uniforms (frame_constants.h)
// instead of working them out in every pixel.
extern const char* const FRAME_CONSTANTS_DEFINE;   // "#define FRAME_CONSTANTS\n"

// Compiled with FIRST_ACT, each of these leaves one layer out of the
// program: the first act as it is while that layer's fade is still 0, where
// the layer adds nothing to any pixel. A software rasterizer runs a skipped
// branch, and the first round of a loop that no pixel needs, under a mask
// all the same, so only leaving the layer out of the program saves its work.
extern const char* const NO_CONTOUR_LINES_DEFINE;     // "#define NO_CONTOUR_LINES\n": their fade is 0 up to 10 s
extern const char* const NO_LIGHT_POINTS_DEFINE;      // "#define NO_LIGHT_POINTS\n": up to 31 s
extern const char* const NO_TERRAIN_SURFACE_DEFINE;   // "#define NO_TERRAIN_SURFACE\n": up to 46.6 s

// Compiled with FIRST_ACT, NO_SLICES leaves the slices out: the first act
// where no slice plane reaches the pixels drawn (tile_plan.h), which none
// of them covers and where none glows.
extern const char* const NO_SLICES_DEFINE;   // "#define NO_SLICES\n"

// A program of its own, not built from the scene shader: every pixel
// black, as the scene is where it draws nothing (tile_plan.h).
extern const char* const BLACK_TILE_SOURCE;

// The program compiled with FIRST_ACT_CONSTANTS works those values out for the
// frame's V and writes them as one row of FIRST_ACT_CONSTANTS_TEXELS RGBA
// float texels: the terrain's z waves at contour planes 0 to 29 (sin and
// cos), then the superquadric's rotation factors of x with the slices' zoom
// (30), its factors of y with the exponent e (31), its factors of z with
// sigmaMorphed (32).
extern const char* const FIRST_ACT_CONSTANTS_DEFINE;   // "#define FIRST_ACT_CONSTANTS\n"
constexpr int FIRST_ACT_CONSTANTS_TEXELS = 33;

// The light points' lit layers (lit_layers.h). Compiled with FIRST_ACT,
// LIT_LAYERS_TEXTURE makes the light points read the layers that light each
// pixel from a texture of the frame's size instead of finding them with one
// hash per layer in every pixel. The programs that fill it: LIGHT_POINT_GRID
// writes the layers' grid coordinates at every column and row of the frame,
// LIGHT_POINT_CELLS the layers in which each cell of the grids is lit, and
// LIGHT_POINT_LIT_LAYERS the lit layers of every pixel as the pixel finds
// them, to compare the texture with.
extern const char* const LIT_LAYERS_TEXTURE_DEFINE;       // "#define LIT_LAYERS_TEXTURE\n"
extern const char* const LIGHT_POINT_GRID_DEFINE;         // "#define LIGHT_POINT_GRID\n"
extern const char* const LIGHT_POINT_CELLS_DEFINE;        // "#define LIGHT_POINT_CELLS\n"
extern const char* const LIGHT_POINT_LIT_LAYERS_DEFINE;   // "#define LIGHT_POINT_LIT_LAYERS\n"

// The contour lines' terms (contour_terms.h). Compiled with FIRST_ACT,
// CONTOUR_TERMS_TEXTURE makes the contour lines read the terms of the
// terrain's height that depend on the pixel's column alone from a texture of
// the frame's width and 30 rows, one a contour plane, instead of working out
// their three sines and cosines in every pixel for every plane; the program
// compiled with CONTOUR_TERMS writes that texture.
extern const char* const CONTOUR_TERMS_DEFINE;           // "#define CONTOUR_TERMS\n"
extern const char* const CONTOUR_TERMS_TEXTURE_DEFINE;   // "#define CONTOUR_TERMS_TEXTURE\n"

// Compiled with FRAME_CONSTANTS, the first act's programs work out only the
// slice planes (slice_reach.h) and contour planes that can reach each pixel,
// and do not march the terrain along rays that rise clear of it. Compiled
// with FRAME_CONSTANTS too, SLICE_PLANES_OUT_OF_REACH writes for every pixel
// the least field of the slice planes left out there, and
// CONTOUR_PLANES_OUT_OF_REACH the least |delta| of the contour planes left
// out there, as one float (1e9 where none is), to check that they give the
// pixel nothing; RISING_RAYS_MARCHED writes where the march of a ray left
// unmarched would end (1e9 for the rays marched), to check that it misses.
extern const char* const SLICE_PLANES_OUT_OF_REACH_DEFINE;     // "#define SLICE_PLANES_OUT_OF_REACH\n"
extern const char* const CONTOUR_PLANES_OUT_OF_REACH_DEFINE;   // "#define CONTOUR_PLANES_OUT_OF_REACH\n"
extern const char* const RISING_RAYS_MARCHED_DEFINE;           // "#define RISING_RAYS_MARCHED\n"

// The beginning of sceneShaderSource that both acts build on: the uniform V,
// the scene time sceneTime (a global that main sets first), the screen position, the
// built-in operations with their fixed meanings (minOf, maxOf, clampOf,
// fractOf, mixOf, smoothstepOf), whole powers of bases of either sign
// (oddPower, evenPower) and the five shared functions. It has no main: a
// small program of its own can be appended to call the shared functions.
extern const char* const sceneSharedSource;
