// The shapes' and links' pictures in a small field over the shipped data: what each kind
// builds when it joins the scene, the highlight, the shakes, dying on a copy that outlives
// the shape, and the link bands between (shaking) shapes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <box2d/b2_body.h>

#include "sources/gameplay/actions.h"
#include "sources/gameplay/lightning.h"
#include "vadu/animate/primitive_animation.h"
#include "visuals_test_support.h"

namespace {

using namespace gameplay;
using gameplay_test::picture_of;
using vadu::lib3d::node::Node;
using vadu::lib3d::node::Sprite;

// Places real shapes through FieldFixture and checks their scene nodes, overlays, actions and link
// bands against fixed expectations, mostly from case tables looped under SCOPED_TRACE so a failure
// names its row. Time moves either per shape through Update or globally through Run, which ticks
// the fixture's action list, and tests then read positions, scales, rotations, texture frame names
// and actions found by name such as "shake", "born" and "dying". Nodes that a shape lets go of are
// watched through vadu::WeakPtr, so a test can tell a destroyed node from one still held by its
// parent. All rows of one test share one field, and kPi is pi to float precision for the expected
// band rotations.
constexpr float kPi = 3.14159265f;

class ShapeVisualsTest : public ::testing::Test {
protected:
    // String-literal concatenation with the build's QUILLO_DATA_SOURCE macro hands the fixture the
    // directory one level above it, from which the shipped data is loaded.
    ShapeVisualsTest() : field(QUILLO_DATA_SOURCE "/..") {}

    // Advances the global actions in steps of 0.1 s.
    void Run(float seconds)
    {
        // Rounding instead of truncating keeps the count right when the float quotient lands just
        // under a whole number; 2.5 s gives 25 ticks, and anything under 0.05 s gives none, so
        // time only ever moves in whole 0.1 s ticks.
        const long steps = std::lround(seconds / 0.1f);
        for (long i = 0; i < steps; ++i)
            field.Actions().Update(0.1f);
    }

    // The tests read a null get() as the watched node having been destroyed, not merely detached.
    static bool Alive(const vadu::WeakPtr& watch) { return watch.get() != nullptr; }

