// A case of a test run at one picture size and one frame time, printed and
// named by both: "s320x200_t40000".
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "picture_format.h"

struct SizeAndTime {
    FrameSize size;
    int t;   // whole milliseconds
};

inline void PrintTo(const SizeAndTime& c, std::ostream* out)
{
    *out << c.size.text() << " at t = " << c.t << " ms";
}

inline std::string sizeAndTimeName(const testing::TestParamInfo<SizeAndTime>& info)
{
    std::string name = "s";
    name += info.param.size.text();
    name += "_t";
    name += std::to_string(info.param.t);
    return name;
}
