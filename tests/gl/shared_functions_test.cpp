// The scene shader's shared functions and its fixed built-in operations at
// points where their values are known. Each table becomes one small fragment
// program: the shared part of the scene shader plus a main that writes the
// value of case k to pixel k of a one-row float framebuffer, which is read
// back as floats.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

#include "fragment_program.h"
#include "gl_functions.h"
#include "graphics_context.h"
#include "scene_shader.h"

namespace {

struct Case {
    std::string expression;   // GLSL, evaluated with the shared part in scope
    double expected;          // NaN: the value must be not-a-number
    double tolerance;
};

const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// A float literal of the shading language for the scene time.
std::string glslFloat(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    std::string literal = text;
    if (literal.find_first_of(".e") == std::string::npos) literal += ".0";
    return literal;
}

class SharedFunctions : public testing::Test {
protected:
    static void SetUpTestSuite() { opened = !openGraphicsContext(context); }
    void SetUp() override { ASSERT_TRUE(opened) << "no graphics context"; }

    // The values of the cases' expressions with the scene time T, in order;
    // empty if the program does not build.
    static std::vector<float> evaluate(double T, const std::vector<Case>& cases)
    {
        std::string source = sceneSharedSource;
        source += "\n// Not a number, from the square root of a negative value.\n"
                  "float notANumber() { return sqrt(-1.0 - sceneTime * sceneTime); }\n"
                  "float probeValue(int k)\n{\n";
        for (size_t k = 0; k < cases.size(); ++k)
            source += "    if (k == " + std::to_string(k) + ") return " + cases[k].expression + ";\n";
        source += "    return 0.0;\n}\n"
                  "void main()\n{\n"
                  "    sceneTime = " + glslFloat(T) + ";\n"
                  "    gl_FragColor = vec4(probeValue(int(gl_FragCoord.x)), 0.0, 0.0, 1.0);\n"
                  "}\n";
        GLuint program = 0;
        if (createFragmentProgram(source.c_str(), "probe program", program)) return {};

        const GLsizei width = GLsizei(cases.size());
        GLuint framebuffer = 0, colour = 0;
        gl.genRenderbuffers(1, &colour);
        gl.bindRenderbuffer(GL_RENDERBUFFER, colour);
        gl.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA32F, width, 1);
        gl.genFramebuffers(1, &framebuffer);
        gl.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glViewport(0, 0, width, 1);

        gl.useProgram(program);
        glRectf(-1, -1, 1, 1);
        glFinish();
        std::vector<float> values(cases.size());
        glReadPixels(0, 0, width, 1, GL_RED, GL_FLOAT, values.data());
        return values;
    }

    static void check(double T, const std::vector<Case>& cases)
    {
        const std::vector<float> values = evaluate(T, cases);
        ASSERT_EQ(cases.size(), values.size()) << "the probe program does not build";
        for (size_t k = 0; k < cases.size(); ++k) {
            const Case& c = cases[k];
            if (std::isnan(c.expected))
                EXPECT_TRUE(std::isnan(values[k])) << c.expression << " at T = " << T << " gives " << values[k];
            else
                EXPECT_NEAR(c.expected, values[k], c.tolerance) << c.expression << " at T = " << T;
        }
    }

    static inline GraphicsContext context;
    static inline bool opened = false;
};

// The probes call the very text the scene shader begins with.
TEST(SharedPart, SceneShaderBeginsWithTheSharedPart)
{
    EXPECT_EQ(0, std::strncmp(sceneShaderSource, sceneSharedSource, std::strlen(sceneSharedSource)));
    EXPECT_GT(std::strlen(sceneShaderSource), std::strlen(sceneSharedSource));
    EXPECT_EQ(nullptr, std::strstr(sceneSharedSource, "void main()"));
}

