// The folder's renderer: one per capture folder and size, the renderer
// whose segments the capture is made of. A host draws the scene as its CPU,
// its Mesa and its LLVM have it compute (processors of other generations or
// vendors give other bytes), so a capture in segments takes its frames from
// hosts that all draw alike, and which of the kinds at hand that is, is
// fixed once: by the first segment made in the folder, before it renders
// its first frame (fixFolderRenderer), in DIR/renderer_WxH.txt beside the
// plan. Every segment is judged against it (segment_judge.h), and a host
// that makes otherwise takes no segment there. Removing the file is how a
// user changes it: the next segment made fixes it again.
//
// What it holds decides the bytes of every segment and is shared by all of
// them: the renderer's fingerprint (renderer_fingerprint.h), the scene
// shader, the encoder's version and the arguments of both streams' encoders.
// The rest says what fixed it, for people.
#pragma once

#include <string>
#include <vector>

#include "file_names.h"
#include "picture_format.h"
#include "problem.h"
#include "segment_record.h"

// The exit status of mirasynth-segment on a host that makes otherwise than
// the folder's renderer: it refuses before it renders, and renders nothing.
constexpr int EXIT_UNLIKE_HOST = 3;

struct RendererRecord {
    FrameSize size;
    std::string fingerprint;          // SHA-256 of probe tiles as it draws them
    std::string shader;               // SHA-256 of the scene shader's text
    std::string encoder;              // ffmpeg's and x264's versions
    std::string encoderArguments;     // the capture stream's encoder's command, the file name left out
    std::string webEncoderArguments;  // the web stream's
    std::string renderer;             // the GL renderer and version, for people
    std::string host;                 // the host, as it names itself, for people
    std::string program;              // the program and its version, for people
};

// "renderer_1920x1080.txt"
std::string rendererFileName(const FrameSize& size);

// The record as its file holds it (record_text.h), its first line
// "mirasynth renderer 1".
std::string rendererText(const RendererRecord& renderer);
Problem parseRenderer(const std::string& text, RendererRecord& renderer);

// The folder's renderer as its file says it.
struct FolderRenderer {
    Problem problem;          // why the file that is there cannot be read
    bool found = false;       // the folder has a renderer
    bool fixed = false;       // fixFolderRenderer: this host's was fixed as it now
    RendererRecord renderer;
};

// The folder's renderer for `size`, when it has one.
FolderRenderer readFolderRenderer(const std::string& dir, const FrameSize& size);

// Fixes `mine` as the folder's renderer unless it has one, and reads the
// folder's renderer (`mine` where it was fixed now). Of two hosts that fix
// it at once, on a shared file system too, one does and the other reads it.
FolderRenderer fixFolderRenderer(const std::string& dir, const RendererRecord& mine);

// Where two records that decide bytes differ: what ("the renderer's
// fingerprint"), and the two values, digests cut to their first 12 digits.
struct RendererDifference {
    std::string what;
    std::string ours;
    std::string theirs;

    explicit operator bool() const { return !what.empty(); }
};

// The first field in which a host that would make `host` differs from the
// folder's renderer `folder`; none when it makes alike.
RendererDifference hostDifference(const RendererRecord& folder, const RendererRecord& host);

// The first field in which a segment of `stream` with `record` was made
// otherwise than the folder's renderer `folder` makes it; none when alike.
RendererDifference recordDifference(const RendererRecord& folder, const SegmentRecord& record, VideoStream stream);

// The SHA-256 of all that decides the bytes, for telling kinds of hosts
// apart: two hosts of the same kind make the same bytes.
std::string rendererKind(const RendererRecord& renderer);

// The first 12 digits of a digest, or a whole shorter value, for a message.
std::string shortDigest(const std::string& value);
