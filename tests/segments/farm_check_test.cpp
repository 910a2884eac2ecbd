// The farm's check of its hosts, from what each host's check left: how it
// stands and why, which host fixes a folder's renderer, the table, the like
// hosts with their slots and plans, and parallel's --memfree.
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "farm_check.h"
#include "env_setting.h"
#include "temp_dir.h"

namespace {

const std::string FINGERPRINT = "95aedc2ae197" + std::string(52, 'a');
const std::string OTHER_FINGERPRINT = "8a5187055b7a" + std::string(52, 'b');
const std::string KIND = std::string(64, 'c');
const std::string OTHER_KIND = std::string(64, 'd');

// What mirasynth-segment --check prints, as its usage says it.
struct Answers {
    std::string host = "vm";
    std::string slots = "15";
    std::string threads = "1";
    std::string needs = "440 MiB";
    std::string fits = "yes";
    std::string fit = "15";
    std::string fingerprint = FINGERPRINT;
    std::string kind = KIND;
    std::string folder = "like";
    std::string why;
};

std::string checkOutput(const Answers& a)
{
    return "host: " + a.host + "\nprogram: mirasynth-segment 1.0.0 (commit de7288dec1cc-dirty)\ncores: 15\n"
           "cores from: affinity\nmemory: 9.8 GiB\nmemory from: cgroup memory.max of /sys/fs/cgroup/a\nslots: " +
           a.slots + "\nslots fit: " + a.fits + "\nslots that fit: " + a.fit + "\nsegment workers: 1\nsegment threads: " +
           a.threads + "\nsegment needs: " + a.needs + "\nrenderer: llvmpipe (LLVM 15.0.6, 256 bits)\nfingerprint: " +
           a.fingerprint + "\nkind: " + a.kind + "\nfolder: " + a.folder + "\n" + (a.why.empty() ? "" : "why: " + a.why + "\n");
}

const std::string UNRESOLVED = "ssh: Could not resolve hostname nohost: Name or service not known";

// Each ending of a host's check, and how the host then stands and why.
TEST(FarmCheck, EachEndingOfAHostsCheckIsAStandingWithWhy)
{
    Answers unlike;
    unlike.folder = "unlike";
    unlike.why = "the renderer's fingerprint is 8a5187055b7a, the folder's 95aedc2ae197";
    std::string noKind = checkOutput(Answers{});
    noKind.erase(noKind.find("kind: "), 6 + 64 + 1);
    const struct {
        HostProbe probe;
        HostStanding standing;
        std::string why;
    } cases[] = {
        {{"1/:", 0, checkOutput(Answers{}), ""}, HostStanding::LIKE, ""},
        {{"2/ssh render1", 3, checkOutput(unlike), ""}, HostStanding::UNLIKE,
         "it makes otherwise than the folder's renderer: " + unlike.why},
        // ssh ends its lines with a carriage return, which stays.
        {{"1/ssh -p 1 nohost", 255, "", UNRESOLVED + "\r\n"}, HostStanding::UNREACHABLE,
         "SSH cannot reach it: " + UNRESOLVED + "\r"},
        {{"ssh bare", 127, "", "env: '/opt/bin/mirasynth-segment': No such file or directory\n"},
         HostStanding::MISSING, "it has no mirasynth-segment (env: '/opt/bin/mirasynth-segment': No such file or directory)"},
        {{"ssh old", 2, "", "mirasynth-segment: unknown option --check\nusage: mirasynth-segment ...\n"},
         HostStanding::OLDER, "its mirasynth-segment has no --check (an earlier version): mirasynth-segment: unknown "
                              "option --check"},
        {{"ssh broken", 1, "", "a warning\nmirasynth: cannot open the renderer\n"}, HostStanding::FAILED,
         "mirasynth: cannot open the renderer"},
        {{"ssh gone", -1, "", ""}, HostStanding::FAILED, ""},
        {{"ssh cut", 0, noKind, ""}, HostStanding::FAILED,
         "its answers to the check cannot be read: it has no field \"kind\""},
        {{"ssh garbled", 0, "host: vm\nnoise\n", ""}, HostStanding::FAILED,
         "its answers to the check cannot be read: line 2: it has a line without a field: noise"},
        {{"ssh short", 0, "host: vm\nslots: 2", ""}, HostStanding::FAILED,
         "its answers to the check cannot be read: line 2: it is cut short"},
    };
    for (const auto& c : cases) {
        const HostAnswer host = readHostAnswer(c.probe);
        EXPECT_EQ(c.standing, host.standing) << c.probe.line;
        EXPECT_EQ(c.why, host.why) << c.probe.line;
    }
}

// The job slots of a host: its line's count, else the check's; the plan of
// each segment and the memory it needs, read; a count that is no number
// of the line's is no count.
TEST(FarmCheck, AHostsSlotsAreItsLinesCountElseItsChecks)
{
    Answers render1;
    render1.slots = "3";
    render1.threads = "4";
    render1.needs = "1486 MiB";
    const HostAnswer counted = readHostAnswer({"2/ssh render1", 0, checkOutput(render1), ""});
    EXPECT_EQ(2, counted.slots);
    EXPECT_EQ(4, counted.threads);
    EXPECT_EQ(1486u, counted.needsMib);
    EXPECT_EQ(3, readHostAnswer({"ssh render1", 0, checkOutput(render1), ""}).slots);
    const struct {
        std::string line;
        int count;
        std::string login;
    } lines[] = {{"2/ssh -o ServerAliveInterval=15 user@render1", 2, "ssh -o ServerAliveInterval=15 user@render1"},
                 {"12/:", 12, ":"}, {":", 0, ":"}, {"ssh a/b", 0, "ssh a/b"}, {"/ssh", 0, "/ssh"}};
    for (const auto& l : lines) {
        EXPECT_EQ(l.count, lineCount(l.line)) << l.line;
        EXPECT_EQ(l.login, lineLogin(l.line)) << l.line;
    }
}

// The host that fixes a folder's renderer: the first of the kind with the
// most job slots, the first host's among equals; none where a host finds
// the renderer fixed, or none answered.
TEST(FarmCheck, TheKindWithTheMostJobSlotsFixesTheRenderer)
{
    auto host = [](const std::string& line, const std::string& kind, const std::string& folder = "unfixed",
                   int status = 0) {
        Answers answers;
        answers.kind = kind;
        answers.folder = folder;
        answers.slots = "2";
        return readHostAnswer({line, status, checkOutput(answers), ""});
    };
    const HostAnswer gone = readHostAnswer({"1/ssh -p 1 nohost", 255, "", UNRESOLVED + "\n"});
    const struct {
        std::vector<HostAnswer> hosts;
        int fixer;
    } cases[] = {
        {{host("1/a", KIND), host("3/b", OTHER_KIND)}, 1},
        {{host("1/a", KIND), host("3/b", OTHER_KIND), host("3/c", KIND)}, 0},   // 4 slots of the first kind
        {{host("2/a", KIND), host("2/b", OTHER_KIND)}, 0},                      // equals: the first host's
        {{gone, host("b", OTHER_KIND), host("c", KIND)}, 1},                    // 2 each, from the check
        {{host("1/a", KIND), host("3/b", OTHER_KIND, "like")}, -1},
        {{gone}, -1},
    };
    for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(cases[k].fixer, chooseFixer(cases[k].hosts)) << k;
}

FarmRun run320()
{
    FarmRun run;
    run.name = "farm-parallel";
    run.size = {320, 180};
    run.dir = "/farm";
    return run;
}

// A folder with a renderer, this machine with no count and a host that does
// not resolve: the table as docs/segments.md shows it, the like host with
// its slots and plan.
TEST(FarmCheck, TheTableNamesEachHostAndThoseLeftOut)
{
    RendererRecord folder;
    folder.fingerprint = FINGERPRINT;
    folder.host = "vm";
    const HostCheck check = checkHosts(run320(),
                                       {readHostAnswer({":", 0, checkOutput(Answers{}), ""}),
                                        readHostAnswer({"1/ssh -p 1 nohost", 255, "", UNRESOLVED + "\n"})},
                                       -1, &folder);
    EXPECT_EQ(R"(farm-parallel: the hosts at 320x180, against the folder's renderer 95aedc2ae197 (fixed by vm):
  STANDING     HOST              CORES  SLOTS  THREADS  FINGERPRINT   VERSION                             LOGIN
  like         vm                   15     15        1  95aedc2ae197  1.0.0 (commit de7288dec1cc-dirty)   :
  unreachable                               1                                                             1/ssh -p 1 nohost
farm-parallel: left out: 1/ssh -p 1 nohost: SSH cannot reach it: ssh: Could not resolve hostname nohost: Name or service not known
farm-parallel: 1 of 2 hosts make like it, with 15 job slots
)",
              check.text);
    EXPECT_FALSE(check.problem);
    EXPECT_EQ("15/:\n", check.likeLines);
    ASSERT_EQ(1u, check.plans.size());
    EXPECT_EQ(15, check.plans[0].slots);
    EXPECT_EQ(":", check.plans[0].login);
    EXPECT_EQ(440u, check.memfreeMib);
}

