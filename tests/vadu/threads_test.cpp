/*
 * Checks vadu::threads: interlocked counters return the new value and lose no change under
 * contention, Mutex is recursive and blocks other threads until fully unlocked, and Thread runs an
 * overridden run body between start, stop and join. A Contender thread tries to take a lock
 * through ScopedLock and signals an event once it holds it, which lets a test observe whether the
 * lock is free. Waits that should succeed use kLongWait, while short waits show that something did
 * not happen.
 */
#include "vadu/threads.h"

#include "platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using vadu::threads::Mutex;
using vadu::threads::ScopedLock;
using vadu::threads::Thread;

constexpr uint32_t kLongWait = 60000; // only reached when something is broken, however busy the machine

TEST(Interlocked, ReturnsTheNewValue)
{
    int32_t count = 1;
    EXPECT_EQ(vadu::threads::interlocked_increment(&count), 2);
    EXPECT_EQ(vadu::threads::interlocked_decrement(&count), 1);
    EXPECT_EQ(vadu::threads::interlocked_decrement(&count), 0);
    // Counting goes below zero without trouble: 0 decremented gives -1.
    EXPECT_EQ(vadu::threads::interlocked_decrement(&count), -1);
    EXPECT_EQ(count, -1);
}

TEST(Interlocked, ConcurrentChangesAreNotLost)
{
    // Each turn adds one net, so 4 threads × 10000 turns end at 40000 only if no change is lost.
    int32_t count = 0;
    constexpr int kThreads = 4;
    constexpr int kTurns = 10000;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&count] {
            for (int i = 0; i < kTurns; ++i) {
                vadu::threads::interlocked_increment(&count);
                vadu::threads::interlocked_increment(&count);
                vadu::threads::interlocked_decrement(&count);
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(count, kThreads * kTurns);
}

// Another thread that tries to take a lock and reports when it holds it.
class Contender {
public:
    // Members start in declaration order, so acquired_ exists before the thread that sets it
    // begins.
    explicit Contender(vadu::threads::Lockable& lockable)
        : thread_([this, &lockable] {
              ScopedLock lock(lockable);
              acquired_.set();
          })
    {
    }
    // The join waits until the contender has taken and released the lock, so a test must release
    // the mutex before the Contender is destroyed.
    ~Contender() { thread_.join(); }

    bool acquired_within(uint32_t milliseconds) { return acquired_.wait_for(milliseconds); }

private:
    platform::Event acquired_;
    std::thread thread_;
};

TEST(Mutex, IsRecursiveAndExcludesOtherThreadsUntilFullyUnlocked)
{
    // Locked twice: one unlock still leaves the mutex held, shown by the 30 ms waits that must
    // fail.
    Mutex mutex;
    mutex.lock();
    mutex.lock();
    Contender other(mutex);
    EXPECT_FALSE(other.acquired_within(30));
    mutex.unlock();
    EXPECT_FALSE(other.acquired_within(30));
    mutex.unlock();
    EXPECT_TRUE(other.acquired_within(kLongWait));
}

TEST(Mutex, ScopedLockReleasesAtScopeEnd)
{
    Mutex mutex;
    {
        ScopedLock outer(mutex);
        ScopedLock inner(mutex);
    }
    Contender other(mutex);
    EXPECT_TRUE(other.acquired_within(kLongWait));
}

// Counts turns until told to stop; signals once its body is running.
class Worker : public Thread {
public:
    // Stops and joins before started and turns are destroyed, since the running body still uses
    // them.
    ~Worker() override
    {
        stop();
        join();
    }

    platform::Event started;
    std::atomic<int> turns{0};

protected:
    void run() override
    {
        started.set();
        // Polls the stop flag once per millisecond, so stop() ends the body within about one turn.
        while (!is_stopping()) {
            turns.fetch_add(1);
            vadu::threads::sleep(1);
        }
    }
};

TEST(Thread, JoinOnNeverStartedThreadReturnsAtOnce)
{
    Worker worker;
    // An id of 0 marks a thread that was never started, and join on it returns at once.
    EXPECT_EQ(worker.get_id(), 0u);
    EXPECT_FALSE(worker.is_stopping());
    worker.join();
    EXPECT_EQ(worker.turns.load(), 0);
}

TEST(Thread, RunsUntilStoppedAndJoined)
{
    Worker worker;
    ASSERT_TRUE(worker.start());
    EXPECT_NE(worker.get_id(), 0u);
    ASSERT_TRUE(worker.started.wait_for(kLongWait));
    EXPECT_FALSE(worker.is_stopping());

    worker.stop();
    EXPECT_TRUE(worker.is_stopping());
    worker.join();
    const int turns = worker.turns.load();
    // An unchanged count after 5 ms shows the body ended before join returned.
    vadu::threads::sleep(5);
    EXPECT_EQ(worker.turns.load(), turns); // the body has ended
}

TEST(Thread, SecondStartWhileRunningReturnsFalseAndStartsNothing)
{
    Worker worker;
    ASSERT_TRUE(worker.start());
    const uint32_t id = worker.get_id();
    ASSERT_TRUE(worker.started.wait_for(kLongWait));
    // Refused while running, with the id unchanged; the event, already waited on once, must not be
    // signalled again.
    EXPECT_FALSE(worker.start());
    EXPECT_EQ(worker.get_id(), id);
    EXPECT_FALSE(worker.started.wait_for(20)); // no second body began
    worker.stop();
    worker.join();
}

TEST(Thread, DistinctThreadsGetDistinctIds)
{
    Worker first;
    Worker second;
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    // Both destructors stop and join when the test ends.
    EXPECT_NE(first.get_id(), second.get_id());
}

// A body that touches only the base and state outside the object; its class
// does not stop or join, so the base destructor must.
struct Witness {
    platform::Event started;
    std::atomic<bool> ended{false};
};

class UnjoinedWorker : public Thread {
public:
    explicit UnjoinedWorker(Witness& witness) : witness_(witness) {}

protected:
    void run() override
    {
        Witness& witness = witness_;
        witness.started.set();
        while (!is_stopping())
            vadu::threads::sleep(1);
        witness.ended.store(true);
    }

private:
    Witness& witness_;
};

TEST(Thread, DestroyedWhileRunningStopsAndJoins)
{
    Witness witness;
    auto worker = std::make_unique<UnjoinedWorker>(witness);
    ASSERT_TRUE(worker->start());
    ASSERT_TRUE(witness.started.wait_for(kLongWait));
    // Only the base destructor can stop and join here; ended being true afterwards shows the body
    // finished before destruction completed.
    worker.reset();
    EXPECT_TRUE(witness.ended.load());
}

class SelfDeletingWorker : public Thread {
public:
    explicit SelfDeletingWorker(platform::Event& done) : done_(done) {}

protected:
    void run() override
    {
        // Copied before delete this, since the member cannot be read once the object is gone.
        platform::Event& done = done_;
        delete this;
        done.set();
    }

private:
    platform::Event& done_;
};

TEST(Thread, BodyMayDeleteItsOwnObject)
{
    platform::Event done;
    auto* worker = new SelfDeletingWorker(done);
    ASSERT_TRUE(worker->start());
    // Nothing joins this thread; done being set shows the body went on safely after deleting its
    // object.
    EXPECT_TRUE(done.wait_for(kLongWait));
}

} // namespace
