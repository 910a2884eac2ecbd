/*
 * Chooses the H.264 level for a frame size and builds the filter and encoder options of the web
 * picture.
 */
#include "web_coding.h"

std::string h264Level(const FrameSize& size)
{
    // Macroblocks of 16 × 16 pixels in a frame and in a second, against each
    // level's largest frame and rate (ITU-T H.264, table A-1).
    struct Level {
        const char* name;
        long frame, perSecond;
    };
    static const Level LEVELS[] = {
        {"3.1", 3600, 108000},    {"3.2", 5120, 216000},    {"4.1", 8192, 245760},     {"4.2", 8704, 522240},
        {"5.1", 36864, 983040},   {"5.2", 36864, 2073600},  {"6.0", 139264, 4177920},  {"6.1", 139264, 8355840},
        {"6.2", 139264, 16711680},
    };
    // Partial macroblocks count as whole: 1920x1080 gives 120 × 68 = 8160 a frame and 489600 a
    // second, which fits level 4.1's frame but not its rate, so 4.2 is chosen.
    const long frame = long((size.width + 15) / 16) * long((size.height + 15) / 16);
    // The first match is the lowest level only because the table ascends; keep it sorted.
    for (const Level& level : LEVELS)
        if (frame <= level.frame && frame * FRAMES_PER_SECOND <= level.perSecond) return level.name;
    return "6.2";
}

std::string webPictureFilter(const std::string& from)
{
    return "zscale=" + from + "matrix=709:range=limited:filter=spline36,format=yuv420p";
}

std::vector<std::string> webVideoCoding(const FrameSize& size)
{
    // The colour tags must agree with the matrix and range that webPictureFilter converts to, or
    // players show wrong colours.
    std::vector<std::string> args = {"-c:v", "libx264", "-preset", "slow", "-crf", "16", "-profile:v", "high",
                                     "-pix_fmt", "yuv420p", "-color_primaries", "bt709", "-color_trc",
                                     "iec61966-2-1", "-colorspace", "bt709", "-color_range", "tv"};
    if (!(size == FrameSize{})) {
        args.push_back("-level:v");
        args.push_back(h264Level(size));
    }
    return args;
}

bool webSizeFits(const FrameSize& size)
{
    return size.width % 2 == 0 && size.height % 2 == 0;
}
