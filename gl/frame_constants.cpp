#include "frame_constants.h"

#include <string>

#include "fragment_program.h"
#include "gl_functions.h"
#include "scene_shader.h"
#include "slice_reach.h"

namespace {

// Where each group of values lies in the row of texels, and how many.
constexpr int CONTOUR_WAVES = 0, CONTOUR_PLANE_COUNT = 30;
constexpr int X_FACTORS_ZOOM = 30, Y_FACTORS_E = 31, Z_FACTORS_SIGMA = 32;
static_assert(Z_FACTORS_SIGMA + 1 == FIRST_ACT_CONSTANTS_TEXELS);

GLuint constantsProgram = 0;
GLuint constantsFramebuffer = 0;
GLuint constantsTexture = 0;

// The row as read back: four floats per texel.
float texels[FIRST_ACT_CONSTANTS_TEXELS * 4];

Problem cannot(const std::string& what)
{
    return Problem{"cannot build the first act's frame constants: " + what};
}

// The values of one group, each texel's first `components` floats one after
// the other, as glUniform*fv takes an array.
const float* gathered(int first, int count, int components)
{
    static float values[FIRST_ACT_CONSTANTS_TEXELS * 4];
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < components; ++k) values[i * components + k] = texels[(first + i) * 4 + k];
    return values;
}

}  // namespace

Problem createFrameConstants()
{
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

void setFrameConstants(GLuint program, const FrameConstantsUniforms& uniforms, const FrameSize& size, int t)
{
    GLint sceneFramebuffer = 0;
    GLint viewport[4] = {};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &sceneFramebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);

    gl.bindFramebuffer(GL_FRAMEBUFFER, constantsFramebuffer);
    glViewport(0, 0, FIRST_ACT_CONSTANTS_TEXELS, 1);
    gl.useProgram(constantsProgram);
    setSceneTime(constantsProgram, size, t);
    glRectf(-1.0f, -1.0f, 1.0f, 1.0f);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, FIRST_ACT_CONSTANTS_TEXELS, 1, GL_RGBA, GL_FLOAT, texels);
    gl.bindFramebuffer(GL_FRAMEBUFFER, GLuint(sceneFramebuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);

    gl.useProgram(program);
    gl.uniform2fv(uniforms.contourWaves, CONTOUR_PLANE_COUNT, gathered(CONTOUR_WAVES, CONTOUR_PLANE_COUNT, 2));
    gl.uniform4fv(uniforms.xFactorsZoom, 1, gathered(X_FACTORS_ZOOM, 1, 4));
    gl.uniform4fv(uniforms.yFactorsE, 1, gathered(Y_FACTORS_E, 1, 4));
    gl.uniform4fv(uniforms.zFactorsSigma, 1, gathered(Z_FACTORS_SIGMA, 1, 4));
    const float e = texels[Y_FACTORS_E * 4 + 3], sigmaMorphed = texels[Z_FACTORS_SIGMA * 4 + 3];
    gl.uniform1f(uniforms.sliceReachSquared, float(sliceReachSquared(e, sigmaMorphed)));
}
