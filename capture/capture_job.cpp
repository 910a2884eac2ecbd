/*
 * Turns a frame range and the wanted videos into a CaptureJob, with one encoder output per stream,
 * both built by the same helper.
 */
#include "capture_job.h"

namespace {

EncoderOutput videoOutput(const FrameRange& frames, const JobVideos& videos, VideoStream stream)
{
    EncoderOutput output;
    output.size = videos.size;
    output.stream = stream;
    output.folder = videos.folder;
    if (videos.segment) {
        output.name = segmentFileName(videos.size, frames, stream);
        output.joinable = true;
    }
    // A segment's encoders and the web stream's are quiet even when `videos.quiet` is false.
    output.quiet = videos.quiet || videos.segment || stream == VideoStream::WEB;
    output.holdStatistics = videos.holdStatistics && stream == VideoStream::CAPTURE;
    return output;
}

}  // namespace

CaptureJob captureJob(const FrameRange& frames, const JobVideos& videos)
{
    CaptureJob job;
    job.frames = frames;
    // The capture's stream goes first, since the first encoder's messages are the ones shown.
    job.outputs.push_back(videoOutput(frames, videos, VideoStream::CAPTURE));
    if (videos.web) job.outputs.push_back(videoOutput(frames, videos, VideoStream::WEB));
    return job;
}
