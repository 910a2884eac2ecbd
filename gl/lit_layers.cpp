#include "lit_layers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fragment_program.h"
#include "gl_functions.h"
#include "light_point_cells.h"
#include "scene_shader.h"

namespace {

constexpr int LAYERS = 40;

GLuint gridProgram = 0;
GLint gridAlongRows = -1;

// The grid coordinates as drawn: a row of the frame's width per layer
// (kx in red), and a column of the frame's height per layer (ky in green).
GLuint columnsFramebuffer = 0, columnsTexture = 0;
GLuint rowsFramebuffer = 0, rowsTexture = 0;
GLuint litTexture = 0;
FrameSize madeFor{0, 0};

std::vector<float> kxOfColumn;   // [layer * width + column]
std::vector<float> kyOfRow;      // [row * LAYERS + layer]
std::vector<float> image;

// One layer's columns in order of their cell x, and its rows with ky above
// 935 in order of their cell y: the columns of cell x are
// columns[columnStart[x - CELL_X_FIRST]] up to before columnStart[x -
// CELL_X_FIRST + 1], and likewise the rows of cell y from the lowest y.
std::vector<int> columnStart, columns;
std::vector<int> rowStart, rows;

void makeTexture(GLuint texture, int width, int height)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG32F, width, height, 0, GL_RG, GL_FLOAT, nullptr);
}

// The textures and buffers for frames of `size`, made when the size changes.
void makeFor(const FrameSize& size)
{
    if (size == madeFor) return;
    makeTexture(columnsTexture, size.width, LAYERS);
    makeTexture(rowsTexture, LAYERS, size.height);
    gl.activeTexture(GL_TEXTURE0 + LIT_LAYERS_TEXTURE_UNIT);
    makeTexture(litTexture, size.width, size.height);
    gl.activeTexture(GL_TEXTURE0);
    kxOfColumn.assign(size_t(size.width) * LAYERS, 0.0f);
    kyOfRow.assign(size_t(size.height) * LAYERS, 0.0f);
    image.assign(size_t(size.width) * size_t(size.height) * 2, 0.0f);
    columns.assign(size_t(size.width), 0);
    rows.assign(size_t(size.height), 0);
    madeFor = size;
}

// Draws the grid coordinates of every layer and reads them back.
void drawGrid(const FrameSize& size, int t)
{
    gl.useProgram(gridProgram);
    setSceneTime(gridProgram, size, t);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);

    gl.bindFramebuffer(GL_FRAMEBUFFER, columnsFramebuffer);
    glViewport(0, 0, size.width, LAYERS);
    gl.uniform1f(gridAlongRows, 0.0f);
    glRectf(-1.0f, -1.0f, 1.0f, 1.0f);
    glReadPixels(0, 0, size.width, LAYERS, GL_RED, GL_FLOAT, kxOfColumn.data());

    gl.bindFramebuffer(GL_FRAMEBUFFER, rowsFramebuffer);
    glViewport(0, 0, LAYERS, size.height);
    gl.uniform1f(gridAlongRows, 1.0f);
    glRectf(-1.0f, -1.0f, 1.0f, 1.0f);
    glReadPixels(0, 0, LAYERS, size.height, GL_GREEN, GL_FLOAT, kyOfRow.data());
    gl.useProgram(0);
}

// Sorts `count` items by their key (first to last) by counting: items of key
// k end up at sorted[start[k - first]] up to before start[k - first + 1].
template <typename KeyOf>
void sortByKey(int count, int first, int last, KeyOf keyOf, std::vector<int>& start, std::vector<int>& sorted)
{
    start.assign(size_t(last - first + 2), 0);
    for (int i = 0; i < count; ++i) {
        const int key = keyOf(i);
        if (key >= first) ++start[size_t(key - first + 1)];
    }
    for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    std::vector<int> next(start.begin(), start.end() - 1);
    for (int i = 0; i < count; ++i) {
        const int key = keyOf(i);
        if (key >= first) sorted[size_t(next[size_t(key - first)]++)] = i;
    }
}

// The cell x of column `column` in `layer`.
int cellX(const FrameSize& size, int layer, int column)
{
    const float kx = kxOfColumn[size_t(layer) * size_t(size.width) + size_t(column)];
    const int x = int(std::floor(kx));
    if (!(x >= CELL_X_FIRST && x < CELL_X_FIRST + CELL_ROW_WIDTH)) {
        // |c.x| < 0.7 keeps every pixel within the cells' columns.
        std::fprintf(stderr, "light points: grid coordinate %g outside the cells\n", double(kx));
        std::abort();
    }
    return x;
}

