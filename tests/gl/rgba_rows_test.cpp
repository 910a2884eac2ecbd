#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "fragment_program.h"
#include "frame_render.h"
#include "gl_functions.h"
#include "graphics_context.h"
#include "rgba_rows.h"

namespace {

// Both ways of packing (the fast one and the one a processor without SSSE3
// runs), every count from none to past a few of the four-pixel steps, at an
// offset from any alignment; no byte before or after the RGB pixels is
// written.
TEST(RgbaRows, PackKeepsTheFirstThreeBytesOfEachPixel)
{
    const struct {
        const char* name;
        void (*pack)(const unsigned char*, unsigned char*, size_t);
    } ways[] = {{"packRgbaToRgb", packRgbaToRgb}, {"packRgbaToRgbEachPixel", packRgbaToRgbEachPixel}};
    std::mt19937 random(7);
    for (const auto& way : ways)
        for (size_t count = 0; count <= 41; ++count) {
            std::vector<unsigned char> rgba(count * 4 + 1), rgb(count * 3 + 2, 0xA5);
            for (unsigned char& byte : rgba) byte = (unsigned char)random();
            way.pack(rgba.data() + 1, rgb.data() + 1, count);
            for (size_t i = 0; i < count; ++i)
                for (size_t k = 0; k < 3; ++k)
                    ASSERT_EQ(rgba[1 + 4 * i + k], rgb[1 + 3 * i + k]) << way.name << ", pixel " << i << " of " << count;
            EXPECT_EQ(0xA5, rgb.front()) << way.name << ", " << count;
            EXPECT_EQ(0xA5, rgb.back()) << way.name << ", " << count;
        }
}

// The frame as the capture reads it back against one RGB read by GL, at
// sizes whose heights are not whole numbers of bands and whose rows are as
// narrow as 7 pixels, on a picture whose every channel, alpha too, varies.
TEST(RgbaRows, FrameReadBackEqualsAnRgbReadBack)
{
    for (const FrameSize size : {FrameSize{}, FrameSize{1281, 721}, FrameSize{7, 5}, FrameSize{3840, 2160}}) {
        SceneRenderer renderer;
        ASSERT_FALSE(openGraphicsContext(renderer.context, size)) << size.text();
        prepareFrames(renderer, size);
        SceneProgram pattern;
        const Problem built = createFragmentProgram(
            "void main() {\n"
            "    vec2 p = floor(gl_FragCoord.xy);\n"
            "    gl_FragColor = vec4(mod(p.x, 256.0), mod(p.y, 256.0), mod(p.x * 7.0 + p.y * 13.0, 256.0),\n"
            "                        mod(p.x * 3.0 + p.y * 5.0, 256.0)) / 255.0;\n"
            "}\n",
            "pattern program", pattern.program);
        ASSERT_FALSE(built) << built.what;
        renderFrameWith(renderer, pattern, 0);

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
