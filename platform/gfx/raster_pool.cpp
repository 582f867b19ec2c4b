// The rasterizer's worker threads (see RenderPool in raster_internal.h).

#include "platform/gfx/raster.h"

#include "platform/gfx/raster_internal.h"

#include "platform/processors.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::gfx::raster {

namespace detail {

namespace {

// The processors the game may keep busy, not the machine's: more threads than those only
// take turns on them.
uint32_t processors()
{
    return std::min(platform::usable_processors(), 256u);
}

// How long the thread that gave a run waits awake for its last tasks before it sleeps, and
// how long workers wait awake for the next run after one that asks them to (or wake_up).
constexpr int64_t kTailSpin = 1'000'000;
constexpr int64_t kLinger = 500'000;

inline void pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

// QUILLO_RENDER_THREADS when it is a whole number from 1 to 256, else one per processor
// the process may use.
uint32_t configured_threads()
{
    const char* value = std::getenv("QUILLO_RENDER_THREADS");
    if (value && *value) {
        char* end = nullptr;
        const unsigned long count = std::strtoul(value, &end, 10);
        if (*end == '\0' && value[0] != '-' && count >= 1 && count <= 256)
            return static_cast<uint32_t>(count);
        std::fprintf(stderr,
                     "quillo: QUILLO_RENDER_THREADS=\"%s\" is not a thread count from 1 to 256; drawing with %u "
                     "(one per processor it may use)\n",
                     value, processors());
    }
    return processors();
}

struct RenderPool::State {
    // Each worker waits on a signal of its own: a run wakes exactly the workers it takes.
    // (With one condition variable shared by all and signalled once per worker wanted, a
    // run was seen waiting for ever for a worker that never woke.)
    struct Slot {
        std::condition_variable wake;
        // The last run given to the worker: changed under `mutex`, watched by a worker awake
        // without it.
        std::atomic<uint64_t> assigned{0};
    };

    std::mutex turn; // one run at a time
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::thread> workers;
    std::vector<std::unique_ptr<Slot>> slots; // one per worker
    uint32_t threads = 1;
    // Each thread has a processor of its own: a thread waiting may do so awake.
    bool spare_processors = false;
    // The workers' process: a child made by fork has no workers and draws alone.
    pid_t owner = 0;
    std::atomic<bool> stopping{false};
    uint64_t generation = 0;
    // The current run's gate: its number (the generation's low half) in the high half, whether
    // it is open to the workers that wake (it closes once no task is left to take), and how
    // many workers are taking its tasks.
    std::atomic<uint64_t> gate{0};
    static constexpr uint64_t kOpen = uint64_t{1} << 31;
    static constexpr uint64_t kTaking = kOpen - 1;
    // Workers asked to take part in the current run (the first ones), or woken by wake_up(); and
    // until when (steady clock) workers wait for a run awake.
    std::atomic<uint32_t> helping{0};
    std::atomic<int64_t> awake_until{0};
    void (*task)(void*, uint32_t) = nullptr;
    void* context = nullptr;
    uint32_t tasks = 0;
    std::atomic<uint32_t> next{0};
    // When a thread of the current run first found no task left (0: none has yet), and the
    // time runs shared out among threads until then, in all (shared_seconds).
    std::atomic<int64_t> ran_dry{0};
    std::atomic<int64_t> shared_nanoseconds{0};

    static uint64_t gate_of(uint64_t run) { return (run & 0xFFFFFFFFu) << 32; }

    void work()
    {
        for (;;) {
            const uint32_t index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= tasks) {
                int64_t unset = 0;
                if (ran_dry.load(std::memory_order_relaxed) == 0)
                    ran_dry.compare_exchange_strong(unset, now(), std::memory_order_relaxed);
                return;
            }
            task(context, index);
        }
    }