    // gtest builds a fresh fixture for every TEST_F, so each test starts from an empty field.
    gameplay_test::FieldFixture field;
};

// One row of the kind table: how to place the shape, the layer name its node must hang under, its
// z, a substring of its picture path, and the layer and number of overlays expected.
struct KindCase {
    const char* what;
    std::function<Shape*(gameplay_test::FieldFixture&)> make;
    const char* parent;
    float z;
    const char* picture;
    const char* overlay_layer; // null: none
    size_t overlays;
};

// Every row places its shape at (100, 200) and checks the same things, so a new kind needs only a
// new row.
TEST_F(ShapeVisualsTest, EachKindBuildsItsPictureWhereTheFieldWantsIt)
{
    using F = gameplay_test::FieldFixture;
    // The third Place argument picks the colour (0 red, 1 yellow, 2 blue, 4 orange, as the row
    // names go); orange and starred monsters hang straight under Scene, starred ones at z 9.5, and
    // a frozen monster asked for 0 layers still gets one cube.
    const KindCase cases[] = {
        {"red monster", [](F& f) { return f.Place<Monster>(100, 200, 0); }, "CharactersLayer", 10.0f,
         "data/monsters/normal_bpry.atlas", nullptr, 0},
        {"orange monster", [](F& f) { return f.Place<Monster>(100, 200, 4); }, "Scene", 10.0f,
         "data/monsters/normal_orange.atlas", nullptr, 0},
        {"starred blue", [](F& f) { return f.Place<StarredMonster>(100, 200, 2); }, "Scene", 9.5f,
         "data/monsters/monster_blue.atlas", nullptr, 0},
        {"frozen twice", [](F& f) { return f.Place<FrozenMonster>(100, 200, 3, 2); }, "CharactersLayer", 10.0f,
         "data/monsters/normal_bpry.atlas", "FrozenLayer", 2},
        {"frozen without layers", [](F& f) { return f.Place<FrozenMonster>(100, 200, 3, 0); }, "CharactersLayer",
         10.0f, "data/monsters/normal_bpry.atlas", "FrozenLayer", 1},
        {"double bubble", [](F& f) { return f.Place<SoapBubble>(100, 200, 1, 2.0f); }, "CharactersLayer", 10.0f,
         "data/monsters/normal_bpry.atlas", "BubblesLayer", 2},
        {"bottle", [](F& f) { return f.Place<Bottle>(100, 200); }, "CharactersLayer", 10.0f,
         "data/monsters/normal_bpry.atlas", nullptr, 0},
        {"stone 3", [](F& f) { return f.Place<Stone>(100, 200, 3); }, "Scene", 10.0f, "data/stones/stone3", nullptr,
         0},
        {"rock", [](F& f) { return f.Place<Rock>(100, 200); }, "Scene", 10.0f, "data/shapes/gray", nullptr, 0},
        {"block", [](F& f) { return f.Place<Indestructible>(100, 200); }, "Scene", 10.0f,
         "data/shapes/indestructible", nullptr, 0},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Shapes from earlier rows stay in the field at the same spot; every check below reads
        // only the shape this row just made.
        Shape* shape = c.make(field);
        Node* node = shape->GetNode();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(shape->GetSceneNode(), node);
        EXPECT_EQ(node->get_name(), vadu::Atom("Shape"));
        ASSERT_NE(node->get_parent(), nullptr);
        EXPECT_EQ(node->get_parent()->get_name(), vadu::Atom(c.parent));
        EXPECT_FLOAT_EQ(node->get_position().x, 100.0f);
        EXPECT_FLOAT_EQ(node->get_position().y, 200.0f);
        EXPECT_FLOAT_EQ(node->get_position().z, c.z);
        auto* sprite = dynamic_cast<Sprite*>(node);
        ASSERT_NE(sprite, nullptr);
        // A substring match lets the picture text carry more than the path; the full text is
        // printed on failure.
        EXPECT_NE(picture_of(*sprite).find(c.picture), std::string::npos) << picture_of(*sprite);

        auto* monster = dynamic_cast<Monster*>(shape);
        // Kinds that are not Monster have no overlays, so they compare an empty list with the
        // row's expected 0.
        const std::vector<Node*> overlays = monster ? monster->GetOverlays() : std::vector<Node*>{};
        ASSERT_EQ(overlays.size(), c.overlays);
        for (size_t i = 0; i < overlays.size(); ++i) {
            EXPECT_EQ(overlays[i]->get_parent()->get_name(), vadu::Atom(c.overlay_layer));
            EXPECT_FLOAT_EQ(overlays[i]->get_position().x, 100.0f);
            // Each further overlay is 0.1 smaller: index 0 at scale 1.0, index 1 at 0.9.
            EXPECT_FLOAT_EQ(overlays[i]->get_scale().x, 1.0f - 0.1f * static_cast<float>(i));
        }
        // Every Monster-derived kind, bottle and frozen monster included, must carry an animation
        // with at least one string track.
        if (monster != nullptr) {
            ASSERT_NE(monster->GetAnimation(), nullptr);
            EXPECT_FALSE(monster->GetAnimation()->get_string_tracks().empty());
        }
    }
}

// Each further overlay sits 0.05 deeper in z than the one before: cubes start at 9.8, bubbles at
// 9.5.
TEST_F(ShapeVisualsTest, OverlaysStackInFrontOrBehindAsEachKindPutsThem)
{
    auto* frozen = field.Place<FrozenMonster>(100, 200, 0, 2);
    auto* bubble = field.Place<SoapBubble>(300, 200, 0, 2.0f);
    const std::vector<Node*> cubes = frozen->GetOverlays();
    const std::vector<Node*> bubbles = bubble->GetOverlays();
    ASSERT_EQ(cubes.size(), 2u);
    ASSERT_EQ(bubbles.size(), 2u);
    EXPECT_FLOAT_EQ(cubes[0]->get_position().z, 9.8f);
    EXPECT_FLOAT_EQ(cubes[1]->get_position().z, 9.85f);
    EXPECT_FLOAT_EQ(bubbles[0]->get_position().z, 9.5f);
    EXPECT_FLOAT_EQ(bubbles[1]->get_position().z, 9.55f);
    // Ice holds the monster in place; bubbles lift it.
    EXPECT_EQ(frozen->GetBody()->GetType(), b2_staticBody);
    EXPECT_EQ(bubble->GetBody()->GetType(), b2_dynamicBody);
    // The 2.0 passed as the bubble's fourth Place argument comes back negated as the body's
    // gravity scale.
    EXPECT_FLOAT_EQ(bubble->GetBody()->GetGravityScale(), -2.0f);

    // The bubbles go where the monster goes.
    bubble->SetPosition({320.0f, 260.0f});
    // Overlays are expected to follow the new position after one Update, while keeping their own
    // local z.
    bubble->Update(0.01f);
    for (Node* overlay : bubble->GetOverlays()) {
        EXPECT_FLOAT_EQ(overlay->get_global_position().x, 320.0f);
        EXPECT_FLOAT_EQ(overlay->get_global_position().y, 260.0f);
    }
    EXPECT_FLOAT_EQ(bubble->GetOverlays()[1]->get_position().z, 9.55f);
}

// Each removal request peels the outermost cube until one is left; a requested melt removes them
// all at once.
TEST_F(ShapeVisualsTest, RemovalRequestsMeltTheIceCubeByCube)
{
    auto* frozen = field.Place<FrozenMonster>(100, 200, 0, 2);
    // An immediately invoked lambda is used because assign mutates, and the watcher is wanted
    // const.
    const vadu::WeakPtr outer = [&] {
        vadu::WeakPtr watch;
        watch.assign(frozen->GetOverlays()[0]);
        return watch;
    }();
    EXPECT_FALSE(frozen->RemoveLinks());
    // The outer cube is destroyed, not just taken out of the list.
    EXPECT_FALSE(Alive(outer));
    ASSERT_EQ(frozen->GetOverlays().size(), 1u);
    // The remaining cube keeps the 0.9 scale it had as the second layer; it only moves to index 0.
    EXPECT_FLOAT_EQ(frozen->GetOverlays()[0]->get_scale().x, 0.9f);
    // With one cube left the request now returns true and that last cube stays.
    EXPECT_TRUE(frozen->RemoveLinks());
    EXPECT_EQ(frozen->GetOverlays().size(), 1u);

    auto* melting = field.Place<FrozenMonster>(300, 200, 0, 2);
    melting->RequestMelt();
    EXPECT_TRUE(melting->RemoveLinks());
    EXPECT_TRUE(melting->GetOverlays().empty());
    // The single node left in FrozenLayer is the first monster's last cube, so the melting monster
    // took both of its own with it.
    EXPECT_EQ(field.Layer("FrozenLayer")->get_child_count(), 1u);
}

// The flask is a child of the bottle's node, drawn at local z -0.2, and after 0.6 s of Update it
// has turned 0.2 rad.
TEST_F(ShapeVisualsTest, TheBottleRocksOnItsMonsterAndTheStarIsBorn)
{
    auto* bottle = field.Place<Bottle>(100, 200);
    Node* flask = bottle->GetBottleNode();
    ASSERT_NE(flask, nullptr);
    EXPECT_EQ(flask->get_parent(), bottle->GetNode());
    EXPECT_FLOAT_EQ(flask->get_position().z, -0.2f);
    bottle->Update(0.6f);
    EXPECT_NEAR(flask->get_rotation().z, 0.2f, 1e-4f);

    auto* star = field.Place<StarredMonster>(300, 200, 0);
    // A starred monster starts a "born" action on its node as soon as it is placed.
    ASSERT_NE(field.Actions().FindAction(star->GetNode(), "born"), nullptr);
    field.Actions().Update(0.1f);
    EXPECT_LT(star->GetNode()->get_scale().x, 1.0f);
    // One tick plus 0.5 s, 0.6 s in all, is enough for "born" to finish and leave the scale at
    // exactly 1.
    Run(0.5f);
    EXPECT_EQ(field.Actions().FindAction(star->GetNode(), "born"), nullptr);
    EXPECT_FLOAT_EQ(star->GetNode()->get_scale().x, 1.0f);
    // A star is never highlighted: it plays all the time.
    star->Update(0.2f);
    EXPECT_EQ(gameplay_test::text_of(
                  dynamic_cast<Sprite*>(star->GetNode())->get_texture()->get_pending_name().get_name()),
              "star1");
}

// Two linked monsters form a group that plays; a lone monster of another colour stays on its first
// frame.
TEST_F(ShapeVisualsTest, OnlyAGroupBigEnoughPlaysItsCharacter)
{
    auto* a = field.Place<Monster>(100, 200, 0);
    auto* b = field.Place<Monster>(170, 200, 0);
    auto* alone = field.Place<Monster>(400, 200, 2);
    // Creating the link alone is not enough; UpdateGroup must be called before the group plays.
    field.level->links.CreateLink(a, b);
    a->UpdateGroup();
    alone->UpdateGroup();
    for (Monster* monster : {a, b, alone})
        monster->Update(0.2f);
    // Keys every 150 ms: 200 ms into the highlight shows the second frame.
    const auto frame = [](Monster* monster) {
        return gameplay_test::text_of(
            dynamic_cast<Sprite*>(monster->GetNode())->get_texture()->get_pending_name().get_name());
    };
    EXPECT_EQ(frame(a), "red1");
    EXPECT_EQ(frame(b), "red1");
    EXPECT_EQ(frame(alone), "blue0");
    // Playing shows as animation speed: 1000 for a grouped monster, 0 for the lone one.
    EXPECT_DOUBLE_EQ(a->GetAnimation()->get_speed(), 1000.0);
    EXPECT_DOUBLE_EQ(alone->GetAnimation()->get_speed(), 0.0);

    field.level->links.RemoveLink(a, b);
    a->UpdateGroup();
    a->Update(0.2f);
    // Had it kept playing, 400 ms in would be past the 300 ms key; speed 0 freezes the frame
    // instead of resetting it.
    EXPECT_EQ(frame(a), "red1") << "stopped where it was";
}

// Colours 7 and 9 produce no node, no animation and no overlays, and every later call must run
// without one.
TEST_F(ShapeVisualsTest, AMonsterWithoutAColourHasNoPictureAndStillWorks)
{
    auto* odd = field.Place<Monster>(100, 200, 7);
    auto* odd_frozen = field.Place<FrozenMonster>(200, 200, 9, 2);
    EXPECT_EQ(odd->GetNode(), nullptr);
    EXPECT_EQ(odd->GetAnimation(), nullptr);
    EXPECT_EQ(odd_frozen->GetNode(), nullptr);
    EXPECT_TRUE(odd_frozen->GetOverlays().empty());
    for (const char* layer : {"CharactersLayer", "FrozenLayer"})
        EXPECT_EQ(field.Layer(layer)->get_child_count(), 0u) << layer;
    odd->SetHighlighted(true);
    odd->Update(0.1f);
    odd->HintShake(true);
    // Without a node a hint shake does not even set the flag.
    EXPECT_FALSE(odd->hintShaking);
    odd->Die();
    EXPECT_TRUE(odd->IsDead());
    // A shape without a node still dies but leaves no dying copy.
    EXPECT_EQ(odd->GetDyingClone(), nullptr);
}

// One hint strength with its expected action length and the largest offset per axis from the base
// point.
struct ShakeCase {
    bool strong;
    float duration;
    float magnitude;
};

TEST_F(ShapeVisualsTest, HintShakesRunOnceAroundTheBasePoint)
{
    // Strong shakes last 1.0 s within 3 units, mild ones 1.5 s within 2 units; both use the same
    // monster spot.
    for (const ShakeCase c : {ShakeCase{true, 1.0f, 3.0f}, ShakeCase{false, 1.5f, 2.0f}}) {
        SCOPED_TRACE(c.strong ? "strong" : "mild");
        auto* shape = field.Place<Monster>(100, 200, 1);
        shape->Update(0.0f);
        shape->HintShake(c.strong);
        EXPECT_TRUE(shape->hintShaking);
        BaseAnimation* shake = field.Actions().FindAction(shape->GetNode(), "shake");
        ASSERT_NE(shake, nullptr);
        EXPECT_FLOAT_EQ(shake->GetDuration(), c.duration);
        // A second hint, of the other strength, while one runs leaves the running action in place,
        // so its length does not change.
        shape->HintShake(!c.strong);
        EXPECT_EQ(field.Actions().FindAction(shape->GetNode(), "shake"), shake) << "a second hint waits";
        for (int i = 0; i < 5; ++i) {
            field.Actions().Update(0.1f);
            // The offset is checked against the placed point (100, 200), not against the node's
            // current position.
            EXPECT_LE(std::fabs(shape->shakeOffset.x - 100.0f), c.magnitude);
            EXPECT_LE(std::fabs(shape->shakeOffset.y - 200.0f), c.magnitude);
        }
        // After the 0.5 s already run this goes well past the shake's end, and the flag and action
        // must both be cleared.
        Run(c.duration);
        EXPECT_FALSE(shape->hintShaking);
        EXPECT_EQ(field.Actions().FindAction(shape->GetNode(), "shake"), nullptr);
    }
}

TEST_F(ShapeVisualsTest, TheDangerShakeLoopsUntilTheShapeIsBackInside)
{
    // Above the field's top margin (640 - 75).
    auto* shape = field.Place<Monster>(100, 600, 0);
    // The shape is aged past Shape::YoungAge first; the short Update after it comes before the
    // danger shake is expected.
    shape->Update(Shape::YoungAge + 0.1f);
    shape->Update(0.01f);
    ASSERT_TRUE(shape->IsShaking());
    BaseAnimation* shake = field.Actions().FindAction(shape->GetNode(), "shake");
    ASSERT_NE(shake, nullptr);
    EXPECT_TRUE(shake->IsLooping());
    Run(2.5f);
    // 2.5 s later the same action is still there, so a looping shake is neither ended nor
    // restarted.
    EXPECT_EQ(field.Actions().FindAction(shape->GetNode(), "shake"), shake);

    // At y 300 the shape is back inside; one Update must stop the shake, clear the hint flag and
    // drop the action.
    shape->SetPosition({100.0f, 300.0f});
    shape->Update(0.01f);
    EXPECT_FALSE(shape->IsShaking());
    EXPECT_FALSE(shape->hintShaking);
    EXPECT_EQ(field.Actions().FindAction(shape->GetNode(), "shake"), nullptr);
}

// A dying row: how to place the shape and how long its copy plays before it goes.
struct DyingCase {
    const char* what;
    std::function<Shape*(gameplay_test::FieldFixture&)> make;
    float length; // of the animation the copy plays
};

// Die hides the node and shows a copy in the same parent; deleting the shape destroys its own
// node, while the copy lives on until its animation ends.
TEST_F(ShapeVisualsTest, ADeadShapeDeletedInTheNextUpdateLeavesItsCopyPlayingToTheEnd)
{
    using F = gameplay_test::FieldFixture;
    const DyingCase cases[] = {
        {"monster", [](F& f) { return f.Place<Monster>(100, 200, 0); }, 0.5f},
        {"rock", [](F& f) { return f.Place<Rock>(100, 200); }, 0.5f},
        {"bottle", [](F& f) { return f.Place<Bottle>(100, 200); }, 0.5f},
        {"merging monster",
         [](F& f) {
             auto* monster = f.Place<Monster>(100, 200, 2);
             // A plain node under the scene root stands in as the merge target at (300, 260).
             auto* star = new Node(vadu::Atom("Star"), f.root.get());
             star->set_position({300.0f, 260.0f, 9.5f});
             monster->mergeTarget.reset(star);
             monster->mergeOffset = {10.0f, 0.0f, 0.0f};
             return monster;
         },
         0.45f},
    };
    for (const DyingCase& c : cases) {
        SCOPED_TRACE(c.what);
        Shape* shape = c.make(field);
        Node* node = shape->GetNode();
        Node* parent = node->get_parent();
        vadu::WeakPtr own;
        own.assign(node);
        // Counted before Die: the copy adds one child, deleting the shape takes one away and the
        // copy's end takes another, so the parent finishes one below this count.
        const size_t siblings = parent->get_child_count();

        shape->Die();
        ASSERT_TRUE(shape->IsDead());
        Node* clone = shape->GetDyingClone();
        ASSERT_NE(clone, nullptr);
        EXPECT_NE(clone, node);
        EXPECT_EQ(clone->get_parent(), parent);
        EXPECT_TRUE(clone->is_visible());
        EXPECT_FALSE(node->is_visible()) << "only the copy is seen";
        vadu::WeakPtr copy;
        copy.assign(clone);
        const vadu::math::Vector3 start = clone->get_position();

        // One tick runs before the delete, so the copy has already started playing when its shape
        // goes.
        field.Actions().Update(0.1f);
        field.Delete(shape);
        EXPECT_FALSE(Alive(own));
        ASSERT_TRUE(Alive(copy));

        // With the tick above, this stops 0.1 s short of the copy's length, where it must still be
        // alive.
        Run(c.length - 0.2f);
        ASSERT_TRUE(Alive(copy)) << "cut off before its end";
        if (std::string(c.what) == "merging monster") {
            // A merging copy travels more than 100 units toward the target and shrinks on the way.
            EXPECT_GT(clone->get_position().x, start.x + 100.0f);
            EXPECT_LT(clone->get_scale().x, 1.0f);
        } else {
            // A copy dying in place grows beyond scale 1 instead.
            EXPECT_GT(clone->get_scale().x, 1.0f);
        }
        // The last 0.2 s carry it past its end.
        Run(0.2f);
        EXPECT_FALSE(Alive(copy)) << "the copy goes when its animation ends";
        EXPECT_EQ(parent->get_child_count(), siblings - 1);
    }
}

// The pictures that show on a node and its visible descendants.
std::vector<std::string> ShownOn(Node* node)
{
    std::vector<std::string> shown;
    if (node == nullptr || !node->is_visible())
        return shown;
    if (auto* sprite = dynamic_cast<Sprite*>(node))
        shown.push_back(picture_of(*sprite));
    for (Node* child : node->get_children()) {
        for (const std::string& picture : ShownOn(child))
            shown.push_back(picture);
    }
    std::sort(shown.begin(), shown.end());
    return shown;
}

// A piece looks like one kind: each kind shows its own pictures, and what a collected
// shape becomes as it flies into a starred monster (its group made one) is a plain monster
// of its colour, so that the star it melts into never shows a power-up's lightning or
// bottle. Dying where it is, a power-up goes as it looked.
TEST_F(ShapeVisualsTest, EachKindShowsItsOwnPicturesAndOnlyTheMonsterMergesIntoAStar)
{
    using F = gameplay_test::FieldFixture;
    // These paths sort monsters before shapes, which is the order the expected lists below are
    // written in.
    const std::string plain = "data/monsters/normal_bpry.atlas";
    const std::string lightning = "data/shapes/bomb.atlas";
    const std::string flask = "data/shapes/bottle";
    struct Case {
        const char* what;
        std::function<Monster*(F&)> make;
        std::vector<std::string> own;
    };
    const Case cases[] = {
        {"monster", [](F& f) { return f.Place<Monster>(100, 200, 1); }, {plain}},
        {"lightning power-up", [](F& f) { return f.Place<Bomb>(100, 200, 1); }, {plain, lightning}},
        {"bottle", [](F& f) { return f.Place<Bottle>(100, 200); }, {plain, flask}},
        {"soap bubble", [](F& f) { return f.Place<SoapBubble>(100, 200, 1, 1.0f); }, {plain}},
        {"frozen monster", [](F& f) { return f.Place<FrozenMonster>(100, 200, 1, 1); }, {plain}},
    };
    for (const Case& c : cases) {
        // Each kind runs twice, once merging into a star and once dying in place, on a fresh shape
        // and star.
        for (const bool merges : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (merges ? " merging" : " dying"));
            Monster* shape = c.make(field);
            auto* star = field.Place<StarredMonster>(300, 260, 1);
            EXPECT_EQ(ShownOn(shape->GetNode()), c.own);
            // A starred monster placed with colour 1 shows only the yellow starred picture.
            EXPECT_EQ(ShownOn(star->GetNode()), std::vector<std::string>{"data/monsters/monster_yellow.atlas"});

            if (merges)
                shape->mergeTarget.reset(star->GetNode());
            shape->Die();
            vadu::WeakPtr copy;
            copy.assign(shape->GetDyingClone());
            ASSERT_TRUE(Alive(copy));
            field.Delete(shape);
            // Up to four 0.1 s looks at the copy, starting before any time passes, stopping early
            // if the copy has already gone.
            for (int step = 0; step < 4 && Alive(copy); ++step) {
                const std::vector<std::string> shown = ShownOn(static_cast<Node*>(copy.get()));
                // A merging copy shows only the plain monster picture whatever the kind; a dying
                // one shows the kind's own pictures.
                EXPECT_EQ(shown, merges ? std::vector<std::string>{plain} : c.own) << "at " << step * 0.1f << " s";
                Run(0.1f);
            }
            // The star is deleted and time run on so nothing from this pass is still playing when
            // the next one starts.
            field.Delete(star);
            Run(0.5f);
        }
    }
}

