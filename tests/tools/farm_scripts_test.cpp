// The farm scripts as users run them: scripts/farm-parallel on this machine
// and over SSH (a real sshd on 127.0.0.1), scripts/slurm-capture on a
// one-node Slurm cluster started here; killed, failed or deleted segments
// and a run again, folder names that are shell code, two farms on one
// folder.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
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
#include "held_child.h"
#include "probe_video.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

const std::string VIDEO = "capture_1920x1080.mp4";
const std::string SMALL_VIDEO = "capture_320x180.mp4";
// A folder name that runs a command wherever it is pasted into shell code.
const std::string SHELL_CODE_NAME = "a b'c$(touch x)";

std::string script(const std::string& name)
{
    return std::string(MIRASYNTH_SOURCE_DIR) + "/scripts/" + name;
}

// Hidden entries of the folder but its farm lock file, which stays to be
// taken again.
std::vector<std::string> hiddenEntriesButTheLock(const std::string& folder)
{
    std::vector<std::string> hidden;
    for (const std::string& name : hiddenEntries(folder))
        if (name != ".farm.lock") hidden.push_back(name);
    return hidden;
}

// The segments a farm run rendered: the names of its ".mp4: done," lines.
std::set<std::string> renderedSegments(const std::string& out)
{
    std::set<std::string> rendered;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t done = line.find(".mp4: done,");
        if (done == std::string::npos) continue;
        const size_t name = line.rfind('/', done) + 1;
        rendered.insert(line.substr(name, done + 4 - name));
    }
    return rendered;
}

// Segment files (not records) in the folder.
std::set<std::string> segmentFiles(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        if (name.rfind("segment_", 0) == 0 && entry.path().extension() == ".mp4") names.insert(name);
    }
    return names;
}

// The places where `touch x` run from a folder's name would leave x: the
// folder of the run, the folder's parent, and the home folder that SSH
// starts a command in.
std::vector<std::string> placesOfX(const std::string& workDir, const std::string& parent)
{
    const char* home = std::getenv("HOME");
    return {workDir + "/x", parent + "/x", std::string(home ? home : "/root") + "/x"};
}

// scripts/farm-parallel on this machine: the segments of 60 second-act
// frames two at a time, joined; killed with everything it started once two
// segments are done and run again, it renders only the missing ones and
// ends with the same bytes as a run that was not killed, leaving nothing
// half-written.
TEST(FarmParallel, KilledHalfwayItGoesOnAndEndsWithTheSameBytes)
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
        kill(-pid, SIGKILL);   // the lock tool, the script, parallel and the segments
        killed = true;
    };
    run = farm(resumed.path, killer);
    ASSERT_TRUE(killed) << run.out << run.err;
    EXPECT_TRUE(survivorsUnder(resumed.path).empty());
    std::set<std::string> doneBefore;
    for (const auto& entry : std::filesystem::directory_iterator(resumed.path))
        if (isRecord(entry.path())) doneBefore.insert(entry.path().stem());

    // Run again, it renders exactly the segments that mirasynth-join --todo
    // names: not the done ones.
    run = farm(resumed.path);
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err;
    const std::set<std::string> rendered = renderedSegments(run.out);
    EXPECT_EQ(6 - doneBefore.size(), rendered.size()) << run.out;
    for (const std::string& name : rendered) EXPECT_EQ(0u, doneBefore.count(name)) << name << " rendered again";
    EXPECT_TRUE(readWholeFile(whole.file(VIDEO)) == readWholeFile(resumed.file(VIDEO)))
        << "the resumed capture differs from the whole one";
    EXPECT_EQ("60", probeVideo(resumed.file(VIDEO))["nb_read_frames"]);
    EXPECT_TRUE(hiddenEntriesButTheLock(resumed.path).empty());
}

