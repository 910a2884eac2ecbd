#include "contour_terms.h"

#include <algorithm>
#include <cmath>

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

std::vector<PlaneSpan> contourPlanesOfTiles(const FrameSize& size, const std::vector<TileReach>& reaches, int t)
{
    // The margin on delta: far above the shader's rounding and the
    // difference of its sines and cosines from these.
    constexpr double MARGIN = 0.01;
    const float sceneTimeF = float(t) * 0.001f;
    const double sceneTime = sceneTimeF;
    const double waveAmount = std::clamp(sceneTime / 4.0 - 5.0, 0.0, 1.0);
    const float firstDepth = 30.0f - (sceneTimeF - std::floor(sceneTimeF));
    const int columns = (size.width + TILE_SIZE - 1) / TILE_SIZE;
    // For each plane and column of tiles, the least and greatest s from
    // which the plane's line reaches a pixel of that column (lowest[plane *
    // columns + tile column]); its lines reach up to `width` further.
    std::vector<double> lowest(size_t(CONTOUR_PLANES) * columns, INFINITY), highest(lowest.size(), -INFINITY);
    double width[CONTOUR_PLANES];
    for (int plane = 0; plane < CONTOUR_PLANES; ++plane) {
        const double g = double(firstDepth - float(plane));
        const double zPhase = (g + 1.0) + sceneTime;
        const double zSin = std::sin(zPhase), zCos = std::cos(zPhase);
        width[plane] = (2.0 + 2.0 * MARGIN) / (1.0 + g);
        for (int column = 0; column < size.width; ++column) {
            const double x = ((column + 0.5) / size.width - 0.5) * 1.4 * (1.0 + g);
            const double height = std::sin(5.0 * x) / 15.0 + std::cos(x + 1.5) / 3.0 + zSin / 5.0 - std::cos(x + 2.0) * zCos / 3.0;
            const double from = (0.5 - waveAmount * height - MARGIN) / (1.0 + g);
            const size_t at = size_t(plane) * columns + size_t(column / TILE_SIZE);
            lowest[at] = std::min(lowest[at], from);
            highest[at] = std::max(highest[at], from);
        }
    }
    std::vector<PlaneSpan> spans;
    spans.reserve(reaches.size());
    for (size_t tile = 0; tile < reaches.size(); ++tile) {
        const TileReach& reach = reaches[tile];
        // s = -c.y, of the pixels below the horizon.
        const double sLow = std::max(0.0, -reach.yHigh), sHigh = -reach.yLow;
        const size_t column = tile % size_t(columns);
        PlaneSpan span{CONTOUR_PLANES, -1};
        for (int plane = 0; plane < CONTOUR_PLANES && sHigh > 0; ++plane) {
            const size_t at = size_t(plane) * columns + column;
            // Some pixel may have s between `from` and `from + width`.
            if (lowest[at] < sHigh && highest[at] + width[plane] > sLow) {
                span.first = std::min(span.first, float(plane));
                span.last = float(plane);
            }
        }
        spans.push_back(span);
    }
    return spans;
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
