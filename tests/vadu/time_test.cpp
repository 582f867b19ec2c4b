/*
 * Checks vadu::time readings against a FakeTickSource installed through platform::set_tick_source.
 * The cases show that ticks come from the performance counter only when both the counter and
 * frequency calls succeed and the frequency is positive, and otherwise from the millisecond count
 * with a 0.001 s period. TimeTest installs the fake in SetUp and passes nullptr in TearDown. The
 * last test, outside the fixture, measures a real sleep with no fake installed.
 */
#include "vadu/time.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// A machine whose counter, frequency and millisecond count are chosen by the test.
class FakeTickSource final : public platform::TickSource {
public:
    bool counter_ok = true;
    int64_t counter = 0;
    bool frequency_ok = true;
    int64_t frequency = 0;
    uint32_t milliseconds = 0;

    // Writes the output only on success, so a failed call leaves the caller's value untouched.
    bool query_performance_counter(int64_t* ticks) override
    {
        if (counter_ok)
            *ticks = counter;
        return counter_ok;
    }
    bool query_performance_frequency(int64_t* per_second) override
    {
        if (frequency_ok)
            *per_second = frequency;
        return frequency_ok;
    }
    uint32_t get_tick_count() override { return milliseconds; }
};

class TimeTest : public ::testing::Test {
protected:
    void SetUp() override { platform::set_tick_source(&source_); }
    void TearDown() override { platform::set_tick_source(nullptr); }

    FakeTickSource source_;
};

TEST_F(TimeTest, TicksAndPeriodFollowTheAvailableCounter)
{
    struct Case {
        const char* name;
        bool counter_ok;
        bool frequency_ok;
        int64_t frequency;
        uint32_t milliseconds;
        int64_t expected_ticks;
        double expected_period;
    };
    // Trace for the first case: 123456789 ticks at 4000000 per second gives a period of 2.5e-7 s;
    // each other case falls back to 5 ticks of 0.001 s, a failed counter call included, even with
    // a valid frequency.
    const Case cases[] = {
        {"high resolution", true, true, 4'000'000, 5, 123'456'789, 1.0 / 4'000'000},
        {"frequency call fails", true, false, 0, 5, 5, 0.001},
        {"frequency is zero", true, true, 0, 5, 5, 0.001},
        {"frequency is negative", true, true, -10, 5, 5, 0.001},
        {"counter call fails", false, true, 4'000'000, 5, 5, 0.001},
        // Milliseconds are widened without sign.
        {"millisecond count at its top", false, false, 0, 0xFFFF'FFFFu, 0xFFFF'FFFFll, 0.001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source_.counter_ok = c.counter_ok;
        // The counter is set in every case, so a fallback case returning 5 proves that the counter
        // was ignored.
        source_.counter = 123'456'789;
        source_.frequency_ok = c.frequency_ok;
        source_.frequency = c.frequency;
        source_.milliseconds = c.milliseconds;
        EXPECT_EQ(vadu::time::get_ticks(), c.expected_ticks);
        EXPECT_DOUBLE_EQ(vadu::time::get_tick_period(), c.expected_period);
    }
}

// Millisecond ticks 1000 and 3500 differ by 2500, and 2500 × 0.001 gives 2.5 seconds.
TEST_F(TimeTest, WithoutHighResolutionCounterElapsedTimeIsInSeconds)
{
    source_.frequency_ok = false;
    source_.milliseconds = 1000;
    const int64_t earlier = vadu::time::get_ticks();
    source_.milliseconds = 3500;
    const int64_t later = vadu::time::get_ticks();
    EXPECT_DOUBLE_EQ(static_cast<double>(later - earlier) * vadu::time::get_tick_period(), 2.5);
}

// The period follows the frequency at the moment of the call: 1/500 = 0.002, then 1/2000000 =
// 0.5e-6, so nothing is cached.
TEST_F(TimeTest, PeriodIsAskedAnewAtEachUse)
{
    source_.frequency = 500;
    EXPECT_DOUBLE_EQ(vadu::time::get_tick_period(), 0.002);
    source_.frequency = 2'000'000;
    EXPECT_DOUBLE_EQ(vadu::time::get_tick_period(), 0.5e-6);
}

TEST(Time, SystemClockMeasuresSleep)
{
    // Against the steady clock read around the same span, however long a busy machine
    // makes it: a tick period off by a factor shows, a slow machine does not.
    const auto before = std::chrono::steady_clock::now();
    const int64_t earlier = vadu::time::get_ticks();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int64_t later = vadu::time::get_ticks();
    const double around = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    const double seconds = static_cast<double>(later - earlier) * vadu::time::get_tick_period();
    // The sleep lasts at least 5 ms, so the measured span cannot be shorter.
    EXPECT_GE(seconds, 0.005);
    // The 1e-6 slack allows for rounding when the two clocks are compared.
    EXPECT_LE(seconds, around + 1e-6);
}

} // namespace
