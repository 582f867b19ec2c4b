#pragma once

// A clock the test moves by hand, in milliseconds, for what counts time by the clock
// (platform/clock.h): install it with platform::set_tick_source and set `ms`.

#include <cstdint>

#include "platform/clock.h"

namespace test_support {

struct MillisecondClock : platform::TickSource {
    explicit MillisecondClock(uint32_t start) : ms(start) {}
    bool query_performance_counter(int64_t* ticks) override
    {
        *ticks = ms;
        return true;
    }
    bool query_performance_frequency(int64_t* per_second) override
    {
        *per_second = 1000;
        return true;
    }
    uint32_t get_tick_count() override { return ms; }
    uint32_t ms;
};

} // namespace test_support
