#include "contour_terms.h"

#include "fragment_program.h"
#include "gl_functions.h"
#include "scene_shader.h"

namespace {

constexpr int CONTOUR_PLANES = 30;

GLuint termsProgram = 0;
GLuint termsTexture = 0;
GLuint termsFramebuffer = 0;
int madeForWidth = 0;

}  // namespace

Problem createContourTerms()
{
    const char* sources[] = {CONTOUR_TERMS_DEFINE, sceneShaderSource};
    if (Problem problem = createFragmentProgram(sources, 2, "contour terms program", termsProgram)) return problem;
    // The narrowest frame to begin with; the first frame of contour lines
    // makes the texture for its width.
    madeForWidth = 64;
    gl.activeTexture(GL_TEXTURE0 + CONTOUR_TERMS_TEXTURE_UNIT);
    const bool made = makeFloatTarget(GL_RG32F, GL_RG, madeForWidth, CONTOUR_PLANES, termsTexture, termsFramebuffer);
    gl.activeTexture(GL_TEXTURE0);
    if (!made) return Problem{"cannot build the contour lines' terms: the float framebuffer cannot be made"};
    return {};
}

void setContourTerms(const FrameSize& size, int t)
{
    gl.activeTexture(GL_TEXTURE0 + CONTOUR_TERMS_TEXTURE_UNIT);
    glBindTexture(GL_TEXTURE_2D, termsTexture);
    if (size.width != madeForWidth) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RG32F, size.width, CONTOUR_PLANES, 0, GL_RG, GL_FLOAT, nullptr);
        madeForWidth = size.width;
    }
    gl.activeTexture(GL_TEXTURE0);
    GLint sceneFramebuffer = 0;
    GLint viewport[4] = {};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &sceneFramebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    gl.bindFramebuffer(GL_FRAMEBUFFER, termsFramebuffer);
    glViewport(0, 0, size.width, CONTOUR_PLANES);
    gl.useProgram(termsProgram);
    setSceneTime(termsProgram, size, t);
    glRectf(-1.0f, -1.0f, 1.0f, 1.0f);
    gl.useProgram(0);
    gl.bindFramebuffer(GL_FRAMEBUFFER, GLuint(sceneFramebuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}
