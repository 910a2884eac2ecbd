// A capture in segments as users run it: segments of second-act frames
// joined into one video, what the join refuses, a segmented capture killed
// halfway and run again, and the two engines that spread it, GNU parallel
// over SSH and a Slurm cluster, each started here for real.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "capture_watch.h"
#include "probe_video.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

const std::string VIDEO = "capture_1920x1080.mp4";

std::string script(const std::string& name)
{
    return std::string(MIRASYNTH_SOURCE_DIR) + "/scripts/" + name;
}

std::string segmentName(int first, int last)
{
    char name[64];
    std::snprintf(name, sizeof name, "segment_1920x1080_%04d_%04d.mp4", first, last);
    return name;
}

ProgramRun runOrFail(const std::string& program, const std::vector<std::string>& args,
                     const ProgramOptions& options = {})
{
    ProgramRun run = runProgram(program, args, options);
    EXPECT_EQ(0, run.exitStatus) << program << ": " << run.out << run.err;
    return run;
}

// The decoded frames' checksums of a video, one line each, without their
// timestamps.
std::vector<std::string> decodedFrames(const std::string& file)
{
    const ProgramRun run = runOrFail("/usr/bin/ffmpeg", {"-v", "error", "-i", file, "-map", "0:v", "-f", "framemd5",
                                                         "-"});
    std::vector<std::string> frames;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') frames.push_back(line.substr(line.rfind(',') + 1));
    return frames;
}

// The presentation times of a video's frames, in seconds, in order.
std::vector<double> frameTimes(const std::string& file)
{
    const ProgramRun run = runOrFail("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                          "frame=pts_time", "-of", "csv=p=0", file});
    std::vector<double> times;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) times.push_back(std::stod(line));
    return times;
}

// Segments of second-act frames made once for the suite: 3720-3729 and
// 3730-3739, and 3725-3734 that overlaps both.
class Segments : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        shared = new TempDir;
        ProgramOptions options;
        options.env = {"MIRASYNTH_RENDER_WORKERS=1"};
        for (auto [first, last] : {std::pair{3720, 3729}, std::pair{3730, 3739}, std::pair{3725, 3734}})
            runOrFail(builtProgram("mirasynth-segment"),
                      {std::to_string(first), std::to_string(last), shared->path}, options);
    }
    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
    }

    // A folder holding copies of the segments named, with their records.
    static std::string folderWith(const TempDir& dir, const std::vector<std::string>& names)
    {
        const std::string folder = makeFolder(dir.file("segments"), 0755);
        for (const std::string& name : names)
            for (const std::string& file : {name, name + ".record"})
                std::filesystem::copy_file(shared->file(file), folder + "/" + file);
        return folder;
    }

    static inline TempDir* shared = nullptr;
};

// Joined by stream copy, the segments make one video of every frame with
// timestamps that go on at 60 frames per second across the cut, its frames
// those of the segments one after the other.
TEST_F(Segments, JoinIntoOneVideoWithContinuousTimestamps)
{
    TempDir dir;
    const std::string folder = folderWith(dir, {segmentName(3720, 3729), segmentName(3730, 3739)});
    const ProgramRun run = runOrFail(builtProgram("mirasynth-join"), {"--frames", "3720-3739", folder});
    EXPECT_NE(std::string::npos, run.out.find("frames 3720 to 3739 from 2 segments")) << run.out;
    const std::string video = folder + "/" + VIDEO;
    EXPECT_EQ("20", probeVideo(video)["nb_read_frames"]);
    const std::vector<double> times = frameTimes(video);
    ASSERT_EQ(20u, times.size());
    for (size_t k = 1; k < times.size(); ++k) EXPECT_NEAR(1.0 / 60, times[k] - times[k - 1], 1e-6) << k;
    std::vector<std::string> expected = decodedFrames(folder + "/" + segmentName(3720, 3729));
    for (const std::string& frame : decodedFrames(folder + "/" + segmentName(3730, 3739))) expected.push_back(frame);
    EXPECT_EQ(expected, decodedFrames(video));
    EXPECT_TRUE(hiddenEntries(folder).empty());
}

// A segment complete in place is kept as it is: a second run renders nothing.
TEST_F(Segments, ACompleteSegmentIsKept)
{
    const std::string name = segmentName(3720, 3729);
    const std::string before = readWholeFile(shared->file(name));
    const ProgramRun run = runOrFail(builtProgram("mirasynth-segment"), {"3720", "3729", shared->path});
    EXPECT_EQ(shared->path + "/" + name + " is complete already: kept\n", run.out);
    EXPECT_EQ(before, readWholeFile(shared->file(name)));
}