// A segment deleted after a complete run is rendered again by the same
// command, and no other, whatever parallel's job log says of it; the folder
// is named with shell code, which nothing runs.
TEST(FarmParallel, ADeletedSegmentIsRenderedAgainAndNoOther)
{
    TempDir work;
    const std::string dir = work.file(SHELL_CODE_NAME);
    ProgramOptions options;
    options.workDir = work.path;
    const std::vector<std::string> args = {"--size", "320x180", "--frames", "3720-3749", "--segments", "3",
                                           "--jobs", "2", "--video-only", SHELL_CODE_NAME};
    ProgramRun run = runProgram(script("farm-parallel"), args, options);
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err;
    const std::set<std::string> all = segmentFiles(dir);
    ASSERT_EQ(3u, all.size());
    EXPECT_EQ(all, renderedSegments(run.out));

    const std::string deleted = *std::next(all.begin());
    std::filesystem::remove(dir + "/" + deleted);
    run = runProgram(script("farm-parallel"), args, options);
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err;
    EXPECT_EQ(std::set<std::string>{deleted}, renderedSegments(run.out)) << run.out;
    EXPECT_EQ("30", probeVideo(dir + "/" + SMALL_VIDEO)["nb_read_frames"]);

    // Once more, nothing is left to render.
    run = runProgram(script("farm-parallel"), args, options);
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err;
    EXPECT_TRUE(renderedSegments(run.out).empty()) << run.out;
    for (const std::string& x : placesOfX(work.path, work.path)) EXPECT_FALSE(fileExists(x)) << x;
    EXPECT_TRUE(hiddenEntriesButTheLock(dir).empty());
}

// With --web each segment makes its web segment too; both sets are joined,
// and the web movie holds the joined web video's packets. A web segment
// deleted afterwards is rendered again, with its range's capture segment
// (one run makes both), and no other.
TEST(FarmParallel, WithWebItMakesTheWebVideoAndMovieFromTheSameFrames)
{
    TempDir dir;
    const std::vector<std::string> args = {"--web", "--size", "320x180", "--frames", "3720-3749", "--segments", "3",
                                           "--jobs", "2", dir.path};
    ProgramRun run = runProgram(script("farm-parallel"), args);
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err;
    const std::set<std::string> all = segmentFiles(dir.path);
    ASSERT_EQ(6u, all.size());
    EXPECT_EQ(all, renderedSegments(run.out));
    EXPECT_EQ("30", probeVideo(dir.file(SMALL_VIDEO))["nb_read_frames"]);
    const std::string webVideo = dir.file("capture_320x180_web.mp4");
    EXPECT_EQ("30", probeVideo(webVideo)["nb_read_frames"]);
    EXPECT_TRUE(fileExists(dir.file("mirasynth_320x180.mp4")));
    auto packets = [](const std::string& file) {
        return runProgram("/usr/bin/ffmpeg", {"-v", "error", "-i", file, "-map", "0:v", "-c", "copy", "-f", "framemd5",
                                              "-"})
            .out;
    };
    EXPECT_EQ(packets(webVideo), packets(dir.file("mirasynth_320x180_web.mp4")));

    const std::string deleted = *all.rbegin();   // the last range's web segment
    ASSERT_NE(std::string::npos, deleted.find("_web.mp4")) << deleted;
    std::filesystem::remove(dir.file(deleted));
    const std::string partner = deleted.substr(0, deleted.size() - 8) + ".mp4";
    run = runProgram(script("farm-parallel"), args);
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err;
    EXPECT_EQ((std::set<std::string>{partner, deleted}), renderedSegments(run.out)) << run.out;
    EXPECT_EQ("30", probeVideo(webVideo)["nb_read_frames"]);
    EXPECT_TRUE(hiddenEntriesButTheLock(dir.path).empty());
}

// A folder whose name holds a line end is refused by both scripts in one
// line, before anything is made.
TEST(FarmScripts, AFolderNameWithALineEndIsRefused)
{
    TempDir work;
    ProgramOptions options;
    options.workDir = work.path;
    for (const std::string name : {"farm-parallel", "slurm-capture"}) {
        const ProgramRun run = runProgram(script(name), {"--video-only", "two\nlines"}, options);
        EXPECT_EQ(2, run.exitStatus) << name << ": " << run.err;
        EXPECT_EQ(name + ": the folder's name holds a line end: give another\n", run.err);
        EXPECT_TRUE(std::filesystem::is_empty(work.path)) << name;
    }
}

