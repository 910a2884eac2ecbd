// Reading the encoder's versions out of what ffmpeg writes: its own first
// line ("ffmpeg -version") and x264's, as x264 writes it into the stream of
// a frame it encodes. Kept apart from the runs of ffmpeg so that any text
// can be read with it.
#pragma once

#include <string>

#include "problem.h"

// The text from `start` in `text` up to the first line end or other
// control byte after it (or the end); "" if there is no `start`.
inline std::string lineFrom(const std::string& text, const std::string& start)
{
    const size_t from = text.find(start);
    if (from == std::string::npos) return "";
    size_t end = from;
    while (end < text.size() && (unsigned char)text[end] >= 0x20 && text[end] != 0x7f) ++end;
    return text.substr(from, end - from);
}

struct EncoderVersions {
    std::string versions;   // "ffmpeg version 5.1.6-0+deb12u1; x264 - core 164 r3095 baee400"
    Problem problem;
};

// The versions that `ffmpegOutput` (what "ffmpeg -version" wrote) and
// `stream` (a stream x264 encoded) name, as one line of text: ffmpeg's
// first line up to its " Copyright", and x264's from "x264 - core " up to
// the " - " after it, each with a version after its words. The Problem
// says that either is not there.
inline EncoderVersions encoderVersionsIn(const std::string& ffmpegOutput, const std::string& stream)
{
    const std::string version = "ffmpeg version ";
    std::string ffmpeg = lineFrom(ffmpegOutput, version);
    ffmpeg = ffmpeg.substr(0, ffmpeg.find(" Copyright"));
    const std::string core = "x264 - core ";
    std::string x264 = lineFrom(stream, core);
    x264 = x264.substr(0, x264.find(" - ", core.size()));
    // Each names a version after its words: "ffmpeg version Copyright ..."
    // names none.
    if (ffmpeg.size() <= version.size() || x264.size() <= core.size())
        return {"", Problem{"ffmpeg does not say its or x264's version"}};
    return {ffmpeg + "; " + x264, {}};
}