// A second PlayDying reuses the first copy, so CharactersLayer holds just the monster's node and
// one copy.
TEST_F(ShapeVisualsTest, MergeOrDyingPlaysOnceAndACollectedStarNotAtAll)
{
    auto* monster = field.Place<Monster>(100, 200, 0);
    monster->PlayDying();
    Node* first = monster->GetDyingClone();
    monster->PlayDying();
    EXPECT_EQ(monster->GetDyingClone(), first);
    EXPECT_EQ(field.Layer("CharactersLayer")->get_child_count(), 2u);

    auto* star = field.Place<StarredMonster>(300, 200, 0);
    // Collecting a star marks it collected and dead without making a dying copy.
    star->Collect(field.level->chain);
    EXPECT_TRUE(star->IsCollected());
    EXPECT_TRUE(star->IsDead());
    EXPECT_EQ(star->GetDyingClone(), nullptr);
}

// A band row: where B sits relative to A, the expected rotation, the length taken off before
// scaling, and the expected frame name.
struct BandCase {
    const char* what;
    std::function<Shape*(gameplay_test::FieldFixture&, float, float)> make_a;
    float dx, dy; // B relative to A, a red monster
    float angle;
    float insets;
    const char* frame;
};

TEST_F(ShapeVisualsTest, ALinkBandLiesBetweenItsShapesInTheColourOfTheFirst)
{
    using F = gameplay_test::FieldFixture;
    const auto red = [](F& f, float x, float y) -> Shape* { return f.Place<Monster>(x, y, 0); };
    // Expected angles are those of the vector from B to A, with B straight to the right read as
    // -π; scale x is (distance - insets) / 65, e.g. (100 - 20) / 65 ≈ 1.231 for a red pair 100
    // apart.
    const BandCase cases[] = {
        {"to the right", red, 100, 0, -kPi, 20, "Red"},
        {"to the left", red, -100, 0, 0, 20, "Red"},
        {"above", red, 0, 100, -kPi / 2, 20, "Red"},
        {"below", red, 0, -100, kPi / 2, 20, "Red"},
        {"yellow", [](F& f, float x, float y) -> Shape* { return f.Place<Monster>(x, y, 1); }, 60, 80, 0, 20,
         "Yellow"},
        {"green stone", [](F& f, float x, float y) -> Shape* { return f.Place<Stone>(x, y, 3); }, 100, 0, -kPi, 23,
         "Green"},
        {"rock", [](F& f, float x, float y) -> Shape* { return f.Place<Rock>(x, y); }, 100, 0, -kPi, 5, "Gray"},
        // No direction to turn to: the band lies flat instead of taking a NaN angle.
        {"on one spot", red, 0, 0, 0, 20, "Red"},
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.what);
        Shape* a = c.make_a(field, 300, 300);
        Shape* b = field.Place<Monster>(300 + c.dx, 300 + c.dy, 0);
        field.level->links.CreateLink(a, b);
        // The newest link is taken from the back of the list.
        const Link& link = *field.level->links.GetLinks().back();
        Sprite* band = link.GetNode();
        ASSERT_NE(band, nullptr);
        EXPECT_EQ(band->get_name(), vadu::Atom("Link"));
        EXPECT_EQ(band->get_parent(), field.Layer("LinksLayer"));
        EXPECT_EQ(gameplay_test::text_of(band->get_texture()->get_pending_name().get_name()), c.frame);
        EXPECT_NE(picture_of(*band).find("data/shapes/links.atlas"), std::string::npos);
        // The band sits halfway between the two shapes, in front of them at z 11.
        EXPECT_FLOAT_EQ(band->get_position().x, 300 + c.dx / 2);
        EXPECT_FLOAT_EQ(band->get_position().y, 300 + c.dy / 2);
        EXPECT_FLOAT_EQ(band->get_position().z, 11.0f);
        // The yellow row's B is at (+60, +80), so the vector to A is (-60, -80) and the angle is
        // -acos(-0.6) ≈ -2.214, which no table constant holds.
        if (std::string(c.what) != "yellow")
            EXPECT_NEAR(band->get_rotation().z, c.angle, 1e-5f);
        else
            EXPECT_NEAR(band->get_rotation().z, -std::acos(-0.6f), 1e-5f);
        EXPECT_NEAR(band->get_scale().x, (std::hypot(c.dx, c.dy) - c.insets) / 65.0f, 1e-5f);
        EXPECT_FLOAT_EQ(band->get_scale().y, 1.3f);
        field.level->links.RemoveShapeLinks(a);
    }
}