// While a farm runs on a folder, a second farm run there, of either script,
// is refused in one line naming the process and host that hold the folder;
// the first goes on to its end.
TEST(FarmParallel, ASecondFarmOnTheFolderIsRefused)
{
    TempDir dir;
    const std::vector<std::string> range = {"--size", "320x180", "--frames", "3720-3899", "--segments", "2",
                                            "--video-only", dir.path};
    std::vector<std::string> first = range;
    first.insert(first.begin(), {"--jobs", "1"});
    ProgramOptions options;
    std::vector<ProgramRun> seconds;
    pid_t holder = 0;
    options.watch = [&](pid_t pid, const std::string&) {
        // The first run holds the lock once the lock file names it.
        if (!seconds.empty() || readWholeFile(dir.file(".farm.lock")).empty()) return;
        holder = pid;   // the script runs itself again under mirasynth-lock, in its place
        for (const std::string name : {"farm-parallel", "slurm-capture"})
            seconds.push_back(runProgram(script(name), range));
    };
    const ProgramRun run = runProgram(script("farm-parallel"), first, options);
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err;
    ASSERT_EQ(2u, seconds.size()) << run.out << run.err;
    const std::string line = "mirasynth: " + dir.file(".farm.lock") + " is in use by process " +
                             std::to_string(holder) + " on host " + hostName() + "\n";
    for (const ProgramRun& second : seconds) {
        EXPECT_EQ(1, second.exitStatus) << second.out << second.err;
        EXPECT_EQ(line, second.err);
        EXPECT_EQ("", second.out);
    }
    EXPECT_EQ("180", probeVideo(dir.file(SMALL_VIDEO))["nb_read_frames"]);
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

// A real sshd on 127.0.0.1 for a test, with a key made for it, stopped at
// the test's end. It takes the client's GALLIUM_OVERRIDE_CPU_CAPS and
// MIRASYNTH_HOST (AcceptEnv), so that a hosts line can make the host behind
// it one whose llvmpipe works without AVX, named as another host.
class SshHost : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) GTEST_SKIP() << "sshd is started as root here";
        port = freePort();
        for (const std::string key : {"host_key", "user_key"})
            ASSERT_EQ(0, runProgram("/usr/bin/ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", ssh.file(key)})
                             .exitStatus);
        std::filesystem::copy_file(ssh.file("user_key.pub"), ssh.file("authorized_keys"));
        chmod(ssh.file("authorized_keys").c_str(), 0600);
        std::ofstream(ssh.file("sshd_config"))
            << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << ssh.file("host_key")
            << "\nAuthorizedKeysFile " << ssh.file("authorized_keys")
            << "\nPasswordAuthentication no\nPermitRootLogin prohibit-password\nStrictModes no\nUsePAM no\nPidFile "
            << ssh.file("sshd.pid") << "\nAcceptEnv GALLIUM_OVERRIDE_CPU_CAPS MIRASYNTH_HOST\n";
        makeFolder("/run/sshd", 0755);
        ASSERT_EQ(0,
                  runProgram("/usr/sbin/sshd", {"-f", ssh.file("sshd_config"), "-E", ssh.file("sshd.log")}).exitStatus);
    }
    void TearDown() override
    {
        if (fileExists(ssh.file("sshd.pid")))
            kill(pid_t(std::atol(readWholeFile(ssh.file("sshd.pid")).c_str())), SIGTERM);
    }

    // A hosts file line for the sshd with `slots` job slots, the client
    // sending `env` ("NAME=value NAME=value") if given.
    std::string hostsLine(int slots, const std::string& env = "") const
    {
        return std::to_string(slots) + "/ssh -p " + std::to_string(port) + " -i " + ssh.file("user_key") +
               " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes -o LogLevel=ERROR" +
               (env.empty() ? "" : " -o SetEnv=\"" + env + "\"") + " root@127.0.0.1";
    }

    // Writes a hosts file of `lines` and returns its path.
    std::string hostsFile(const std::vector<std::string>& lines) const
    {
        std::ofstream file(ssh.file("hosts"));
        for (const std::string& line : lines) file << line << "\n";
        return ssh.file("hosts");
    }

    std::string log() const { return readWholeFile(ssh.file("sshd.log")); }

    TempDir ssh;
    int port = 0;
};

// scripts/farm-parallel over SSH: the hosts file as parallel's
// --sshloginfile reads it; the job log names the host of every segment. The
// folder is named with shell code, which neither this machine nor the host
// runs.
TEST_F(SshHost, GnuParallelRunsTheSegmentsOverSsh)
{
    TempDir work;
    for (const std::string& x : placesOfX(work.path, work.path)) ASSERT_FALSE(fileExists(x)) << x;
    ProgramOptions options;
    options.workDir = work.path;
    const ProgramRun run = runProgram(script("farm-parallel"), {"--hosts", hostsFile({hostsLine(2)}), "--frames",
                                                                 "3720-3759", "--segments", "4", "--video-only",
                                                                 SHELL_CODE_NAME},
                                      options);
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    const std::string dir = work.file(SHELL_CODE_NAME);
    EXPECT_EQ("40", probeVideo(dir + "/" + VIDEO)["nb_read_frames"]);
    const std::string joblog = readWholeFile(dir + "/joblog_1920x1080");
    int overSsh = 0;
    for (size_t at = 0; (at = joblog.find("root@127.0.0.1", at)) != std::string::npos; ++at) ++overSsh;
    EXPECT_EQ(4, overSsh) << joblog;
    for (const std::string& x : placesOfX(work.path, work.path)) EXPECT_FALSE(fileExists(x)) << x;
}