// What the join refuses: one line naming the frames or the file, status 1,
// nothing written.
TEST_F(Segments, TheJoinRefusesGapsOverlapsAndWhatIsNoWholeSegment)
{
    struct Case {
        std::string what;
        std::vector<std::string> segments;   // copied from the suite's
        std::string extraName;               // another file put among them
        std::string extraFrom;               // copied from this segment, or "64x64" for a small video, "text"
        std::string frames;
        std::string line;                    // after "mirasynth: ", {} standing for the folder
    };
    const Case cases[] = {
        {"gap", {segmentName(3720, 3729), segmentName(3730, 3739)}, "", "", "3720-3749",
         "cannot join: frames 3740 to 3749 are in no segment"},
        {"overlap", {segmentName(3720, 3729), segmentName(3730, 3739), segmentName(3725, 3734)}, "", "", "3720-3739",
         "cannot join: frames 3725 to 3729 are in both " + segmentName(3720, 3729) + " and " +
             segmentName(3725, 3734)},
        {"cut short", {segmentName(3720, 3729)}, segmentName(3730, 3741), segmentName(3730, 3739), "3720-3741",
         "{}/" + segmentName(3730, 3741) + " is incomplete: it holds 10 of its 12 frames"},
        {"unfinished", {segmentName(3720, 3729)}, segmentName(3730, 3739), "text", "3720-3739",
         "{}/" + segmentName(3730, 3739) + " is incomplete: no finished MP4 video"},
        {"another size", {segmentName(3720, 3729)}, segmentName(3730, 3739), "64x64", "3720-3739",
         "{}/" + segmentName(3730, 3739) + " is no segment of 1920x1080: its pictures are 64x64"},
        {"foreign name", {segmentName(3720, 3729), segmentName(3730, 3739)}, "segment_1920x1080_last.mp4", "text",
         "3720-3739", "{}/segment_1920x1080_last.mp4 is no segment: its name is not "
                      "segment_1920x1080_FIRST_LAST.mp4"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string folder = folderWith(dir, c.segments);
        if (c.extraFrom == "text") {
            std::ofstream(folder + "/" + c.extraName) << "not a video";
        } else if (c.extraFrom == "64x64") {
            runOrFail("/usr/bin/ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=red:s=64x64:r=60", "-frames:v",
                                          "10", "-c:v", "libx264", "-f", "mp4", folder + "/" + c.extraName});
        } else if (!c.extraFrom.empty()) {
            std::filesystem::copy_file(shared->file(c.extraFrom), folder + "/" + c.extraName);
        }
        const ProgramRun run = runProgram(builtProgram("mirasynth-join"), {"--frames", c.frames, folder});
        EXPECT_EQ(1, run.exitStatus) << c.what << ": " << run.err;
        std::string line = c.line;
        if (line.find("{}") != std::string::npos) line.replace(line.find("{}"), 2, folder);
        EXPECT_EQ("mirasynth: " + line + "\n", run.err) << c.what;
        EXPECT_FALSE(fileExists(folder + "/" + VIDEO)) << c.what;
        EXPECT_TRUE(hiddenEntries(folder).empty()) << c.what;
    }
}

// An interrupted segment keeps nothing: half a segment cannot be joined.
TEST_F(Segments, AnInterruptedSegmentKeepsNothing)
{
    TempDir dir;
    ProgramOptions options;
    options.signalAfterMs = 2500;
    options.signalToSend = SIGTERM;
    const ProgramRun run = runProgram(builtProgram("mirasynth-segment"), {"3720", "5000", dir.path}, options);
    EXPECT_EQ(SIGTERM, run.endedBySignal) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("mirasynth: interrupted; " + segmentName(3720, 5000) +
                                              " is not kept ("))
        << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

