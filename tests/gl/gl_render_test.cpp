// The graphics context, the shader programs and the tile loop on the real
// rasterizer (llvmpipe where there is no GPU).
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fragment_program.h"
#include "frame_png.h"
#include "frame_render.h"
#include "gl_functions.h"
#include "graphics_context.h"
#include "png_reader.h"
#include "scene_program.h"
#include "scene_shader.h"
#include "temp_dir.h"

namespace {

class GlRender : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        opened = !openGraphicsContext(renderer.context);
        prepareFrames(renderer, FrameSize{});
    }
    void SetUp() override { ASSERT_TRUE(opened) << "no graphics context"; }
    static inline SceneRenderer renderer;
    static inline SceneProgram wholeScene;
    static inline bool opened = false;
};

TEST_F(GlRender, SceneShaderSourceAndProgram)
{
    EXPECT_EQ(0, std::strncmp(sceneShaderSource, "uniform vec3 V;", 15));
    EXPECT_EQ(nullptr, std::strstr(sceneShaderSource, "#version"));
    ASSERT_FALSE(createWholeSceneProgram(wholeScene));
    EXPECT_NE(0u, wholeScene.program);
    EXPECT_FALSE(wholeScene.takesFrameConstants);
    ASSERT_FALSE(createScenePrograms(renderer.programs));
    for (int key = 0; key < SCENE_PROGRAMS; ++key) {
        EXPECT_EQ(0u, renderer.programs.byKey[key].program) << "built before its first use: " << key;
        ASSERT_FALSE(buildSceneProgram(renderer.programs, key));
        const SceneProgram& program = renderer.programs.byKey[key];
        EXPECT_NE(0u, program.program) << key;
        EXPECT_EQ(key < SECOND_ACT_PROGRAM, program.takesFrameConstants) << key;
        EXPECT_EQ(key < SECOND_ACT_PROGRAM && (key & LIGHT_POINTS), program.takesLitLayers) << key;
    }
}

// Every scene program but the black one keeps V: the frame loop sets it by
// name every frame.
TEST_F(GlRender, SceneProgramsHaveActiveUniformVOfTypeVec3)
{
    ASSERT_FALSE(createWholeSceneProgram(wholeScene));
    ASSERT_FALSE(createScenePrograms(renderer.programs));
    std::vector<const SceneProgram*> programs = {&wholeScene};
    for (int key = 0; key < BLACK_PROGRAM; ++key) {
        ASSERT_FALSE(buildSceneProgram(renderer.programs, key));
        programs.push_back(&renderer.programs.byKey[key]);
    }
    for (const SceneProgram* record : programs) {
        const GLuint program = record->program;
        GLint count = 0;
        gl.getProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
        std::vector<std::string> found;
        bool vec3V = false;
        for (GLint i = 0; i < count; ++i) {
            char name[64] = {};
            GLint size = 0;
            GLenum type = 0;
            gl.getActiveUniform(program, GLuint(i), sizeof name, nullptr, &size, &type, name);
            found.push_back(name);
            vec3V = vec3V || (std::string(name) == "V" && type == GL_FLOAT_VEC3 && size == 1);
        }
        EXPECT_TRUE(vec3V) << "active uniforms: " << testing::PrintToString(found);
        EXPECT_NE(-1, gl.getUniformLocation(program, "V"));
    }
}

// Each frame is drawn with the program of its own act, the black end with
// none; the programs change where the shader's own scene time crosses 10, 31
// and 46.5 s (the first act gains its contour lines, light points, terrain
// surface), 62 and 104 seconds.
TEST(ScenePrograms, EachFrameIsDrawnWithTheProgramOfItsAct)
{
    const int S = SLICES, C = CONTOUR_LINES, P = LIGHT_POINTS, T = TERRAIN_SURFACE;
    const int cases[][2] = {{0, S},
                            {9999, S},
                            {10000, S | C},
                            {30999, S | C},
                            {31000, S | C | P},
                            {46499, S | C | P},
                            {46500, S | C | P | T},
                            {61999, S | C | P | T},
                            {62000, SECOND_ACT_PROGRAM},
                            {103999, SECOND_ACT_PROGRAM},
                            {104000, NO_PROGRAM},
                            {121533, NO_PROGRAM}};
    for (const auto& [t, key] : cases) EXPECT_EQ(key, sceneProgramAt(t)) << t;
}

TEST_F(GlRender, ProgramThatDoesNotLinkIsReportedWithItsLog)
{
    GLuint program = 1;
    const Problem problem =
        createFragmentProgram("void main() { gl_FragColor = undeclaredColour; }", "test program", program);
    EXPECT_EQ(0u, program);
    EXPECT_EQ(0u, problem.what.find("the test program does not link:\n")) << problem.what;
    EXPECT_NE(std::string::npos, problem.what.find("undeclaredColour")) << problem.what;
}

// With additive blending every drawing of a pixel adds 16 to it: after one
// frame of tiles each pixel must hold exactly 16, whether each tile is
// finished before the next (on a GPU) or the frame at its end (in software).
TEST_F(GlRender, TilesDrawEveryPixelExactlyOnce)
{
    EXPECT_EQ(!rendersInSoftware(), renderer.finishEachTile) << "only a GPU needs each tile finished";
    SceneProgram counting;
    ASSERT_FALSE(createFragmentProgram("void main() { gl_FragColor = vec4(16.0 / 255.0); }", "counting program",
                                       counting.program));
    const bool chosen = renderer.finishEachTile;
    for (const bool finish : {true, false}) {
        renderer.finishEachTile = finish;
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        renderFrameWith(renderer, counting, 0);
        glDisable(GL_BLEND);

        long wrong = 0;
        for (unsigned char byte : renderer.frame) wrong += byte != 16;
        EXPECT_EQ(0, wrong) << (finish ? "each tile finished" : "the frame finished once");
    }
    renderer.finishEachTile = chosen;
}