// Like hosts whose count is more than fits are said under the table; the
// plans are a line each; --memfree is the most any of them needs; an unlike
// host is left out with the check's why, named by its host.
TEST(FarmCheck, TooManySlotsAreSaidAndMemfreeIsTheMostASegmentNeeds)
{
    Answers render1;
    render1.host = "render1";
    render1.slots = "4";
    render1.threads = "3";
    render1.needs = "1486 MiB";
    render1.fits = "no";
    render1.fit = "2";
    Answers oldbox;
    oldbox.host = "oldbox";
    oldbox.folder = "unlike";
    oldbox.why = "the renderer's fingerprint is 8a5187055b7a, the folder's 95aedc2ae197";
    const HostCheck check = checkHosts(run320(),
                                       {readHostAnswer({"1/:", 0, checkOutput(Answers{}), ""}),
                                        readHostAnswer({"4/ssh render1", 0, checkOutput(render1), ""}),
                                        readHostAnswer({"ssh oldbox", 3, checkOutput(oldbox), ""})},
                                       -1, nullptr);
    EXPECT_EQ(0u, check.text.find("farm-parallel: the hosts at 320x180:\n")) << check.text;
    const std::string after = check.text.substr(check.text.find("farm-parallel: left out"));
    EXPECT_EQ("farm-parallel: left out: ssh oldbox (host oldbox): it makes otherwise than the folder's renderer: " +
                  oldbox.why + "\n"
                  "farm-parallel: too many slots: 4/ssh render1: its 4 segments at a time need more memory than it may "
                  "use (9.8 GiB, cgroup memory.max of /sys/fs/cgroup/a); 2 would fit\n"
                  "farm-parallel: 2 of 3 hosts make like it, with 5 job slots\n",
              after);
    EXPECT_EQ("1/:\n4/ssh render1\n", check.likeLines);
    EXPECT_EQ("# mirasynth farm hosts: SLOTS WORKERS THREADS LOGIN\n1 1 1 :\n4 1 3 ssh render1\n",
              farmHostsText(check.plans));
    EXPECT_EQ(1486u, check.memfreeMib);
}

