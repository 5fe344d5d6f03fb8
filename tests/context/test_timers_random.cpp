// Timers by slot, memory use and the uniform generator.
#include <gtest/gtest.h>

#include <cstdint>
#include <unistd.h>
#include <vector>

#include "context/context.h"
#include "context_test_util.h"

using namespace quarix;
using qxtest::Ctx;

// Checks time arithmetic on fixed values, the timer slots of a context, the reading of resident
// memory and the uniform generator. The slot tests do not sleep: they start a timer, move its
// stored start into the past and stop it, so the expected time is a lower bound. The memory test
// feeds small files to the reader, and the generator is compared with its recurrence computed in
// 64-bit arithmetic.
TEST(Timers, ElapsedTimeBorrowsAMicrosecondCarry) {
    // 10.900000 s to 13.400000 s is 2.5 s.
    EXPECT_FLOAT_EQ(elapsedSeconds(QxTimeVal{10, 900000}, QxTimeVal{13, 400000}), 2.5f);
    EXPECT_FLOAT_EQ(elapsedSeconds(QxTimeVal{5, 250000}, QxTimeVal{5, 750000}), 0.5f);
    EXPECT_FLOAT_EQ(elapsedSeconds(QxTimeVal{7, 0}, QxTimeVal{7, 0}), 0.0f);
    float total = 1.0f;
    // The 2.5 s are added to the 1.0 already there; the new total is both stored and returned.
    EXPECT_FLOAT_EQ(accumulateElapsed(&total, QxTimeVal{10, 900000}, QxTimeVal{13, 400000}), 3.5f);
    EXPECT_FLOAT_EQ(total, 3.5f);
}

// The microseconds of a sum may therefore reach 1000000 inclusive. One more, 600000 + 400001,
// becomes one second and 1 microsecond.
TEST(Timers, CpuTimeCarriesOnlyAboveOneMillionMicroseconds) {
    QxTimeVal t = combineCpuTimes(QxTimeVal{1, 600000}, QxTimeVal{2, 400000});
    EXPECT_EQ(t.sec, 3);
    EXPECT_EQ(t.usec, 1000000);  // exactly 10^6: no carry
    t = combineCpuTimes(QxTimeVal{1, 600000}, QxTimeVal{2, 400001});
    EXPECT_EQ(t.sec, 4);
    EXPECT_EQ(t.usec, 1);
    t = combineCpuTimes(QxTimeVal{0, 5}, QxTimeVal{0, 7});
    EXPECT_EQ(t.sec, 0);
    EXPECT_EQ(t.usec, 12);
}

TEST(Timers, SlotsAccumulateIndependently) {
    Ctx c;
    QXL_timers* t = c->timers;
    // Start slot 5 two seconds in the past, then stop it twice.
    timerStart(t, QX_WALL_EVAL_TOTAL);
    t->wallStart[QX_WALL_EVAL_TOTAL].sec -= 2;
    const float first = timerStopAccumulate(t, QX_WALL_EVAL_TOTAL);
    EXPECT_GE(first, 2.0f);
    EXPECT_LT(first, 3.0f);
    // Stopping does not reset the start, so the second stop adds the full two seconds again and
    // the total passes 4.
    const float second = timerStopAccumulate(t, QX_WALL_EVAL_TOTAL);
    EXPECT_GE(second, first + 2.0f);
    EXPECT_FLOAT_EQ(t->wallTotal[QX_WALL_EVAL_TOTAL], second);
    for (int i = 0; i < QXL_NUM_WALL_TIMERS; ++i) {
        if (i == QX_WALL_EVAL_TOTAL) continue;
        EXPECT_EQ(t->wallTotal[i], 0.0f) << i;
    }
    // Elapsed readings store nothing.
    EXPECT_GE(timerElapsedWall(t, QX_WALL_EVAL_TOTAL), 2.0f);
    EXPECT_FLOAT_EQ(t->wallTotal[QX_WALL_EVAL_TOTAL], second);

    cpuTimerStart(t, QX_CPU_MIP);
    // The CPU start is shifted by three seconds in the same way, since the test itself uses hardly
    // any CPU time.
    t->cpuStart[QX_CPU_MIP].sec -= 3;
    const float cpu = cpuTimerStopAccumulate(t, QX_CPU_MIP);
    EXPECT_GE(cpu, 3.0f);
    EXPECT_GE(timerElapsedCpu(t, QX_CPU_MIP), 3.0f);
    EXPECT_FLOAT_EQ(t->cpuTotal[QX_CPU_MIP], cpu);
    for (int i = 0; i < QXL_NUM_CPU_TIMERS; ++i) {
        if (i == QX_CPU_MIP) continue;
        EXPECT_EQ(t->cpuTotal[i], 0.0f) << i;
    }
}

TEST(MemoryUse, ReadsResidentPagesFromStatm) {
    // This process holds at least a megabyte.
    EXPECT_GE(residentMemoryMB(), 1u);
    qxtest::TempDir dir;
    EXPECT_EQ(residentMemoryMBFrom(dir.file("absent").c_str()), 0u);
    // The second field is the one that matters; if it is not a number the result is 0, as for an
    // absent file.
    qxtest::writeFile(dir.file("garbage"), "12345 notanumber\n");
    EXPECT_EQ(residentMemoryMBFrom(dir.file("garbage").c_str()), 0u);
    // The first two fields differ, so reading the wrong one would change the result. With pages of
    // 4096 bytes, 1000000 pages give 4096 MB of 10^6 bytes.
    qxtest::writeFile(dir.file("statm"), "999999 1000000 10 1 0 5 0\n");
    const long page = sysconf(_SC_PAGESIZE);
    EXPECT_EQ(residentMemoryMBFrom(dir.file("statm").c_str()),
              static_cast<uint64_t>(1000000.0 * static_cast<double>(page) / 1e6));
}

namespace {

// The generator's definition, in 64-bit arithmetic.
int32_t nextState(int64_t s) { return static_cast<int32_t>((s * 31415821 + 1) % 100000000); }

}  // namespace

// From seed 0 the state becomes 1, then 31415822, and each result is the state divided by 10^8.
// Seed 99999999 acts as -1, which gives 1 - 31415821 modulo 10^8, or 68584180.
TEST(RandUniform, ReproducesTheSequenceOfItsSeed) {
    struct Case {
        int32_t seed;
        std::vector<double> first;
    } cases[] = {{0, {0.00000001, 0.31415822, 0.40519863}},
                 {99999999, {0.6858418}},
                 {12345, {0.28310246, 0.20801967, 0.71719908}}};
    for (const Case& k : cases) {
        int32_t state = k.seed;
        for (double v : k.first) EXPECT_DOUBLE_EQ(randUniform(&state), v) << k.seed;
    }
}

TEST(RandUniform, SplitArithmeticMatchesTheRecurrenceForAnySeed) {
    // Seeds of 10^8 and more are accepted; the first step reduces them below 10^8. Even INT32_MAX
    // times 31415821, about 6.7e16, fits the 64-bit reference.
    for (int32_t seed : {0, 1, 777, 12345, 99999999, 100000000, 1234567890, INT32_MAX}) {
        int32_t state = seed;
        int64_t ref = seed;
        for (int i = 0; i < 2000; ++i) {
            ref = nextState(ref);
            const double r = randUniform(&state);
            ASSERT_EQ(state, ref) << "seed " << seed << " step " << i;
            ASSERT_EQ(r, static_cast<double>(ref) / 1e8);
            ASSERT_GE(r, 0.0);
            ASSERT_LT(r, 1.0);
        }
    }
}
