/*
 * Writes the farm's plan of its hosts as text and reads it back. farmHostsText and parseFarmHosts
 * must keep the same order of words, with the login last because it may hold blanks itself. On a
 * host, farmHostHere takes the login from the environment, has the whole file parsed and picks the
 * line with that login, so one damaged line fails the lookup for any host. Both readers set the
 * caller's result only on success.
 */
#include "farm_hosts.h"

#include <cstdlib>

#include "encoder_threads.h"
#include "program_options.h"
#include "whole_files.h"

namespace {

constexpr const char* HEADING = "# mirasynth farm hosts: SLOTS WORKERS THREADS LOGIN";

// The next word of `line` from `at`, as a whole number from `low` to
// `high`, `at` moved past it and the blank after it.
Problem nextNumber(const std::string& line, size_t& at, long high, const char* what, int& value)
{
    // The number needs a blank after it, so a line that ends here counts as lacking it. In "12 1 1
    // :" the slots are read from 0 and `at` moves to 3, then 5, then 7, where the login begins.
    const size_t end = line.find(' ', at);
    if (end == std::string::npos) return Problem{"it has no " + std::string(what)};
    const std::string word = line.substr(at, end - at);
    at = end + 1;
    if (Problem problem = parseWholeNumber(word.c_str(), 1, high, value))
        return Problem{"its " + std::string(what) + " are " + problem.what};
    return {};
}

}  // namespace

std::string farmHostsFileName(const FrameSize& size)
{
    return "farm_hosts_" + size.text() + ".txt";
}

std::string farmHostsText(const std::vector<FarmHost>& hosts)
{
    std::string text = std::string(HEADING) + "\n";
    for (const FarmHost& host : hosts)
        text += std::to_string(host.slots) + " " + std::to_string(host.workers) + " " + std::to_string(host.threads) +
                " " + host.login + "\n";
    return text;
}

Problem parseFarmHosts(const std::string& text, std::vector<FarmHost>& hosts)
{
    std::vector<FarmHost> read;
    size_t at = 0;
    for (int number = 1; at < text.size(); ++number) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        // Skipped lines still advance `number`, so a Problem counts lines as an editor does.
        if (line.empty() || line[0] == '#') continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        // Unsigned, since a signed char would make the bytes of UTF-8 letters negative and so less
        // than 0x20. Tabs are refused too, and so is the carriage return of a CRLF line end.
        for (unsigned char c : line)
            if (c < 0x20 || c == 0x7f) return Problem{where + "it holds a control character"};
        FarmHost host;
        size_t word = 0;
        if (Problem problem = nextNumber(line, word, 1024, "slots", host.slots)) return Problem{where + problem.what};
        if (Problem problem = nextNumber(line, word, 1024, "workers", host.workers))
            return Problem{where + problem.what};
        if (Problem problem = nextNumber(line, word, MAX_ENCODER_THREADS, "threads", host.threads))
            return Problem{where + problem.what};
        host.login = line.substr(word);
        if (host.login.empty()) return Problem{where + "it names no login"};
        read.push_back(host);
    }
    hosts = read;
    return {};
}

Problem farmHostHere(const std::string& path, FarmHost& host)
{
    const char* login = std::getenv("PARALLEL_SSHLOGIN");
    if (!login || !*login)
        return Problem{"--farm-hosts " + path + ": this segment runs under no GNU parallel (PARALLEL_SSHLOGIN is not set)"};
    std::string text;
    if (Problem problem = readTextFile(path, text)) return Problem{"cannot read " + path + ": " + problem.what};
    std::vector<FarmHost> hosts;
    if (Problem problem = parseFarmHosts(text, hosts)) return Problem{path + ", " + problem.what};
    // Logins must match byte for byte; of two lines with the same login the first is taken.
    for (const FarmHost& each : hosts)
        if (each.login == login) {
            host = each;
            return {};
        }
    return Problem{path + " has no line for this host's login (" + std::string(login) + ")"};
}