    static int64_t now()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Takes part in run `run` if it is still open; false when it closed (its tasks are done, and
    // its caller may have returned).
    bool join(uint64_t run)
    {
        uint64_t g = gate.load(std::memory_order_acquire);
        while ((g & ~(kOpen | kTaking)) == gate_of(run) && (g & kOpen) != 0) {
            if (gate.compare_exchange_weak(g, g + 1, std::memory_order_acquire, std::memory_order_acquire))
                return true;
        }
        return false;
    }

    void leave()
    {
        const uint64_t g = gate.fetch_sub(1, std::memory_order_acq_rel);
        if ((g & kTaking) == 1 && (g & kOpen) == 0) {
            std::lock_guard lock(mutex);
            done.notify_one();
        }
    }

    void worker(uint32_t index)
    {
        Slot& slot = *slots[index];
        // Slots start unassigned (0): a run given before the thread got here is still taken.
        uint64_t seen = 0;
        for (;;) {
            uint64_t run = slot.assigned.load(std::memory_order_acquire);
            if (run == seen && now() <= awake_until.load(std::memory_order_relaxed)) {
                // Awake while asked to, for a run that follows soon: being woken takes tens of
                // microseconds.
                for (uint32_t turn = 1; run == seen && !stopping; ++turn) {
                    pause();
                    if (turn % 64 == 0 && now() > awake_until.load(std::memory_order_relaxed))
                        break;
                    run = slot.assigned.load(std::memory_order_acquire);
                }
            }
            if (run == seen) {
                std::unique_lock lock(mutex);
                slot.wake.wait(lock, [&] {
                    return stopping || slot.assigned.load(std::memory_order_relaxed) != seen;
                });
                if (stopping)
                    return;
                run = slot.assigned.load(std::memory_order_relaxed);
            }
            seen = run;
            // Each worker woken wakes the next two, so that the caller starts on its tasks once it
            // has woken two, and the others come in a few wakes later.
            const uint32_t helpers = helping.load(std::memory_order_relaxed);
            for (uint32_t other = 2 * index + 2; other < std::min(2 * index + 4, helpers); ++other)
                slots[other]->wake.notify_one();
            if (!join(run))
                continue;
            work();
            leave();
        }
    }

    void stop()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            for (auto& slot : slots)
                slot->wake.notify_all();
        }
        for (std::thread& thread : workers)
            thread.join();
        workers.clear();
        slots.clear();
        stopping = false;
    }

    // Threads of the parent after a fork: they do not exist here, and joining or
    // destroying their handles would end the process.
    void abandon()
    {
        if (!workers.empty())
            new std::vector<std::thread>(std::move(workers)); // left alone on purpose
        workers.clear();
        if (!slots.empty())
            new std::vector<std::unique_ptr<Slot>>(std::move(slots)); // their waits, too
        slots.clear();
    }

    // Workers start on the first run that needs them.
    void start()
    {
        owner = getpid();
        spare_processors = threads <= processors();
        for (uint32_t i = 1; i < threads; ++i)
            slots.push_back(std::make_unique<Slot>());
        for (uint32_t i = 0; i + 1 < threads; ++i)
            workers.emplace_back([this, i] { worker(i); });
    }
};

RenderPool& RenderPool::instance()
{
    static RenderPool pool;
    return pool;
}

RenderPool::RenderPool() : state_(new State)
{
    state_->threads = configured_threads();
}

RenderPool::~RenderPool()
{
    // A child made by fork leaves the parent's state alone (see own_state).
    if (state_->owner == 0 || state_->owner == getpid()) {
        state_->stop();
        delete state_;
    }
}

RenderPool::State& RenderPool::own_state()
{
    if (state_->owner != 0 && state_->owner != getpid()) {
        auto* fresh = new State;
        fresh->threads = state_->threads;
        state_->abandon();
        state_ = fresh; // the old one is left as it is, on purpose
    }
    return *state_;
}

uint32_t RenderPool::threads() const
{
    return state_->threads;
}

void RenderPool::set_threads(uint32_t count)
{
    State& s = own_state();
    std::lock_guard turn(s.turn);
    s.stop();
    s.owner = 0;
    s.threads = count == 0 ? processors() : std::min(count, 256u);
}

