/*
 * Computes rows of light-point cells on the GPU and keeps their lit cells in memory for the life
 * of the process. createLightPointCells must succeed first; workOutCellRows then draws the rows
 * still missing in batches, and litCellsOfRow hands out the stored results. The row store and its
 * known flags share one index and grow together.
 */
#include "light_point_cells.h"

#include "fragment_program.h"
#include "gl_functions.h"
#include "scene_shader.h"

namespace {

// Rows worked out in one draw.
constexpr int ROWS_PER_DRAW = 64;

GLuint cellsProgram = 0;
GLint cellOrigin = -1;
GLuint cellsFramebuffer = 0;
GLuint cellsTexture = 0;

// Row y - CELL_Y_FIRST; known[...] once it has been worked out.
std::vector<std::vector<LitCell>> rows;
// Tells a row that was worked out and has no lit cells from one not drawn yet; both are empty in
// rows.
std::vector<bool> known;

// The texels of one draw as read back: (litLow, litHigh) per cell.
float texels[ROWS_PER_DRAW * CELL_ROW_WIDTH * 2];

// Rows first to first + count - 1, all unknown so far.
void workOut(int first, int count)
{
    // Cells are appended to their row, so calling this again for a known row would store them
    // twice. count may be at most ROWS_PER_DRAW, the height of both the texture and texels.
    gl.uniform2f(cellOrigin, float(CELL_X_FIRST), float(first));
    glViewport(0, 0, CELL_ROW_WIDTH, count);
    glRectf(-1.0f, -1.0f, 1.0f, 1.0f);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, CELL_ROW_WIDTH, count, GL_RG, GL_FLOAT, texels);
    for (int r = 0; r < count; ++r) {
        const float* texel = texels + size_t(r) * CELL_ROW_WIDTH * 2;
        int lit = 0;
        // Counting first lets the row, which is kept for good, reserve just the space it needs.
        for (int x = 0; x < CELL_ROW_WIDTH; ++x) lit += texel[x * 2] != 0.0f || texel[x * 2 + 1] != 0.0f;
        std::vector<LitCell>& row = rows[size_t(first + r - CELL_Y_FIRST)];
        row.reserve(size_t(lit));
        for (int x = 0; x < CELL_ROW_WIDTH; ++x) {
            // Whole numbers below 2^20, held exactly.
            const uint64_t low = uint64_t(texel[x * 2]);
            const uint64_t high = uint64_t(texel[x * 2 + 1]);
            // The shift binds tighter than the or: low fills bits 0 to 19 and high bits 20 to 39.
            // With low 5 and high 1, layers 0, 2 and 20 are lit.
            if (low != 0 || high != 0) row.push_back({uint64_t(CELL_X_FIRST + x), low | high << 20});
        }
        known[size_t(first + r - CELL_Y_FIRST)] = true;
    }
}

}  // namespace

Problem createLightPointCells()
{
    const char* sources[] = {LIGHT_POINT_CELLS_DEFINE, sceneShaderSource};
    if (Problem problem = createFragmentProgram(sources, 2, "light point cells program", cellsProgram))
        return problem;
    cellOrigin = gl.getUniformLocation(cellsProgram, "cellOrigin");

    // The bits are written and read as the floats they are.
    if (!makeFloatTarget(GL_RG32F, GL_RG, CELL_ROW_WIDTH, ROWS_PER_DRAW, cellsTexture, cellsFramebuffer))
        return Problem{"cannot build the light point cells: the float framebuffer cannot be made"};
    return {};
}

void workOutCellRows(int firstY, int lastY)
{
    // The store only grows. Growing can move the rows, so a reference from litCellsOfRow should
    // not be held across this call.
    if (size_t(lastY - CELL_Y_FIRST + 1) > rows.size()) {
        rows.resize(size_t(lastY - CELL_Y_FIRST + 1));
        known.resize(rows.size(), false);
    }
    GLint sceneFramebuffer = 0;
    GLint viewport[4] = {};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &sceneFramebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    gl.bindFramebuffer(GL_FRAMEBUFFER, cellsFramebuffer);
    gl.useProgram(cellsProgram);

    int y = firstY;
    // Joins neighbouring unknown rows into one draw. Rows 940 to 1100, all unknown, take three
    // draws of 64, 64 and 33 rows; a known row ends a batch and is skipped.
    while (y <= lastY) {
        if (known[size_t(y - CELL_Y_FIRST)]) {
            ++y;
            continue;
        }
        int count = 1;
        while (count < ROWS_PER_DRAW && y + count <= lastY && !known[size_t(y + count - CELL_Y_FIRST)]) ++count;
        workOut(y, count);
        y += count;
    }

    gl.useProgram(0);
    gl.bindFramebuffer(GL_FRAMEBUFFER, GLuint(sceneFramebuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

const std::vector<LitCell>& litCellsOfRow(int y)
{
    return rows[size_t(y - CELL_Y_FIRST)];
}
