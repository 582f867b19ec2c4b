#include "level_test_support.h"

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "game/screen.h"
#include "golden_scene_support.h"
#include "platform/random.h"
#include "sources/gameplay/balance.h"
#include "sources/gameplay/decorations.h"
#include "sources/gameplay/idle_timer.h"
#include "sources/gameplay/level_loader.h"
#include "sources/gameplay/lightning.h"
#include "sources/gameplay/underwater_level.h"
#include "vadu/lib3d/node/camera.h"

namespace gameplay_test {
namespace {

using gameplay::ShapeKind;
using gameplay::SoundId;

TEST_F(LevelTest, ManaGainsLossesAndTheirLimits)
{
    struct Case {
        const char* what;
        int levelEnergy;
        int points;
        float start;
        float amount;
        float mana;
        bool over;
    } cases[] = {
        {"a plain gain", 100, 0, 50.0f, 10.0f, 60.0f, false},
        {"a plain loss", 100, 0, 50.0f, -10.0f, 40.0f, false},
        {"clamped at 100", 100, 0, 95.0f, 10.0f, 100.0f, false},
        {"exactly 100", 100, 0, 90.0f, 10.0f, 100.0f, false},
        {"reaching 0 ends the level", 100, 0, 2.0f, -2.0f, 0.0f, true},
        {"below 0 ends the level", 100, 0, 2.0f, -5.0f, 0.0f, true},
        {"no energy: nothing changes", 0, 0, 50.0f, -80.0f, 50.0f, false},
        {"endless mana ignores losses", 100, 100000, 10.0f, -20.0f, 10.0f, false},
        {"endless mana keeps gains", 100, 100000, 10.0f, 20.0f, 30.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        level.reset();
        level = std::make_unique<gameplay::Level>();
        level->SetInputEnabled(true);
        level->settings.levelEnergy = c.levelEnergy;
        shell.SetPoints(c.points);
        level->ManaValue().Set(c.start);
        level->AddMana(c.amount);
        EXPECT_FLOAT_EQ(level->Mana(), c.mana);
        EXPECT_EQ(level->IsEnded(), c.over);
        EXPECT_EQ(level->IsLost(), c.over);
    }
}

TEST_F(LevelTest, TapCostDependsOnTheRedZone)
{
    const gameplay::Balance& balance = gameplay::Balance::Instance();
    struct Case {
        int levelEnergy;
        float mana;
        float cost;
    } cases[] = {
        {100, 15.0f, static_cast<float>(balance.ManaPerMonsterTapInRedZone)},
        {100, 15.5f, static_cast<float>(balance.ManaPerMonsterTap)},
        {100, 80.0f, static_cast<float>(balance.ManaPerMonsterTap)},
    };
    for (const Case& c : cases) {
        level->settings.levelEnergy = c.levelEnergy;
        level->ManaValue().Set(c.mana);
        level->ChargeTap();
        EXPECT_FLOAT_EQ(level->Mana(), c.mana - c.cost) << c.mana;
    }
}

TEST_F(LevelTest, ScoresByChainLengthStarsAndCombo)
{
    struct Case {
        int length;
        int starred;
        int score;
    } cases[] = {{4, 0, 100}, {5, 0, 250}, {9, 0, 450}, {10, 0, 750}, {3, 1, 275}};
    for (const Case& c : cases) {
        std::vector<gameplay::Shape*> chain;
        for (int i = 0; i < c.length - c.starred; ++i)
            chain.push_back(AddMonster(100.0f, 100.0f));
        for (int i = 0; i < c.starred; ++i)
            chain.push_back(AddStarred(100.0f, 100.0f));
        EXPECT_EQ(level->ScoreChain(chain), c.score) << c.length << " with " << c.starred;
    }

    // Stars delivered this step and in the unbroken run of earlier steps multiply.
    std::vector<gameplay::Shape*> chain{AddMonster(0, 0), AddMonster(0, 0), AddStarred(0, 0)};
    gameplay::ShapeChain& tracker = level->Chain();
    tracker.Current().count = 1;
    tracker.Append();  // earlier step with 1
    tracker.Current().count = 0;
    tracker.Append();  // a break
    tracker.Current().count = 2;
    tracker.Append();  // most recent earlier step with 2
    tracker.Current().count = 1;
    EXPECT_EQ(level->ScoreChain(chain), (1 + 2) * 275);
    tracker.Current().count = 0;
    EXPECT_EQ(level->ScoreChain(chain), 275);
}

TEST_F(LevelTest, ATapActsOnReleaseAtTheMappedPoint)
{
    // Without a screen the pointer has nowhere to land.
    EXPECT_FALSE(level->FieldPoint(0.0f, 0.0f).has_value());

    // The in-level screen's camera (960 x 640 around the scene's origin) and the shapes'
    // layer with its origin at the screen's lower-left corner.
    game::Screen screen(nullptr);
    screen.SetCamera(std::unique_ptr<vadu::lib3d::node::Camera>(golden_scene::make_game_camera(nullptr)));
    vadu::lib3d::node::Node scene(vadu::Atom("Game"), nullptr);
    auto* layer = new vadu::lib3d::node::Node(vadu::Atom("CharactersLayer"), &scene);
    layer->set_position({-480.0f, -320.0f, 0.0f});
    level->SetDecorations(nullptr);
    level->Start(&scene, &screen);
    level->ManaValue().Set(50.0f);

    // The axes' centre is the middle of the window: (480, 320) of the field.
    gameplay::Shape* alone = AddMonster(480.0f, 320.0f);
    vadu::input::Event press("Mouse", "Left Button", true, 0.0);
    level->on_event(press);
    EXPECT_TRUE(shell.sounds.empty());
    vadu::input::Event otherDevice("Keyboard", "Left Button", false, 0.0);
    level->on_event(otherDevice);
    EXPECT_TRUE(shell.sounds.empty());

    vadu::input::Event release("Mouse", "Left Button", false, 0.0);
    level->on_event(release);
    // A group below minChain shakes and is refused, for free.
    ASSERT_EQ(shell.sounds.size(), 1u);
    EXPECT_EQ(shell.sounds[0], SoundId::RemoveFailed);
    EXPECT_FLOAT_EQ(level->Mana(), 50.0f);
    EXPECT_EQ(level->Chain().StepNumber(), 0);
    EXPECT_FALSE(alone->IsDead());

    // Axes map through the camera: (-0.5, 0.5) is a quarter in from the left and a quarter
    // up from the bottom.
    gameplay::Shape* a = AddMonster(240.0f, 160.0f);
    gameplay::Shape* b = AddMonster(290.0f, 160.0f);
    Link({a, b});
    level->TapAxes(-0.5f, 0.5f);
    EXPECT_TRUE(a->IsDead());
    EXPECT_TRUE(b->IsDead());
    EXPECT_EQ(level->Score(), 50);
    EXPECT_FLOAT_EQ(level->Mana(), 50.0f - static_cast<float>(gameplay::Balance::Instance().ManaPerMonsterTap));
    EXPECT_EQ(level->Chain().StepNumber(), 1);
    EXPECT_FLOAT_EQ(level->Chain().History().front().x, 240.0f);
    // Before the scene and the screen go.
    level.reset();
}

TEST_F(LevelTest, TapsThatDoNothing)
{
    auto* rock = new gameplay::Rock(level->World(), vadu::Atom());
    rock->SetPosition({300.0f, 300.0f});
    level->shapes.push_back(rock);
    level->Tap({300.0f, 300.0f});
    level->Tap({700.0f, 500.0f});  // nothing there, no fish either
    gameplay::Shape* a = AddMonster(600.0f, 100.0f);
    gameplay::Shape* b = AddMonster(650.0f, 100.0f);
    Link({a, b});
    level->SetInputEnabled(false);
    level->Tap({600.0f, 100.0f});
    EXPECT_TRUE(shell.sounds.empty());
    EXPECT_EQ(level->Score(), 0);
    EXPECT_FALSE(a->IsDead());
    EXPECT_FALSE(rock->IsDead());
}

TEST_F(LevelTest, LongChainsMakeAStarredMonsterUnlessTheRulesSayNo)
{
    struct Case {
        const char* what;
        int length;
        int starChain;
        int goal;
        int filled;
        bool made;
    } cases[] = {
        {"five make one", 5, 5, 0, 0, true},
        {"four are too few", 4, 5, 0, 0, false},
        {"night needs a hundred", 20, 100, 0, 0, false},
        {"below the goal", 5, 5, 3, 2, true},
        {"the goal is reached", 5, 5, 3, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        level->settings.starChain = c.starChain;
        level->settings.starCountGoal = c.goal;
        hud.stars = c.filled;
        std::vector<gameplay::Shape*> chain = Row(c.length, 100.0f);
        const size_t before = level->shapes.size();
        level->Chain().Current().created = 0;
        level->CollectChain(chain, chain.front());
        EXPECT_EQ(level->shapes.size(), before + (c.made ? 1u : 0u));
        EXPECT_EQ(level->Chain().Current().created, c.made ? 1 : 0);
        if (c.made) {
            EXPECT_EQ(level->shapes.back()->GetKind(), ShapeKind::Starred);
            EXPECT_FLOAT_EQ(level->shapes.back()->GetPosition().x, chain.front()->GetPosition().x);
        }
        EXPECT_EQ(shell.events.back(), "ChainCollected " + std::to_string(c.length));
    }
}

TEST_F(LevelTest, CollectingAStarDeliversItAndTheTapIsFree)
{
    level->settings.starCountGoal = 3;
    gameplay::Shape* a = AddMonster(200.0f, 100.0f);
    gameplay::Shape* star = AddStarred(250.0f, 100.0f);
    Link({a, star});
    level->Tap({200.0f, 100.0f});
    EXPECT_EQ(hud.stars, 1);
    // The star's mana bonus and no tap cost.
    EXPECT_FLOAT_EQ(level->Mana(), 60.0f);
    EXPECT_EQ(level->Score(), 200 + 2 * 25);
}

TEST_F(LevelTest, FishCountdownFollowsTheSpawnProperty)
{
    struct Case {
        float spawn;
        int first;
    } cases[] = {{-1.0f, -1}, {0.0f, 0}, {4.0f, 0}};
    for (const Case& c : cases) {
        level->settings.probabilityFishSpawn = c.spawn;
        level->ApplyGravity();
        EXPECT_EQ(level->GetFishCountdown(), c.first) << c.spawn;
    }
    level->settings.probabilityFishSpawn = 4.0f;
    level->ApplyGravity();
    for (int i = 0; i < 30; ++i) {
        const int step = level->Chain().StepNumber();
        if (level->GetFishCountdown() <= step) {
            level->Chain().Append();
            EXPECT_GE(level->GetFishCountdown(), 4 + step - 1);
            EXPECT_LE(level->GetFishCountdown(), 4 + step + 1);
        } else {
            level->Chain().Append();
        }
    }
    level->settings.probabilityFishSpawn = -1.0f;
    level->ApplyGravity();
    level->Chain().Append();
    EXPECT_EQ(level->GetFishCountdown(), -1);
}

TEST_F(LevelTest, LightningBonusReplacesTheNearestLinkedMonster)
{
    struct Case {
        const char* what;
        bool disabled;
        gameplay::BackgroundType background;
        bool made;
    } cases[] = {{"day", false, gameplay::BackgroundDay, true},
                 {"disabled", true, gameplay::BackgroundDay, false},
                 {"night", false, gameplay::BackgroundNight, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        level.reset();
        level = std::make_unique<gameplay::Level>();
        level->SetInputEnabled(true);
        level->settings.disableLightning = c.disabled;
        level->settings.backgroundType = c.background;
        gameplay::Shape* far = AddMonster(800.0f, 100.0f);
        gameplay::Shape* farPartner = AddMonster(850.0f, 100.0f);
        Link({far, farPartner});
        gameplay::Shape* lonely = AddMonster(110.0f, 100.0f);  // nearest, but alone
        gameplay::Shape* near = AddMonster(200.0f, 100.0f);
        gameplay::Shape* nearPartner = AddMonster(250.0f, 100.0f);
        Link({near, nearPartner});
        level->AddScore(2600);
        level->Chain().Current().x = 100.0f;
        level->Chain().Current().y = 100.0f;
        const int texts = hud.bonusTexts;
        level->Chain().Append();
        int bombs = 0;
        for (gameplay::Shape* shape : level->shapes)
            bombs += shape->GetKind() == ShapeKind::Bomb ? 1 : 0;
        EXPECT_EQ(bombs, c.made ? 1 : 0);
        EXPECT_EQ(near->IsDead(), c.made);
        EXPECT_FALSE(lonely->IsDead());
        EXPECT_FALSE(far->IsDead());
        EXPECT_EQ(hud.bonusTexts, texts + (c.made ? 1 : 0));
        EXPECT_EQ(level->GetLightningThreshold(), c.made ? 5000 : 2500);
    }
}

TEST_F(LevelTest, ResultsAreRecordedForWinsAndZenLevels)
{
    struct Case {
        int mode;
        bool lose;
        bool recorded;
    } cases[] = {{0, false, true}, {0, true, false}, {1, true, true}, {1, false, true}};
    for (const Case& c : cases) {
        level.reset();
        level = std::make_unique<gameplay::Level>();
        gameplay::LevelProfile record;
        record.mode = c.mode;
        level->SetRecord(&record);
        std::vector<std::pair<int, bool>> ends;
        level->endHandler = [&](int score, bool won) { ends.emplace_back(score, won); };
        level->AddScore(300);
        shell.results.clear();
        if (c.lose)
            level->StartGameOver();
        else
            level->StartFinish();
        level->OnLevelEnd();
        EXPECT_EQ(shell.results.size(), c.recorded ? 1u : 0u) << c.mode << c.lose;
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0], std::make_pair(300, !c.lose));
        level.reset();
    }
}

TEST_F(LevelTest, ReachingTheStarGoalWinsOnce)
{
    level->settings.starCountGoal = 2;
    hud.stars = 1;
    level->Chain().Append();
    EXPECT_FALSE(level->IsEnded());
    hud.stars = 2;
    level->Chain().Append();
    EXPECT_TRUE(level->IsEnded());
    EXPECT_FALSE(level->IsLost());
    EXPECT_FALSE(level->IsInputEnabled());
    level->StartGameOver();
    EXPECT_FALSE(level->IsLost());
    EXPECT_EQ(std::count(shell.sounds.begin(), shell.sounds.end(), SoundId::LevelComplete), 1);
    EXPECT_EQ(std::count(shell.sounds.begin(), shell.sounds.end(), SoundId::LevelLost), 0);
}

TEST_F(LevelTest, IdleCheckEndsAStuckFieldAndHintsWorthyGroups)
{
    struct Case {
        const char* what;
        std::function<void()> field;
        float idle;
        bool over;
        bool hinted;
    } cases[] = {
        {"an empty field at 3.5 s is not over yet", [] {}, 3.5f, false, false},
        {"an empty field just past 3.5 s", [] {}, 3.51f, true, false},
        {"single monsters only", [this] { Row(1, 100.0f), AddMonster(500.0f, 100.0f, 1); }, 3.6f, true,
         false},
        {"a short pair is no hint but no loss", [this] { Link(Row(2, 100.0f)); }, 5.1f, false, false},
        {"a pair with a starred monster", [this] {
             auto row = Row(2, 100.0f);
             row.push_back(AddStarred(240.0f, 100.0f));
             Link(row);
         },
         5.1f, false, true},
        {"a group of starChain", [this] { Link(Row(5, 100.0f)); }, 5.1f, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        level.reset();
        level = std::make_unique<gameplay::Level>();
        level->SetInputEnabled(true);
        c.field();
        float timer = c.idle - 0.01f;
        const std::vector<gameplay::Shape*> hinted = gameplay::UpdateIdleHint(timer, *level, 0.01f);
        EXPECT_EQ(level->IsEnded(), c.over);
        EXPECT_EQ(!hinted.empty(), c.hinted);
        if (c.hinted) {
            EXPECT_EQ(timer, 0.0f);
        }
    }
}

TEST_F(LevelTest, WinSequencePaysEveryLiveStarThenEnds)
{
    AddStarred(100.0f, 100.0f);
    AddStarred(200.0f, 100.0f);
    AddStarred(300.0f, 100.0f);
    int ends = 0;
    level->endHandler = [&](int, bool won) {
        ++ends;
        EXPECT_TRUE(won);
    };
    level->StartFinish();
    const float dt = 0.01f;
    auto runTo = [&](float until, float& now) {
        for (; now < until; now += dt)
            manager().Update(dt);
    };
    float now = 0.0f;
    runTo(0.95f, now);
    EXPECT_EQ(level->Score(), 0);
    runTo(1.2f, now);
    EXPECT_EQ(level->Score(), 200);
    runTo(1.7f, now);
    EXPECT_EQ(level->Score(), 400);
    runTo(2.2f, now);
    EXPECT_EQ(level->Score(), 600);
    EXPECT_EQ(ends, 0);
    runTo(4.0f, now);
    EXPECT_EQ(ends, 1);
}

TEST_F(LevelTest, LoseSequenceLastsTwoSecondsWithoutALabel)
{
    int ends = 0;
    level->endHandler = [&](int, bool won) {
        ++ends;
        EXPECT_FALSE(won);
    };
    level->StartGameOver();
    for (int frame = 0; frame < 190; ++frame)
        manager().Update(0.01f);
    EXPECT_EQ(ends, 0);
    for (int frame = 0; frame < 30; ++frame)
        manager().Update(0.01f);
    EXPECT_EQ(ends, 1);
}

TEST_F(LevelTest, UnderwaterLevelTellsTheShellFirstAndLaunchesSlowly)
{
    level.reset();
    auto underwater = std::make_unique<gameplay::UnderwaterLevel>();
    underwater->makeHud = false;
    gameplay::CannonItem item;
    item.weight = 1.0f;
    item.rectangle = {480.0f, 600.0f, 0.0f, 0.0f};
    item.destination = {480.0f, 100.0f, 0.0f, 0.0f};
    underwater->cannons.push_back(std::make_unique<gameplay::Cannon>(item, underwater->World(), &underwater->settings));
    underwater->settings.maxShapeCount = 1;
    underwater->Start(nullptr, nullptr);
    underwater->SpawnShapes();
    ASSERT_EQ(underwater->shapes.size(), 1u);
    const float metre = underwater->World()->GetPixelsInMeter();
    EXPECT_NEAR(underwater->shapes[0]->GetBody()->GetLinearVelocity().y * metre, -800.0f * 0.25f, 0.1f);

    std::vector<gameplay::Shape*> chain{underwater->shapes[0]};
    shell.events.clear();
    underwater->CollectChain(chain, chain[0]);
    ASSERT_GE(shell.events.size(), 2u);
    EXPECT_EQ(shell.events[0], "UnderwaterChainCollected 1");
    EXPECT_EQ(shell.events[1], "ChainCollected 1");
    level = std::move(underwater);
}

TEST_F(LevelTest, TeardownWithLinksShapesAndARunningSequence)
{
    auto row = Row(6, 100.0f);
    Link(row);
    Link(Row(3, 300.0f, 2));
    level->settings.maxShapeCount = 0;
    level->Start(nullptr, nullptr);
    Run(0.2f);
    level->StartGameOver();
    Run(0.5f);
    EXPECT_TRUE(level->IsEnded());
    level.reset();
    EXPECT_EQ(gameplay::LinkGraph::Global(), nullptr);
}

} // namespace
} // namespace gameplay_test

namespace gameplay_test {
namespace {

using gameplay::ShapeKind;

TEST_F(LevelTest, EveryShippedLevelLoadsIntoItsKindOfLevel)
{
    struct Case {
        const char* file;
        gameplay::BackgroundType background;
        bool underwater;
        int goal;
    } cases[] = {{"level01", gameplay::BackgroundDay, false, 1},   {"level02", gameplay::BackgroundDay, false, 3},
                 {"level03", gameplay::BackgroundNight, false, 3}, {"level04", gameplay::BackgroundUnderwater, true, 4},
                 {"level05", gameplay::BackgroundDay, false, 4},   {"zen01", gameplay::BackgroundDay, false, 0},
                 {"zen02", gameplay::BackgroundUnderwater, true, 0}};
    level.reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write(std::string("data/levels/") + c.file + ".xml", ReadDataFile(std::string("levels/") + c.file + ".xml"));
        gameplay::LevelProfile record;
        record.fileName = c.file;
        std::unique_ptr<gameplay::Level> loaded = gameplay::LoadLevel(&record);
        EXPECT_EQ(loaded->Record(), &record);
        EXPECT_EQ(loaded->settings.backgroundType, c.background);
        EXPECT_EQ(dynamic_cast<gameplay::UnderwaterLevel*>(loaded.get()) != nullptr, c.underwater);
        EXPECT_EQ(loaded->settings.starCountGoal, c.goal);
        EXPECT_FALSE(loaded->cannons.empty());
        EXPECT_GT(loaded->settings.maxShapeCount, 0);
    }
}

// The underwater levels' whole field is under water: the water line lies on the sea floor,
// so shapes live there as on any other level. Twelve seconds without a tap lose no shape
// and bring no more than the field holds.
TEST_F(LevelTest, UnderwaterLevelsDrownNothingInTheirField)
{
    level.reset();
    for (const char* file : {"level04", "zen02"}) {
        SCOPED_TRACE(file);
        write(std::string("data/levels/") + file + ".xml", ReadDataFile(std::string("levels/") + file + ".xml"));
        gameplay::LevelProfile record;
        record.fileName = file;
        platform::seed_random(3);
        level = gameplay::LoadLevel(&record);
        ASSERT_EQ(level->settings.backgroundType, gameplay::BackgroundUnderwater);
        EXPECT_LE(level->settings.GetWaterLevel(), 0.0f);
        level->makeHud = false;
        level->Start(nullptr, nullptr);
        int lost = 0;
        size_t most = 0;
        for (int frame = 0; frame < 12 * 60; ++frame) {
            const std::vector<gameplay::Shape*> before(level->shapes.begin(), level->shapes.end());
            level->Update(1.0f / 60.0f);
            for (gameplay::Shape* shape : before) {
                if (std::find(level->shapes.begin(), level->shapes.end(), shape) == level->shapes.end())
                    ++lost;
            }
            most = std::max(most, level->shapes.size());
        }
        EXPECT_EQ(lost, 0);
        EXPECT_GE(static_cast<int>(most), level->settings.maxShapeCount / 2) << "the cannons brought few shapes";
        EXPECT_LE(static_cast<int>(most), level->settings.maxShapeCount);
        EXPECT_FALSE(level->IsEnded());
        level.reset();
    }
}

// The first level's first tap, on the group that waits at the bottom, collects it and the
// level goes on: what wins it, a starred monster, is still to be made and brought home.
TEST_F(LevelTest, TheFirstLevelGoesOnAfterItsFirstTap)
{
    write("data/levels/level01.xml", ReadDataFile("levels/level01.xml"));
    gameplay::LevelProfile record;
    record.fileName = "level01";
    level = gameplay::LoadLevel(&record);
    level->makeHud = false;
    hud.stars = 0;
    level->Start(nullptr, nullptr);
    Run(0.2f);
    gameplay::Shape* lowest = nullptr;
    for (gameplay::Shape* shape : level->shapes) {
        if (lowest == nullptr || shape->GetPosition().y < lowest->GetPosition().y)
            lowest = shape;
    }
    ASSERT_NE(lowest, nullptr);
    const size_t group = gameplay::ShapeList::Collect(*lowest).size();
    EXPECT_GE(group, static_cast<size_t>(level->settings.minChain));
    level->Tap(lowest->GetPosition());
    EXPECT_GT(level->Score(), 0) << "the group was not collected";
    Run(2.0f);
    EXPECT_FALSE(level->IsEnded());
}

// A shipped level started on a seed: the broad phase grows differently with each field the
// cannons bring. The shapes a test places find room made for them.
class SeededLevelTest : public LevelTest {
protected:
    static constexpr float Pi = 3.14159265f;
    static constexpr float MonsterRadius = 35.0f;