// scripts/farm-parallel on this machine: the segments of 60 second-act
// frames two at a time, joined; killed with everything it started once two
// segments are done and run again, it renders only the missing ones and
// ends with the same bytes as a run that was not killed, leaving nothing
// half-written.
TEST(SegmentedCapture, KilledHalfwayItGoesOnAndEndsWithTheSameBytes)
{
    TempDir whole, resumed;
    const std::vector<std::string> args = {"--frames", "3720-3779", "--segments", "6", "--jobs", "2", "--video-only"};
    auto farm = [&](const std::string& dir, ProgramOptions options = {}) {
        std::vector<std::string> all = args;
        all.push_back(dir);
        options.ownProcessGroup = true;
        return runProgram(script("farm-parallel"), all, options);
    };
    ProgramRun run = farm(whole.path);
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err;

    ProgramOptions killer;
    bool killed = false;
    // A segment is done once its record is there: the record is written
    // after the segment is in place.
    auto isRecord = [](const std::filesystem::path& path) { return path.extension() == ".record"; };
    killer.watch = [&](pid_t pid, const std::string&) {
        int done = 0;
        for (const auto& entry : std::filesystem::directory_iterator(resumed.path)) done += isRecord(entry.path());
        if (killed || done < 2) return;
        kill(-pid, SIGKILL);   // the script, parallel and the segments
        killed = true;
    };
    run = farm(resumed.path, killer);
    ASSERT_TRUE(killed) << run.out << run.err;
    EXPECT_TRUE(survivorsUnder(resumed.path).empty());
    std::set<std::string> doneBefore;
    for (const auto& entry : std::filesystem::directory_iterator(resumed.path))
        if (isRecord(entry.path())) doneBefore.insert(entry.path().stem());

    // Run again, only the segments that were not done are rendered: a done
    // one is skipped by parallel if its job log has it, else found complete
    // and kept.
    run = farm(resumed.path);
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err;
    std::set<std::string> rendered;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t done = line.find(".mp4: done,");
        if (done == std::string::npos) continue;
        const size_t name = line.rfind('/', done) + 1;
        rendered.insert(line.substr(name, done + 4 - name));
    }
    EXPECT_EQ(6 - doneBefore.size(), rendered.size()) << run.out;
    for (const std::string& name : rendered) EXPECT_EQ(0u, doneBefore.count(name)) << name << " rendered again";
    EXPECT_TRUE(readWholeFile(whole.file(VIDEO)) == readWholeFile(resumed.file(VIDEO)))
        << "the resumed capture differs from the whole one";
    EXPECT_EQ("60", probeVideo(resumed.file(VIDEO))["nb_read_frames"]);
    EXPECT_TRUE(hiddenEntries(resumed.path).empty());
}

// A TCP port of 127.0.0.1 that is free now, and the one after it too.
int freePort()
{
    for (;;) {
        int ports[2] = {};
        for (int k = 0; k < 2; ++k) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(uint16_t(k == 0 ? 0 : ports[0] + 1));
            socklen_t length = sizeof address;
            if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
                ports[k] = ntohs(address.sin_port);
            close(fd);
        }
        if (ports[0] > 0 && ports[1] == ports[0] + 1) return ports[0];
    }
}

// scripts/farm-parallel over SSH: a real sshd on 127.0.0.1, a key made for
// the test, the hosts file as parallel's --sshloginfile reads it; the job
// log names the host of every segment.
TEST(SegmentedCapture, GnuParallelRunsTheSegmentsOverSsh)
{
    if (geteuid() != 0) GTEST_SKIP() << "sshd is started as root here";
    TempDir ssh, out;
    const int port = freePort();
    for (const std::string key : {"host_key", "user_key"})
        runOrFail("/usr/bin/ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", ssh.file(key)});
    std::filesystem::copy_file(ssh.file("user_key.pub"), ssh.file("authorized_keys"));
    chmod(ssh.file("authorized_keys").c_str(), 0600);
    std::ofstream(ssh.file("sshd_config"))
        << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << ssh.file("host_key")
        << "\nAuthorizedKeysFile " << ssh.file("authorized_keys")
        << "\nPasswordAuthentication no\nPermitRootLogin prohibit-password\nStrictModes no\nUsePAM no\nPidFile "
        << ssh.file("sshd.pid") << "\n";
    makeFolder("/run/sshd", 0755);
    runOrFail("/usr/sbin/sshd", {"-f", ssh.file("sshd_config"), "-E", ssh.file("sshd.log")});
    std::ofstream(ssh.file("hosts")) << "2/ssh -p " << port << " -i " << ssh.file("user_key")
                                     << " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null"
                                        " -o BatchMode=yes -o LogLevel=ERROR root@127.0.0.1\n";

    const ProgramRun run = runProgram(script("farm-parallel"), {"--hosts", ssh.file("hosts"), "--frames",
                                                                 "3720-3759", "--segments", "4", "--video-only",
                                                                 out.path});
    kill(pid_t(std::atol(readWholeFile(ssh.file("sshd.pid")).c_str())), SIGTERM);
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << readWholeFile(ssh.file("sshd.log"));
    EXPECT_EQ("40", probeVideo(out.file(VIDEO))["nb_read_frames"]);
    const std::string joblog = readWholeFile(out.file("joblog_1920x1080"));
    int overSsh = 0;
    for (size_t at = 0; (at = joblog.find("root@127.0.0.1", at)) != std::string::npos; ++at) ++overSsh;
    EXPECT_EQ(4, overSsh) << joblog;
}

