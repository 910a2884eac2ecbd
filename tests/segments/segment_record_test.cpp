// The records a folder of segments keeps, read strictly: a record as this
// build writes it reads back, one of an earlier build's format is refused
// as such, and one that breaks the form of any field is damaged, said with
// its line; the judge says so of its segment, naming the record's file.
#include <gtest/gtest.h>
#include <string>

#include "folder_renderer.h"
#include "left_out_hosts.h"
#include "run_program.h"
#include "segment_judge.h"
#include "segment_record.h"
#include "segment_status.h"
#include "temp_dir.h"

namespace {

// Each is 64 lowercase hex digits, the form a SHA-256 must have to be read: the cases below refuse
// 63 digits, a capital 'A' and the letter 'g'. None is the digest of real data; parsing a record
// checks only their form. They differ so that neighbouring fields can be told apart: the first
// frame holds C and the next frame A, so swapping the two would fail the read-back test.
const std::string A = std::string(64, 'a');
const std::string B = std::string(64, 'b');
const std::string C = std::string(64, 'c');

// A record of frames 2400 to 2409 with every field of its form. Its lines:
// 1 the format, 2 size, 3 frames, 4 host, 5 program, 6 renderer,
// 7 fingerprint, 8 shader, 9 times, 10 encoder, 11 encoder arguments,
// 12 encoder threads, 13 first frame, 14 next frame, 15 sha256, 16 seconds.
SegmentRecord goodRecord()
{
    SegmentRecord record;
    record.size = FrameSize{320, 180};
    record.frames = {2400, 2409};
    record.host = "render1";
    record.program = "mirasynth-segment 1.0.0 (commit 0123456789ab)";
    record.renderer = "llvmpipe (LLVM 15.0.6, 256 bits); 4.5 (Compatibility Profile) Mesa 22.3.6";
    record.fingerprint = A;
    record.shader = B;
    // Computed from `frames`, so it goes out of date when a test moves the record to other frames.
    // A test that wants the changed record whole has to compute it again.
    record.times = frameTimesDigest(record.frames);
    record.encoder = "ffmpeg version 5.1.6-0+deb12u1; x264 - core 164 r3095 baee400";
    record.encoderArguments = "ffmpeg -f rawvideo -s 320x180 -c:v libx264 -x264-params stitchable=1";
    record.encoderThreads = 4;
    record.firstFrame = C;
    record.nextFrame = A;
    // Exactly halfway between two tenths, and exact in binary, so writing it to one decimal rounds
    // to the even digit: 12.2, not 12.3. The read-back test expects that value.
    record.seconds = 12.25;
    record.sha256 = B;
    return record;
}

// `text` with the line of field `name` ("first frame") replaced by `line`
// (none where it is empty).
std::string withLine(const std::string& text, const std::string& name, const std::string& line)
{
    // The line end in front keeps a name from matching inside a longer one, such as "encoder
    // arguments" in "web encoder arguments", and the colon keeps "encoder" from matching "encoder
    // threads". The field must be there: a failed search gives npos, which the + 1 turns into 0,
    // and the first line would be replaced instead. The format line itself has no line end before
    // it and cannot be named.
    const size_t at = text.find("\n" + name + ": ") + 1;
    // One past the field's own line end, so the whole line goes. `text` must therefore end its
    // last line, or this too wraps round to 0 and the full text is added again.
    const size_t end = text.find('\n', at) + 1;
    return text.substr(0, at) + (line.empty() ? "" : line + "\n") + text.substr(end);
}

// Goes through recordText and parseRecord in memory, with no file. The variants that follow are
// the values that are allowed but unusual: no next frame, no encoder threads, and a host that is
// not UTF-8.
TEST(SegmentRecord, ReadsBackAsWritten)
{
    const SegmentRecord record = goodRecord();
    const RecordRead read = parseRecord(recordText(record));
    ASSERT_FALSE(read.problem) << read.problem.what;
    EXPECT_EQ("render1", read.record.host);
    EXPECT_EQ(C, read.record.firstFrame);
    EXPECT_EQ(A, read.record.nextFrame);
    EXPECT_EQ(2409, read.record.frames.last);
    EXPECT_DOUBLE_EQ(12.2, read.record.seconds);   // written to a tenth
    EXPECT_EQ(4, read.record.encoderThreads);

    // The capture's last segment has no frame after it: "none".
    SegmentRecord last = record;
    // Frame 7292 is the last of the capture, so "none" is the only next frame accepted here. For
    // frames 2400 to 2409 the same word is refused, because frame 2410 follows.
    last.frames = {7290, 7292};
    last.times = frameTimesDigest(last.frames);
    last.nextFrame = NO_NEXT_FRAME;
    const RecordRead lastRead = parseRecord(recordText(last));
    ASSERT_FALSE(lastRead.problem) << lastRead.problem.what;
    EXPECT_EQ(NO_NEXT_FRAME, lastRead.record.nextFrame);

    // A record of a build before the encoder's threads were recorded has no
    // such line, and reads as 0.
    const std::string unthreaded = withLine(recordText(record), "encoder threads", "");
    const RecordRead earlierBuild = parseRecord(unthreaded);
    ASSERT_FALSE(earlierBuild.problem) << earlierBuild.problem.what;
    EXPECT_EQ(0, earlierBuild.record.encoderThreads);
    SegmentRecord none = record;
    none.encoderThreads = 0;
    // The other direction: 0 threads is written as no line at all, so the text equals the one with
    // the line taken out. An explicit "encoder threads: 0" is refused as damaged, so 0 can only
    // mean that the line is absent.
    EXPECT_EQ(unthreaded, recordText(none));

    // A host's name that is not UTF-8 is text all the same.
    const RecordRead latin = parseRecord(withLine(recordText(record), "host", "host: r\xe9nder"));
    // The byte e9 is above the ASCII range and is kept as it is. What the form refuses are control
    // bytes, such as the tab, the carriage return and 7f in the cases of the next tests.
    ASSERT_FALSE(latin.problem) << latin.problem.what;
    EXPECT_EQ("r\xe9nder", latin.record.host);
}

// A record of an earlier build's format is none, and not damaged: its
// segment is foreign, made by another build.
TEST(SegmentRecord, AnEarlierBuildsFormatIsNoneButNotDamaged)
{
    std::string earlier = recordText(goodRecord());
    // Replaces the text up to the first line end and keeps that line end, so the fields below are
    // still whole and only the format line can be the reason for the refusal.
    earlier.replace(0, earlier.find('\n'), "mirasynth segment record 1");
    const RecordRead read = parseRecord(earlier);
    EXPECT_EQ("it is of an earlier build (mirasynth segment record 1)", read.problem.what);
    // `problem` and `damaged` are separate answers: the problem is set, so the record cannot be
    // used, but the flag stays false. The judge relies on the difference to call the segment
    // foreign and not damaged.
    EXPECT_FALSE(read.damaged);
}

// Every way a record breaks the form of its fields, each said with the line.
TEST(SegmentRecord, OneThatBreaksAnyFieldsFormIsDamaged)
{
    const std::string good = recordText(goodRecord());
    SegmentRecord last = goodRecord();
    last.frames = {7290, 7292};
    last.nextFrame = NO_NEXT_FRAME;
    const std::string lastGood = recordText(last);
    struct Case {
        std::string text;
        std::string problem;
    };
    // Each text breaks one thing, so the expected line number is that of the changed line, or 17
    // where a line was added after the seconds. A missing field has no line to name. The string
    // with a zero byte is given its length, 14 (13 characters and the zero), since it would
    // otherwise end before that byte. Values quoted in a problem are cut after 64 characters: the
    // 1000 x's show as 64 and "...", and so does a digest with one blank after it.
    const Case cases[] = {
        // the seams' digests that no neighbour checks
        {withLine(good, "first frame", std::string("first frame: \0", 14)),
         "line 13: it holds a byte that is no text: \\x00"},
        {withLine(good, "next frame", "next frame: $(touch PWNED)"),
         "line 14: its next frame is no SHA-256: $(touch PWNED)"},
        {withLine(good, "next frame", "next frame: none"),
         "line 14: its next frame is \"none\", but frame 2410 follows its last"},
        {withLine(lastGood, "next frame", "next frame: " + A),
         "line 14: its next frame is not \"none\" after the capture's last frame: " + A},
        {withLine(good, "first frame", "first frame: " + std::string(1000, 'x')),
         "line 13: its first frame is no SHA-256: " + std::string(64, 'x') + "..."},
        // the other digests
        {withLine(good, "sha256", "sha256: " + std::string(64, 'A')),
         "line 15: its file's SHA-256 is no SHA-256: " + std::string(64, 'A')},
        {withLine(good, "fingerprint", "fingerprint: " + std::string(63, 'a')),
         "line 7: its fingerprint is no SHA-256: " + std::string(63, 'a')},
        {withLine(good, "shader", "shader: " + A + " "), "line 8: its shader is no SHA-256: " + A + "..."},
        {withLine(good, "times", "times: "), "line 9: its frames' times is no SHA-256: "},
        // numbers: finite, in range, as the record writes them
        {withLine(good, "seconds", "seconds: nan"), "line 16: its seconds are no number from 0 to 86400000: nan"},
        {withLine(good, "seconds", "seconds: inf"), "line 16: its seconds are no number from 0 to 86400000: inf"},
        {withLine(good, "seconds", "seconds: -1.0"), "line 16: its seconds are no number from 0 to 86400000: -1.0"},
        {withLine(good, "seconds", "seconds: 1e3"), "line 16: its seconds are no number from 0 to 86400000: 1e3"},
        {withLine(good, "seconds", "seconds: 12."), "line 16: its seconds are no number from 0 to 86400000: 12."},
        {withLine(good, "seconds", "seconds:  12.5"), "line 16: its seconds are no number from 0 to 86400000:  12.5"},
        {withLine(good, "seconds", "seconds: 86400000.1"),
         "line 16: its seconds are no number from 0 to 86400000: 86400000.1"},
        {withLine(good, "encoder threads", "encoder threads: 0"),
         "line 12: its encoder threads are no whole number from 1 to 128: 0"},
        {withLine(good, "encoder threads", "encoder threads: 129"),
         "line 12: its encoder threads are no whole number from 1 to 128: 129"},
        {withLine(good, "encoder threads", "encoder threads: 4x"),
         "line 12: its encoder threads are no whole number from 1 to 128: 4x"},
        {withLine(good, "size", "size: 99999x1"),
         "line 2: its size is no size WIDTHxHEIGHT from 64x64 to 7680x4320: 99999x1"},
        {withLine(good, "frames", "frames: 7000-7300"),
         "line 3: its frames are no range FIRST-LAST from 0 to 7292: 7000-7300"},
        // text fields
        {withLine(good, "host", "host: "), "line 4: its host is empty"},
        {withLine(good, "encoder", "encoder: "), "line 10: its encoder is empty"},
        {withLine(good, "program", "program: mirasynth\tsegment"), "line 5: it holds a byte that is no text: \\x09"},
        {withLine(good, "renderer", "renderer: llvmpipe\r"), "line 6: it holds a byte that is no text: \\x0d"},
        {withLine(good, "renderer", "renderer: llvmpipe\x7f"), "line 6: it holds a byte that is no text: \\x7f"},
        // each field once, none unknown, every line a field
        {withLine(good, "seconds", "seconds: 12.2\nhost: render2"), "line 17: its field \"host\" is there twice (line 4 too)"},
        {withLine(good, "seconds", "seconds: 12.2\nseconds: 12.2"),
         "line 17: its field \"seconds\" is there twice (line 16 too)"},
        {withLine(good, "seconds", "seconds: 12.2\ncolour: red"), "line 17: it has a field of no such name: colour"},
        {withLine(good, "seconds", "seconds: 12.2\n"), "line 17: it has a line without a field: "},
        {withLine(good, "host", "host render1"), "line 4: it has a line without a field: host render1"},
        {withLine(good, "sha256", ""), "it has no field \"sha256\""},
        {withLine(good, "next frame", ""), "it has no field \"next frame\""},
        // the text as a whole
        {good.substr(0, good.size() - 1), "line 16: it is cut short"},
        {"", "it is empty"},
        {"hello\n", "line 1: it is no segment record"},
        {"mirasynth renderer 1\n", "line 1: it is no segment record"},
    };
    // Both answers are checked, since a problem alone would also fit an earlier build's format.
    // Even the empty text and one of another kind of file count as damaged here.
    for (const Case& c : cases) {
        const RecordRead read = parseRecord(c.text);
        EXPECT_EQ(c.problem, read.problem.what) << c.text;
        EXPECT_TRUE(read.damaged) << c.text;
    }
}

// A record that would be read back as damaged is not written: a host whose
// name holds a tab, a fingerprint that is no digest.
TEST(SegmentRecord, OneThatWouldNotBeReadBackIsNotWritten)
{
    TempDir dir;
    SegmentRecord record = goodRecord();
    record.host = "render\t1";
    // writeRecord gives the reader's own complaint, line number included, behind "it would not be
    // read back", so the writer and parseRecord hold to one form.
    EXPECT_EQ("it would not be read back: line 4: it holds a byte that is no text: \\x09",
              writeRecord(dir.path, "a.record", record).what);
    record = goodRecord();
    record.fingerprint = "c4c72433ab86";
    EXPECT_EQ("it would not be read back: line 7: its fingerprint is no SHA-256: c4c72433ab86",
              writeRecord(dir.path, "a.record", record).what);
    // Checked before the good record is written under the same name, so it shows that neither
    // refusal left a file behind.
    EXPECT_FALSE(fileExists(dir.file("a.record")));
    ASSERT_FALSE(writeRecord(dir.path, "a.record", goodRecord()));
    EXPECT_EQ(recordText(goodRecord()), readWholeFile(dir.file("a.record")));

    RendererRecord renderer;
    renderer.size = FrameSize{320, 180};
    renderer.fingerprint = "c4c72433ab86";
    EXPECT_EQ("cannot write " + dir.path + "/renderer_320x180.txt: it would not be read back: line 3: its "
              "fingerprint is no SHA-256: c4c72433ab86",
              fixFolderRenderer(dir.path, renderer).problem.what);
    EXPECT_FALSE(fileExists(dir.file("renderer_320x180.txt")));
}

// The folder's renderer and a note of a host left out are read as strictly.
TEST(RendererRecord, ReadsBackAndRefusesWhatBreaksItsForm)
{
    RendererRecord renderer;
    renderer.size = FrameSize{320, 180};
    renderer.fingerprint = A;
    renderer.shader = B;
    renderer.encoder = "ffmpeg version 5.1.6-0+deb12u1; x264 - core 164 r3095 baee400";
    renderer.encoderArguments = "ffmpeg -c:v libx264";
    renderer.webEncoderArguments = "ffmpeg -c:v libx264 -crf 18";
    renderer.renderer = "llvmpipe";
    renderer.host = "render1";
    renderer.program = "mirasynth-segment 1.0.0";
    const std::string good = rendererText(renderer);
    RendererRecord back;
    ASSERT_FALSE(parseRenderer(good, back));
    EXPECT_EQ(renderer.fingerprint, back.fingerprint);
    EXPECT_EQ(renderer.webEncoderArguments, back.webEncoderArguments);
    EXPECT_FALSE(hostDifference(renderer, back));
    // The first digit is changed because a difference shows only the first 12 characters of a
    // digest; a change further on would leave both sides looking the same.
    back.fingerprint[0] = 'c';
    // The order of the arguments matters: the first is the side reported as `theirs`, the second
    // as `ours`. Here `back` has the changed digit, so "caaaaaaaaaaa" is ours.
    const RendererDifference difference = hostDifference(renderer, back);
    EXPECT_EQ("the renderer's fingerprint", difference.what);
    EXPECT_EQ("caaaaaaaaaaa", difference.ours);
    EXPECT_EQ("aaaaaaaaaaaa", difference.theirs);

    struct Case {
        std::string text;
        std::string problem;
    };
    const Case cases[] = {
        {withLine(good, "fingerprint", "fingerprint: c4c72433ab86"), "line 3: its fingerprint is no SHA-256: c4c72433ab86"},
        {withLine(good, "shader", "shader: " + std::string(64, 'g')), "line 4: its shader is no SHA-256: " + std::string(64, 'g')},
        {withLine(good, "encoder", "encoder: "), "line 5: its encoder is empty"},
        {withLine(good, "web encoder arguments", "web encoder arguments: "), "line 7: its web encoder arguments is empty"},
        {withLine(good, "host", "host: "), "line 9: its host is empty"},
        {withLine(good, "program", "program: a\x01"), "line 10: it holds a byte that is no text: \\x01"},
        {withLine(good, "program", "program: x\nprogram: y"), "line 11: its field \"program\" is there twice (line 10 too)"},
        {withLine(good, "program", "program: x\nsha256: " + A), "line 11: it has a field of no such name: sha256"},
        {withLine(good, "size", "size: 320x"), "line 2: its size is no size WIDTHxHEIGHT from 64x64 to 7680x4320: 320x"},
        {withLine(good, "shader", ""), "it has no field \"shader\""},
    };
    // `back` is only a place to read into here; what it holds after a refusal is not looked at.
    for (const Case& c : cases) EXPECT_EQ(c.problem, parseRenderer(c.text, back).what) << c.text;

    // A program, a renderer's name, may be empty: it is for people.
    renderer.program = "";
    // The program is the exception among the text fields tried here: an empty encoder, web encoder
    // arguments or host is refused above.
    EXPECT_FALSE(parseRenderer(rendererText(renderer), back));
}

TEST(LeftOutNote, IsReadStrictly)
{
    const std::string good = "mirasynth left-out host 1\nhost: old box\nwhy: the renderer's fingerprint is 8a5187055b7a, "
                             "the folder's c4c72433ab86\nkind: " + A + "\n";
    LeftOutHost host;
    ASSERT_FALSE(parseLeftOutNote(good, "old_box", host));
    EXPECT_EQ("old box", host.host);
    EXPECT_EQ(A, host.kind);
    struct Case {
        std::string text;
        std::string name;
        std::string problem;
    };
    // The first case is a whole note under another host's name, so a note copied or renamed to a
    // different host is refused even though its text has the right form.
    const Case cases[] = {
        {good, "render1", "line 2: its host old box is not the host its name says"},
        {withLine(good, "kind", "kind: x"), "old_box", "line 4: its kind is no SHA-256: x"},
        {withLine(good, "why", "why: "), "old_box", "line 3: its why is empty"},
        {withLine(good, "host", "host: "), "_", "line 2: its host is empty"},
        {withLine(good, "why", ""), "old_box", "it has no field \"why\""},
        {withLine(good, "kind", "kind: " + A + "\nkind: " + A), "old_box", "line 5: its field \"kind\" is there twice (line 4 too)"},
        {"mirasynth left-out host 0\n", "old_box", "it is of an earlier build (mirasynth left-out host 0)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.problem, parseLeftOutNote(c.text, c.name, host).what) << c.text;

    // In a folder, a damaged note counts for nothing and is named with its
    // line; a whole one counts against a renderer of another kind.
    TempDir dir;
    const FrameSize size{320, 180};
    // Goes through the real writer, which makes the file under left_out_320x180 in the folder; the
    // note spoiled below is therefore whole except for the added line.
    ASSERT_FALSE(noteLeftOutHost(dir.path, size, {"old box", "the renderer's fingerprint is 8a51", A}));
    ASSERT_FALSE(noteLeftOutHost(dir.path, size, {"render2", "the scene shader is 1234", B}));
    FILE* file = std::fopen(dir.file("left_out_320x180/render2").c_str(), "ab");
    std::fputs(("kind: " + B + "\n").c_str(), file);
    std::fclose(file);
    // Only the size is set. The note of kind A is expected to count against such a renderer.
    RendererRecord renderer;
    renderer.size = size;
    const LeftOutNotes notes = leftOutHosts(dir.path, size, &renderer);
    // One damaged note does not fail the whole reading: it goes into `damaged`, its path given
    // relative to the folder, while the whole note beside it is still returned.
    ASSERT_FALSE(notes.problem);
    ASSERT_EQ(1u, notes.hosts.size());
    EXPECT_EQ("old box", notes.hosts[0].host);
    EXPECT_EQ(std::vector<std::string>{"left_out_320x180/render2, line 5: its field \"kind\" is there twice (line 4 too)"},
              notes.damaged);
}

// Ranges include both ends, and each must begin one frame after the last of the line before: 0 to
// 9, then 10. The last allowed frame is 7292.
TEST(Plan, IsReadStrictly)
{
    std::vector<FrameRange> ranges;
    ASSERT_FALSE(parsePlan("0 9\n10 19\n20 7292\n", ranges));
    ASSERT_EQ(3u, ranges.size());
    EXPECT_EQ(10, ranges[1].first);
    EXPECT_EQ(7292, ranges[2].last);
    struct Case {
        std::string text;
        std::string problem;
    };
    // A gap (12 after 9) and an overlap (5 after 9) get the same complaint. Numbers must be plain
    // digits with one blank between, so "010 19" is refused although 10 would be the right frame.
    // A last line without its line end is refused even if its numbers fit, since "10 19" could be
    // the start of "10 199". In the tab's case the quoted text is "0", the escape \x09 and then
    // the digit 9. The blank line refused here is parsePlan's rule; writeFarmPlan, in its own
    // test, goes on by a plan with line ends added.
    const Case cases[] = {
        {"", "it holds no range"},
        {"0 9\n10 19", "line 2: it is cut short"},
        {"0 9\n12 19\n", "line 2: its frames 12 to 19 do not begin after frame 9, the last of line 1"},
        {"0 9\n5 19\n", "line 2: its frames 5 to 19 do not begin after frame 9, the last of line 1"},
        {"0 9\n10 7293\n", "line 2: it is no line \"FIRST LAST\" of frames from 0 to 7292: 10 7293"},
        {"9 0\n", "line 1: it is no line \"FIRST LAST\" of frames from 0 to 7292: 9 0"},
        {"+0 9\n", "line 1: it is no line \"FIRST LAST\" of frames from 0 to 7292: +0 9"},
        {"0 9 \n", "line 1: it is no line \"FIRST LAST\" of frames from 0 to 7292: 0 9 "},
        {"0  9\n", "line 1: it is no line \"FIRST LAST\" of frames from 0 to 7292: 0  9"},
        {"0\t9\n", "line 1: it is no line \"FIRST LAST\" of frames from 0 to 7292: 0\\x099"},
        {"0 9\n\n", "line 2: it is no line \"FIRST LAST\" of frames from 0 to 7292: "},
        {"-1 9\n", "line 1: it is no line \"FIRST LAST\" of frames from 0 to 7292: -1 9"},
        {"0 9\n010 19\n", "line 2: it is no line \"FIRST LAST\" of frames from 0 to 7292: 010 19"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.problem, parsePlan(c.text, ranges).what) << c.text;
}

// A segment whose record is damaged is damaged, the record's file and line
// named; the same segment with its record whole is done. Before, a record
// whose seam digests were no digests was taken as done where no neighbour
// checked them.
TEST(SegmentJudge, ASegmentWithADamagedRecordIsDamaged)
{
    TempDir dir;
    const FrameSize size{320, 180};
    const FrameRange frames{2400, 2409};
    const std::string name = segmentFileName(size, frames);
    // A real video is needed, since the segment must first be judged done. Its 10 frames are those
    // from 2400 to 2409, both ends included, and its size is the record's.
    const ProgramRun made = runProgram("/usr/bin/ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=blue:s=320x180:r=60",
                                                           "-frames:v", "10", "-c:v", "libx264", dir.file(name)});
    // Everything after this rests on the file, so a failed run ends the test here and shows what
    // ffmpeg wrote to its error output.
    ASSERT_EQ(0, made.exitStatus) << made.err;
    SegmentRecord record = goodRecord();
    // Puts the digest of the file just made in place of goodRecord's made-up one, which belongs to
    // no file.
    ASSERT_FALSE(fileDigest(dir.file(name), record.sha256));
    RendererRecord renderer;
    renderer.size = size;
    // The folder's renderer is copied from the record, field by field, so that the two agree and
    // the segment is not taken for another renderer's work.
    renderer.fingerprint = record.fingerprint;
    renderer.shader = record.shader;
    renderer.encoder = record.encoder;
    renderer.encoderArguments = record.encoderArguments;
    renderer.webEncoderArguments = "ffmpeg -c:v libx264 -crf 18";
    renderer.host = "render1";
    ASSERT_FALSE(fixFolderRenderer(dir.path, renderer).problem);
    ASSERT_FALSE(writeRecord(dir.path, recordFileName(name), record));
    SegmentFolder folder;
    // Opened after the renderer and the record are in place, and once for all the cases. The
    // verdicts below change with the record's file while `folder` stays the same, so judgeSegment
    // must go on reading the record anew at each call.
    ASSERT_FALSE(openSegmentFolder(dir.path, size, VideoStream::CAPTURE, folder));
    // The starting point for the cases: with the record whole the verdict is done, so a different
    // one below comes from the record's text alone. The second call, for the reason, runs only if
    // the check fails.
    EXPECT_EQ(SegmentState::DONE, judgeSegment(folder, frames).state) << judgeSegment(folder, frames).why;

    // Taken after the file's digest was set, so each changed text differs from a record that
    // passes only in what the case breaks.
    const std::string text = recordText(record);
    struct Case {
        std::string record;
        SegmentState state;
        std::string why;
    };
    // Where the problem has a line, the reason reads "FILE, line N: ..."; a missing field or an
    // empty record has none and reads "FILE: ...". The earlier build's format gives foreign, with
    // the parser's words in brackets and no file name.
    const Case cases[] = {
        {withLine(text, "first frame", std::string("first frame: \0", 14)), SegmentState::DAMAGED,
         name + ".record, line 13: it holds a byte that is no text: \\x00"},
        {withLine(text, "next frame", "next frame: $(touch PWNED)"), SegmentState::DAMAGED,
         name + ".record, line 14: its next frame is no SHA-256: $(touch PWNED)"},
        {withLine(text, "sha256", ""), SegmentState::DAMAGED, name + ".record: it has no field \"sha256\""},
        {"", SegmentState::DAMAGED, name + ".record: it is empty"},
        {"mirasynth segment record 1\n", SegmentState::FOREIGN,
         "it has no record that can be read (it is of an earlier build (mirasynth segment record 1))"},
    };
    for (const Case& c : cases) {
        // Opening for writing empties the file, so nothing of the case before remains.
        FILE* file = std::fopen(dir.file(name + ".record").c_str(), "wb");
        // Written by its size because the first case holds a zero byte, at which a write of a C
        // string would stop.
        std::fwrite(c.record.data(), 1, c.record.size(), file);
        std::fclose(file);
        const JudgedSegment judged = judgeSegment(folder, frames);
        // Compares the states by their words, so a failure shows names and not numbers. The
        // std::string on one side makes it a comparison of the text, not of pointers.
        EXPECT_EQ(segmentStateText(c.state), std::string(segmentStateText(judged.state))) << c.why;
        EXPECT_EQ(c.why, judged.why);
        EXPECT_EQ(dir.path + "/" + name + " is " + segmentStateText(c.state) + ": " + c.why, verdictText(folder, judged));
    }
}

}  // namespace