    explicit SeededLevelTest(const std::string& name)
    {
        write("data/levels/" + name + ".xml", ReadDataFile("levels/" + name + ".xml"));
        record.fileName = name.c_str();
    }
    void Start(unsigned seed)
    {
        platform::seed_random(seed);
        level = gameplay::LoadLevel(&record);
        level->makeHud = false;
        level->Start(nullptr, nullptr);
    }
    // Deletes the field's shapes within `room` of any of the places.
    void MakeWay(const std::vector<vadu::math::Vector2<float>>& places, float room)
    {
        for (auto it = level->shapes.begin(); it != level->shapes.end();) {
            const vadu::math::Vector2<float> p = (*it)->GetPosition();
            const bool inTheWay = std::any_of(places.begin(), places.end(), [&](const auto& place) {
                return std::hypot(p.x - place.x, p.y - place.y) < room;
            });
            if (inTheWay) {
                delete *it;
                it = level->shapes.erase(it);
            } else {
                ++it;
            }
        }
    }
    // A tap `off` pixels off a monster linked to its partner, at `point`, collects the pair
    // where no other shape lies within a near miss of the point; else (a shape the cannons
    // brought came within reach of the point, or broke the pair) the pair goes by its middle.
    // True when the tap off the monster was tried.
    bool TapJustOff(gameplay::Monster* monster, gameplay::Monster* partner, const vadu::math::Vector2<float>& point,
                    float off)
    {
        constexpr float Reach = physics::World::NearMissReach;
        const vadu::math::Vector2<float> middle = monster->GetPosition();
        const bool lone = std::none_of(level->shapes.begin(), level->shapes.end(), [&](const gameplay::Shape* shape) {
            const vadu::math::Vector2<float> p = shape->GetPosition();
            return shape != monster && std::hypot(p.x - point.x, p.y - point.y) - MonsterRadius <= Reach;
        });
        level->ManaValue().Set(100.0f);
        const bool tried = lone && gameplay::ShapeList::Collect(*monster).size() >= 2u;
        if (tried) {
            level->Tap(point);
            EXPECT_TRUE(monster->IsDead()) << "the tap at " << point.x << ", " << point.y << ", " << off
                                           << " px off the monster at " << middle.x << ", " << middle.y
                                           << ", collected nothing";
            EXPECT_TRUE(partner->IsDead());
        } else {
            level->Tap(middle);
        }
        EXPECT_FALSE(level->IsEnded());
        level->Update(1.0f / 60.0f);
        return tried;
    }

