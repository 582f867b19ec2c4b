/*
 * Checks the Soul registry: each Soul joins lists owned by a Soul::Creator, and Soul::update_all
 * walks the active souls and calls update on each. Probe writes its updates and destructions to
 * the shared journal, and its hooks let a case delete, queue, deactivate or build souls from
 * inside a walk. The live set holds every Probe not yet destroyed, so heap probes owned by no one
 * can be deleted after each case. SoulTest gives each test a fresh Creator and deletes leftover
 * probes before the Creator goes, while the tests without the fixture check behaviour when no
 * Creator exists.
 */
#include "vadu/animate/soul.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vadu/exception.h"

namespace {

using vadu::animate::Soul;

// Entries in the order they happened; joined() turns them into the string each case compares.
std::vector<std::string> journal;

// Joins entries with single spaces and no leading space: {"a", "/", "b"} gives "a / b", an empty
// journal gives "", and a trailing "/" stays as "... /".
std::string joined()
{
    std::string text;
    for (const std::string& entry : journal)
        text += (text.empty() ? "" : " ") + entry;
    return text;
}

class Probe;
// Filled by both constructors and emptied by the destructor, so teardown can find probes made with
// new that nothing else owns.
std::set<Probe*> live;

// Notes its updates ("a") and its destruction ("~a"); hooks let a case act from inside.
class Probe : public Soul {
public:
    // When a slot is given it always holds this probe or null, because the destructor clears it;
    // hooks rely on that to reach souls by field.
    explicit Probe(std::string name, Probe** slot = nullptr) : name_(std::move(name)), slot_(slot)
    {
        live.insert(this);
        if (slot_)
            *slot_ = this;
    }
    // The copy's name gets a prime, so "a" copied shows as "a'" in the journal; the slot is not
    // copied, so only the original clears the caller's field.
    Probe(const Probe& other) : Soul(other), name_(other.name_ + "'") { live.insert(this); }
    // Only the Soul part is assigned; name, slot, hooks and last_dt stay the target's own.
    Probe& operator=(const Probe& other)
    {
        Soul::operator=(other);
        return *this;
    }
    // Leaves live and clears the slot before the hook runs, so a hook that deletes other probes
    // never sees this one as still live; the hook runs before the Soul base destructor.
    ~Probe() override
    {
        live.erase(this);
        if (slot_)
            *slot_ = nullptr;
        journal.push_back("~" + name_);
        if (on_destroy)
            on_destroy();
    }

    // The name is written before the hook runs, so the journal shows the update ahead of anything
    // the hook does.
    void update(double dt) override
    {
        journal.push_back(name_);
        last_dt = dt;
        // A copy: the hook may delete this soul, and with it the member.
        if (auto hook = on_update)
            hook();
    }

    std::function<void()> on_update;
    std::function<void()> on_destroy;
    double last_dt = 0.0;

private:
    std::string name_;
    Probe** slot_ = nullptr;
};

void kill(Probe* soul)
{
    delete soul;  // the soul's slot becomes null
}

// Each test starts with an empty journal and a new Creator, so lists never carry souls from
// another test.
class SoulTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        journal.clear();
        creator_ = std::make_unique<Soul::Creator>();
    }
    void TearDown() override
    {
        // The destructor erases from live, so taking begin() each turn is needed; a destroy hook
        // may also delete other probes in between.
        while (!live.empty())
            delete *live.begin();
        creator_.reset();
    }

    std::unique_ptr<Soul::Creator> creator_;
};

// Three souls a, b, c built in that order, and a slot for one built later.
struct Souls {
    Probe* a = nullptr;
    Probe* b = nullptr;
    Probe* c = nullptr;
    Probe* d = nullptr;
};

// arrange installs hooks on a, b and c before two frames run; expected is the journal after both.
struct WalkCase {
    const char* name;
    void (*arrange)(Souls& s);
    const char* expected;  // two frames, separated by "/"
};