// The host that made each segment of the folder, as its record names it.
std::map<std::string, std::string> segmentHosts(const std::string& folder)
{
    std::map<std::string, std::string> hosts;
    for (const std::string& name : segmentFiles(folder)) {
        const std::string record = readWholeFile(folder + "/" + name + ".record");
        const size_t at = record.find("\nhost: ") + 7;
        hosts[name] = record.substr(at, record.find('\n', at) - at);
    }
    return hosts;
}

const std::string WITHOUT_AVX = "GALLIUM_OVERRIDE_CPU_CAPS=sse4.1 MIRASYNTH_HOST=oldbox";

// A farm of this machine and an unlike host: one whose llvmpipe works
// without AVX (and draws the light points otherwise), over SSH. The check
// at the start names it in its table and leaves it out; the new folder's
// renderer is this machine's (the first host, as many job slots as the
// other); the first run joins without a rerun, every segment made here,
// and a second run renders nothing. --check-hosts prints the same table and
// renders nothing.
TEST_F(SshHost, AnUnlikeHostRendersNothingAndIsNamed)
{
    TempDir dir;
    const std::string hosts = hostsFile({"1/:", hostsLine(1, WITHOUT_AVX)});
    const std::vector<std::string> args = {"--hosts", hosts, "--size", "320x180", "--frames", "2400-2459",
                                           "--segments", "6", "--video-only", dir.path};
    ProgramRun run = runProgram(script("farm-parallel"), args);
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_EQ("60", probeVideo(dir.file(SMALL_VIDEO))["nb_read_frames"]);
    const std::map<std::string, std::string> hostsOf = segmentHosts(dir.path);
    ASSERT_EQ(6u, hostsOf.size());
    for (const auto& [name, host] : hostsOf) EXPECT_EQ(hostName(), host) << name;
    const std::string table = run.err.substr(0, run.err.find("farm-parallel: left out"));
    EXPECT_NE(std::string::npos, table.find("\n  like         " + hostName())) << run.err;
    EXPECT_NE(std::string::npos, table.find("\n  unlike       oldbox ")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("farm-parallel: left out: " + hostsLine(1, WITHOUT_AVX) +
                                              " (host oldbox): it makes otherwise than the folder's renderer: the "
                                              "renderer's fingerprint is "))
        << run.err;
    EXPECT_NE(std::string::npos, run.err.find("farm-parallel: 1 of 2 hosts make like it, with 1 job slot\n"))
        << run.err;

    run = runProgram(script("farm-parallel"), args);
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err;
    EXPECT_TRUE(renderedSegments(run.out).empty()) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("the 6 segments of 320x180 in " + dir.path + " are done")) << run.out;

    std::vector<std::string> check = args;
    check.insert(check.begin(), "--check-hosts");
    const ProgramRun checked = runProgram(script("farm-parallel"), check);
    EXPECT_EQ(0, checked.exitStatus) << checked.err;
    EXPECT_EQ(table, checked.err.substr(0, checked.err.find("farm-parallel: left out")));
    EXPECT_EQ("", checked.out);
}