    gameplay::LevelProfile record;
};

// Level 22, whose field has the round bumper in its bottom right corner (the screen draws it
// as a rock). A pair of monsters is set to rest on the bumper where the test wants it.
class CornerBumperTest : public SeededLevelTest {
protected:
    CornerBumperTest() : SeededLevelTest("level22") {}
    void Start(unsigned seed)
    {
        SeededLevelTest::Start(seed);
        bumper = dynamic_cast<physics::Circle*>(level->World()->FindNode(vadu::Atom("PauseCorner")));
    }
    // Where a monster rests on the bumper at an angle above the ground, seen from its middle.
    vadu::math::Vector2<float> OnBumper(float degrees) const
    {
        const vadu::math::Vector2<float> centre = bumper->GetPosition();
        const float reach = bumper->GetRadius() + MonsterRadius;
        const float angle = Pi - degrees * Pi / 180.0f;
        return {centre.x + reach * std::cos(angle), centre.y + reach * std::sin(angle)};
    }
    // A linked pair at an angle, its partner beside it on the bumper where there is room for
    // it, once the field's shapes within `room` of either place made way; of the colour the
    // cannons bring least, so that the pair is a group of its own.
    std::pair<gameplay::Monster*, gameplay::Monster*> RestPair(float degrees, float room)
    {
        const float beside = degrees <= 45.0f ? degrees + 30.0f : degrees - 30.0f;
        const std::vector<vadu::math::Vector2<float>> places{OnBumper(degrees), OnBumper(beside)};
        MakeWay(places, room);
        gameplay::Monster* monster = AddMonster(places[0].x, places[0].y, 4);
        gameplay::Monster* partner = AddMonster(places[1].x, places[1].y, 4);
        level->Update(1.0f / 60.0f);
        return {monster, partner};
    }