// Read together: a direct delete ends a soul at once and the walk goes on with the next;
// delete_later deletes after the walk, in queue order and only once; deactivation skips from the
// next frame; a soul built or reactivated during a walk joins at the end and is updated in that
// same walk.
const WalkCase walk_cases[] = {
    {"plain", [](Souls&) {}, "a b c / a b c"},
    {"queues itself", [](Souls& s) { s.b->on_update = [&s] { s.b->delete_later(); }; }, "a b c ~b / a c"},
    {"queues itself twice",
     [](Souls& s) {
         s.b->on_update = [&s] {
             s.b->delete_later();
             s.b->delete_later();
         };
     },
     "a b c ~b / a c"},
    {"deletes itself", [](Souls& s) { s.b->on_update = [&s] { kill(s.b); }; }, "a b ~b c / a c"},
    {"deactivates itself", [](Souls& s) { s.b->on_update = [&s] { s.b->set_active(false); }; }, "a b c / a c"},
    {"deletes a later soul", [](Souls& s) { s.a->on_update = [&s] { kill(s.c); }; }, "a ~c b / a b"},
    {"deletes an earlier soul", [](Souls& s) { s.c->on_update = [&s] { kill(s.a); }; }, "a b c ~a / b c"},
    {"deletes every soul",
     [](Souls& s) {
         // Deleting the running soul ends the frame with c never updated, and the second frame has
         // no souls, leaving only "/".
         s.b->on_update = [&s] {
             kill(s.a);
             kill(s.c);
             kill(s.b);
         };
     },
     "a b ~a ~c ~b /"},
    {"builds a soul",
     [](Souls& s) {
         // The guard stops the second frame from building another d; d's slot is cleared when
         // teardown deletes it.
         s.a->on_update = [&s] {
             if (!s.d)
                 new Probe("d", &s.d);
         };
     },
     "a b c d / a b c d"},
    {"moves a soul to the end",
     [](Souls& s) {
         // The hook clears itself so the second frame keeps the order "a c b" instead of moving b
         // again.
         s.a->on_update = [&s] {
             s.b->set_active(false);
             s.b->set_active(true);
             s.a->on_update = nullptr;
         };
     },
     "a c b / a c b"},
    {"queues in an order",
     [](Souls& s) {
         s.a->on_update = [&s] {
             s.c->delete_later();
             s.a->delete_later();
         };
     },
     "a b c ~c ~a / b"},
    {"queued soul deleted by another first",
     [](Souls& s) {
         // b is deleted directly while still queued, and "~b" appears once, so the queue does not
         // delete it a second time.
         s.a->on_update = [&s] {
             s.b->delete_later();
             s.a->on_update = nullptr;
         };
         s.c->on_update = [&s] { kill(s.b); };
     },
     "a b c ~b / a c"},
    {"destructor deletes a queued soul",
     [](Souls& s) {
         // c is queued but is deleted by b's destructor first; it is destroyed once.
         s.a->on_update = [&s] {
             s.b->delete_later();
             s.c->delete_later();
             s.a->on_update = nullptr;
         };
         s.b->on_destroy = [&s] { kill(s.c); };
     },
     "a b c ~b ~c / a"},
    {"destructor queues a soul",
     [](Souls& s) {
         // A deletion queued while queued deletions are being carried out still happens before
         // update_all returns, ahead of "/".
         s.a->on_update = [&s] {
             s.b->delete_later();
             s.a->on_update = nullptr;
         };
         s.b->on_destroy = [&s] { s.c->delete_later(); };
     },
     "a b c ~b ~c / a"},
};

TEST_F(SoulTest, WalkOrderSurvivesChangesMadeDuringTheWalk)
{
    for (const WalkCase& test : walk_cases) {
        SCOPED_TRACE(test.name);
        // The fixture's SetUp runs once for all cases, so each case clears the journal itself.
        journal.clear();
        Souls s;
        new Probe("a", &s.a);
        new Probe("b", &s.b);
        new Probe("c", &s.c);
        // arrange runs after all three probes exist, so hooks can refer to any of them.
        test.arrange(s);

        Soul::update_all(0.5);
        // Marks the boundary between the two frames in the journal.
        journal.push_back("/");
        Soul::update_all(0.5);
        EXPECT_EQ(joined(), test.expected);

        // Deletes whatever the case left while the Creator still exists, so the next case starts
        // with only its own three probes.
        while (!live.empty())
            delete *live.begin();
    }
}