TEST_F(SharedFunctions, BuiltInOperationsHaveTheirFixedMeanings)
{
    check(0.0, {
        {"notANumber()", NOT_A_NUMBER, 0},
        // max and min in this argument order drop a not-a-number second value.
        {"maxOf(0.0, notANumber())", 0.0, 0},
        {"minOf(1.0, notANumber())", 1.0, 0},
        {"maxOf(2.0, 3.0)", 3.0, 0},
        {"minOf(2.0, 3.0)", 2.0, 0},
        {"clampOf(1.5, 0.0, 1.0)", 1.0, 0},
        {"clampOf(-0.5, 0.0, 1.0)", 0.0, 0},
        // fract of a negative value is x - floor(x).
        {"fractOf(-0.25)", 0.75, 0},
        {"fractOf(-1.3)", 0.7, 1e-6},
        {"fractOf(2.75)", 0.75, 0},
        // mix is not limited to s in [0, 1].
        {"mixOf(2.0, 4.0, 1.5)", 5.0, 1e-6},
        {"smoothstepOf(0.0, 1.0, 0.25)", 0.15625, 1e-6},
        // Reversed edges give the falling step 1 - smoothstep(0, 1, x).
        {"smoothstepOf(1.0, 0.0, 0.25)", 0.84375, 1e-6},
        {"smoothstepOf(1.0, 0.0, 0.5)", 0.5, 1e-6},
        {"smoothstepOf(1.0, 0.0, 0.8)", 0.104, 1e-6},
        {"smoothstepOf(1.0, 0.0, -0.5)", 1.0, 0},
        {"smoothstepOf(1.0, 0.0, 1.5)", 0.0, 0},
        // Whole powers of a negative base stay finite.
        {"oddPower(-0.5, 7.0)", -0.0078125, 1e-8},
        {"evenPower(-0.5, 10.0)", 0.0009765625, 1e-9},
    });
}

TEST_F(SharedFunctions, Falloff)
{
    check(0.0, {
        {"falloff(0.0)", 1.0, 0},
        {"falloff(1.0)", 0.0, 0},
        {"falloff(-1.0)", 0.0, 0},
        {"falloff(0.5)", 0.0625, 1e-7},
        {"falloff(-0.5)", 0.0625, 1e-7},
        {"falloff(-3.0)", 0.0, 0},
        {"falloff(notANumber())", 0.0, 0},
    });
}

TEST_F(SharedFunctions, GridCoordinateMapsTheCentreTo991)
{
    check(0.0, {
        {"gridCoordinate(0.0, 0.0)", 991.0, 0},
        {"gridCoordinate(0.0, 0.5)", 991.0, 0},
        {"gridCoordinate(0.0, 0.95)", 991.0, 0},
        {"gridCoordinate(1.0, 0.5)", 1486.5, 1e-3},
        {"gridCoordinate(-0.5, 0.0)", 495.5, 1e-3},
    });
}

TEST_F(SharedFunctions, TerrainHeightAndDistance)
{
    const double atOrigin = std::cos(1.5) / 3 - std::cos(2.0) / 3;
    const double x = 0.3, z = 2.0, T = 0.5;
    const double general = std::sin(5 * x) / 15 + std::cos(x + 1.5) / 3 + std::sin(z + T) / 5 -
                           std::cos(x + 2) * std::cos(z + T) / 3;
    check(0.0, {
        {"terrainHeight(vec3(0.0, 0.0, 0.0))", atOrigin, 1e-6},
        // P.y plays no part.
        {"terrainHeight(vec3(0.0, 7.0, 0.0))", atOrigin, 1e-6},
        {"terrainDistance(vec3(0.0, terrainHeight(vec3(0.0)) - 1.5 + 0.25, 0.0))", 0.25, 1e-6},
        {"terrainDistance(vec3(0.0, terrainHeight(vec3(0.0)) - 1.5 - 0.4, 0.0))", 0.4, 1e-6},
    });
    check(T, {
        {"terrainHeight(vec3(0.3, 0.0, 2.0))", general, 1e-6},
    });
    // The waves travel toward smaller z at one unit per second.
    check(1.0, {
        {"terrainHeight(vec3(0.0, 0.0, -1.0))", atOrigin, 1e-6},
    });
}