// A folder whose renderer an unlike host fixed first (a segment made there
// without AVX): this machine is the one left out, and the host without AVX
// makes the other segments; the join takes them all. A farm of this machine
// alone renders nothing there.
TEST_F(SshHost, AFolderThatAnUnlikeHostFixedIsRenderedThere)
{
    TempDir dir;
    ProgramOptions unlike;
    unlike.env = {"GALLIUM_OVERRIDE_CPU_CAPS=sse4.1", "MIRASYNTH_HOST=oldbox"};
    ASSERT_EQ(0, runProgram(builtProgram("mirasynth-segment"),
                            {"--size", "320x180", "--frames", "2400-2409", "--out", dir.path}, unlike)
                     .exitStatus);
    const ProgramRun run =
        runProgram(script("farm-parallel"), {"--hosts", hostsFile({"1/:", hostsLine(1, WITHOUT_AVX)}), "--size",
                                             "320x180", "--frames", "2400-2459", "--segments", "6", "--video-only",
                                             dir.path});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_NE(std::string::npos, run.err.find("farm-parallel: left out: 1/: (host " + hostName() +
                                              "): it makes otherwise than the folder's renderer"))
        << run.err;
    EXPECT_EQ(5u, renderedSegments(run.out).size()) << run.out;
    const std::map<std::string, std::string> hostsOf = segmentHosts(dir.path);
    ASSERT_EQ(6u, hostsOf.size());
    for (const auto& [name, host] : hostsOf) EXPECT_EQ("oldbox", host) << name;
    EXPECT_EQ("60", probeVideo(dir.file(SMALL_VIDEO))["nb_read_frames"]);

    // With this machine alone, no host is left: refused before rendering.
    std::filesystem::remove(dir.file(*segmentFiles(dir.path).begin()));
    const ProgramRun alone = runProgram(script("farm-parallel"), {"--jobs", "1", "--size", "320x180", "--frames",
                                                                  "2400-2459", "--segments", "6", "--video-only",
                                                                  dir.path});
    EXPECT_EQ(1, alone.exitStatus) << alone.out << alone.err;
    EXPECT_NE(std::string::npos, alone.err.find("farm-parallel: no host makes like the folder's renderer (" + dir.path +
                                                "/renderer_320x180.txt): nothing is rendered; add such hosts, or "
                                                "remove that file to fix the renderer again from the hosts at hand\n"))
        << alone.err;
    EXPECT_EQ(5u, segmentFiles(dir.path).size());
}