// On a folder without a renderer, judged against the host that would fix
// it: the others of its kind are like, the rest unlike; with none like at
// all, the check fails in the farm's words.
TEST(FarmCheck, AgainstTheHostThatWouldFixItAndWithNoneLike)
{
    Answers vm, oldbox;
    vm.folder = oldbox.folder = "unfixed";
    oldbox.host = "oldbox";
    oldbox.kind = OTHER_KIND;
    oldbox.fingerprint = OTHER_FINGERPRINT;
    oldbox.slots = "1";
    std::vector<HostAnswer> hosts = {readHostAnswer({"1/:", 0, checkOutput(vm), ""}),
                                     readHostAnswer({"ssh oldbox", 0, checkOutput(oldbox), ""})};
    HostCheck check = checkHosts(run320(), hosts, 0, nullptr);
    EXPECT_EQ(0u, check.text.find("farm-parallel: the hosts at 320x180; /farm has no renderer yet: the first segment "
                                  "would fix that of vm, the kind of host with the most job slots\n"))
        << check.text;
    EXPECT_NE(std::string::npos, check.text.find("\n  unlike       oldbox ")) << check.text;
    EXPECT_NE(std::string::npos, check.text.find("farm-parallel: left out: ssh oldbox (host oldbox): it makes "
                                                 "otherwise than vm, whose renderer the first segment would fix\n"
                                                 "farm-parallel: 1 of 2 hosts make like it, with 1 job slot\n"))
        << check.text;

    hosts[0] = readHostAnswer({"1/:", 1, "", "mirasynth: cannot open the renderer\n"});
    check = checkHosts(run320(), {hosts[0]}, -1, nullptr);
    EXPECT_EQ("no host makes like the folder's renderer (/farm/renderer_320x180.txt): nothing is rendered; add such "
              "hosts, or remove that file to fix the renderer again from the hosts at hand",
              check.problem.what);
    EXPECT_NE(std::string::npos, check.text.find("farm-parallel: left out: 1/:: mirasynth: cannot open the renderer\n"))
        << check.text;
    EXPECT_EQ("", check.likeLines);
}

