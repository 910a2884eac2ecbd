// The memory model against what the processes hold when they run: the
// capture's pipeline (two render workers and the encoders) run by
// memory_bench at small sizes and several thread counts, each process's
// peak resident size within the model's figure and not far below it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "run_program.h"

namespace {

// The measured and the model's MiB on memory_bench's line for `kind`
// ("encoder          1002 MiB   model 1010 MiB").
struct Figures {
    double measured = -1;
    double model = -1;
};

Figures figuresOf(const std::string& out, const std::string& kind)
{
    Figures figures;
    const size_t line = out.find("\n" + kind + " ");
    if (line == std::string::npos) return figures;
    const size_t end = out.find('\n', line + 1);
    const std::string text = out.substr(line + 1, end - line - 1);
    figures.measured = std::atof(text.c_str() + kind.size());
    const size_t model = text.find("model ");
    if (model != std::string::npos) figures.model = std::atof(text.c_str() + model + 6);
    return figures;
}

TEST(MemoryModel, HoldsWhatThePipelineHoldsAtSeveralSizes)
{
    struct Case {
        const char* size;
        int threads;
        bool web;
    };
    const Case cases[] = {{"640x360", 1, false}, {"640x360", 6, true}, {"1280x720", 3, false}, {"960x540", 11, false}};
    for (const Case& c : cases) {
        ProgramOptions options;
        options.env = {"MIRASYNTH_RENDER_WORKERS=2"};
        std::vector<std::string> args = {"--size", c.size, "--frames", "3720-3839", "--encoder-threads",
                                         std::to_string(c.threads)};
        if (c.web) args.push_back("--web");
        const ProgramRun run = runOrFail(builtProgram("memory_bench"), args, options);
        const std::string what = std::string(c.size) + " with " + std::to_string(c.threads) + " threads";
        std::vector<std::string> kinds = {"render worker", "encoder"};
        if (c.web) kinds.push_back("web encoder");
        for (const std::string& kind : kinds) {
            const Figures figures = figuresOf(run.out, kind);
            ASSERT_GT(figures.measured, 0) << what << ", " << kind << ":\n" << run.out;
            ASSERT_GT(figures.model, 0) << what << ", " << kind << ":\n" << run.out;
            // Within the model and its margin of a tenth, and not more than
            // a third below it.
            EXPECT_LE(figures.measured, figures.model * 1.1) << what << ", " << kind << ":\n" << run.out;
            EXPECT_GE(figures.measured, figures.model * 0.67) << what << ", " << kind << ":\n" << run.out;
        }
    }
}

}  // namespace