// Opens a renderer of `size` and draws one frame at time t with the program
// of `source` alone, read back into renderer.frame as the capture reads it.
testing::AssertionResult drawWithProgram(SceneRenderer& renderer, const FrameSize& size, const char* source,
                                         const char* name, int t)
{
    if (openGraphicsContext(renderer.context, size))
        return testing::AssertionFailure() << "no graphics context at " << size.text();
    prepareFrames(renderer, size);
    SceneProgram program;
    if (const Problem built = createFragmentProgram(source, name, program.program))
        return testing::AssertionFailure() << built.what;
    renderFrameWith(renderer, program, t);
    return testing::AssertionSuccess();
}

// Where the uniform and the pixel positions arrive: red in the upper half,
// green in the left half, blue = V.z / 1000, alpha ignored. The read-back
// holds the bottom row first, its rows with no gap whatever the width; the
// picture file the top row first.
TEST(GlRenderSizes, UniformAndOrientationFromShaderToPicture)
{
    for (const FrameSize size : {FrameSize{}, FrameSize{1281, 721}}) {
        SceneRenderer renderer;
        ASSERT_TRUE(drawWithProgram(renderer, size,
                                    "uniform vec3 V;\n"
                                    "void main() {\n"
                                    "    gl_FragColor = vec4(float(gl_FragCoord.y > V.y * 0.5),\n"
                                    "                        float(gl_FragCoord.x < V.x * 0.5), V.z / 1000.0, 1.0);\n"
                                    "}\n",
                                    "orientation program", 502));   // blue 0.502 → 128
        ASSERT_EQ(size.bytes(), renderer.frame.size());

        auto pixel = [&](int column, int rowFromBottom) {
            return renderer.frame.data() + (size_t(rowFromBottom) * size.width + column) * 3;
        };
        for (int row = 0; row < size.height; ++row) {
            const bool upper = row + 0.5 > size.height * 0.5;
            ASSERT_EQ(upper ? 255 : 0, pixel(0, row)[0]) << size.text() << " row " << row;
            ASSERT_EQ(255, pixel(0, row)[1]) << size.text() << " row " << row;
            ASSERT_EQ(128, pixel(0, row)[2]) << size.text() << " row " << row;
            ASSERT_EQ(0, pixel(size.width - 1, row)[1]) << size.text() << " row " << row;
        }

        TempDir dir;
        FILE* file = std::fopen(dir.file("f.png").c_str(), "wb");
        ASSERT_NE(nullptr, file);
        const Problem written = writeFramePng(file, renderer.frame.data(), size);
        std::fclose(file);
        ASSERT_FALSE(written) << written.what;
        const PngPicture picture = readPng(dir.file("f.png"));
        ASSERT_EQ("", picture.error);
        ASSERT_EQ(size.width, picture.width);
        ASSERT_EQ(size.height, picture.height);
    const unsigned char* topLeft = picture.pixels.data();
    const unsigned char* bottomRight = picture.pixels.data() + picture.pixels.size() - 3;
        EXPECT_EQ(255, topLeft[0]);
        EXPECT_EQ(255, topLeft[1]);
        EXPECT_EQ(0, bottomRight[0]);
        EXPECT_EQ(0, bottomRight[1]);
        EXPECT_EQ(128, bottomRight[2]);
    }
}

// The frame as the capture reads it back against one RGB read by GL, at
// sizes whose heights are not whole numbers of bands and whose rows are as
// narrow as 7 pixels, on a picture whose every channel, alpha too, varies.
TEST(GlRenderSizes, FrameReadBackEqualsAnRgbReadBack)
{
    for (const FrameSize size : {FrameSize{}, FrameSize{1281, 721}, FrameSize{7, 5}, FrameSize{3840, 2160}}) {
        SceneRenderer renderer;
        ASSERT_TRUE(drawWithProgram(renderer, size,
                                    "void main() {\n"
                                    "    vec2 p = floor(gl_FragCoord.xy);\n"
                                    "    gl_FragColor = vec4(mod(p.x, 256.0), mod(p.y, 256.0),\n"
                                    "                        mod(p.x * 7.0 + p.y * 13.0, 256.0),\n"
                                    "                        mod(p.x * 3.0 + p.y * 5.0, 256.0)) / 255.0;\n"
                                    "}\n",
                                    "pattern program", 0));

        std::vector<unsigned char> rgb(size.bytes(), 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, size.width, size.height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        ASSERT_EQ(rgb.size(), renderer.frame.size()) << size.text();
        EXPECT_TRUE(rgb == renderer.frame) << size.text();
        // The last pixel, top right: the pattern reaches the read-back's end.
        const size_t last = rgb.size() - 3;
        EXPECT_EQ((size.width - 1) % 256, renderer.frame[last]) << size.text();
        EXPECT_EQ((size.height - 1) % 256, renderer.frame[last + 1]) << size.text();
    }
}

}  // namespace
