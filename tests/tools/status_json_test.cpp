// mirasynth-join --status --json on a folder whose name, a host's name and
// a note hold bytes that are not UTF-8, with records damaged as a shared
// folder may hold them: read back by a JSON parser, each segment in its
// state, the damage named by file and line.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

#include "run_program.h"
#include "segment_file.h"
#include "temp_dir.h"

namespace {

// One size runs through the whole test: it names the segments, the plan and the folder of notes,
// and is passed as --size, so these must agree for the join to find them.
const std::string SIZE = "320x180";

std::string segmentName(int first, int last)
{
    return segmentFile(SIZE, first, last);
}

// The record at `path` with the line of field `name` replaced by `line`;
// "line N: " for that line, as the damage is said.
std::string replaceLine(const std::string& path, const std::string& name, const std::string& line)
{
    std::string text = readWholeFile(path);
    // The newline in front ties the match to the start of a line. When the field is absent, npos +
    // 1 wraps to 0, which the next check reports.
    const size_t at = text.find("\n" + name + ": ") + 1;
    EXPECT_NE(0u, at) << name;
    // The line's own newline stays, so the lines after it keep their numbers.
    text.replace(at, text.find('\n', at) - at, line);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return "line " + std::to_string(1 + std::count(text.begin(), text.begin() + long(at), '\n')) + ": ";
}

TEST(StatusJson, IsValidJsonWithTheRightStatesWhateverBytesTheFolderHolds)
{
    TempDir base;
    // None of these bytes is valid UTF-8 here: e9 would need continuation bytes after it, and ff
    // and fe occur in no UTF-8 text.
    const std::string dir = base.file("caf\xe9 \xff\xfe farm");
    std::filesystem::create_directory(dir);
    // The plan has four ranges but only the first three are rendered below, which leaves 2430-2439
    // to be reported missing.
    std::ofstream(dir + "/plan_" + SIZE + ".txt") << "2400 2409\n2410 2419\n2420 2429\n2430 2439\n";
    ProgramOptions options;
    options.env = {"MIRASYNTH_HOST=h\xf4te"};
    for (int first : {2400, 2410, 2420})
        runOrFail(builtProgram("mirasynth-segment"),
                  {"--size", SIZE, std::to_string(first), std::to_string(first + 9), dir}, options);
    const std::string second = dir + "/" + segmentName(2410, 2419) + ".record";
    const std::string third = dir + "/" + segmentName(2420, 2429) + ".record";
    const std::string secondLine = replaceLine(second, "next frame", "next frame: $(touch PWNED)");
    // The length is given because the text holds a NUL: 13 characters and the zero byte make 14.
    // Without it the string would stop before the byte under test.
    const std::string thirdLine = replaceLine(third, "first frame", std::string("first frame: \0", 14));
    const std::string notes = dir + "/left_out_" + SIZE;
    std::filesystem::create_directory(notes);
    // The literal is split after \xe9 because b is a hex digit and would be read as part of the
    // escape. The kind, 64 hex digits, has the form of a SHA-256, so this note counts as whole.
    std::ofstream(notes + "/old_box") << "mirasynth left-out host 1\nhost: old\xe9" "box\nwhy: the renderer's "
                                         "fingerprint is 8a5187055b7a\xff, the folder's c4c72433ab86\nkind: "
                                      << std::string(64, 'a') << "\n";
    // Only the fourth line is wrong here, so this host must turn up among the damaged notes and
    // not in left_out.
    std::ofstream(notes + "/render9") << "mirasynth left-out host 1\nhost: render9\nwhy: x\nkind: none\n";

    const ProgramRun run = runOrFail(builtProgram("mirasynth-join"), {"--size", SIZE, "--status", "--json", dir});
    nlohmann::json json;
    // The parser throws on ill-formed UTF-8 as well as on bad syntax, so parsing alone shows that
    // the raw bytes were replaced.
    ASSERT_NO_THROW(json = nlohmann::json::parse(run.out)) << run.out;
    const std::string replaced = "\xef\xbf\xbd";   // U+FFFD
    // Each bad byte gets its own replacement character: the pair ff fe becomes two.
    EXPECT_EQ(base.path + "/caf" + replaced + " " + replaced + replaced + " farm", json["folder"]);
    EXPECT_EQ(true, json["planned"]);
    ASSERT_EQ(4u, json["segments"].size());
    const nlohmann::json& segments = json["segments"];
    EXPECT_EQ("done", segments[0]["state"]);
    EXPECT_EQ("h" + replaced + "te", segments[0]["host"]);
    EXPECT_EQ(false, segments[0]["to_render"]);
    EXPECT_EQ("damaged", segments[1]["state"]);
    EXPECT_EQ(segmentName(2410, 2419) + ".record, " + secondLine + "its next frame is no SHA-256: $(touch PWNED)",
              segments[1]["why"]);
    EXPECT_EQ(true, segments[1]["to_render"]);
    // A damaged record gives no host, not even the one that rendered the segment.
    EXPECT_EQ(nullptr, segments[1]["host"]);
    EXPECT_EQ("damaged", segments[2]["state"]);
    EXPECT_EQ(segmentName(2420, 2429) + ".record, " + thirdLine + "it holds a byte that is no text: \\x00",
              segments[2]["why"]);
    EXPECT_EQ("missing", segments[3]["state"]);
    // Of the four planned segments two are damaged and one is missing, which leaves one done.
    EXPECT_EQ(1, json["done"]);
    EXPECT_EQ(4, json["total"]);
    ASSERT_EQ(1u, json["hosts"].size());
    EXPECT_EQ("h" + replaced + "te", json["hosts"][0]["host"]);
    ASSERT_EQ(1u, json["left_out"].size());
    EXPECT_EQ("old" + replaced + "box", json["left_out"][0]["host"]);
    EXPECT_EQ("the renderer's fingerprint is 8a5187055b7a" + replaced + ", the folder's c4c72433ab86",
              json["left_out"][0]["why"]);
    EXPECT_EQ(nlohmann::json::array({"left_out_" + SIZE + "/render9, line 4: its kind is no SHA-256: none"}),
              json["damaged_notes"]);

    // The status as text says the same, the bytes as they are; the farm's
    // --todo renders the damaged ones again.
    const ProgramRun text = runOrFail(builtProgram("mirasynth-join"), {"--size", SIZE, "--status", dir});
    EXPECT_NE(std::string::npos, text.out.find("  2410-2419   damaged: " + segmentName(2410, 2419) +
                                               ".record, " + secondLine + "its next frame is no SHA-256: $(touch PWNED)\n"))
        << text.out;
    EXPECT_NE(std::string::npos, text.out.find("a note of a host left out is damaged and counts for nothing: left_out_" +
                                               SIZE + "/render9, line 4: its kind is no SHA-256: none\n"))
        << text.out;
    const ProgramRun todo = runOrFail(builtProgram("mirasynth-join"), {"--size", SIZE, "--todo", dir});
    // The finished 2400-2409 is absent; the two damaged ranges and the missing one remain, in the
    // order of the plan.
    EXPECT_EQ("2410 2419\n2420 2429\n2430 2439\n", todo.out);
    // The command written into the second record must stay plain text: a shell expanding it in
    // this folder would have created the file.
    EXPECT_FALSE(fileExists(dir + "/PWNED"));
}

}  // namespace