// The work folder as the script fills it: a host's folder read back (its
// job log's Exitval), the hosts file's lines, the folders laid out with the
// check's words.
TEST(FarmCheck, TheWorkFolderIsReadAsTheScriptFillsIt)
{
    EnvSetting unset("LP_NUM_THREADS", nullptr);  // the command's own setting, not one passed on
    TempDir work;
    EXPECT_EQ((std::vector<std::string>{"2/ssh render1 ", ":", "\tssh x"}),
              hostsFileLines("# the farm\n2/ssh render1 # two slots\n\n   \n:\n\tssh x"));
    FarmRun run = run320();
    run.web = true;
    run.hostsBin = "/opt/bin";
    ASSERT_FALSE(layOutProbes(run, {"2/ssh render1", ":"}, work.file("hosts")));
    const std::vector<std::string> folders = probeFolders(work.file("hosts"));
    ASSERT_EQ((std::vector<std::string>{work.file("hosts/0"), work.file("hosts/1")}), folders);
    EXPECT_EQ("2/ssh render1\n", readWholeFile(folders[0] + "/line"));
    // The words of the check but its --check, each ending in a NUL.
    std::vector<std::string> words(1);
    for (const char c : readWholeFile(folders[0] + "/command")) {
        if (c == '\0') words.emplace_back();
        else words.back().push_back(c);
    }
    EXPECT_EQ((std::vector<std::string>{"env", "LP_NUM_THREADS=0",
                                        "/opt/bin/mirasynth-segment", "--size", "320x180", "--out", "/farm", "--web",
                                        "--slots", "2", ""}),
              words);
    std::ofstream(folders[0] + "/joblog") << "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n"
                                             "1\tssh render1\t1767000000.123\t0.310\t0\t512\t3\t0\tenv ...\n";
    std::ofstream(folders[0] + "/out") << "host: render1\n";
    std::ofstream(folders[0] + "/err") << "mirasynth: host render1 makes otherwise\n";
    const HostProbe probe = readHostProbe(folders[0]);
    EXPECT_EQ("2/ssh render1", probe.line);
    EXPECT_EQ(3, probe.status);
    EXPECT_EQ("host: render1\n", probe.out);
    EXPECT_EQ(-1, readHostProbe(folders[1]).status);   // not asked
    EXPECT_EQ("cannot fix the folder's renderer on 2/ssh render1: mirasynth: host render1 makes otherwise",
              fixProblem(probe).what);
}

}  // namespace