    physics::Circle* bumper = nullptr;
};

// A monster resting on the bumper lies with its middle inside the bumper's broad-phase box, a
// square about the quarter circle. A tap on its middle collects it and its partner beside it
// on the bumper, whenever in a level's play it comes: which of the two bodies the broad phase
// reports last for that point depends on the order the bodies came in and on how its tree
// has grown since. Several moments of a crowded level's first twelve seconds, each with the
// tapped monster at angles from 30° to 60° above the ground as seen from the bumper's middle
// (its middle lies in the bumper's box from about 39° to 51°).
TEST_F(CornerBumperTest, ATapOnTheMiddleOfAMonsterRestingOnTheCornerBumperCollectsItsPair)
{
    for (const unsigned seed : {7u, 1234u, 31337u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Start(seed);
        ASSERT_NE(bumper, nullptr);
        const b2AABB square = bumper->GetBody()->GetFixtureList()->GetAABB(0);
        const auto in_square = [&](const vadu::math::Vector2<float>& p) {
            const b2Vec2 q(p.x / level->World()->GetPixelsInMeter(), p.y / level->World()->GetPixelsInMeter());
            return square.Contains({q, q});
        };

        int inSquare = 0;
        float played = 0.0f;
        for (const float seconds : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 10.0f, 12.0f}) {
            Run(seconds - played);
            played = seconds;
            for (const float degrees : {30.0f, 36.0f, 40.0f, 43.0f, 45.0f, 47.0f, 50.0f, 54.0f, 60.0f}) {
                SCOPED_TRACE(std::to_string(seconds) + " s of play, " + std::to_string(degrees) + "°");
                const auto [tapped, partner] = RestPair(degrees, 2.0f * MonsterRadius + 2.0f);
                ASSERT_GE(gameplay::ShapeList::Collect(*tapped).size(), 2u) << "the pair did not link";
                const vadu::math::Vector2<float> middle = tapped->GetPosition();
                inSquare += in_square(middle);
                level->ManaValue().Set(100.0f);
                level->Tap(middle);
                EXPECT_TRUE(tapped->IsDead()) << "the tap at " << middle.x << ", " << middle.y << " collected nothing"
                                              << (level->PickAt(middle) == bumper ? ": it took the bumper" : "");
                EXPECT_TRUE(partner->IsDead());
                EXPECT_FALSE(level->IsEnded());
                level->Update(1.0f / 60.0f);
            }
        }
        EXPECT_GT(inSquare, 0) << "no tapped middle lay in the bumper's box: nothing was shown";
        level.reset();
    }
}

// A tap just off the edge of a monster resting on the corner bumper, on no shape, lies in the
// monster's broad-phase box and, beside the bumper, often in the bumper's square box as well:
// it collects the monster and its partner as the same near miss does anywhere else on the
// field, whichever of the two boxes the broad phase reports last. The tap lies 4 pixels off the
// monster's edge, the first way round it (from straight up, clockwise) where the broad phase
// holds the monster's box and the bumper's and no other moving body's, and no shape holds it;
// moments of a crowded level's first eight seconds with the monster at angles from 30° to 60°
// as seen from the bumper's middle.
TEST_F(CornerBumperTest, ATapJustOffAMonsterRestingOnTheCornerBumperCollectsItsPair)
{
    constexpr float Off = 4.0f;
    // The bodies whose broad-phase boxes hold a point.
    struct Boxes : b2QueryCallback {
        bool ReportFixture(b2Fixture* fixture) override
        {
            bodies.push_back(fixture->GetBody());
            return true;
        }
        std::vector<b2Body*> bodies;
    };
    for (const unsigned seed : {7u, 1234u, 31337u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Start(seed);
        ASSERT_NE(bumper, nullptr);
        physics::World& world = *level->World();
        const float pim = world.GetPixelsInMeter();
        // A point 4 off the monster's edge in both boxes and on no shape, if there is one.
        const auto near_miss = [&](const gameplay::Monster& monster) -> std::optional<vadu::math::Vector2<float>> {
            const vadu::math::Vector2<float> middle = monster.GetPosition();
            for (float degrees = 0.0f; degrees < 360.0f; degrees += 10.0f) {
                const float angle = Pi / 2.0f - degrees * Pi / 180.0f;
                const float distance = MonsterRadius + Off;
                const vadu::math::Vector2<float> point{middle.x + distance * std::cos(angle),
                                                       middle.y + distance * std::sin(angle)};
                const b2Vec2 q(point.x / pim, point.y / pim);
                Boxes boxes;
                world.GetWorld().QueryAABB(&boxes, b2AABB{q, q});
                bool monsterBox = false;
                bool bumperBox = false;
                bool other = false;
                for (b2Body* body : boxes.bodies) {
                    monsterBox |= body == monster.GetBody();
                    bumperBox |= body == bumper->GetBody();
                    other |= body->GetType() != b2_staticBody && body != monster.GetBody();
                    for (b2Fixture* fixture = body->GetFixtureList(); fixture != nullptr; fixture = fixture->GetNext())
                        other |= fixture->TestPoint(q);
                }
                if (monsterBox && bumperBox && !other)
                    return point;
            }
            return std::nullopt;
        };

        int tapped = 0;
        float played = 0.0f;
        for (const float seconds : {0.0f, 2.0f, 4.0f, 8.0f}) {
            Run(seconds - played);
            played = seconds;
            for (const float degrees : {30.0f, 36.0f, 40.0f, 43.0f, 45.0f, 47.0f, 50.0f, 54.0f, 60.0f}) {
                SCOPED_TRACE(std::to_string(seconds) + " s of play, " + std::to_string(degrees) + "°");
                // Room for the pair and for the tap beside it.
                const auto [monster, partner] = RestPair(degrees, 3.0f * MonsterRadius);
                ASSERT_GE(gameplay::ShapeList::Collect(*monster).size(), 2u) << "the pair did not link";
                const std::optional<vadu::math::Vector2<float>> point = near_miss(*monster);
                level->ManaValue().Set(100.0f);
                if (point) {
                    ++tapped;
                    level->Tap(*point);
                    EXPECT_TRUE(monster->IsDead())
                        << "the tap at " << point->x << ", " << point->y << " collected nothing"
                        << (level->PickAt(*point) == bumper ? ": it took the bumper" : "");
                    EXPECT_TRUE(partner->IsDead());
                } else {
                    // Nowhere round it do the two boxes meet: the pair goes by its middle.
                    level->Tap(monster->GetPosition());
                }
                EXPECT_FALSE(level->IsEnded());
                level->Update(1.0f / 60.0f);
            }
        }
        EXPECT_GT(tapped, 0) << "no near miss lay in the bumper's box: nothing was shown";
        level.reset();
    }
}

// Level 11, a crowded field of four colours.
class FlyingPairTest : public SeededLevelTest {
protected:
    FlyingPairTest() : SeededLevelTest("level11") {}
};

// A tap 2 to 8 pixels off a monster flying at 600 to 960 pixels a second, on no shape and
// within a near miss of no other, collects its group, wherever round the monster it lands
// (ahead of it, beside it, behind it): a fast body's broad-phase box is stretched ahead of it
// and lags behind it, and may have left the point out or be another body's. The monster flies
// linked to a partner of its own colour on the far side from the tap, alone in a field the
// cannons keep filling, and is tapped one to three frames after it was set flying, the boxes
// grown over that many steps.
TEST_F(FlyingPairTest, ATapJustOffAFastMonsterCollectsItsGroup)
{
    for (const unsigned seed : {3u, 77u, 2024u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Start(seed);
        Run(3.0f);
        int tapped = 0;
        int tries = 0;
        for (const float speed : {600.0f, 780.0f, 960.0f}) {
            for (const float heading : {0.0f, 90.0f, 180.0f, 270.0f}) {
                for (const float side : {0.0f, 90.0f, 180.0f, 270.0f}) {
                    ++tries;
                    const float off = 2.0f + 3.0f * static_cast<float>(tries % 3);
                    const int frames = 1 + tries / 3 % 3;
                    SCOPED_TRACE(std::to_string(speed) + " px/s at " + std::to_string(heading) + "°, the tap " +
                                 std::to_string(off) + " px off at " + std::to_string(side) + "° from the heading, " +
                                 std::to_string(frames) + " frames in");
                    // In the middle of the field's air, where a few frames of flight stay.
                    const vadu::math::Vector2<float> start{480.0f, 400.0f};
                    const float toTap = (heading + side) * Pi / 180.0f;
                    const vadu::math::Vector2<float> partnerAt{start.x - 2.0f * MonsterRadius * std::cos(toTap),
                                                               start.y - 2.0f * MonsterRadius * std::sin(toTap)};
                    MakeWay({start, partnerAt}, 4.0f * MonsterRadius);
                    gameplay::Monster* monster = AddMonster(start.x, start.y, 4);
                    gameplay::Monster* partner = AddMonster(partnerAt.x, partnerAt.y, 4);
                    Link({monster, partner});
                    const float h = heading * Pi / 180.0f;
                    const b2Vec2 velocity(speed * std::cos(h) / 30.0f, speed * std::sin(h) / 30.0f);
                    monster->GetBody()->SetLinearVelocity(velocity);
                    partner->GetBody()->SetLinearVelocity(velocity);
                    for (int frame = 0; frame < frames; ++frame)
                        level->Update(1.0f / 60.0f);

                    const vadu::math::Vector2<float> middle = monster->GetPosition();
                    const vadu::math::Vector2<float> point{middle.x + (MonsterRadius + off) * std::cos(toTap),
                                                           middle.y + (MonsterRadius + off) * std::sin(toTap)};
                    tapped += TapJustOff(monster, partner, point, off) ? 1 : 0;
                }
            }
        }
        EXPECT_GT(tapped, tries / 2) << "too few taps found the monster alone";
        level.reset();
    }
}

// The crowded level 11 again, its field's floor and walls from the game's own world file.
class FieldEdgeTest : public SeededLevelTest {
protected:
    FieldEdgeTest() : SeededLevelTest("level11") {}
};

// A tap 2 to 8 pixels off a monster resting on the floor or against a wall, landing where
// the floor or the wall is not drawn but lies within its body's skin (Box2D keeps one about a
// third of a pixel thick round every polygon, within which it measures no distance), collects
// the monster's group: the floor and the walls are no shape the player aims at. On the floor
// beside a monster, beside one in the corner by the left wall, and along the right wall
// beside one resting between it and the corner bumper; the partner lies on the far side.
TEST_F(FieldEdgeTest, ATapJustOffAMonsterRestingOnTheFloorOrAWallCollectsItsGroup)
{
    enum Edge { Floor, LeftWall, RightWall };
    struct Place {
        const char* what;
        vadu::math::Vector2<float> monster;
        vadu::math::Vector2<float> partner;
        Edge edge;
        // Along the edge from the monster: +1 to the right (or up a wall), -1 the other way.
        float side;
    };
    // Where a monster rests on the corner bumper (radius 110 at the field's bottom right
    // corner) at an angle, seen from the bumper's middle.
    const auto onBumper = [](float degrees) {
        return vadu::math::Vector2<float>{960.0f + 145.0f * std::cos(degrees * Pi / 180.0f),
                                          145.0f * std::sin(degrees * Pi / 180.0f)};
    };
    const float againstTheRightWall = 180.0f - std::acos(MonsterRadius / 145.0f) * 180.0f / Pi;
    const Place places[] = {
        {"on the floor, right of the monster", {300.0f, 35.0f}, {230.0f, 35.0f}, Floor, 1.0f},
        {"on the floor, left of the monster", {300.0f, 35.0f}, {370.0f, 35.0f}, Floor, -1.0f},
        {"on the floor, right of the monster in the left corner", {35.0f, 35.0f}, {35.0f, 105.0f}, Floor, 1.0f},
        {"up the left wall from the monster in its corner", {35.0f, 35.0f}, {105.0f, 35.0f}, LeftWall, 1.0f},
        {"up the right wall from the monster resting on the bumper", onBumper(againstTheRightWall),
         onBumper(againstTheRightWall + 28.0f), RightWall, 1.0f},
        {"down the right wall from the monster resting on the bumper", onBumper(againstTheRightWall),
         onBumper(againstTheRightWall + 28.0f), RightWall, -1.0f},
    };
    for (const unsigned seed : {3u, 77u, 2024u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Start(seed);
        Run(3.0f);
        const float skin = b2_polygonRadius * level->World()->GetPixelsInMeter();
        int tapped = 0;
        int tries = 0;
        for (const Place& place : places) {
            for (const float off : {2.0f, 5.0f, 8.0f}) {
                ++tries;
                // Into the skin from the edge that is drawn: a tenth, a half, nine tenths.
                const float into = skin * (0.1f + 0.4f * static_cast<float>((tries + tries / 3) % 3));
                SCOPED_TRACE(std::string(place.what) + ", " + std::to_string(off) + " px off the monster, " +
                             std::to_string(into) + " px off the edge");
                MakeWay({place.monster, place.partner}, 4.0f * MonsterRadius);
                gameplay::Monster* monster = AddMonster(place.monster.x, place.monster.y, 4);
                gameplay::Monster* partner = AddMonster(place.partner.x, place.partner.y, 4);
                Link({monster, partner});
                level->Update(1.0f / 60.0f);

                const vadu::math::Vector2<float> middle = monster->GetPosition();
                const float along = [&] {
                    const float across = place.edge == Floor ? middle.y - into
                                         : place.edge == LeftWall ? middle.x - into
                                                                  : 960.0f - into - middle.x;
                    return place.side * std::sqrt((MonsterRadius + off) * (MonsterRadius + off) - across * across);
                }();
                using Point = vadu::math::Vector2<float>;
                const Point point = place.edge == Floor      ? Point{middle.x + along, into}
                                    : place.edge == LeftWall ? Point{into, middle.y + along}
                                                             : Point{960.0f - into, middle.y + along};
                tapped += TapJustOff(monster, partner, point, off) ? 1 : 0;
            }
        }
        EXPECT_GT(tapped, tries / 2) << "too few taps found the monster alone";
        level.reset();
    }
}

} // namespace
} // namespace gameplay_test
