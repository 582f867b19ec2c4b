/*
 * Checks Signal, a list of callables addressed by numbers that Connect hands out, Disconnect takes
 * back and Emit calls in order with its arguments. The first tests cover numbering, removal,
 * argument passing and each callable's own state. A fixture then has listeners disconnect, connect
 * and emit while the signal is calling them. The last tests destroy the signal from inside its own
 * emission and move it with its connections. Each test builds its own signal, so none depends on
 * another's order.
 */
#include "game/signal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Ids start at 0 and grow by one per Connect. Disconnecting 0 does not make it free again, so the
// third Connect gets 2 while two entries remain.
TEST(SignalTest, NumbersAreHandedOutInOrderAndNeverReused)
{
    Signal<void()> signal;
    EXPECT_EQ(signal.Connect([] {}), 0u);
    EXPECT_EQ(signal.Connect([] {}), 1u);
    EXPECT_TRUE(signal.Disconnect(0));
    EXPECT_EQ(signal.Connect([] {}), 2u);
    EXPECT_EQ(signal.Size(), 2u);
}

// Disconnect returns false for a number never handed out and for one already removed, so a second
// call on the same id is harmless.
TEST(SignalTest, DisconnectTellsWhetherAnEntryWasRemoved)
{
    Signal<void()> signal;
    const auto id = signal.Connect([] {});
    EXPECT_FALSE(signal.Disconnect(id + 1));
    EXPECT_TRUE(signal.Disconnect(id));
    EXPECT_FALSE(signal.Disconnect(id));
    EXPECT_TRUE(signal.Empty());
}

// The second listener's number is kept so it can be removed between the two emissions; the other
// two must keep their relative order.
TEST(SignalTest, ListenersRunInConnectionOrderWithTheArguments)
{
    Signal<void(int, const std::string&)> signal;
    std::vector<std::string> calls;
    signal.Connect([&](int value, const std::string& name) { calls.push_back("A" + name + std::to_string(value)); });
    const auto b = signal.Connect(
        [&](int value, const std::string&) { calls.push_back(std::string("B").append(std::to_string(value))); });
    signal.Connect([&](int, const std::string& name) { calls.push_back("C" + name); });

    // With 7 and "x", A uses both arguments ("Ax7"), B only the number ("B7") and C only the name
    // ("Cx").
    signal.Emit(7, "x");
    EXPECT_EQ(calls, (std::vector<std::string>{"Ax7", "B7", "Cx"}));

    calls.clear();
    signal.Disconnect(b);
    signal.Emit(1, "y");
    EXPECT_EQ(calls, (std::vector<std::string>{"Ay1", "Cy"}));
}

TEST(SignalTest, ACallableKeepsItsOwnStateAcrossEmissions)
{
    // Emission must call the stored callable, not a copy of it.
    Signal<int()> signal;
    std::vector<int> seen;
    // The mutable lambda's count lives in its closure; seeing 1 and then 2 shows that the second
    // Emit reached the same closure.
    signal.Connect([&seen, count = 0]() mutable { seen.push_back(++count); return count; });
    signal.Emit();
    signal.Emit();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

// Listeners that change the signal while it calls them.
struct ReentrantSignalTest : ::testing::Test {
    // Reached by the listeners through this, so each listener can change the signal that is
    // calling it.
    Signal<void()> signal;
    std::vector<std::string> calls;
};

TEST_F(ReentrantSignalTest, AListenerDisconnectingItselfRunsToTheEnd)
{
    // Filled in when Connect returns, before any Emit; the listener reads it by reference to find
    // its own id.
    Signal<void()>::Id self = 0;
    // The capture is large enough to live on the heap: a freed callable would show under ASan.
    std::string padding(64, 'p');
    self = signal.Connect([this, &self, padding] {
        // The body goes on after removing itself and then reads padding from its capture, so the
        // callable must stay alive until it returns.
        signal.Disconnect(self);
        calls.push_back("self" + std::to_string(padding.size()));
    });
    signal.Connect([this] { calls.push_back("next"); });
    signal.Emit();
    signal.Emit();
    // The second emission runs only "next", so the self-removal took effect.
    EXPECT_EQ(calls, (std::vector<std::string>{"self64", "next", "next"}));
}

TEST_F(ReentrantSignalTest, ALaterListenerDisconnectedDuringTheEmissionIsSkipped)
{
    Signal<void()>::Id later = 0;
    // first removes later before later's turn comes. later is never called although it was
    // connected when the emission began, while last still is.
    signal.Connect([this, &later] { calls.push_back("first"); signal.Disconnect(later); });
    later = signal.Connect([this] { calls.push_back("later"); });
    signal.Connect([this] { calls.push_back("last"); });
    signal.Emit();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "last"}));
}

TEST_F(ReentrantSignalTest, AListenerConnectedDuringTheEmissionWaitsForTheNext)
{
    // Guards the loop so the 16 new listeners are added only once. The first emission runs only
    // the original; the second runs it plus all 16, 17 calls.
    bool connected = false;
    signal.Connect([this, &connected] {
        calls.push_back("first");
        if (!connected) {
            connected = true;
            // Enough new entries to make the vector reallocate under the emission.
            for (int i = 0; i < 16; ++i)
                signal.Connect([this] { calls.push_back("new"); });
        }
    });
    signal.Emit();
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    calls.clear();
    signal.Emit();
    EXPECT_EQ(calls.size(), 17u);
}

TEST_F(ReentrantSignalTest, AListenerMayEmitAgain)
{
    // Counts nested entries. The inner Emit runs the same listener once more with depth already 1,
    // so the nesting stops after one level.
    int depth = 0;
    signal.Connect([this, &depth] {
        calls.push_back("depth" + std::to_string(depth));
        if (depth++ == 0)
            signal.Emit();
    });
    signal.Emit();
    EXPECT_EQ(calls, (std::vector<std::string>{"depth0", "depth1"}));
}

TEST(SignalOwnerTest, DestroyingTheSignalDuringAnEmissionStopsIt)
{
    // A click that closes the window owning the button.
    auto owner = std::make_unique<Signal<void()>>();
    std::vector<std::string> calls;
    // owner.reset() destroys the signal from inside its own listener; "after" must not run, and
    // the outer Emit must return without further calls.
    owner->Connect([&] { calls.push_back("close"); owner.reset(); });
    owner->Connect([&] { calls.push_back("after"); });
    owner->Emit();
    EXPECT_EQ(calls, (std::vector<std::string>{"close"}));
    EXPECT_EQ(owner, nullptr);
}

// The moved-to signal calls the old listener, removes it by its old id, and goes on numbering from
// id + 1.
TEST(SignalOwnerTest, MovingKeepsTheConnectionsAndTheirNumbers)
{
    Signal<void()> first;
    int calls = 0;
    const auto id = first.Connect([&] { ++calls; });
    Signal<void()> second(std::move(first));
    second.Emit();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(second.Disconnect(id));
    EXPECT_EQ(second.Connect([] {}), id + 1);
}

} // namespace