TEST_F(SoulTest, EverySoulGetsTheElapsedTime)
{
    Probe first("a"), second("b");
    Soul::update_all(0.25);
    EXPECT_EQ(first.last_dt, 0.25);
    EXPECT_EQ(second.last_dt, 0.25);
}

// The failing second Creator leaves the first one's lists in place: "a", built before it, is still
// updated.
TEST_F(SoulTest, SecondCreatorFailsAndKeepsTheLists)
{
    Probe soul("a");
    try {
        Soul::Creator second;
        FAIL() << "a second creator was built";
    } catch (const vadu::Gluck& error) {
        EXPECT_EQ(error.get_function(), "vadu::animate::Soul::Creator::Creator");
        EXPECT_EQ(error.get_description(), "Souls already created");
    }
    Soul::update_all(0.0);
    EXPECT_EQ(joined(), "a");
}

// Reactivation appends to the end: b comes back after c, then a off and on again moves a behind b,
// giving "c b a".
TEST_F(SoulTest, ActivationChangesOnlyWhenTheStateChanges)
{
    Probe a("a"), b("b"), c("c");
    a.set_active(true);  // already registered: no second entry
    b.set_active(false);
    b.set_active(false);
    Soul::update_all(0.0);
    EXPECT_EQ(joined(), "a c");

    journal.clear();
    b.set_active(true);
    a.set_active(false);
    a.set_active(true);
    Soul::update_all(0.0);
    EXPECT_EQ(joined(), "c b a");
}

// The copy of an inactive soul is registered anyway, the original is not, and assignment keeps b
// registered: "a' b".
TEST_F(SoulTest, CopyOfAnInactiveSoulIsRegistered)
{
    Probe original("a");
    original.set_active(false);
    Probe copy(original);
    Probe assigned("b");
    assigned = original;  // keeps its own registration
    Soul::update_all(0.0);
    EXPECT_EQ(joined(), "a' b");
}

TEST_F(SoulTest, NoSoulsNoWork)
{
    Soul::update_all(1.0);
    Soul::update_all(1.0);
    EXPECT_TRUE(journal.empty());
}

// The hook clears itself so later frames do not throw again; a, killed before the throw, is gone
// from the next frame, which gives "b c".
TEST_F(SoulTest, UpdateThatThrowsLeavesTheListsUsable)
{
    Souls s;
    new Probe("a", &s.a);
    new Probe("b", &s.b);
    new Probe("c", &s.c);
    s.b->on_update = [&s] {
        s.b->on_update = nullptr;
        kill(s.a);
        throw std::runtime_error("update failed");
    };
    EXPECT_THROW(Soul::update_all(0.0), std::runtime_error);

    journal.clear();
    Soul::update_all(0.0);
    kill(s.c);  // outside a walk: leaves the list at once
    Soul::update_all(0.0);
    EXPECT_EQ(joined(), "b c ~c b");
    // Before the slots go: a soul that outlived the case would clear its slot in a frame
    // that has ended.
    kill(s.b);
}

// The Soul base throws before Probe's body runs, so the probe never joins live and its destructor
// writes no "~a".
TEST(SoulWithoutCreator, FailsClearlyAndUpdatesNothing)
{
    journal.clear();
    try {
        Probe orphan("a");
        FAIL() << "a soul was built without its lists";
    } catch (const vadu::Gluck& error) {
        EXPECT_EQ(error.get_function(), "vadu::animate::Soul::Soul");
        EXPECT_EQ(error.get_description(), "Souls not created");
    }
    Soul::update_all(1.0);
    EXPECT_TRUE(journal.empty());
}

// The queued deletion is never carried out without a walk: after the Creator is gone, set_active
// and destruction still run, and the only entry is the destructor's "~a".
TEST(SoulWithoutCreator, SoulMayOutliveTheCreator)
{
    journal.clear();
    auto creator = std::make_unique<Soul::Creator>();
    auto soul = std::make_unique<Probe>("a");
    soul->delete_later();
    creator.reset();
    soul->set_active(false);
    soul.reset();
    EXPECT_EQ(joined(), "~a");
}

} // namespace
