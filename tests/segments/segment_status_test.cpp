// The records a folder of segments keeps, read back as they were written and
// refused from an earlier build, and the status as the one JSON object that
// scripts read.
#include <gtest/gtest.h>
#include <string>

#include "folder_renderer.h"
#include "segment_record.h"
#include "segment_status.h"

namespace {

// A record reads back as written; one of the earlier format, which had no
// host and no seams, is refused as such, and so is a record cut short.
TEST(SegmentRecord, ReadsBackAndRefusesAnEarlierBuildsFormat)
{
    SegmentRecord record;
    record.size = FrameSize{320, 180};
    record.frames = {2400, 2409};
    record.host = "render1";
    record.fingerprint = std::string(64, 'a');
    record.firstFrame = std::string(64, 'b');
    record.nextFrame = NO_NEXT_FRAME;
    record.seconds = 12.25;
    SegmentRecord read;
    ASSERT_FALSE(parseRecord(recordText(record), read));
    EXPECT_EQ("render1", read.host);
    EXPECT_EQ(record.firstFrame, read.firstFrame);
    EXPECT_EQ(NO_NEXT_FRAME, read.nextFrame);
    EXPECT_EQ(2409, read.frames.last);
    EXPECT_DOUBLE_EQ(12.2, read.seconds);   // written to a tenth
    EXPECT_EQ(0, read.encoderThreads);      // none recorded: no line

    // The encoder's threads, where recorded, read back; a record of an
    // earlier build has none and reads as 0; a count that is no whole
    // number in range is refused.
    record.encoderThreads = 22;
    const std::string threaded = recordText(record);
    ASSERT_NE(std::string::npos, threaded.find("\nencoder threads: 22\n"));
    ASSERT_FALSE(parseRecord(threaded, read));
    EXPECT_EQ(22, read.encoderThreads);
    for (const char* bad : {"0", "129", "-3", "x", ""}) {
        std::string text = threaded;
        text.replace(text.find("threads: 22") + 9, 2, bad);
        EXPECT_TRUE(parseRecord(text, read)) << bad;
    }
    record.encoderThreads = 0;

    std::string earlier = recordText(record);
    earlier.replace(0, earlier.find('\n'), "mirasynth segment record 1");
    EXPECT_EQ("it is of an earlier build (mirasynth segment record 1)", parseRecord(earlier, read).what);
    EXPECT_EQ("it is cut short", parseRecord(recordText(record).substr(0, 40), read).what);
    EXPECT_EQ("it is no segment record", parseRecord("hello\n", read).what);

    RendererRecord renderer;
    renderer.size = record.size;
    renderer.fingerprint = record.fingerprint;
    RendererRecord back;
    ASSERT_FALSE(parseRenderer(rendererText(renderer), back));
    EXPECT_EQ(renderer.fingerprint, back.fingerprint);
    EXPECT_FALSE(hostDifference(renderer, back));
    back.fingerprint[0] = 'c';
    const RendererDifference difference = hostDifference(renderer, back);
    EXPECT_EQ("the renderer's fingerprint", difference.what);
    EXPECT_EQ("caaaaaaaaaaa", difference.ours);
    EXPECT_EQ("aaaaaaaaaaaa", difference.theirs);
}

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