void RenderPool::run(uint32_t tasks, void (*task)(void*, uint32_t), void* context, uint32_t helpers, bool linger)
{
    State& s = own_state();
    std::lock_guard turn(s.turn);
    if (s.owner == 0)
        s.start();
    const uint32_t helping =
        std::min({static_cast<uint32_t>(s.workers.size()), helpers, tasks > 0 ? tasks - 1 : 0u});
    if (helping == 0) {
        for (uint32_t i = 0; i < tasks; ++i)
            task(context, i);
        return;
    }
    const int64_t start = State::now();
    const bool stay = linger && s.spare_processors;
    {
        std::lock_guard lock(s.mutex);
        s.ran_dry.store(0, std::memory_order_relaxed);
        s.task = task;
        s.context = context;
        s.tasks = tasks;
        s.next.store(0, std::memory_order_relaxed);
        s.helping.store(helping, std::memory_order_relaxed);
        if (stay)
            s.awake_until.store(start + kLinger, std::memory_order_relaxed);
        ++s.generation;
        s.gate.store(State::gate_of(s.generation) | State::kOpen, std::memory_order_release);
        for (uint32_t i = 0; i < helping; ++i)
            s.slots[i]->assigned.store(s.generation, std::memory_order_release);
    }
    // The workers woken wake the others (see State::worker); one awake already takes the run
    // without being woken.
    for (uint32_t i = 0; i < std::min(helping, 2u); ++i)
        s.slots[i]->wake.notify_one();
    s.work();
    // No task is left to take: the run is over once the workers taking the last ones are done,
    // and workers woken later find it closed. The end is awaited awake, as being woken takes
    // tens of microseconds more (and longer on a busy machine), unless that would keep a
    // processor from the last tasks.
    const int64_t until = State::now() + (s.spare_processors ? kTailSpin : 0);
    for (uint32_t turn = 1; (s.gate.load(std::memory_order_acquire) & State::kTaking) != 0; ++turn) {
        pause();
        if (turn % 64 == 0 && State::now() > until)
            break;
    }
    if ((s.gate.fetch_and(~State::kOpen, std::memory_order_acq_rel) & State::kTaking) != 0) {
        std::unique_lock lock(s.mutex);
        s.done.wait(lock, [&] { return (s.gate.load(std::memory_order_acquire) & State::kTaking) == 0; });
    }
    if (stay)
        s.awake_until.store(State::now() + kLinger, std::memory_order_relaxed);
    s.shared_nanoseconds.fetch_add(s.ran_dry.load(std::memory_order_relaxed) - start, std::memory_order_relaxed);
}

void RenderPool::wake_up(uint32_t helpers)
{
    State& s = own_state();
    std::lock_guard turn(s.turn);
    if (s.owner == 0)
        s.start();
    const uint32_t waking = std::min(static_cast<uint32_t>(s.workers.size()), helpers);
    if (waking == 0 || !s.spare_processors)
        return;
    {
        std::lock_guard lock(s.mutex);
        s.helping.store(waking, std::memory_order_relaxed);
        s.awake_until.store(State::now() + kLinger, std::memory_order_relaxed);
        // A number no run takes: the workers find no run open, and wait awake for the next.
        ++s.generation;
        for (uint32_t i = 0; i < waking; ++i)
            s.slots[i]->assigned.store(s.generation, std::memory_order_release);
    }
    for (uint32_t i = 0; i < std::min(waking, 2u); ++i)
        s.slots[i]->wake.notify_one();
}

double RenderPool::shared_seconds() const
{
    return static_cast<double>(state_->shared_nanoseconds.load(std::memory_order_relaxed)) * 1e-9;
}

} // namespace detail

uint32_t thread_count()
{
    return detail::RenderPool::instance().threads();
}

void set_thread_count(uint32_t count)
{
    detail::RenderPool::instance().set_threads(count);
}

double shared_seconds()
{
    return detail::RenderPool::instance().shared_seconds();
}

} // namespace platform::gfx::raster
