/*
 * Tests the shape kinds against fake shell, HUD and level objects. The factory turns an asset path
 * into the kind its kind word and obstacle word name, with the number part becoming a colour,
 * layers, bubble count or stone number. A table fixes each kind's kind tag, colour name, link
 * inset and whether its body is dynamic. The remaining tests run shapes through the level's links,
 * chain and world: grouping and highlighting, frozen layers and melting, linking refusals, rising
 * bubbles, obstacles that stay, star collection and its goal, removal events, bottles, and one
 * whole turn.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include <box2d/b2_body.h>

#include "sources/gameplay/kinds.h"
#include "sources/gameplay/shape_factory.h"
#include "support/fake_gameplay.h"

namespace {

using namespace gameplay;

class KindsTest : public ::testing::Test {
protected:
    // The level takes ownership of the shape and hands back a raw pointer, which stays valid while
    // the fixture lives. The position is set after the shape is made.
    template <typename T, typename... Args>
    T* Make(float x, float y, Args... args)
    {
        T* shape = level.Add(std::make_unique<T>(level.World(), vadu::Atom(), args...));
        shape->SetPosition({x, y});
        return shape;
    }

    gameplay_fakes::FakeShell shell;
    gameplay_fakes::FakeHud hud;
    gameplay_fakes::FakeLevel level;
};

struct FactoryCase {
    const char* asset;
    // A null type means the factory must return no shape for that asset.
    const std::type_info* type; // null: nothing made
};

TEST_F(KindsTest, FactoryMakesTheKindTheAssetNames)
{
    // The kind word is case sensitive ("normal" makes nothing). A missing number, an unknown kind
    // word or an unknown obstacle word also makes nothing. The Double variants make the same type
    // as the single ones, and a backslash works as a separator.
    const FactoryCase cases[] = {
        {"data/levels/shapes/Normal/2", &typeid(Monster)},
        {"data\\levels-shapes/Starred/0", &typeid(StarredMonster)},
        {"a/b/c/IceCubePowerup/1", &typeid(FrozenMonster)},
        {"a/b/c/DoubleIceCubePowerup/1", &typeid(FrozenMonster)},
        {"a/b/c/SoapBubblePowerup/3", &typeid(SoapBubble)},
        {"a/b/c/DoubleSoapBubblePowerup/3", &typeid(SoapBubble)},
        {"a/b/c/LifePowerup/0", &typeid(Bottle)},
        {"a/b/c/Anything/4/land", &typeid(Stone)},
        {"a/b/c/Normal/4/indestructible", &typeid(Indestructible)},
        {"a/b/c/Normal/4/rock", &typeid(Rock)},
        {"a/b/c/Normal/4/land2", nullptr},
        {"a/b/c/normal/1", nullptr},
        {"a/b/c/Normal", nullptr},
        {"a/b/c/Whatever/1", nullptr},
        // A seventh part is no obstacle word: the kind word decides.
        {"a/b/c/Normal/1/rock/x", &typeid(Monster)},
    };
    for (const FactoryCase& c : cases) {
        // The item's name and position must reach the shape unchanged.
        ShapeItem item{vadu::String(c.asset), vadu::Atom("Item"), {120.0f, 340.0f}};
        std::unique_ptr<Shape> shape = ShapeFactory::Create(level.World(), item);
        if (c.type == nullptr) {
            EXPECT_EQ(shape, nullptr) << c.asset;
            continue;
        }
        ASSERT_NE(shape, nullptr) << c.asset;
        // An exact typeid match, so a subclass such as StarredMonster would not pass for Monster.
        EXPECT_TRUE(typeid(*shape) == *c.type) << c.asset << " made " << typeid(*shape).name();
        EXPECT_FLOAT_EQ(shape->GetPosition().x, 120.0f);
        EXPECT_FLOAT_EQ(shape->GetPosition().y, 340.0f);
        EXPECT_EQ(shape->GetName(), vadu::Atom("Item"));
    }
}

TEST_F(KindsTest, FactoryPassesCountsAndNumbers)
{
    const auto make = [&](const char* asset) {
        return ShapeFactory::Create(level.World(), ShapeItem{vadu::String(asset), vadu::Atom(), {}});
    };
    // Double gives two layers, the bubble count comes from the number part, a land stone keeps its
    // number 11, and a normal monster takes its colour from it.
    EXPECT_EQ(dynamic_cast<FrozenMonster&>(*make("a/b/c/DoubleIceCubePowerup/1")).GetLayers(), 2);
    EXPECT_EQ(dynamic_cast<SoapBubble&>(*make("a/b/c/SoapBubblePowerup/1")).GetBubbleCount(), 1.0f);
    EXPECT_EQ(dynamic_cast<Stone&>(*make("a/b/c/X/11/land")).GetNumber(), 11);
    EXPECT_EQ(dynamic_cast<Monster&>(*make("a/b/c/Normal/3")).GetColour(), 3);
    // A number that does not convert gives colour 0.
    EXPECT_EQ(dynamic_cast<Monster&>(*make("a/b/c/Normal/blue")).GetColour(), 0);
}

struct KindRow {
    std::unique_ptr<Shape> shape;
    ShapeKind kind;
    bool monster;
    const char* colour;
    float inset;
    bool dynamic;
};

TEST_F(KindsTest, KindsTable)
{
    physics::World* w = level.World();
    const vadu::Atom n;
    // IsKind(Monster) is broader than the kind tag: starred monsters and bottles count as monsters
    // too. Frozen monsters and stones get bodies that are not dynamic. Colour 7 has no colour
    // name, stone 10 is green while 11 is gray, and a rock's inset is negative.
    KindRow rows[] = {
        {std::make_unique<Monster>(w, n, 0), ShapeKind::Monster, true, "Red", 10.0f, true},
        {std::make_unique<Monster>(w, n, 4), ShapeKind::Monster, true, "Orange", 10.0f, true},
        {std::make_unique<Monster>(w, n, 7), ShapeKind::Monster, true, "", 10.0f, true},
        {std::make_unique<StarredMonster>(w, n, 1), ShapeKind::Starred, true, "Yellow", 18.0f, true},
        {std::make_unique<FrozenMonster>(w, n, 2, 1), ShapeKind::Monster, true, "Blue", 10.0f, false},
        {std::make_unique<SoapBubble>(w, n, 3, 1.0f), ShapeKind::Monster, true, "Purple", 10.0f, true},
        {std::make_unique<Bottle>(w, n), ShapeKind::Bottle, true, "Yellow", 10.0f, true},
        {std::make_unique<Indestructible>(w, n), ShapeKind::Indestructible, false, "Gray", 3.0f, true},
        {std::make_unique<Rock>(w, n), ShapeKind::Rock, false, "Gray", -5.0f, true},
        {std::make_unique<Stone>(w, n, 10), ShapeKind::Stone, false, "Green", 13.0f, false},
        {std::make_unique<Stone>(w, n, 11), ShapeKind::Stone, false, "Gray", 13.0f, false},
    };
    for (const KindRow& row : rows) {
        const Shape& s = *row.shape;
        SCOPED_TRACE(typeid(s).name());
        EXPECT_EQ(s.GetKind(), row.kind);
        EXPECT_TRUE(s.IsKind(row.kind));
        EXPECT_EQ(s.IsKind(ShapeKind::Monster), row.monster);
        EXPECT_EQ(s.GetColorName(), row.colour);
        EXPECT_EQ(s.GetLinkInset(), row.inset);
        EXPECT_EQ(s.GetBody()->GetType() == b2_dynamicBody, row.dynamic);
    }
}

TEST_F(KindsTest, GroupOfMinChainHighlightsOneFewerDoesNot)
{
    // Groups need three linked monsters of one colour to light up.
    level.settings.minChain = 3;
    Monster* a = Make<Monster>(100.0f, 300.0f, 0);
    Monster* b = Make<Monster>(170.0f, 300.0f, 0);
    Monster* c = Make<Monster>(240.0f, 300.0f, 0);
    Monster* other = Make<Monster>(310.0f, 300.0f, 2);
    level.links.CreateLink(a, b);
    a->UpdateGroup();
    EXPECT_EQ(a->GetGroupSize(), 2);
    EXPECT_FALSE(a->IsHighlighted());
    // A two-shape group below the minimum keeps highlight speed 0.
    EXPECT_EQ(b->GetHighlightSpeed(), 0.0f);

    level.links.CreateLink(b, c);
    level.links.CreateLink(c, other);
    // Updating from b, the middle, reaches a and c. The colour-2 monster linked to c stays out of
    // the group.
    b->UpdateGroup();
    for (Monster* m : {a, b, c}) {
        EXPECT_EQ(m->GetGroupSize(), 3);
        EXPECT_EQ(m->GetHighlightSpeed(), 1000.0f);
    }
    EXPECT_EQ(other->GetGroupSize(), 0);
    EXPECT_FALSE(other->IsHighlighted());
}

TEST_F(KindsTest, FrozenWithTwoLayersSurvivesOneRemoval)
{
    // Colour 0 with two ice layers: the first Die strips a cube instead of killing, and only then
    // can the monster be collected.
    FrozenMonster* frozen = Make<FrozenMonster>(100.0f, 300.0f, 0, 2);
    EXPECT_FALSE(frozen->CanBeCollected());
    frozen->Die();
    EXPECT_FALSE(frozen->IsDead());
    EXPECT_EQ(frozen->GetCubes(), 1);
    EXPECT_TRUE(frozen->CanBeCollected());
    frozen->Die();
    EXPECT_TRUE(frozen->IsDead());
}

TEST_F(KindsTest, MeltingFreesAFrozenMonsterAtOnce)
{
    FrozenMonster* frozen = Make<FrozenMonster>(100.0f, 300.0f, 0, 2);
    // A melt request makes the next Die kill at once, whatever layers are left.
    frozen->RequestMelt();
    frozen->Die();
    EXPECT_TRUE(frozen->IsDead());
}

TEST_F(KindsTest, FrozenAndStonesRefuseTheirOwnKind)
{
    FrozenMonster* f1 = Make<FrozenMonster>(100.0f, 300.0f, 0, 1);
    FrozenMonster* f2 = Make<FrozenMonster>(170.0f, 300.0f, 0, 1);
    Monster* m = Make<Monster>(240.0f, 300.0f, 0);
    Rock* rock = Make<Rock>(310.0f, 300.0f);
    Stone* s1 = Make<Stone>(380.0f, 300.0f, 1);
    Stone* s2 = Make<Stone>(450.0f, 300.0f, 2);
    EXPECT_FALSE(f1->CanLinkTo(*f2));
    EXPECT_TRUE(f1->CanLinkTo(*m));
    EXPECT_TRUE(f1->CanLinkTo(*rock));
    EXPECT_FALSE(s1->CanLinkTo(*s2));
    EXPECT_TRUE(s1->CanLinkTo(*m));
    level.links.CreateLink(f1, m);
    // Once f1 and m are linked, a second link between them is refused.
    EXPECT_FALSE(f1->CanLinkTo(*m));
}

TEST_F(KindsTest, DoubleBubbleRises)
{
    SoapBubble* bubble = Make<SoapBubble>(100.0f, 300.0f, 0, 2.0f);
    // The gravity scale is minus the bubble count, so 30 steps of 1/60 s should lift the bubble.
    EXPECT_EQ(bubble->GetBody()->GetGravityScale(), -2.0f);
    EXPECT_EQ(bubble->GetBubbles(), 2);
    EXPECT_TRUE(bubble->IsBubble());
    const float start = bubble->GetPosition().y;
    for (int i = 0; i < 30; ++i)
        level.World()->Step(1.0 / 60.0);
    EXPECT_GT(bubble->GetPosition().y, start);
}

TEST_F(KindsTest, ObstaclesNeverLeave)
{
    // Placed far outside the field and run for 8 s in all, these obstacles survive both the
    // updates and Die.
    for (Shape* s : {static_cast<Shape*>(Make<Stone>(-500.0f, -500.0f, 1)),
                     static_cast<Shape*>(Make<Indestructible>(-500.0f, -500.0f))}) {
        s->Update(3.0f);
        s->Update(5.0f);
        s->Die();
        EXPECT_FALSE(s->IsDead());
    }
}

TEST_F(KindsTest, StarredCollectBranches)
{
    struct Case {
        const char* name;
        int goal;
        int collectedBefore;
        bool counting;
        bool reduced;
        bool collected;
    };
    // Trace of BelowGoal: goal 5 with 4 stars counted gives 5 on the HUD and a collected star.
    // GoalReached starts at 5, so the HUD stays put, the star is not collected, StarLost is sent
    // and the dying runs once.
    const Case cases[] = {
        {"NoGoalCounting", 0, 3, true, true, true},
        {"BelowGoal", 5, 4, true, true, true},
        {"GoalReached", 5, 5, true, false, false},
        {"NotCounting", 0, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        level.settings.starCountGoal = c.goal;
        hud.stars = c.collectedBefore;
        hud.countsStars = c.counting;
        shell.events.clear();
        StarredMonster* star = Make<StarredMonster>(100.0f, 300.0f, 2);
        // Whichever branch is taken, the star adds one item with its colour to the current chain.
        const int before = level.chain.Current().count;
        star->Collect(level.chain);
        EXPECT_EQ(level.chain.Current().count, before + 1);
        EXPECT_EQ(level.chain.Current().items.back().colour, 2);
        EXPECT_EQ(hud.stars, c.collectedBefore + (c.reduced ? 1 : 0));
        EXPECT_EQ(star->IsCollected(), c.collected);
        EXPECT_TRUE(star->IsDead());
        // A collected star shows no dying; one past the goal merges or dies as usual.
        EXPECT_EQ(star->GetDyingRuns(), c.collected ? 0 : 1);
        const bool lost = std::find(shell.events.begin(), shell.events.end(), "StarLost") != shell.events.end();
        EXPECT_EQ(lost, !c.collected);
    }
}

TEST_F(KindsTest, LostStarOnANightLevelEndsTheGame)
{
    // On a night level a star dying uncollected ends the game and plays only the monster-died
    // sound.
    level.settings.backgroundType = BackgroundNight;
    StarredMonster* star = Make<StarredMonster>(100.0f, 300.0f, 2);
    star->Die();
    EXPECT_EQ(level.gameOvers, 1);
    ASSERT_EQ(shell.sounds.size(), 1u);
    EXPECT_EQ(shell.sounds[0], SoundId::MonsterDied);
}

TEST_F(KindsTest, RemovalEventsAndBottleCollect)
{
    // A monster dying at y 700 sends ShapeLeft, and a rock sends RockLeft; these two, in this
    // order, are the only events.
    Monster* high = Make<Monster>(100.0f, 700.0f, 0);
    high->Die();
    Rock* rock = Make<Rock>(100.0f, 300.0f);
    rock->Die();
    EXPECT_EQ(shell.events, (std::vector<std::string>{"ShapeLeft", "RockLeft"}));

    Bottle* bottle = Make<Bottle>(100.0f, 300.0f);
    // A bottle carries a mana bonus of 15. Collecting it counts a bottle in the chain and a flown
    // bottle on the HUD, but adds no chain item.
    EXPECT_EQ(bottle->GetManaBonus(), 15.0f);
    bottle->Collect(level.chain);
    EXPECT_EQ(hud.flownBottles, 1);
    EXPECT_EQ(level.chain.Current().bottles, 1);
    EXPECT_TRUE(level.chain.Current().items.empty());
}

TEST_F(KindsTest, MergeOrDyingRunsOnce)
{
    Monster* m = Make<Monster>(100.0f, 300.0f, 0);
    // Two dying calls and a collect still run the dying once.
    m->PlayDying();
    m->PlayDying();
    m->Collect(level.chain);
    EXPECT_EQ(m->GetDyingRuns(), 1);
}

// Shapes made, linked, a group collected and the turn ended, all against the fakes.
TEST_F(KindsTest, ATurnAgainstTheFakes)
{
    // All three are colour 1, so a, b and the star link into one group of three.
    Monster* a = Make<Monster>(100.0f, 300.0f, 1);
    Monster* b = Make<Monster>(170.0f, 300.0f, 1);
    StarredMonster* star = Make<StarredMonster>(240.0f, 300.0f, 1);
    ASSERT_TRUE(a->CanLinkTo(*b));
    level.links.CreateLink(a, b);
    a->UpdateGroup();
    level.links.CreateLink(b, star);
    b->UpdateGroup();
    EXPECT_EQ(Monster::FindFirstStarred(*a), star);

    std::vector<Shape*> group = ShapeList::Collect(*a);
    ASSERT_EQ(group.size(), 3u);
    // The chain is collected starting from a, then each member is collected into the level's
    // chain.
    level.CollectChain(group, a);
    for (Shape* s : group)
        dynamic_cast<Monster&>(*s).Collect(level.chain);
    level.chain.Current().x = 100.0f;
    level.chain.Current().y = 300.0f;
    // Append files the current chain into history. The level then counts one chain and one step,
    // and every link is gone.
    level.chain.Append();
    EXPECT_EQ(level.chains.size(), 1u);
    EXPECT_EQ(level.steps, 1);
    EXPECT_EQ(level.chain.History().front().items.size(), 3u);
    EXPECT_TRUE(level.links.GetAdjacency().empty());
    for (Shape* s : group)
        EXPECT_TRUE(s->IsDead());
}

} // namespace
