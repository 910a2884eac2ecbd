/*
 * Draws the values that a frame's pixels share into a one-row float target, reads them back and
 * hands them to a program as uniforms. createFrameConstants must succeed before
 * workOutFrameConstants, which uses the program and framebuffer kept in file-level variables. The
 * result travels as a plain FrameConstants, so one frame's values can be set in several programs.
 */
#include "frame_constants.h"

#include <string>

#include "fragment_program.h"
#include "gl_functions.h"
#include "scene_shader.h"
#include "slice_reach.h"

namespace {

// Where each group of values lies in the row of texels, and how many.
constexpr int CONTOUR_WAVES = 0, CONTOUR_PLANE_COUNT = 30;
// Each of these groups is a single texel following the contour planes' texels 0 to 29. Its fourth
// float is a scalar of its own: e is float 31 * 4 + 3 = 127 of the row.
constexpr int X_FACTORS_ZOOM = 30, Y_FACTORS_E = 31, Z_FACTORS_SIGMA = 32;
static_assert(Z_FACTORS_SIGMA + 1 == FIRST_ACT_CONSTANTS_TEXELS);

GLuint constantsProgram = 0;
GLuint constantsFramebuffer = 0;
GLuint constantsTexture = 0;

// The read-back writes four floats for each texel straight into FrameConstants::texels, so the
// array must hold exactly 33 * 4 = 132.
static_assert(FIRST_ACT_CONSTANTS_TEXELS * 4 == FIRST_ACT_CONSTANTS_FLOATS);

Problem cannot(const std::string& what)
{
    return Problem{"cannot build the first act's frame constants: " + what};
}

// The values of one group, each texel's first `components` floats one after
// the other, as glUniform*fv takes an array.
const float* gathered(const float* texels, int first, int count, int components)
{
    // One buffer serves all calls: a result is valid only until the next call, which is enough
    // because glUniform*fv copies the values before it returns.
    static float values[FIRST_ACT_CONSTANTS_FLOATS];
    // With first 0 and components 2, texel 1's floats 4 and 5 land in values 2 and 3, and its
    // other two floats are dropped.
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < components; ++k) values[i * components + k] = texels[(first + i) * 4 + k];
    return values;
}

}  // namespace

Problem createFrameConstants()
{
    // The define comes first so that it is in force for the whole scene source.
    const char* sources[] = {FIRST_ACT_CONSTANTS_DEFINE, sceneShaderSource};
    if (Problem problem = createFragmentProgram(sources, 2, "frame constants program", constantsProgram))
        return problem;

    // The values are written and read as the floats they are.
    if (!makeFloatTarget(GL_RGBA32F, GL_RGBA, FIRST_ACT_CONSTANTS_TEXELS, 1, constantsTexture, constantsFramebuffer))
        return cannot("the float framebuffer cannot be made");
    return {};
}

FrameConstantsUniforms frameConstantsUniforms(GLuint program)
{
    return {gl.getUniformLocation(program, "contourWaves"), gl.getUniformLocation(program, "sliceXFactorsZoom"),
            gl.getUniformLocation(program, "sliceYFactorsE"), gl.getUniformLocation(program, "sliceZFactorsSigma"),
            gl.getUniformLocation(program, "sliceReachSquared")};
}

FrameConstants workOutFrameConstants(const FrameSize& size, int t)
{
    GLint sceneFramebuffer = 0;
    GLint viewport[4] = {};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &sceneFramebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);

    FrameConstants constants;
    gl.bindFramebuffer(GL_FRAMEBUFFER, constantsFramebuffer);
    glViewport(0, 0, FIRST_ACT_CONSTANTS_TEXELS, 1);
    gl.useProgram(constantsProgram);
    setSceneTime(constantsProgram, size, t);
    // The rectangle spans all of clip space, so with the viewport above it the shader runs once
    // for each texel of the row.
    glRectf(-1.0f, -1.0f, 1.0f, 1.0f);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, FIRST_ACT_CONSTANTS_TEXELS, 1, GL_RGBA, GL_FLOAT, constants.texels);
    gl.bindFramebuffer(GL_FRAMEBUFFER, GLuint(sceneFramebuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    gl.useProgram(0);
    const float e = constants.texels[Y_FACTORS_E * 4 + 3], sigmaMorphed = constants.texels[Z_FACTORS_SIGMA * 4 + 3];
    constants.sliceReachSquared = float(sliceReachSquared(e, sigmaMorphed));
    return constants;
}

void setFrameConstants(GLuint program, const FrameConstantsUniforms& uniforms, const FrameConstants& constants)
{
    const float* texels = constants.texels;
    // glUniform* acts on the program in use, so this has to come before the uniforms are set.
    gl.useProgram(program);
    gl.uniform2fv(uniforms.contourWaves, CONTOUR_PLANE_COUNT, gathered(texels, CONTOUR_WAVES, CONTOUR_PLANE_COUNT, 2));
    gl.uniform4fv(uniforms.xFactorsZoom, 1, gathered(texels, X_FACTORS_ZOOM, 1, 4));
    gl.uniform4fv(uniforms.yFactorsE, 1, gathered(texels, Y_FACTORS_E, 1, 4));
    gl.uniform4fv(uniforms.zFactorsSigma, 1, gathered(texels, Z_FACTORS_SIGMA, 1, 4));
    gl.uniform1f(uniforms.sliceReachSquared, constants.sliceReachSquared);
}