// The cell y of row `row` in `layer`, or CELL_Y_FIRST - 1 where ky is not
// above 935 and the layer lights no pixel of the row.
int cellY(int layer, int row)
{
    const float ky = kyOfRow[size_t(row) * LAYERS + size_t(layer)];
    return ky > 935.0f ? int(std::floor(ky)) : CELL_Y_FIRST - 1;
}

void addLayer(const FrameSize& size, int layer, int lowestY, int highestY)
{
    sortByKey(
        size.width, CELL_X_FIRST, CELL_X_FIRST + CELL_ROW_WIDTH - 1,
        [&](int column) { return cellX(size, layer, column); }, columnStart, columns);
    sortByKey(
        size.height, lowestY, highestY, [&](int row) { return cellY(layer, row); }, rowStart, rows);

    const int half = layer < 20 ? 0 : 1;
    const float bit = float(1 << (layer % 20));
    const uint64_t mask = uint64_t(1) << layer;
    for (int y = lowestY; y <= highestY; ++y) {
        const int firstRow = rowStart[size_t(y - lowestY)], endRow = rowStart[size_t(y - lowestY + 1)];
        if (firstRow == endRow) continue;
        for (const LitCell& cell : litCellsOfRow(y)) {
            if ((cell.layers & mask) == 0) continue;
            const int x = int(cell.x);
            const int firstColumn = columnStart[size_t(x - CELL_X_FIRST)];
            const int endColumn = columnStart[size_t(x - CELL_X_FIRST + 1)];
            for (int r = firstRow; r < endRow; ++r) {
                float* row = image.data() + size_t(rows[size_t(r)]) * size_t(size.width) * 2;
                for (int c = firstColumn; c < endColumn; ++c) row[size_t(columns[size_t(c)]) * 2 + half] += bit;
            }
        }
    }
}

}  // namespace

Problem createLitLayers()
{
    const char* sources[] = {LIGHT_POINT_GRID_DEFINE, sceneShaderSource};
    if (Problem problem = createFragmentProgram(sources, 2, "light point grid program", gridProgram))
        return problem;
    gridAlongRows = gl.getUniformLocation(gridProgram, "gridAlongRows");
    if (Problem problem = createLightPointCells()) return problem;

    GLint sceneFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &sceneFramebuffer);
    glGenTextures(1, &columnsTexture);
    glGenTextures(1, &rowsTexture);
    glGenTextures(1, &litTexture);
    // The smallest frame to begin with; the first frame of light points
    // makes them for its size.
    madeFor = FrameSize{0, 0};
    makeFor(FrameSize{64, 64});
    bool complete = true;
    for (auto [framebuffer, texture] : {std::pair{&columnsFramebuffer, columnsTexture}, {&rowsFramebuffer, rowsTexture}}) {
        gl.genFramebuffers(1, framebuffer);
        gl.bindFramebuffer(GL_FRAMEBUFFER, *framebuffer);
        gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        complete = complete && gl.checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    gl.bindFramebuffer(GL_FRAMEBUFFER, GLuint(sceneFramebuffer));
    if (!complete || glGetError() != GL_NO_ERROR)
        return Problem{"cannot build the light points' lit layers: the float framebuffers cannot be made"};
    return {};
}

void setLitLayers(const FrameSize& size, int t)
{
    makeFor(size);
    GLint sceneFramebuffer = 0;
    GLint viewport[4] = {};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &sceneFramebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    drawGrid(size, t);
    gl.bindFramebuffer(GL_FRAMEBUFFER, GLuint(sceneFramebuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);

    int lowestY = INT_MAX, highestY = CELL_Y_FIRST - 1;
    for (int layer = 0; layer < LAYERS; ++layer)
        for (int row = 0; row < size.height; ++row) {
            const int y = cellY(layer, row);
            if (y >= CELL_Y_FIRST) {
                lowestY = std::min(lowestY, y);
                highestY = std::max(highestY, y);
            }
        }
    std::fill(image.begin(), image.end(), 0.0f);
    if (highestY >= CELL_Y_FIRST) {
        workOutCellRows(lowestY, highestY);
        for (int layer = 0; layer < LAYERS; ++layer) addLayer(size, layer, lowestY, highestY);
    }

    gl.activeTexture(GL_TEXTURE0 + LIT_LAYERS_TEXTURE_UNIT);
    glBindTexture(GL_TEXTURE_2D, litTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.width, size.height, GL_RG, GL_FLOAT, image.data());
    gl.activeTexture(GL_TEXTURE0);
}

const std::vector<float>& litLayersImage()
{
    return image;
}