TEST_F(SharedFunctions, SuperquadricFieldIsARoundedCubeAtTheStart)
{
    // At T = 0 the rotation is the identity and the morph has not begun: with
    // sigma 0 the field is (|Q.x|^8 + |Q.y|^8 + |Q.z|^8 - 2)^2 around (0, 0, 4.5).
    check(0.0, {
        {"superquadricField(vec3(0.0, 0.0, 4.5), 0.0)", 4.0, 1e-5},
        {"superquadricField(vec3(pow(2.0, 0.125), 0.0, 4.5), 0.0)", 0.0, 1e-5},
        {"superquadricField(vec3(0.0, 0.0, 4.5 - pow(2.0, 0.125)), 0.0)", 0.0, 1e-5},
        {"superquadricField(vec3(1.0, 1.0, 5.5), 0.0)", 1.0, 1e-5},
        // sigma 0.8: exponent 3.2, offset 1.04 and the ring term -6.4 (Q.x^2 + Q.y^2).
        {"superquadricField(vec3(0.0, 0.0, 4.5), 0.8)", 1.0816, 1e-5},
        {"superquadricField(vec3(1.0, 0.0, 4.5), 0.8)", 4.1616 - 6.4, 1e-5},
    });
}

TEST_F(SharedFunctions, SuperquadricFieldIsASphereFrom47Seconds)
{
    // (|Q|^2 - 2)^2 whatever sigma and however the shape has turned: zero on
    // the sphere of radius sqrt(2) in every direction.
    for (double T : {47.0, 53.5}) {
        check(T, {
            {"superquadricField(vec3(0.0, 0.0, 4.5), 0.8)", 4.0, 1e-5},
            {"superquadricField(vec3(sqrt(2.0), 0.0, 4.5), 0.8)", 0.0, 1e-5},
            {"superquadricField(vec3(0.0, -sqrt(2.0), 4.5), 0.3)", 0.0, 1e-5},
            {"superquadricField(vec3(0.0, 0.0, 4.5 + sqrt(2.0)), 0.0)", 0.0, 1e-5},
            {"superquadricField(vec3(0.8164966, -0.8164966, 4.5 + 0.8164966), 0.5)", 0.0, 1e-5},
            {"superquadricField(vec3(0.6, 0.0, 4.5 + 0.8), 0.8)", 1.0, 1e-5},
            {"superquadricField(vec3(0.0, 2.0, 4.5), 0.8)", 4.0, 1e-4},
        });
    }
}

// The values `components` floats a pixel that the fragment program built
// from `source` draws over a float target of width x height texels
// (internalFormat, read back as format), bottom row first; `uniforms` sets
// the program's uniforms once it is in use. Empty if the program or its
// target cannot be made.
std::vector<float> drawnFloats(const std::string& source, const char* what, GLenum internalFormat, GLenum format,
                               int components, int width, int height,
                               const std::function<void(GLuint)>& uniforms = {})
{
    GLuint program = 0, texture = 0, framebuffer = 0;
    if (createFragmentProgram(source.c_str(), what, program)) return {};
    if (!makeFloatTarget(internalFormat, format, width, height, texture, framebuffer)) {
        gl.deleteProgram(program);
        return {};
    }
    gl.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    gl.useProgram(program);
    if (uniforms) uniforms(program);
    glRectf(-1, -1, 1, 1);
    std::vector<float> values(size_t(width) * size_t(height) * size_t(components));
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), format, GL_FLOAT, values.data());
    gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.useProgram(0);
    glDeleteTextures(1, &texture);
    gl.deleteProgram(program);
    return values;
}

// The number of floats x with bit patterns in (first, last] at which the
// expression f(x) (GLSL, of x) is below f at the float before x, or is below
// 0 or not a number; worked out on the rasterizer, 64 floats a pixel. -1 if
// the program or its target cannot be made.
double countFalls(const std::string& f, uint32_t first, uint32_t last)
{
    const uint32_t EACH = 64, SIDE = 4096;
    const uint32_t pixels = (last - first + EACH - 1) / EACH;
    const uint32_t height = (pixels + SIDE - 1) / SIDE;
    const std::string source =
        "#version 330 compatibility\n"
        "uniform int first;\n"
        "uniform int last;\n"
        "float f(float x) { return " + f + "; }\n"
        "void main()\n{\n"
        "    int start = first + (int(gl_FragCoord.y) * " + std::to_string(SIDE) + " + int(gl_FragCoord.x)) * " +
        std::to_string(EACH) + ";\n"
        "    float before = f(intBitsToFloat(start));\n"
        "    float falls = 0.0;\n"
        "    for (int k = 1; k <= " + std::to_string(EACH) + "; k++) {\n"
        "        if (start + k > last) break;\n"
        "        float value = f(intBitsToFloat(start + k));\n"
        "        if (!(value >= before) || !(value >= 0.0)) falls += 1.0;\n"
        "        before = value;\n"
        "    }\n"
        "    gl_FragColor = vec4(falls, 0.0, 0.0, 1.0);\n"
        "}\n";
    const std::vector<float> falls =
        drawnFloats(source, "fall count program", GL_R32F, GL_RED, 1, int(SIDE), int(height), [&](GLuint program) {
            gl.uniform1i(gl.getUniformLocation(program, "first"), GLint(first));
            gl.uniform1i(gl.getUniformLocation(program, "last"), GLint(last));
        });
    if (falls.empty()) return -1;
    double total = 0;
    for (size_t k = 0; k < pixels; ++k) total += falls[k];
    return total;
}

