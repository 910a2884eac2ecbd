// The folder's status as the one JSON object that scripts read.
#include <gtest/gtest.h>
#include <string>

#include "segment_status.h"

namespace {

// A half-done folder as one JSON object: a done segment with its host, one
// missing, one stale with why; the folder's name with a quote and a line end
// escaped.
TEST(FolderStatus, IsOneJsonObject)
{
    FolderStatus status;
    status.folder.dir = "/farm/a \"b\"\nc";
    status.folder.size = FrameSize{320, 180};
    status.folder.hasRenderer = true;
    status.folder.renderer.fingerprint = "f1";
    status.folder.renderer.renderer = "llvmpipe";
    status.folder.renderer.host = "render1";
    status.frames = {0, 29};
    status.planned = true;
    JudgedSegment done;
    done.frames = {0, 9};
    done.state = SegmentState::DONE;
    done.recorded = true;
    done.record.host = "render1";
    done.record.seconds = 4;
    JudgedSegment missing;
    missing.frames = {10, 19};
    JudgedSegment stale = done;
    stale.frames = {20, 29};
    stale.state = SegmentState::STALE;
    stale.why = "made otherwise";
    stale.record.host = "oldbox";
    status.segments = {done, missing, stale};
    status.hosts = {{"oldbox", 1, 0, 4}, {"render1", 1, 1, 4}};
    status.leftOut = {{"oldbox", "the renderer's fingerprint is 8a51, the folder's f1", "k"}};
    status.totalCost = 4;
    status.doneCost = 1;
    status.doneSeconds = 4;
    status.done = 1;
    EXPECT_EQ("{\"folder\": \"/farm/a \\\"b\\\"\\u000ac\", \"size\": \"320x180\", \"stream\": \"capture\", "
              "\"frames\": [0, 29], \"planned\": true, "
              "\"renderer\": {\"fingerprint\": \"f1\", \"renderer\": \"llvmpipe\", \"host\": \"render1\"}, "
              "\"segments\": ["
              "{\"first\": 0, \"last\": 9, \"state\": \"done\", \"why\": \"\", \"host\": \"render1\", \"seconds\": 4.0, "
              "\"to_render\": false}, "
              "{\"first\": 10, \"last\": 19, \"state\": \"missing\", \"why\": \"\", \"host\": null, \"seconds\": null, "
              "\"to_render\": true}, "
              "{\"first\": 20, \"last\": 29, \"state\": \"stale\", \"why\": \"made otherwise\", \"host\": \"oldbox\", "
              "\"seconds\": 4.0, \"to_render\": true}], "
              "\"hosts\": [{\"host\": \"oldbox\", \"segments\": 1, \"done\": 0, \"seconds\": 4.0}, "
              "{\"host\": \"render1\", \"segments\": 1, \"done\": 1, \"seconds\": 4.0}], "
              "\"left_out\": [{\"host\": \"oldbox\", \"why\": \"the renderer's fingerprint is 8a51, the folder's f1\"}], "
              "\"seams\": [], \"done\": 1, \"total\": 3, \"rendering\": 0, \"done_share\": 0.2500, "
              "\"seconds_left\": 12.0}\n",
              statusJson(status));
}

}  // namespace
