#include "loudness.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The number after `label` that follows `section` in `text`.
bool numberAfter(const std::string& text, const std::string& section, const std::string& label, double& value)
{
    const size_t at = text.rfind(section);
    if (at == std::string::npos) return false;
    const size_t labelAt = text.find(label, at + section.size());
    if (labelAt == std::string::npos) return false;
    const char* from = text.c_str() + labelAt + label.size();
    char* end = nullptr;
    value = std::strtod(from, &end);
    return end != from;
}

}  // namespace

Problem readLoudness(const std::string& messages, Loudness& loudness)
{
    if (numberAfter(messages, "Integrated loudness:", "I:", loudness.integratedLufs) &&
        numberAfter(messages, "True peak:", "Peak:", loudness.truePeakDbtp))
        return {};
    return Problem{"ffmpeg did not say its loudness"};
}

double headroomGainDb(double truePeakDbtp, double margin)
{
    return std::min(0.0, MAX_TRUE_PEAK_DBTP - margin - truePeakDbtp);
}