// While a shape shakes, its band is placed from the shake offset rather than from the node.
TEST_F(ShapeVisualsTest, ALinkFollowsTheShakeOfItsShape)
{
    auto* a = field.Place<Monster>(200, 600, 0);
    auto* b = field.Place<Monster>(300, 600, 0);
    field.level->links.CreateLink(a, b);
    a->Update(Shape::YoungAge + 0.1f);
    a->Update(0.01f);
    ASSERT_TRUE(a->IsShaking());
    field.Actions().Update(0.1f);
    // The body puts the node back; the band still goes to where the shake is.
    a->PostStep();
    // The offset must differ from the resting point, or the midpoint checks below could not tell
    // shaking from rest.
    ASSERT_FALSE(a->shakeOffset.x == 200.0f && a->shakeOffset.y == 600.0f);
    field.level->links.UpdatePlacements();
    const Sprite* band = field.level->links.GetLinks().front()->GetNode();
    EXPECT_FLOAT_EQ(band->get_position().x, (a->shakeOffset.x + 300.0f) / 2);
    EXPECT_FLOAT_EQ(band->get_position().y, (a->shakeOffset.y + 600.0f) / 2);

    // Back inside, the shake stops and the band returns to the plain midpoint: ((200 + 300) / 2,
    // (300 + 600) / 2) = (250, 450).
    a->SetPosition({200.0f, 300.0f});
    a->Update(0.01f);
    ASSERT_FALSE(a->IsShaking());
    field.level->links.UpdatePlacements();
    EXPECT_FLOAT_EQ(band->get_position().x, 250.0f);
    EXPECT_FLOAT_EQ(band->get_position().y, 450.0f);
}

