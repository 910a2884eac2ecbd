// The plan of a run from the machine's cores and memory: today's where the
// memory allows (a render worker a core, x264's own threads), fewer where it
// does not, refused where not even the least fits; and a farm host's slots.
#include <gtest/gtest.h>

#include "encoder_threads.h"
#include "memory_model.h"
#include "run_plan.h"

namespace {

constexpr uint64_t GiB = uint64_t(1) << 30;

MachineReading machine(int cores, uint64_t memory)
{
    MachineReading reading;
    reading.cores = cores;
    reading.coresFrom = "affinity";
    reading.memory = memory;
    reading.memoryFrom = "MemAvailable";
    return reading;
}

PlanNeeds needs(FrameSize size, int streams = 1)
{
    PlanNeeds n;
    n.size = size;
    n.streams = streams;
    return n;
}

// With memory enough, the plan is what the capture ran before plans: a
// worker a core on a software rasterizer (one process on a GPU, or for a
// single frame), the encoder's threads x264's own choice for the cores,
// which keeps the bytes of two-core and 15-core machines.
TEST(RunPlan, IsTheCoresPlanWhereTheMemoryAllows)
{
    struct Case {
        const char* what;
        int cores;
        PlanNeeds needs;
        int workers;
        int threads;
    };
    PlanNeeds gpu = needs({1920, 1080});
    gpu.softwareRenderer = false;
    PlanNeeds oneFrame = needs({1920, 1080});
    oneFrame.frames = 1;
    PlanNeeds byHand = needs({1920, 1080});
    byHand.workerSetting = 4;
    byHand.threadSetting = 3;
    const Case cases[] = {
        {"two cores at 1080p", 2, needs({1920, 1080}), 2, 3},
        {"15 cores at 1080p", 15, needs({1920, 1080}), 15, 22},
        {"15 cores at 640x360", 15, needs({640, 360}), 15, 11},
        {"15 cores at 2160p with the web stream", 15, needs({3840, 2160}, 2), 15, 22},
        {"one core", 1, needs({1920, 1080}), 1, 1},
        {"a GPU", 15, gpu, 1, 22},
        {"a single frame", 15, oneFrame, 1, 22},
        {"set by hand", 15, byHand, 4, 3},
    };
    for (const Case& c : cases) {
        const RunPlan plan = planRun(machine(c.cores, 24 * GiB), c.needs);
        EXPECT_EQ(c.workers, plan.workers) << c.what;
        EXPECT_EQ(c.threads, plan.encoderThreads) << c.what;
        EXPECT_TRUE(plan.fits) << c.what;
        EXPECT_EQ(0u, plan.coresPlanNeeded) << c.what;
        EXPECT_FALSE(planRefusal(plan, c.needs)) << c.what;
    }
}

// Where the cores' plan does not fit, the plan is that of the most cores
// whose plan fits, with more workers while they fit; it needs no more than
// the machine has, and says what the cores' plan would have needed.
TEST(RunPlan, TakesFewerCoresWhereTheMemoryIsShort)
{
    struct Case {
        const char* what;
        int cores;
        uint64_t memory;
        FrameSize size;
    };
    const Case cases[] = {
        {"8K on 15 cores and 22 GiB", 15, 22 * GiB, {7680, 4320}},
        {"8K on 15 cores and 16 GiB", 15, 16 * GiB, {7680, 4320}},
        {"2160p on 64 cores and 12 GiB", 64, 12 * GiB, {3840, 2160}},
        {"1080p on 32 cores and 3 GiB", 32, 3 * GiB, {1920, 1080}},
    };
    for (const Case& c : cases) {
        const PlanNeeds n = needs(c.size);
        const RunPlan plan = planRun(machine(c.cores, c.memory), n);
        EXPECT_TRUE(plan.fits) << c.what;
        EXPECT_LE(plan.needed, c.memory) << c.what;
        EXPECT_GT(plan.coresPlanNeeded, c.memory) << c.what;
        EXPECT_LT(plan.workers, c.cores) << c.what;
        EXPECT_GE(plan.workers, 1) << c.what;
        // The threads are those of some fewer cores, and one more worker
        // would not fit.
        EXPECT_LT(plan.encoderThreads, x264Threads(c.cores, c.size)) << c.what;
        const uint64_t more = runBytes(c.size, plan.workers + 1, 1, plan.encoderThreads, 0);
        EXPECT_GT(more + memoryMargin(more), c.memory) << c.what;
        EXPECT_FALSE(planRefusal(plan, n)) << c.what;
        EXPECT_NE(std::string::npos, planText(plan, n).find(" for every core would need ")) << planText(plan, n);
    }
}

// Where not even one render process and an encoder of one thread fit, the
// run is refused, saying what it needs and what it may use, from where; a
// setting by hand that does not fit is kept, not refused, as long as the
// least would fit.
TEST(RunPlan, IsRefusedWhereNotEvenTheLeastFits)
{
    const PlanNeeds eightK = needs({7680, 4320});
    const RunPlan refused = planRun(machine(15, 3 * GiB), eightK);
    EXPECT_FALSE(refused.fits);
    const Problem why = planRefusal(refused, eightK);
    ASSERT_TRUE(why);
    EXPECT_EQ(0u, why.what.find("a run at 7680x4320 needs about ")) << why.what;
    EXPECT_NE(std::string::npos,
              why.what.find(" with one render process and the encoder with one thread, more than the 3.0 GiB it may "
                            "use (MemAvailable); nothing was rendered"))
        << why.what;

    PlanNeeds byHand = needs({1920, 1080});
    byHand.workerSetting = 15;
    byHand.threadSetting = 22;
    const RunPlan kept = planRun(machine(15, 3 * GiB), byHand);
    EXPECT_EQ(15, kept.workers);
    EXPECT_EQ(22, kept.encoderThreads);
    EXPECT_FALSE(kept.fits);
    EXPECT_FALSE(planRefusal(kept, byHand));
    EXPECT_NE(std::string::npos, planText(kept, byHand).find("more than it may use: as set by hand"));
}

// A farm host without a count takes the most segments that fit, each with
// the cores' plan of its share, up to one a core; with a count, that many,
// saying whether they fit.
TEST(RunPlan, AFarmHostTakesTheSegmentsThatFit)
{
    const PlanNeeds hd = needs({1920, 1080});
    const HostPlan roomy = planHost(machine(15, 24 * GiB), hd);
    EXPECT_EQ(15, roomy.slots);
    EXPECT_EQ(1, roomy.segment.workers);
    EXPECT_EQ(1, roomy.segment.encoderThreads);
    EXPECT_TRUE(roomy.fits);

    const HostPlan tight = planHost(machine(15, 10 * GiB), hd);
    EXPECT_LT(tight.slots, 15);
    EXPECT_GT(tight.slots, 1);
    // The segments within the memory, the margin's fixed part kept once.
    EXPECT_LE(uint64_t(tight.slots) * tight.segment.needed - (tight.slots - 1) * memoryMargin(0), 10 * GiB);
    EXPECT_TRUE(tight.fits);
    EXPECT_EQ(0u, tight.segment.coresPlanNeeded);   // each the plan of its share of the cores
    EXPECT_EQ(15 / tight.slots, tight.segment.workers);   // a worker for each core of its share

    const HostPlan two = planHost(machine(15, 24 * GiB), hd, 2);
    EXPECT_EQ(2, two.slots);
    EXPECT_EQ(7, two.segment.workers);
    EXPECT_EQ(x264Threads(7, {1920, 1080}), two.segment.encoderThreads);
    EXPECT_TRUE(two.fits);

    const HostPlan tooMany = planHost(machine(4, 2 * GiB), hd, 4);
    EXPECT_EQ(4, tooMany.slots);
    EXPECT_FALSE(tooMany.fits);

    // 8K on 15 cores and 24 GiB: one segment at a time, with fewer cores'
    // plan.
    const HostPlan eightK = planHost(machine(15, 24 * GiB), needs({7680, 4320}));
    EXPECT_EQ(1, eightK.slots);
    EXPECT_TRUE(eightK.fits);
    EXPECT_GT(eightK.segment.workers, 1);
}

}  // namespace