// A one-node Slurm cluster configured and started for a test, stopped at its
// end: munge, slurmctld and slurmd with a folder, a key and ports of their
// own; the node has this machine's cores and memory, and the feature avx2.
// With `withoutAvx`, a TaskProlog sets GALLIUM_OVERRIDE_CPU_CAPS=sse4.1 for
// every task: the node is one whose llvmpipe works without AVX.
class SlurmCluster : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) GTEST_SKIP() << "slurmd is started as root here";
        const std::string dir = cluster.path;
        {
            std::ofstream key(dir + "/munge.key", std::ios::binary);
            std::ifstream random("/dev/urandom", std::ios::binary);
            std::vector<char> bytes(1024);
            random.read(bytes.data(), std::streamsize(bytes.size()));
            key.write(bytes.data(), std::streamsize(bytes.size()));
        }
        chmod((dir + "/munge.key").c_str(), 0400);
        ASSERT_EQ(0, runProgram("/usr/sbin/munged", {"--key-file=" + dir + "/munge.key",
                                                     "--socket=" + dir + "/munge.socket",
                                                     "--pid-file=" + dir + "/munged.pid",
                                                     "--log-file=" + dir + "/munged.log",
                                                     "--seed-file=" + dir + "/munged.seed", "--force"})
                         .exitStatus);
        const std::string host = hostName().substr(0, hostName().find('.'));
        const long memoryMb = sysconf(_SC_PHYS_PAGES) / 1024 * sysconf(_SC_PAGE_SIZE) / 1024;
        const int controller = freePort();
        std::ofstream(dir + "/slurm.conf")
            << "ClusterName=test\nSlurmctldHost=" << host << "(127.0.0.1)\nSlurmctldPort=" << controller
            << "\nSlurmdPort=" << controller + 1 << "\nAuthType=auth/munge\nAuthInfo=socket=" << dir
            << "/munge.socket\nCredType=cred/munge\nProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
               "JobAcctGatherType=jobacct_gather/none\nSelectType=select/cons_tres\nSelectTypeParameters=CR_Core\n"
               "StateSaveLocation=" << dir << "/state\nSlurmdSpoolDir=" << dir << "/spool\nSlurmctldPidFile=" << dir
            << "/slurmctld.pid\nSlurmdPidFile=" << dir << "/slurmd.pid\nSlurmctldLogFile=" << dir
            << "/slurmctld.log\nSlurmdLogFile=" << dir << "/slurmd.log\nSlurmUser=root\nReturnToService=2\n"
               "MpiDefault=none\nNodeName=" << host << " NodeAddr=127.0.0.1 CPUs="
            << std::thread::hardware_concurrency() << " RealMemory=" << memoryMb
            << " Feature=avx2 State=UNKNOWN\nPartitionName=debug Nodes=ALL Default=YES MaxTime=INFINITE State=UP\n";
        if (withoutAvx) {
            writeFakeProgram(dir, "task_prolog", "echo export GALLIUM_OVERRIDE_CPU_CAPS=sse4.1");
            std::ofstream(dir + "/slurm.conf", std::ios::app) << "TaskProlog=" << dir << "/task_prolog\n";
        }
        makeFolder(dir + "/state", 0755);
        makeFolder(dir + "/spool", 0755);
        slurm.env = {"SLURM_CONF=" + dir + "/slurm.conf"};
        ASSERT_EQ(0, runProgram("/usr/sbin/slurmctld", {"-f", dir + "/slurm.conf"}, slurm).exitStatus);
        ASSERT_EQ(0, runProgram("/usr/sbin/slurmd", {"-f", dir + "/slurm.conf"}, slurm).exitStatus);
        bool idle = false;
        for (int wait = 0; wait < 60 && !idle; ++wait) {
            idle = runProgram("/usr/bin/sinfo", {"-h", "-o", "%t"}, slurm).out.find("idle") != std::string::npos;
            if (!idle) std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        ASSERT_TRUE(idle) << "the node did not come up: " << readWholeFile(dir + "/slurmctld.log");
    }
    void TearDown() override
    {
        for (const std::string pidFile : {"/slurmd.pid", "/slurmctld.pid", "/munged.pid"})
            if (fileExists(cluster.path + pidFile))
                kill(pid_t(std::atol(readWholeFile(cluster.path + pidFile).c_str())), SIGTERM);
    }

    // Waits until no job is queued or running; false after five minutes.
    bool waitForTheQueue()
    {
        for (int wait = 0; wait < 600; ++wait) {
            if (runProgram("/usr/bin/squeue", {"-h"}, slurm).out.empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return false;
    }

    // What Slurm says of a job: "COMPLETED", "FAILED", "CANCELLED"...
    std::string jobState(const std::string& id)
    {
        const ProgramRun run = runProgram("/usr/bin/squeue", {"-h", "-t", "all", "-j", id, "-o", "%T"}, slurm);
        return run.out.substr(0, run.out.find('\n'));
    }

    std::string log() { return readWholeFile(cluster.path + "/slurmctld.log"); }

    // The node's name, as Slurm and the records name it.
    std::string node() { return hostName().substr(0, hostName().find('.')); }

    bool withoutAvx = false;
    TempDir cluster;
    ProgramOptions slurm;
};

// The number after `before` in `text`, as text.
std::string numberAfter(const std::string& text, const std::string& before)
{
    const size_t at = text.find(before);
    if (at == std::string::npos) return "";
    const size_t start = at + before.size();
    return text.substr(start, text.find_first_not_of("0123456789", start) - start);
}

// scripts/slurm-capture: the array job of the segments, then the join; the
// constraint is handed to the segments' sbatch.
TEST_F(SlurmCluster, SlurmRunsTheSegmentsAndThenTheJoin)
{
    TempDir out;
    const ProgramRun submitted = runProgram(script("slurm-capture"), {"--constraint", "avx2", "--frames", "3720-3759",
                                                                      "--segments", "4", "--video-only", out.path},
                                            slurm);
    ASSERT_EQ(0, submitted.exitStatus) << submitted.out << submitted.err;
    const std::string array = numberAfter(submitted.out, "array job ");
    const ProgramRun features = runProgram("/usr/bin/squeue", {"-h", "-t", "all", "-j", array, "-o", "%f"}, slurm);
    EXPECT_EQ("avx2", features.out.substr(0, features.out.find('\n'))) << features.out << features.err;
    ASSERT_TRUE(waitForTheQueue()) << log();
    EXPECT_NE(std::string::npos, submitted.out.find("4 of 4 segments of 1920x1080")) << submitted.out;
    EXPECT_EQ("40", probeVideo(out.file(VIDEO))["nb_read_frames"]) << log();
    EXPECT_EQ(4u, segmentFiles(out.path).size());
}

// With the movie, a job makes the sound files and the movie's sound beside
// the segments; the join job waits for it and copies that sound into the
// movie.
TEST_F(SlurmCluster, TheMoviesSoundIsMadeBesideTheSegments)
{
    TempDir out;
    const ProgramRun submitted = runProgram(script("slurm-capture"), {"--size", "320x180", "--frames", "3720-3729",
                                                                      "--segments", "1", out.path},
                                            slurm);
    ASSERT_EQ(0, submitted.exitStatus) << submitted.out << submitted.err;
    const std::string sound = numberAfter(submitted.out, "the movie's sound: job ");
    ASSERT_FALSE(sound.empty()) << submitted.out;
    ASSERT_TRUE(waitForTheQueue()) << log();
    EXPECT_EQ("COMPLETED", jobState(sound)) << readWholeFile(out.file("slurm-" + sound + "-sound.out"));
    ASSERT_TRUE(fileExists(out.file("mirasynth_320x180.mp4"))) << log();
    auto packets = [](const std::string& file) {
        return runProgram("/usr/bin/ffmpeg", {"-v", "error", "-i", file, "-map", "0:a", "-c", "copy", "-f", "framemd5",
                                              "-"})
            .out;
    };
    EXPECT_EQ(packets(out.file("mirasynth_sound.m4a")), packets(out.file("mirasynth_320x180.mp4")));
}

// A task that fails (a folder in the way of its segment) makes Slurm cancel
// the join job, and its output says to submit the same command again; a
// submission while the jobs are queued or running is refused, naming them.
// Submitted again, only the failed range is rendered, as an array of one,
// and the capture is joined. The folder is named with shell code, which no
// job runs.
TEST_F(SlurmCluster, AFailedTaskCancelsTheJoinAndASubmissionAgainRendersOnlyWhatIsLeft)
{
    TempDir work;
    const std::string dir = work.file(SHELL_CODE_NAME);
    ProgramOptions options = slurm;
    options.workDir = work.path;
    const std::vector<std::string> args = {"--size", "320x180", "--frames", "3720-3759", "--segments", "4",
                                           "--video-only", SHELL_CODE_NAME};
    const std::string inTheWay = dir + "/segment_320x180_3730_3739.mp4";
    std::filesystem::create_directories(inTheWay);

    ProgramRun submitted = runProgram(script("slurm-capture"), args, options);
    ASSERT_EQ(0, submitted.exitStatus) << submitted.out << submitted.err;
    const std::string array = numberAfter(submitted.out, "array job ");
    const std::string join = numberAfter(submitted.out, "join and movie: job ");
    ASSERT_FALSE(array.empty() || join.empty()) << submitted.out;
    const ProgramRun refused = runProgram(script("slurm-capture"), args, options);
    EXPECT_EQ(1, refused.exitStatus) << refused.out << refused.err;
    EXPECT_EQ("slurm-capture: " + dir + " is in use by the Slurm jobs " + array + "," + join +
                  ", queued or running (squeue -j " + array + "," + join +
                  "); run this once they are over, or scancel them\n",
              refused.err);

    ASSERT_TRUE(waitForTheQueue()) << log();
    EXPECT_EQ("CANCELLED", jobState(join)) << log();
    EXPECT_FALSE(fileExists(dir + "/" + SMALL_VIDEO));
    const std::string failedTask = readWholeFile(dir + "/slurm-" + array + "_1.out");
    EXPECT_NE(std::string::npos, failedTask.find("slurm-capture: the segment of frames 3730 to 3739 failed on node " +
                                                 node() + " (status 1), so Slurm cancels the join job; run the same "
                                                 "command again"))
        << failedTask;
    std::map<std::string, std::string> records;
    for (const std::string& name : segmentFiles(dir))
        if (name != "segment_320x180_3730_3739.mp4") records[name] = readWholeFile(dir + "/" + name + ".record");
    ASSERT_EQ(3u, records.size());

    std::filesystem::remove(inTheWay);
    submitted = runProgram(script("slurm-capture"), args, options);
    ASSERT_EQ(0, submitted.exitStatus) << submitted.out << submitted.err;
    EXPECT_NE(std::string::npos, submitted.out.find("1 of 4 segments of 320x180 to render")) << submitted.out;
    ASSERT_TRUE(waitForTheQueue()) << log();
    const std::string again = numberAfter(submitted.out, "array job ");
    EXPECT_EQ("COMPLETED", jobState(again + "_0"));
    EXPECT_EQ("", jobState(again + "_1")) << "an array of one task";
    EXPECT_EQ("40", probeVideo(dir + "/" + SMALL_VIDEO)["nb_read_frames"]) << log();
    for (const auto& [name, record] : records)
        EXPECT_EQ(record, readWholeFile(dir + "/" + name + ".record")) << name << " rendered again";
    for (const std::string& x : placesOfX(work.path, work.path)) EXPECT_FALSE(fileExists(x)) << x;
}

// Tasks of the last submission that Slurm ended for memory (OUT_OF_MEMORY,
// as squeue says of them; a stand-in for squeue says it of job 41's task 2)
// are named by the next submission, which asks for half as much memory
// again as they had, and records what it asked for.
TEST_F(SlurmCluster, ATaskEndedForMemoryIsNamedAndTheNextSubmissionAsksForMore)
{
    TempDir out, bin;
    writeFakeProgram(bin.path, "squeue",
                     "case \" $* \" in *\" -t all -j 41,42 \"*) printf '41_2 OUT_OF_MEMORY\\n41_3 COMPLETED\\n';; "
                     "*) exec /usr/bin/squeue \"$@\";; esac");
    std::ofstream(out.file("slurm_jobs.txt")) << "41 42\n--mem=1000M\n";
    ProgramOptions options = slurm;
    options.env.push_back("PATH=" + bin.path + ":/usr/bin:/bin");
    const ProgramRun submitted = runProgram(script("slurm-capture"), {"--size", "320x180", "--frames", "3720-3729",
                                                                      "--segments", "1", "--video-only", out.path},
                                            options);
    ASSERT_EQ(0, submitted.exitStatus) << submitted.out << submitted.err;
    EXPECT_NE(std::string::npos, submitted.err.find("slurm-capture: the last submission's task 41_2 was ended for "
                                                    "memory by Slurm (OUT_OF_MEMORY) with --mem=1000M: this one asks "
                                                    "for 1500M"))
        << submitted.err;
    const std::string array = numberAfter(submitted.out, "array job ");
    const ProgramRun asked = runProgram("/usr/bin/squeue", {"-h", "-t", "all", "-j", array, "-o", "%m"}, slurm);
    EXPECT_EQ("1500M", asked.out.substr(0, asked.out.find('\n'))) << asked.out << asked.err;
    ASSERT_TRUE(waitForTheQueue()) << log();
    EXPECT_NE(std::string::npos, readWholeFile(out.file("slurm_jobs.txt")).find("\n--mem=1500M\n"));
}

// The cluster's node draws without AVX (its TaskProlog), in a folder whose
// renderer this machine fixed: each task refuses before it renders, its
// output names the node, Slurm cancels the join, and the node is noted as
// left out. Submitted again, the node is left out, and since it is the
// cluster's only node nothing is submitted.
class UnlikeSlurmNode : public SlurmCluster {
protected:
    UnlikeSlurmNode() { withoutAvx = true; }
};

TEST_F(UnlikeSlurmNode, ATaskRefusesBeforeRenderingAndTheNodeIsLeftOut)
{
    TempDir out;
    ASSERT_EQ(0, runProgram(builtProgram("mirasynth-segment"),
                            {"--size", "320x180", "--fix-renderer", "--out", out.path})
                     .exitStatus);
    const std::vector<std::string> args = {"--size", "320x180", "--frames", "2400-2419", "--segments", "2",
                                           "--video-only", out.path};
    ProgramRun submitted = runProgram(script("slurm-capture"), args, slurm);
    ASSERT_EQ(0, submitted.exitStatus) << submitted.out << submitted.err;
    const std::string array = numberAfter(submitted.out, "array job ");
    const std::string join = numberAfter(submitted.out, "join and movie: job ");
    ASSERT_TRUE(waitForTheQueue()) << log();
    EXPECT_EQ("CANCELLED", jobState(join)) << log();
    EXPECT_TRUE(segmentFiles(out.path).empty());
    const std::string task = readWholeFile(out.file("slurm-" + array + "_0.out"));
    EXPECT_NE(std::string::npos, task.find("mirasynth: host " + node() + " makes otherwise than the folder's renderer ("))
        << task;
    EXPECT_NE(std::string::npos, task.find("slurm-capture: node " + node() + " makes otherwise than the folder's "
                                           "renderer (said above): it rendered nothing, so Slurm cancels the join "
                                           "job; run the same command again: it leaves node " + node() +
                                           " out (--exclude)"))
        << task;
    EXPECT_TRUE(fileExists(out.file("left_out_320x180/" + node())));

    submitted = runProgram(script("slurm-capture"), args, slurm);
    EXPECT_EQ(1, submitted.exitStatus) << submitted.out << submitted.err;
    EXPECT_EQ("slurm-capture: leaving out " + node() + ": they make otherwise than the folder's renderer (" + out.path +
                  "/left_out_320x180/)\nslurm-capture: every node of the cluster makes otherwise than the folder's "
                  "renderer (" + out.path + "/renderer_320x180.txt): nothing is submitted; remove that file to fix "
                  "the renderer again from these nodes\n",
              submitted.err);
    EXPECT_TRUE(runProgram("/usr/bin/squeue", {"-h"}, slurm).out.empty());
}

}  // namespace
