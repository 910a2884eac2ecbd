// The folder's status as the one JSON object that scripts read: read back by
// a JSON parser, whatever bytes the folder's names and records hold.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

#include "folder_renderer.h"
#include "segment_record.h"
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
    const std::string text = statusJson(status);
    ASSERT_EQ('\n', text.back());
    EXPECT_EQ(text.size() - 1, text.find('\n'));   // one line
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(text);
    const nlohmann::ordered_json expected = nlohmann::ordered_json::parse(R"({
        "folder": "/farm/a \"b\"\nc", "size": "320x180", "stream": "capture", "frames": [0, 29], "planned": true,
        "renderer": {"fingerprint": "f1", "renderer": "llvmpipe", "host": "render1"},
        "segments": [
            {"first": 0, "last": 9, "state": "done", "why": "", "host": "render1", "seconds": 4.0, "to_render": false},
            {"first": 10, "last": 19, "state": "missing", "why": "", "host": null, "seconds": null, "to_render": true},
            {"first": 20, "last": 29, "state": "stale", "why": "made otherwise", "host": "oldbox", "seconds": 4.0,
             "to_render": true}],
        "hosts": [{"host": "oldbox", "segments": 1, "done": 0, "seconds": 4.0},
                  {"host": "render1", "segments": 1, "done": 1, "seconds": 4.0}],
        "left_out": [{"host": "oldbox", "why": "the renderer's fingerprint is 8a51, the folder's f1"}],
        "damaged_notes": [], "seams": [], "done": 1, "total": 3, "rendering": 0, "done_share": 0.25,
        "seconds_left": 12.0})");
    EXPECT_EQ(expected.dump(), json.dump());
}

// Bytes that are not UTF-8, in the folder's name, a host's, a reason, are
// each replaced by U+FFFD; UTF-8 stays as it is; numbers are rounded as
// the status prints them.
TEST(FolderStatus, IsValidJsonForAnyBytes)
{
    FolderStatus status;
    status.folder.dir = "/farm/caf\xe9/\xff\xfe/\xc3(/\xe2\x82/Gr\xc3\xbc\xc3\x9f" "e";
    status.frames = {0, 9};
    JudgedSegment done;
    done.frames = {0, 9};
    done.state = SegmentState::DONE;
    done.recorded = true;
    done.record.host = "h\xf4te";
    done.record.seconds = 0.1;
    done.why = "\x80";
    status.segments = {done};
    status.hosts = {{"h\xf4te", 1, 1, 0.1 + 0.2}};
    status.damagedNotes = {"left_out_320x180/x\xff, line 4: its kind is no SHA-256: \\xff"};
    status.totalCost = 3;
    status.doneCost = 1;
    status.doneSeconds = 0.1;
    status.done = 1;
    const nlohmann::json json = nlohmann::json::parse(statusJson(status));
    EXPECT_EQ("/farm/caf\xef\xbf\xbd/\xef\xbf\xbd\xef\xbf\xbd/\xef\xbf\xbd(/\xef\xbf\xbd/Gr\xc3\xbc\xc3\x9f" "e", json["folder"]);
    EXPECT_EQ("h\xef\xbf\xbdte", json["segments"][0]["host"]);
    EXPECT_EQ("\xef\xbf\xbd", json["segments"][0]["why"]);
    EXPECT_EQ("h\xef\xbf\xbdte", json["hosts"][0]["host"]);
    EXPECT_EQ("left_out_320x180/x\xef\xbf\xbd, line 4: its kind is no SHA-256: \\xff", json["damaged_notes"][0]);
    EXPECT_EQ("0.3", json["hosts"][0]["seconds"].dump());
    EXPECT_EQ("0.3333", json["done_share"].dump());
    EXPECT_EQ("0.2", json["seconds_left"].dump());
}

}  // namespace