// The greatest terrain height the renderer works out for x from -32 to 32
// (beyond the reach of any ray marched) in steps of 1/4096 and for waves in
// z at 128 phases over their period, shifted by up to 15 whole turns (a
// ray's z plus the scene time reaches about 100); NaN if any height is not a
// number (their sum carries it, where maxOf would drop it), -1 if the
// program or its target cannot be made.
double greatestTerrainHeight()
{
    const int WIDTH = 4096, HEIGHT = 64, PHASES = 128;
    const std::string source = std::string(sceneSharedSource) +
        "void main()\n{\n"
        "    float x = -32.0 + (floor(gl_FragCoord.y) * 4096.0 + floor(gl_FragCoord.x)) / 4096.0;\n"
        "    float turns = floor(gl_FragCoord.y / 4.0) * 6.2831853;\n"
        "    float greatest = -9.0;\n"
        "    float sum = 0.0;\n"
        "    for (int k = 0; k < " + std::to_string(PHASES) + "; k++) {\n"
        "        float phase = float(k) * (6.2831853 / " + std::to_string(PHASES) + ".0) + turns;\n"
        "        float height = terrainHeightWaves(x, vec2(sin(phase), cos(phase)));\n"
        "        greatest = maxOf(greatest, height);\n"
        "        sum = sum + height;\n"
        "    }\n"
        "    gl_FragColor = vec4(greatest, sum, 0.0, 1.0);\n"
        "}\n";
    const std::vector<float> values =
        drawnFloats(source, "terrain height program", GL_RG32F, GL_RG, 2, WIDTH, HEIGHT);
    if (values.empty()) return -1;
    double greatest = -9;
    for (size_t k = 0; k < values.size(); k += 2) {
        if (std::isnan(values[k + 1])) return NOT_A_NUMBER;
        greatest = std::max(greatest, double(values[k]));
    }
    return greatest;
}

// The rays that rise at R.y 0.015 or more are not marched: they pass 40
// within forty steps only while the terrain's height is a number below
// 0.73. Its greatest value is 0.72191 (near x = 4.2128, where the waves in z
// add sqrt(1/25 + cos(x + 2)^2 / 9)); the phases sampled here come within
// about 1e-4 of it, and the renderer's sines and cosines keep the height
// well below the bound.
TEST_F(SharedFunctions, TerrainHeightStaysBelowTheBoundOfTheUnmarchedRays)
{
    const double greatest = greatestTerrainHeight();
    EXPECT_GT(greatest, 0.721);
    EXPECT_LT(greatest, 0.7225);
}

// The contour lines take pow(f, 7.0) once, of the greatest falloff f of the
// planes, in place of the greatest of pow(f, 7.0) over the planes: the same
// value only while pow(x, 7.0) never falls as x grows over [0, 1] and is
// never below 0. Checked at every float there, as this renderer works it out.
TEST_F(SharedFunctions, PowerSevenNeverFallsOnTheUnitInterval)
{
    const uint32_t ONE = 0x3f800000;  // the bits of 1.0
    EXPECT_EQ(0.0, countFalls("pow(x, 7.0)", 0, ONE));
    // The count sees falls: fract(1000 x) falls 1000 times from 0 to 1.
    EXPECT_EQ(1000.0, countFalls("fract(x * 1000.0)", 0x3a800000, ONE));  // from 2^-10
}

}  // namespace
