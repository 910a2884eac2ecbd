// The suite's short run of a fuzz harness, built with the regular compiler:
// each seed of its corpus, then a fixed number of mutations of them, made
// the same way every run (a fixed seed), through the harness's
// LLVMFuzzerTestOneInput. libFuzzer itself needs clang (scripts/fuzz); this
// catches a reader that crashes or fails a check on inputs near the seeds,
// and under a sanitizer build of the suite, a fault the sanitizers see.
//
//   NAME_replay SEEDS_FOLDER [MUTATIONS]
//
// An input that fails is written to ./fuzz-failure-NAME (the harness's name)
// for the corpus, and said on standard error. The harness's own output goes
// to /dev/null.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz_check.h"

// Where the sanitizers report, when the suite is built with them.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace {

using Bytes = std::vector<unsigned char>;

constexpr size_t MOST_BYTES = 1 << 16;

// The input being run and its name, for a failure's report.
const Bytes* current = nullptr;
char currentName[512];
char failureFile[512];
int reportFd = -1;

void sayFailure(int signal)
{
    const char* what = signal == SIGABRT ? "aborted" : "crashed";
    dprintf(reportFd, "fuzz replay: the harness %s on %s; the input is in %s\n", what, currentName, failureFile);
    const int fd = open(failureFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0 && current) {
        (void)!write(fd, current->data(), current->size());
        close(fd);
    }
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// xorshift64*: the same mutations on every run.
struct Random {
    uint64_t state = 0x9e3779b97f4a7c15ull;
    uint64_t next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545f4914f6cdd1dull;
    }
    size_t below(size_t n) { return n == 0 ? 0 : size_t(next() % n); }
};

// Bytes that readers of text and of boxes treat specially.
const unsigned char SPECIAL[] = {0, 1, 0x7f, 0x80, 0xff, 0xc3, 0xe2, '\n', '\r', ' ', ':', '-', '.', 'x',
                                 '0', '9', 'a', 'f', 'g', 'A', '\\', '"', '\t', '+', '=', 'e'};

unsigned char someByte(Random& random)
{
    return random.below(2) ? SPECIAL[random.below(sizeof SPECIAL)] : (unsigned char)random.next();
}

// One to four edits of `input`, some of them with a piece of `other`.
Bytes mutated(const Bytes& input, const Bytes& other, Random& random)
{
    Bytes bytes = input;
    const size_t edits = 1 + random.below(4);
    for (size_t e = 0; e < edits; ++e) {
        const size_t at = random.below(bytes.size() + 1);
        switch (random.below(8)) {
        case 0:   // flip a bit
            if (!bytes.empty()) bytes[random.below(bytes.size())] ^= (unsigned char)(1u << random.below(8));
            break;
        case 1:   // set a byte
            if (!bytes.empty()) bytes[random.below(bytes.size())] = someByte(random);
            break;
        case 2:   // insert bytes
            bytes.insert(bytes.begin() + long(at), 1 + random.below(4), someByte(random));
            break;
        case 3: {   // erase bytes
            const size_t count = std::min(bytes.size() - std::min(at, bytes.size()), 1 + random.below(16));
            bytes.erase(bytes.begin() + long(at), bytes.begin() + long(at + count));
            break;
        }
        case 4: {   // repeat a piece
            if (bytes.empty()) break;
            const size_t from = random.below(bytes.size());
            const size_t count = std::min(bytes.size() - from, 1 + random.below(64));
            const Bytes piece(bytes.begin() + long(from), bytes.begin() + long(from + count));
            bytes.insert(bytes.begin() + long(at), piece.begin(), piece.end());
            break;
        }
        case 5: {   // a piece of another input
            if (other.empty()) break;
            const size_t from = random.below(other.size());
            const size_t count = std::min(other.size() - from, 1 + random.below(256));
            bytes.insert(bytes.begin() + long(at), other.begin() + long(from), other.begin() + long(from + count));
            break;
        }
        case 6:   // cut it short
            bytes.resize(at);
            break;
        case 7: {   // a big-endian 32-bit number, as sizes of boxes are
            if (bytes.size() < 4) break;
            const size_t where = random.below(bytes.size() - 3);
            const uint32_t values[] = {0, 1, 7, 8, 16, 0x7fffffff, 0xffffffff, uint32_t(bytes.size()),
                                       uint32_t(random.next())};
            const uint32_t value = values[random.below(sizeof values / sizeof values[0])];
            for (int i = 0; i < 4; ++i) bytes[where + size_t(i)] = (unsigned char)(value >> (24 - 8 * i));
            break;
        }
        }
    }
    if (bytes.size() > MOST_BYTES) bytes.resize(MOST_BYTES);
    return bytes;
}

void run(const Bytes& bytes, const std::string& name)
{
    current = &bytes;
    std::snprintf(currentName, sizeof currentName, "%s", name.c_str());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    current = nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s SEEDS_FOLDER [MUTATIONS]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const long mutations = argc == 3 ? std::atol(argv[2]) : 2000;
    std::string harness = argv[0];
    harness = harness.substr(harness.rfind('/') + 1);
    std::snprintf(failureFile, sizeof failureFile, "fuzz-failure-%s", harness.c_str());

    std::vector<std::string> names;
    if (DIR* listing = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(listing))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        closedir(listing);
    }
    std::sort(names.begin(), names.end());
    std::vector<Bytes> seeds;
    for (const std::string& name : names) {
        FILE* file = std::fopen((folder + "/" + name).c_str(), "rb");
        if (!file) continue;
        Bytes bytes;
        unsigned char part[4096];
        size_t got;
        while ((got = std::fread(part, 1, sizeof part, file)) > 0) bytes.insert(bytes.end(), part, part + got);
        std::fclose(file);
        seeds.push_back(bytes);
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "fuzz replay: no seeds in %s\n", folder.c_str());
        return 1;
    }

    // The harness's messages (a program's usage, say) go nowhere; ours and a
    // sanitizer's go to standard error as it was.
    reportFd = dup(STDERR_FILENO);
    fuzzMessageFd() = reportFd;
    if (__sanitizer_set_report_fd) __sanitizer_set_report_fd(reinterpret_cast<void*>(intptr_t(reportFd)));
    const int nowhere = open("/dev/null", O_WRONLY);
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(nowhere, STDOUT_FILENO);
    dup2(nowhere, STDERR_FILENO);
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(signal, sayFailure);

    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < seeds.size(); ++i) run(seeds[i], folder + "/" + names[i]);
    // Each mutation is of a seed, in turn, or half the time of the mutation
    // before it, so that edits pile up.
    Random random;
    Bytes last = seeds[0];
    for (long m = 0; m < mutations; ++m) {
        const size_t k = size_t(m) % seeds.size();
        const bool again = random.below(2) == 1;
        last = mutated(again ? last : seeds[k], seeds[random.below(seeds.size())], random);
        run(last, "mutation " + std::to_string(m) + (again ? " piled up" : " of " + names[k]));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    dprintf(reportFd, "fuzz replay: %s: %zu seeds and %ld mutations in %.2f s, no failure\n", harness.c_str(),
            seeds.size(), mutations, seconds);
    return 0;
}