// scripts/slurm-capture on a one-node Slurm cluster configured, started and
// stopped by the test: the array job of the segments, then the join.
TEST(SegmentedCapture, SlurmRunsTheSegmentsAndThenTheJoin)
{
    if (geteuid() != 0) GTEST_SKIP() << "slurmd is started as root here";
    TempDir cluster, out;
    const std::string dir = cluster.path;
    const std::string host = [] {
        char name[256] = {};
        gethostname(name, sizeof name - 1);
        std::string text = name;
        return text.substr(0, text.find('.'));
    }();
    {
        std::ofstream key(dir + "/munge.key", std::ios::binary);
        std::ifstream random("/dev/urandom", std::ios::binary);
        std::vector<char> bytes(1024);
        random.read(bytes.data(), std::streamsize(bytes.size()));
        key.write(bytes.data(), std::streamsize(bytes.size()));
    }
    chmod((dir + "/munge.key").c_str(), 0400);
    runOrFail("/usr/sbin/munged", {"--key-file=" + dir + "/munge.key", "--socket=" + dir + "/munge.socket",
                                   "--pid-file=" + dir + "/munged.pid", "--log-file=" + dir + "/munged.log",
                                   "--seed-file=" + dir + "/munged.seed", "--force"});
    const int controller = freePort();
    std::ofstream(dir + "/slurm.conf")
        << "ClusterName=test\nSlurmctldHost=" << host << "(127.0.0.1)\nSlurmctldPort=" << controller
        << "\nSlurmdPort=" << controller + 1 << "\nAuthType=auth/munge\nAuthInfo=socket=" << dir
        << "/munge.socket\nCredType=cred/munge\nProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
           "JobAcctGatherType=jobacct_gather/none\nSelectType=select/cons_tres\nSelectTypeParameters=CR_Core\n"
           "StateSaveLocation=" << dir << "/state\nSlurmdSpoolDir=" << dir << "/spool\nSlurmctldPidFile=" << dir
        << "/slurmctld.pid\nSlurmdPidFile=" << dir << "/slurmd.pid\nSlurmctldLogFile=" << dir
        << "/slurmctld.log\nSlurmdLogFile=" << dir << "/slurmd.log\nSlurmUser=root\nReturnToService=2\n"
           "MpiDefault=none\nNodeName=" << host << " NodeAddr=127.0.0.1 CPUs=" << std::thread::hardware_concurrency()
        << " State=UNKNOWN\nPartitionName=debug Nodes=ALL Default=YES MaxTime=INFINITE State=UP\n";
    makeFolder(dir + "/state", 0755);
    makeFolder(dir + "/spool", 0755);
    ProgramOptions slurm;
    slurm.env = {"SLURM_CONF=" + dir + "/slurm.conf"};
    runOrFail("/usr/sbin/slurmctld", {"-f", dir + "/slurm.conf"}, slurm);
    runOrFail("/usr/sbin/slurmd", {"-f", dir + "/slurm.conf"}, slurm);
    auto stop = [&] {
        for (const std::string pidFile : {"/slurmd.pid", "/slurmctld.pid", "/munged.pid"})
            kill(pid_t(std::atol(readWholeFile(dir + pidFile).c_str())), SIGTERM);
    };
    bool idle = false;
    for (int wait = 0; wait < 60 && !idle; ++wait) {
        idle = runProgram("/usr/bin/sinfo", {"-h", "-o", "%t"}, slurm).out.find("idle") != std::string::npos;
        if (!idle) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (!idle) {
        stop();
        FAIL() << "the node did not come up: " << readWholeFile(dir + "/slurmctld.log");
    }

    const ProgramRun submitted = runProgram(script("slurm-capture"), {"--frames", "3720-3759", "--segments", "4",
                                                                      "--video-only", out.path},
                                            slurm);
    bool finished = false;
    for (int wait = 0; wait < 600 && submitted.exitStatus == 0 && !finished; ++wait) {
        finished = runProgram("/usr/bin/squeue", {"-h"}, slurm).out.empty();
        if (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const std::string accounting = readWholeFile(dir + "/slurmctld.log");
    stop();
    ASSERT_EQ(0, submitted.exitStatus) << submitted.out << submitted.err;
    ASSERT_TRUE(finished) << accounting;
    EXPECT_NE(std::string::npos, submitted.out.find("4 segments of 1920x1080")) << submitted.out;
    EXPECT_EQ("40", probeVideo(out.file(VIDEO))["nb_read_frames"]) << accounting;
    int segments = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out.path))
        segments += entry.path().filename().string().rfind("segment_1920x1080_", 0) == 0 &&
                    entry.path().extension() == ".mp4";
    EXPECT_EQ(4, segments);
}

}  // namespace