// Removing all of a hub's links leaves one fading copy per band in LinksLayer, each with a "dying"
// action at z 11.
TEST_F(ShapeVisualsTest, RemovedLinksFadeOutOnCopiesThatGoByThemselves)
{
    auto* hub = field.Place<Monster>(300, 300, 0);
    for (const auto& at : {std::pair{370.0f, 300.0f}, std::pair{230.0f, 300.0f}, std::pair{300.0f, 370.0f}})
        field.level->links.CreateLink(hub, field.Place<Monster>(at.first, at.second, 0));
    Node* layer = field.Layer("LinksLayer");
    ASSERT_EQ(layer->get_child_count(), 3u);

    field.level->links.RemoveShapeLinks(hub);
    EXPECT_TRUE(field.level->links.GetLinks().empty());
    ASSERT_EQ(layer->get_child_count(), 3u) << "three copies in place of the three bands";
    for (Node* copy : layer->get_children()) {
        EXPECT_NE(field.Actions().FindAction(copy, "dying"), nullptr);
        EXPECT_FLOAT_EQ(copy->get_position().z, 11.0f);
    }
    // Within 0.5 s every copy has removed itself from the layer.
    Run(0.5f);
    EXPECT_EQ(layer->get_child_count(), 0u);
}

// Dropping the scene root first leaves the shapes with no node, no overlays and no dying copy.
TEST_F(ShapeVisualsTest, TheSceneMayGoBeforeItsShapes)
{
    auto* a = field.Place<FrozenMonster>(100, 200, 0, 2);
    auto* b = field.Place<Monster>(170, 200, 0);
    field.level->links.CreateLink(a, b);
    b->HintShake(true);
    b->Die();
    field.root.reset();
    EXPECT_EQ(a->GetNode(), nullptr);
    EXPECT_TRUE(a->GetOverlays().empty());
    EXPECT_EQ(b->GetDyingClone(), nullptr);
    // Link placement, an action tick and the level's destruction all still run with no scene left.
    field.level->links.UpdatePlacements();
    field.Actions().Update(0.1f);
    field.level.reset();
}

} // namespace
