// Achievements: loading the file, which kinds take part in a level, the broadcasts, every
// kind's rule at its boundary, the profile block and the keyboard codes.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "shell_data_support.h"
#include "sources/achievement_kinds.h"
#include "sources/gameplay/action_manager.h"
#include "sources/gameplay/cheat_codes.h"
#include "sources/gameplay/kinds.h"
#include "support/fake_gameplay.h"
#include "vadu/exception.h"
#include "vadu/animate/soul.h"
#include "vadu/input.h"
#include "vadu/lib3d/node/node.h"

namespace {

using namespace shell_data_test;
using gameplay::ShapeChain;

// The running level with a level-list record, telling the collection of its steps the way
// the real level does: while the finished turn is still the current one.
class TestLevel : public gameplay_fakes::FakeLevel {
public:
    // Hands the collection this level's own record, so a test sets the mode, file name and number
    // on `record` directly before it starts the level.
    gameplay::LevelProfile* Record() override { return &record; }
    void NextStep(ShapeChain& chain) override
    {
        FakeLevel::NextStep(chain);
        // Null unless a test sets it, as `EveryKindUnlocksAtItsBoundary` does; the other tests
        // call the collection's handlers themselves and need no step to reach it.
        if (collection != nullptr)
            collection->OnLevelStep(*this, chain);
    }

    gameplay::LevelProfile record;
    AchievementCollection* collection = nullptr;
};

// Builds one `Achievement` element with fixed texts: index 3, title "T " plus the name,
// description "D", texture name plus ".png" with an empty frame. `inner` is placed between the
// description and the texture, so `Element("Nerd", "<LevelType Value=\"Night\"/>")` gives Nerd a
// night-only filter.
std::string Element(const std::string& name, const std::string& inner = "")
{
    return "<Achievement Name=\"" + name + "\" Index=\"3\"><Title Value=\"T " + name +
           "\"/><Description>D</Description>" + inner + "<Texture Src=\"" + name + ".png\" Frame=\"\"/></Achievement>";
}

// Each test starts from an achievements file with no elements, so every kind keeps its defaults
// until a test writes its own elements with `WriteFile`.
class AchievementsTest : public ShellDataTest {
protected:
    void SetUp() override
    {
        ShellDataTest::SetUp();
        WriteFile("");
    }
    void TearDown() override
    {
        // The collection is destroyed before the base fixture tears down; the last test shows that
        // destroying a collection also takes its typed codes out of the cheat-code list.
        collection_.reset();
        ShellDataTest::TearDown();
    }

    // The achievements file with these elements (besides nothing else).
    void WriteFile(const std::string& elements)
    {
        // Replaces the whole file each call, so only the elements of the latest call are read by
        // the next `Build`.
        WriteGameFile("data/achievements/achievements.xml", "<Root>" + elements + "</Root>");
    }

    AchievementCollection& Build()
    {
        // The new collection is constructed before the old one is released, so for a moment two
        // collections exist; the cheat-code test relies on the list still settling to one
        // collection's codes after this.
        collection_ = std::make_unique<AchievementCollection>();
        return *collection_;
    }

    AchievementBase& Named(const std::string& name)
    {
        // Linear search by name over all kinds; `collection_` must already be built.
        for (int i = 0; i < collection_->Count(); ++i) {
            if (collection_->GetByIndex(i)->name == vadu::String(name.c_str()))
                return *collection_->GetByIndex(i);
        }
        // On a miss the test records a failure but goes on, with the first kind (`MonsterFinger`)
        // standing in.
        ADD_FAILURE() << "no achievement " << name;
        return *collection_->GetByIndex(0);
    }

    std::unique_ptr<AchievementCollection> collection_;
};

// The kinds in type-id order: index 9 is `GlobalWarming` and 10 is `LetemFly` (the two with data
// tags), 25 is `Titanic` and 30 is `Nerd`.
const char* const KindNames[] = {
    "MonsterFinger", "NarrowEscape", "FeedTheFish", "Rainbow", "MassDiving", "Overboard", "ShortNight",
    "QuickDiver", "HomelessMonsters", "GlobalWarming", "LetemFly", "Moneybags", "ChainMaster",
    "ChainLightnings", "5050", "BlackJack", "EpicFail", "Aesthete", "Kaleidoscope", "MonsterMafia",
    "ColorManiac", "Zebra", "Caviar", "WhoWantstoBeaBillionaire", "IceBaby", "Titanic", "RustyAnchor",
    "ScrapMetal", "Charmed", "HungryFish", "Nerd", "ComeThroughUnscathed"};

TEST_F(AchievementsTest, ThirtyTwoKindsInOrderWithTheirIdsNamesAndTags)
{
    AchievementCollection& collection = Build();
    ASSERT_EQ(collection.Count(), 32);
    for (int i = 0; i < 32; ++i) {
        ASSERT_NE(collection.GetByIndex(i), nullptr);
        // Kinds without an element keep their own name, so profile entries still match.
        EXPECT_EQ(collection.GetByIndex(i)->name, vadu::String(KindNames[i])) << i;
        EXPECT_EQ(collection.FindByType(i), collection.GetByIndex(i));
        // Only `GlobalWarming` carries a data tag (100) and only `LetemFly` one (200); every other
        // kind answers 0.
        const uint32_t tag = i == 9 ? 100 : i == 10 ? 200 : 0;
        EXPECT_EQ(collection.GetByIndex(i)->GetDataTag(), tag) << KindNames[i];
    }
    EXPECT_EQ(AchievementCollection::TypeId<AchievementMonsterFinger>(), 0);
    EXPECT_EQ(AchievementCollection::TypeId<AchievementComeThroughUnscathed>(), 31);
    EXPECT_EQ(collection.GetByIndex(32), nullptr);
    EXPECT_EQ(collection.GetByIndex(-1), nullptr);
    EXPECT_NE(dynamic_cast<AchievementMonsterFinger*>(collection.GetByIndex(0)), nullptr);
    // An id without an achievement answers null and adds nothing.
    EXPECT_EQ(collection.FindByType(77), nullptr);
    EXPECT_EQ(collection.Count(), 32);
    // The empty file leaves every kind without an element; each is logged, and the check looks for
    // the first kind's line.
    EXPECT_NE(LogText().find("no \"Achievement\" element named MonsterFinger"), std::string::npos);
}

TEST_F(AchievementsTest, LoadsTheFirstElementOfANameWithItsTextsAndFilters)
{
    // Two `Titanic` elements: the first one's night type, zen mode and two exclusions must win
    // over the second one's day type.
    WriteFile(Element("Titanic", "<LevelType Value=\"Night\"/><LevelMode Value=\"Zen\"/>"
                                 "<ExcludeLevel FileName=\"level03\"/><ExcludeLevel FileName=\"zen02\"/>") +
              Element("Titanic", "<LevelType Value=\"Day\"/>"));
    AchievementCollection& collection = Build();
    const AchievementBase& titanic = Named("Titanic");
    EXPECT_EQ(titanic.index, 3);
    EXPECT_EQ(titanic.title, vadu::WString(u"T Titanic"));
    EXPECT_EQ(titanic.description, vadu::WString(u"D"));
    EXPECT_EQ(titanic.textureSrc, vadu::String("Titanic.png"));
    EXPECT_TRUE(titanic.textureFrame.empty());
    EXPECT_EQ(titanic.levelType, LevelTypeNight);
    EXPECT_EQ(titanic.levelMode, gameplay::Zen);
    ASSERT_EQ(titanic.excludedLevels.size(), 2u);
    EXPECT_EQ(titanic.excludedLevels[1], vadu::String("zen02"));
    // A kind without a level-type filter keeps -1, which the participation test shows means it
    // takes part on any background.
    EXPECT_EQ(Named("Nerd").levelType, -1);
    EXPECT_EQ(collection.Count(), 32);
}

TEST_F(AchievementsTest, BadValuesInTheFileStopTheBuildWithTheirMessage)
{
    struct Case {
        const char* what;
        std::string element;
        const char* message;
    };
    // Each case is written alone; a single bad value anywhere makes `Build` throw rather than skip
    // the element.
    const Case cases[] = {
        {"level type compared exactly", Element("Nerd", "<LevelType Value=\"night\"/>"),
         "Unknown level type \"night\" in achievement Nerd"},
        {"level mode", Element("Zebra", "<LevelMode Value=\"Endless\"/>"),
         "Unknown level mode \"Endless\" in achievement Zebra"},
        {"empty excluded level", Element("Caviar", "<ExcludeLevel FileName=\"\"/>"),
         "Unknown level name \"\" in achievement Caviar"},
        {"description without text",
         "<Achievement Name=\"Titanic\"><Title Value=\"x\"/><Description></Description></Achievement>",
         "No data in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(c.element);
        try {
            // When `make_unique` throws, `collection_` keeps whatever it held before, here
            // nothing.
            Build();
            ADD_FAILURE() << "no error";
        } catch (const vadu::Gluck& error) {
            const std::string text = error.get_description().c_str();
            // Only a part of the description is compared, since the message may go on with more
            // text.
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
        }
    }
}

TEST_F(AchievementsTest, TakingPartFollowsTheLevelSwitchTypeModeAndExclusions)
{
    // `Titanic` gets no element here, so it has no filter and takes part in every case unless
    // achievements are switched off.
    WriteFile(Element("ShortNight", "<LevelType Value=\"Night\"/>") +
              Element("ComeThroughUnscathed", "<LevelMode Value=\"Zen\"/>") +
              Element("Charmed", "<ExcludeLevel FileName=\"level02\"/>"));
    struct Case {
        const char* what;
        bool disabled;
        gameplay::BackgroundType background;
        int mode;
        const char* file;
        bool shortNight, unscathed, charmed, titanic;
    };
    const Case cases[] = {
        {"day standard level", false, gameplay::BackgroundDay, gameplay::Standard, "level01", false, false, true, true},
        {"night level", false, gameplay::BackgroundNight, gameplay::Standard, "level01", true, false, true, true},
        {"zen level with water", false, gameplay::BackgroundDay, gameplay::Zen, "zen01", false, true, true, true},
        {"excluded file", false, gameplay::BackgroundDay, gameplay::Standard, "level02", false, false, false, true},
        {"achievements switched off", true, gameplay::BackgroundNight, gameplay::Zen, "zen01", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gameplay_fakes::FakeShell shell;
        TestLevel level;
        level.settings.disableAchievements = c.disabled;
        level.settings.backgroundType = c.background;
        // The water level is set in every case, so the zen case is a zen level with water, which
        // `ComeThroughUnscathed` needs.
        level.settings.SetWaterLevel(100.0f);
        level.record.mode = c.mode;
        level.record.fileName = c.file;
        AchievementCollection& collection = Build();
        collection.OnLevelStart(level);
        EXPECT_EQ(Named("ShortNight").active, c.shortNight);
        EXPECT_EQ(Named("ComeThroughUnscathed").active, c.unscathed);
        EXPECT_EQ(Named("Charmed").active, c.charmed);
        EXPECT_EQ(Named("Titanic").active, c.titanic);
        // Twenty idle seconds reach only a kind that takes part.
        collection.OnShapesUpdated(level, 20.0f);
        EXPECT_EQ(Named("Charmed").achieved, c.charmed);
    }
}

TEST_F(AchievementsTest, BroadcastsSkipAchievedAndInactiveKinds)
{
    gameplay_fakes::FakeShell shell;
    TestLevel level;
    AchievementCollection& collection = Build();
    auto* charmed = collection.Find<AchievementCharmed>();
    collection.OnLevelStart(level);
    // An inactive kind must not even gather idle time: after 25 s its `idleTime` is still 0.
    charmed->active = false;
    collection.OnShapesUpdated(level, 25.0f);
    EXPECT_FALSE(charmed->achieved);
    EXPECT_FLOAT_EQ(charmed->idleTime, 0.0f);

    charmed->active = true;
    // An achieved kind is also skipped: no idle time and no second unlock sound.
    charmed->achieved = true;
    collection.OnShapesUpdated(level, 25.0f);
    EXPECT_FLOAT_EQ(charmed->idleTime, 0.0f);
    EXPECT_TRUE(shell.sounds.empty());
    // An achieved kind sits out the next level.
    collection.OnLevelStart(level);
    EXPECT_FALSE(charmed->active);
}

// One turn ends: the current record gets these values, then the chain appends it.
void Turn(TestLevel& level, int count, std::vector<ShapeChain::Item> items = {}, int bombs = 0)
{
    // Writes into the record still being filled, then appends it; `items` is moved, so the
    // caller's vector is left empty.
    ShapeChain::Record& current = level.chain.Current();
    current.count = count;
    current.items = std::move(items);
    current.bombs = bombs;
    level.chain.Append();
}

ShapeChain::Item Starred(int colour)
{
    ShapeChain::Item item;
    item.kind = gameplay::ShapeKind::Starred;
    item.colour = colour;
    return item;
}

ShapeChain::Item Frozen()
{
    ShapeChain::Item item;
    item.kind = gameplay::ShapeKind::Monster;
    item.frozen = true;
    return item;
}

std::vector<ShapeChain::Item> Repeat(const ShapeChain::Item& item, int n)
{
    return std::vector<ShapeChain::Item>(static_cast<size_t>(n), item);
}

// A case's view of one level: the shell that records sounds, the HUD's stars, the level and the
// collection under test.
struct World {
    gameplay_fakes::FakeShell& shell;
    gameplay_fakes::FakeHud& hud;
    TestLevel& level;
    AchievementCollection& collection;

    void Start() { collection.OnLevelStart(level); }
    void Goal(std::vector<int> bar)
    {
        // Sets the goal to as many stars as the bar holds and marks them all collected, so the
        // goal is met: `Goal({3, 3, 4, 4, 4})` means a goal of 5 with 5 stars of those colours.
        level.settings.starCountGoal = static_cast<int>(bar.size());
        hud.starColours = bar;
        hud.stars = static_cast<int>(bar.size());
    }
    template <typename T>
    T* Add(float y, int colour = 0)
    {
        // A rock is built without a colour; every other shape takes the colour as its third
        // argument.
        std::unique_ptr<T> shape;
        if constexpr (std::is_same_v<T, gameplay::Rock>)
            shape = std::make_unique<T>(level.World(), vadu::Atom("s"));
        else
            shape = std::make_unique<T>(level.World(), vadu::Atom("s"), colour);
        // Only the height matters to the rules tested; every shape stands at x = 100.
        shape->SetPosition({100.0f, y});
        // The level owns the shape; the returned pointer lives as long as the level does.
        return level.Add(std::move(shape));
    }
};

struct KindCase {
    const char* what;
    const char* kind;
    std::function<void(World&)> play;
    bool unlocks;
};

void Idle(World& w, std::initializer_list<float> frames)
{
    for (float dt : frames)
        w.collection.OnShapesUpdated(w.level, dt);
}

void Sink(World& w, int n, float y)
{
    for (int i = 0; i < n; ++i)
        w.collection.StarLost(w.level, *w.Add<gameplay::StarredMonster>(y));
}

const KindCase KindCases[] = {
    {"combo 2 then 3", "MonsterFinger", [](World& w) { w.Start(); Turn(w.level, 2); Turn(w.level, 3); }, true},
    {"a turn of none breaks the combo", "MonsterFinger",
     [](World& w) { w.Start(); Turn(w.level, 4); Turn(w.level, 0); Turn(w.level, 3); }, false},
    {"mana at exactly 15", "NarrowEscape",
     [](World& w) { w.Goal({1}); w.level.mana = 15.0f; w.Start(); Turn(w.level, 1); }, true},
    {"mana 15 without a mana bar", "NarrowEscape",
     [](World& w) { w.Goal({1}); w.level.settings.levelEnergy = 0; w.level.mana = 15.0f; w.Start(); Turn(w.level, 1); },
     false},
    {"ten starred monsters eaten", "FeedTheFish",
     [](World& w) { w.Start(); for (int i = 0; i < 10; ++i) w.collection.FishReached(*w.Add<gameplay::StarredMonster>(50)); },
     true},
    {"nine eaten", "FeedTheFish",
     [](World& w) { w.Start(); for (int i = 0; i < 9; ++i) w.collection.FishReached(*w.Add<gameplay::StarredMonster>(50)); },
     false},
    {"five colours in a combo of five", "Rainbow",
     [](World& w) { w.Start(); Turn(w.level, 2, {Starred(0), Starred(1)}); Turn(w.level, 1, {Starred(2)});
                    // Colours 0 to 4 spread over three nonzero turns of one combo; the four-colour
                    // case below ends with a repeated 3.
                    Turn(w.level, 2, {Starred(3), Starred(4)}); }, true},
    {"four colours", "Rainbow",
     [](World& w) { w.Start(); Turn(w.level, 2, {Starred(0), Starred(1)}); Turn(w.level, 3, {Starred(2), Starred(3), Starred(3)}); },
     false},
    {"tenth star drowned", "MassDiving", [](World& w) { w.level.settings.SetWaterLevel(100); w.Start(); Sink(w, 10, 100); }, true},
    {"no water: sits out", "MassDiving", [](World& w) { w.level.settings.SetWaterLevel(0); w.Start(); Sink(w, 10, -5); }, false},
    {"a lonely star drowned", "Overboard", [](World& w) { w.level.settings.SetWaterLevel(100); w.Start(); Sink(w, 1, 99); }, true},
    {"a star above the water", "Overboard", [](World& w) { w.level.settings.SetWaterLevel(100); w.Start(); Sink(w, 1, 101); }, false},
    {"night goal in 59.9 s", "ShortNight",
     [](World& w) { w.level.settings.backgroundType = gameplay::BackgroundNight; w.Goal({1}); w.level.levelTime = 59.9f; w.Start(); w.collection.OnLevelEnd(w.level); },
     true},
    {"night goal at 60.0 s", "ShortNight",
     [](World& w) { w.level.settings.backgroundType = gameplay::BackgroundNight; w.Goal({1}); w.level.levelTime = 60.0f; w.Start(); w.collection.OnLevelEnd(w.level); },
     false},
    {"underwater goal in 30 s", "QuickDiver",
     [](World& w) { w.level.settings.backgroundType = gameplay::BackgroundUnderwater; w.Goal({1}); w.level.levelTime = 30.0f; w.Start(); w.collection.OnLevelEnd(w.level); },
     true},
    {"ten stars left on the field", "HomelessMonsters",
     [](World& w) { for (int i = 0; i < 10; ++i) w.Add<gameplay::StarredMonster>(300); w.Start(); w.collection.OnLevelEnd(w.level); },
     true},
    {"60 frozen in a won level, then 40", "GlobalWarming",
     [](World& w) { w.Goal({1}); w.Start(); Turn(w.level, 0, Repeat(Frozen(), 60)); w.collection.OnLevelEnd(w.level);
                    // The level starts again after a win: the won level's 60 frozen plus these 40
                    // make 100, while in the next case the lost level's 60 are dropped and 40
                    // alone fall short.
                    w.Start(); Turn(w.level, 0, Repeat(Frozen(), 40)); }, true},
    {"60 frozen in a lost level are dropped", "GlobalWarming",
     [](World& w) { w.Start(); Turn(w.level, 0, Repeat(Frozen(), 60)); w.collection.OnLevelEnd(w.level);
                    w.Start(); Turn(w.level, 0, Repeat(Frozen(), 40)); }, false},
    {"150 shapes over the top", "LetemFly",
     [](World& w) { w.Start(); for (int i = 0; i < 150; ++i) w.collection.ShapeLeft(w.level, *w.Add<gameplay::Monster>(700)); },
     true},
    {"shapes leaving below the top", "LetemFly",
     [](World& w) { w.Start(); for (int i = 0; i < 150; ++i) w.collection.ShapeLeft(w.level, *w.Add<gameplay::Monster>(640)); },
     false},
    {"score 50000", "Moneybags", [](World& w) { w.level.score = 50000; w.Start(); Turn(w.level, 0); }, true},
    {"fifteen of one colour", "ChainMaster", [](World& w) { w.Start(); Turn(w.level, 0, Repeat(Starred(2), 15)); }, true},
    {"fourteen of one colour", "ChainMaster",
     [](World& w) { w.Start(); auto items = Repeat(Starred(2), 14); items.push_back(Starred(-1)); Turn(w.level, 0, items); },
     false},
    {"three lightnings", "ChainLightnings", [](World& w) { w.Start(); Turn(w.level, 0, {}, 3); }, true},
    {"two lightnings", "ChainLightnings", [](World& w) { w.Start(); Turn(w.level, 0, {}, 2); }, false},
    {"3,3,4,4,4", "5050", [](World& w) { w.Goal({3, 3, 4, 4, 4}); w.Start(); w.collection.OnLevelEnd(w.level); }, true},
    {"3,4,3", "5050", [](World& w) { w.Goal({3, 4, 3}); w.Start(); w.collection.OnLevelEnd(w.level); }, false},
    {"level 21 at 21000", "BlackJack",
     [](World& w) { w.level.record.number = 21; w.level.score = 21000; w.Start(); Turn(w.level, 0); }, true},
    {"level 20 at 21000", "BlackJack",
     [](World& w) { w.level.record.number = 20; w.level.score = 21000; w.Start(); Turn(w.level, 0); }, false},
    {"no stars at 15000", "EpicFail", [](World& w) { w.level.score = 15000; w.Start(); w.collection.OnLevelEnd(w.level); }, true},
    {"one star at 15000", "EpicFail",
     [](World& w) { w.level.score = 15000; w.hud.stars = 1; w.Start(); w.collection.OnLevelEnd(w.level); }, false},
    {"three equal in a row", "Aesthete", [](World& w) { w.Goal({1, 2, 2, 2}); w.Start(); Turn(w.level, 0); }, true},
    {"five colours", "Kaleidoscope", [](World& w) { w.Goal({0, 1, 2, 3, 4, 4}); w.Start(); Turn(w.level, 0); }, true},
    {"four colours", "Kaleidoscope", [](World& w) { w.Goal({0, 1, 2, 3}); w.Start(); Turn(w.level, 0); }, false},
    {"three starred in one chain", "MonsterMafia",
     [](World& w) { w.Start(); std::vector<gameplay::Shape*> chain{w.Add<gameplay::StarredMonster>(1), w.Add<gameplay::Monster>(1),
                    w.Add<gameplay::StarredMonster>(1), w.Add<gameplay::StarredMonster>(1)};
                    // Three starred monsters among four shapes; the plain monster does not break
                    // the chain for this kind.
                    w.collection.ChainCollected(chain); }, true},
    {"one colour five times", "ColorManiac", [](World& w) { w.Goal({1, 1, 2, 1, 1, 1}); w.Start(); Turn(w.level, 0); }, true},
    {"1,2,1,2,1", "Zebra", [](World& w) { w.Goal({1, 2, 1, 2, 1}); w.Start(); w.collection.OnLevelEnd(w.level); }, true},
    {"1,2,2", "Zebra", [](World& w) { w.Goal({1, 2, 2}); w.Start(); w.collection.OnLevelEnd(w.level); }, false},
    {"six in an underwater chain", "Caviar", [](World& w) { w.Start(); w.collection.UnderwaterChainCollected(6); }, true},
    {"five in an underwater chain", "Caviar", [](World& w) { w.Start(); w.collection.UnderwaterChainCollected(5); }, false},
    {"a million over the zen bests", "WhoWantstoBeaBillionaire",
     [](World& w) { gameplay::LevelProfile zen; zen.mode = gameplay::Zen; zen.bestScore = 990000;
                    // Static so the records outlive this lambda: the collection keeps only the
                    // pointer to them.
                    static std::vector<gameplay::LevelProfile> records; records = {zen};
                    // The zen best of 990000 plus this level's 10000 reaches 1000000.
                    w.collection.levelRecords = &records; w.level.score = 10000; w.Start(); Turn(w.level, 0); }, true},
    {"20000 with no frozen collected", "IceBaby", [](World& w) { w.Start(); Turn(w.level, 1); w.level.score = 20000; Turn(w.level, 1); }, true},
    {"20000 after a frozen one", "IceBaby",
     [](World& w) { w.Start(); Turn(w.level, 0, {Frozen()}); w.level.score = 20000; Turn(w.level, 1); }, false},
    {"a frozen monster in the turn", "Titanic", [](World& w) { w.Start(); Turn(w.level, 0, {Frozen()}); }, true},
    {"a rock sunk", "RustyAnchor",
     [](World& w) { w.level.settings.SetWaterLevel(100); w.Start(); w.collection.RockLeft(w.level, *w.Add<gameplay::Rock>(100)); }, true},
    {"three rocks in one turn", "ScrapMetal",
     [](World& w) { w.level.settings.SetWaterLevel(100); w.Start();
                    // All three rocks leave within one turn, with no turn ended between them.
                    for (int i = 0; i < 3; ++i) w.collection.RockLeft(w.level, *w.Add<gameplay::Rock>(10)); }, true},
    {"three rocks over two turns", "ScrapMetal",
     [](World& w) { w.level.settings.SetWaterLevel(100); w.Start();
                    for (int i = 0; i < 2; ++i) w.collection.RockLeft(w.level, *w.Add<gameplay::Rock>(10));
                    // The turn in between restarts the count, so two rocks and then one never make
                    // three.
                    Turn(w.level, 0); w.collection.RockLeft(w.level, *w.Add<gameplay::Rock>(10)); }, false},
    {"exactly 20 idle seconds", "Charmed", [](World& w) { w.Start(); Idle(w, {10.0f, 10.0f}); }, true},
    {"a turn restarts the wait", "Charmed", [](World& w) { w.Start(); Idle(w, {15.0f}); Turn(w.level, 0); Idle(w, {15.0f}); }, false},
    {"collected while near a fish", "HungryFish",
     [](World& w) { w.Start(); auto* m = w.Add<gameplay::StarredMonster>(1); w.collection.OnLevelFrame();
                    // The frame begins first, so the fish's nearness recorded after it still holds
                    // when the star is collected.
                    w.collection.FishNear(*m); w.collection.StarCollected(w.level, *m); }, true},
    {"the near list is emptied every frame", "HungryFish",
     [](World& w) { w.Start(); auto* m = w.Add<gameplay::StarredMonster>(1); w.collection.FishNear(*m);
                    // Here the frame begins after the fish came near, which empties the list
                    // before the star is collected.
                    w.collection.OnLevelFrame(); w.collection.StarCollected(w.level, *m); }, false},
    {"the same level won twice", "Nerd",
     [](World& w) { w.level.record.number = 4; w.Start(); w.collection.OnLevelEnd(w.level); w.Start(); w.collection.OnLevelEnd(w.level); },
     true},
    {"a lost level in between does not count", "Nerd",
     [](World& w) { w.level.record.number = 4; w.Start(); w.collection.OnLevelEnd(w.level);
                    // Level 5 is won between the two plays of level 4.
                    w.level.record.number = 5; w.Start(); w.collection.OnLevelEnd(w.level);
                    // The second play of level 4 is lost, so level 4 is not won twice and nothing
                    // unlocks.
                    w.level.record.number = 4; w.level.lost = true; w.Start(); w.collection.OnLevelEnd(w.level); }, false},
    {"20000 in a zen level with water", "ComeThroughUnscathed",
     [](World& w) { w.level.record.mode = gameplay::Zen; w.level.settings.SetWaterLevel(100); w.level.score = 20000; w.Start(); Turn(w.level, 0); },
     true},
    {"a star drowned first", "ComeThroughUnscathed",
     [](World& w) { w.level.record.mode = gameplay::Zen; w.level.settings.SetWaterLevel(100); w.Start(); Sink(w, 1, 50);
                    // The star drowned before the score was reached rules the unlock out, though
                    // the score is the same as in the case above.
                    w.level.score = 20000; Turn(w.level, 0); }, false},
};

TEST_F(AchievementsTest, EveryKindUnlocksAtItsBoundary)
{
    for (const KindCase& c : KindCases) {
        SCOPED_TRACE(std::string(c.kind) + ": " + c.what);
        gameplay_fakes::FakeShell shell;
        gameplay_fakes::FakeHud hud;
        TestLevel level;
        // Level 1 unless a case sets its own number, which `BlackJack` and `Nerd` do.
        level.record.number = 1;
        AchievementCollection& collection = Build();
        // With this set, the level passes its steps on to the collection, as the real level does.
        level.collection = &collection;
        World world{shell, hud, level, collection};
        c.play(world);
        EXPECT_EQ(Named(c.kind).achieved, c.unlocks);
        if (c.unlocks) {
            // Each unlock must also play the unlock sound on the shell.
            EXPECT_NE(std::find(shell.sounds.begin(), shell.sounds.end(), gameplay::SoundId::AchievementUnlock),
                      shell.sounds.end());
        }
    }
}

// The block is read as a profile's last item, as the game reads it: after a new player's
// other fields, in a file of the version the game writes.
TEST_F(AchievementsTest, TheProfileBlockRoundTripsByNameAndStopsWhereItMust)
{
    using Result = PlayerProfile::ReadResult;
    // A new player's file without its achievements.
    Bytes head;
    {
        PlayerProfile fresh(0);
        ProfileMemoryStream whole, block;
        fresh.Write(whole);
        fresh.achievements.Write(block);
        // The head is the whole file minus the achievement block's bytes; this holds only because
        // that block is written as the profile's last item.
        head.assign(whole.bytes().begin(), whole.bytes().end() - std::ptrdiff_t(block.bytes().size()));
    }
    {
        PlayerProfile written(0);
        written.achievements.Find<AchievementTitanic>()->achieved = true;
        written.achievements.Find<AchievementNerd>()->achieved = true;
        ProfileMemoryStream stream;
        written.Write(stream);
        PlayerProfile read(0);
        EXPECT_EQ(read.Read(stream), Result::Intact);
        for (int i = 0; i < 32; ++i) {
            // Ids 25 and 30 are `Titanic` and `Nerd`, the two set above; every other kind must
            // read back as not achieved.
            const bool expected = i == 25 || i == 30;
            EXPECT_EQ(read.achievements.GetByIndex(i)->achieved, expected) << KindNames[i];
        }
        // The read must use up the stream exactly.
        EXPECT_EQ(stream.left(), 0u);
    }
    struct Case {
        const char* what;
        std::function<Bytes()> block;
        std::vector<std::string> achieved;
        Result result;
        // Empty when the block is intact, else what the damage is said to be.
        std::string damage;
    };
    // One entry as the block stores it: the name as a string, an achieved byte, then a 32-bit data
    // tag.
    const auto entry = [](Bytes& b, const std::string& name, uint8_t achieved, uint32_t tag) {
        PutString(b, name);
        b.push_back(achieved);
        PutU32(b, tag);
    };
    // Each block follows a 32-bit count. In the last case the unread `Old` entry is 12 bytes: a
    // 4-byte length, 3 name bytes, the achieved byte and the 4-byte tag.
    const Case cases[] = {
        {"count 0", [] { Bytes b; PutU32(b, 0); return b; }, {}, Result::Intact, ""},
        {"matched by name in any order",
         [&] { Bytes b; PutU32(b, 2); entry(b, "Zebra", 1, 0); entry(b, "MonsterFinger", 1, 0); return b; },
         {"Zebra", "MonsterFinger"}, Result::Intact, ""},
        {"a wrong tag with the entries after it in step: the entry is the kind its name says",
         [&] { Bytes b; PutU32(b, 2); entry(b, "GlobalWarming", 1, 0); entry(b, "Zebra", 1, 0); return b; },
         {"GlobalWarming", "Zebra"}, Result::Mended,
         "the achievement GlobalWarming has the data tag 0 instead of 100; the entries after it read in step"},
        {"a wrong tag with the entries after it out of step keeps the byte before it and stops there",
         [&] { Bytes b; PutU32(b, 3); entry(b, "GlobalWarming", 1, 0); entry(b, "Zebra", 1, 0); entry(b, "Old", 1, 0);
               // The third entry, `Old`, names no kind, so the entries after the bad tag do not
               // all read in step and the reading stops after `GlobalWarming`.
               return b; },
         {"GlobalWarming"}, Result::PartlyDamaged, "the achievement GlobalWarming has the data tag 0 instead of 100"},
        {"an unknown name that no kind's place explains, the entries after it in step: only it is dropped",
         [&] { Bytes b; PutU32(b, 3); entry(b, "LetemFly", 1, 200); entry(b, "Old", 1, 0); entry(b, "Zebra", 1, 0); return b; },
         {"LetemFly", "Zebra"}, Result::Reset,
         "achievement 2 of 3 has a name no achievement has; the entries after it read in step: only it is dropped"},
        {"an unknown name not achieved, dropped: nothing is lost",
         [&] { Bytes b; PutU32(b, 3); entry(b, "LetemFly", 1, 200); entry(b, "Old", 0, 0); entry(b, "Zebra", 1, 0); return b; },
         {"LetemFly", "Zebra"}, Result::Mended, "achievement 2 of 3 has a name no achievement has"},
        {"an unknown name with the entries after it out of step stops",
         [&] { Bytes b; PutU32(b, 3); entry(b, "LetemFly", 1, 200); entry(b, "Old", 1, 0); entry(b, "Older", 1, 0); return b; },
         {"LetemFly"}, Result::PartlyDamaged, "achievement 2 of 3 has a name no achievement has"},
        {"an achieved byte other than 0 or 1 reads as not achieved, and the entries after it are read",
         [&] { Bytes b; PutU32(b, 3); entry(b, "Nerd", 1, 0); entry(b, "Zebra", 2, 0); entry(b, "Titanic", 1, 0); return b; },
         {"Nerd", "Titanic"}, Result::Reset, "the achievement Zebra has the achieved byte 2, read as not achieved"},
        {"a name length past the end",
         [&] { Bytes b; PutU32(b, 2); entry(b, "Nerd", 1, 0); PutU32(b, 1000); b.push_back('Z'); return b; },
         {"Nerd"}, Result::PartlyDamaged, "the achievement name's length 1000 runs past the end of the file"},
        {"a name length that reads no name where a kind's length reads the entries after it in step",
         [&] { Bytes b; PutU32(b, 2); PutU32(b, 6); b.insert(b.end(), {'N', 'e', 'r', 'd'}); b.push_back(1); PutU32(b, 0);
               // A length of 6 would take "Nerd", its achieved byte and one byte of its tag, which
               // names no kind; a length of 4 reads "Nerd" and leaves Zebra's entry in step.
               entry(b, "Zebra", 1, 0); return b; },
         {"Nerd", "Zebra"}, Result::Mended,
         "achievement 1 of 2 has the name length 6, which reads no achievement's name; with 4 it reads Nerd"},
        {"a count short of the entries that read in step to the end of the file",
         [&] { Bytes b; PutU32(b, 1); entry(b, "Zebra", 1, 0); entry(b, "Nerd", 1, 0); return b; },
         {"Zebra", "Nerd"}, Result::Mended,
         "the achievement count 1 stops short of the 2 entries that read in step to the end of the file"},
        {"a count short of entries that do not read in step: the bytes after the count's entries stop the reading",
         [&] { Bytes b; PutU32(b, 1); entry(b, "Zebra", 1, 0); entry(b, "Old", 1, 0); return b; },
         {"Zebra"}, Result::PartlyDamaged, "12 bytes follow the achievements"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh file: the fixed head plus that case's block.
        Bytes file = head;
        const Bytes block = c.block();
        file.insert(file.end(), block.begin(), block.end());
        PlayerProfile profile(0);
        ProfileMemoryStream stream(file);
        vadu::String why;
        EXPECT_EQ(profile.Read(stream, &why), c.result);
        // Only the start of the reason is compared; the reader may add more text after it.
        EXPECT_EQ(std::string(why.c_str()).substr(0, c.damage.size()), c.damage);
        // The reason is given exactly when the block was not read intact.
        EXPECT_EQ(why.empty(), c.damage.empty()) << why.c_str();
        for (int i = 0; i < 32; ++i) {
            const bool expected = std::find(c.achieved.begin(), c.achieved.end(), KindNames[i]) != c.achieved.end();
            EXPECT_EQ(profile.achievements.GetByIndex(i)->achieved, expected) << KindNames[i];
        }
    }
}

TEST_F(AchievementsTest, PopupsStackByTheScaleFadeForThreeAndAHalfSecondsAndThenStartOver)
{
    using vadu::lib3d::node::Node;
    const struct {
        float scale;
        float second, third;
    } cases[] = {{1.0f, -100.0f, -200.0f}, {0.75f, -75.0f, -150.0f}, {1.337f, -133.0f, -266.0f}};
    vadu::animate::Soul::Creator souls;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        gameplay_fakes::FakeShell shell;
        shell.scale = c.scale;
        ActionManager::ResetGlobal();
        Node root(vadu::Atom("Level"), nullptr);
        AchievementStackView view;
        Node* items[4];
        // The popups belong to `root` and go with it at the end of each case.
        for (Node*& item : items)
            item = new Node(vadu::Atom("Popup"), &root);
        for (int i = 0; i < 3; ++i)
            view.Show(items[i]);
        EXPECT_EQ(items[0]->get_position().y, 0.0f);
        EXPECT_EQ(items[1]->get_position().y, c.second);
        EXPECT_EQ(items[2]->get_position().y, c.third);
        EXPECT_EQ(items[1]->get_position().x, 0.0f);

        // 0.1 s in, 3.0 s held, 0.5 s out, played in frames of 1/20 s.
        const auto play = [](float seconds) {
            // Rounded to whole frames: 3.5 s makes 70 frames and 0.4 s makes 8.
            for (int frame = 0; frame < static_cast<int>(seconds * 20.0f + 0.5f); ++frame)
                ActionManager::Global().Update(0.05f);
        };
        // After 3.5 s all three are still shown, 0.1 s short of their 3.6-s life; 0.4 s more takes
        // every one of them off.
        play(3.5f);
        EXPECT_EQ(view.shownCount, 3);
        play(0.4f);
        EXPECT_EQ(view.shownCount, 0);
        // With all finished, the next one sits where the first did.
        view.Show(items[3]);
        // Once all popups have finished, the stack starts again from the top.
        EXPECT_EQ(items[3]->get_position().y, 0.0f);
        ActionManager::ResetGlobal();
    }
}

TEST_F(AchievementsTest, ALevelGoingAwayStopsItsPopupsBeforeTheirViewIsDeleted)
{
    using vadu::lib3d::node::Node;
    vadu::animate::Soul::Creator souls;
    gameplay_fakes::FakeShell shell;
    ActionManager::ResetGlobal();
    AchievementCollection& collection = Build();
    auto root = std::make_unique<Node>(vadu::Atom("Level"), nullptr);
    // Giving the collection a level creates its stack view and sets each kind's popup parent; kind
    // 7 is just one sample.
    collection.SetLevel(root.get());
    ASSERT_NE(collection.GetStackView(), nullptr);
    EXPECT_EQ(collection.GetByIndex(7)->popupParent, root.get());
    collection.GetStackView()->Show(new Node(vadu::Atom("Popup"), root.get()));
    // Lets the popup's sequence start, so there is something running when the level goes away.
    ActionManager::Global().Update(0.0f);

    // Taking the level away deletes the view and clears the parents, and must stop the running
    // sequence first.
    collection.SetLevel(nullptr);
    EXPECT_EQ(collection.GetStackView(), nullptr);
    EXPECT_EQ(collection.GetByIndex(7)->popupParent, nullptr);
    // Finishing the sequence now would call back into the deleted view.
    ActionManager::Global().Update(10.0f);
    // The root goes only after the actions have run, so no popup node is freed under a running
    // action.
    root.reset();
    ActionManager::ResetGlobal();

    // Between levels an unlock plays its sound and shows nothing.
    collection.GetByIndex(3)->Unlock();
    EXPECT_TRUE(collection.GetByIndex(3)->achieved);
    EXPECT_EQ(shell.sounds.size(), 1u);
}

TEST_F(AchievementsTest, TypedCodesUnlockEveryTimeAndDieWithTheirCollection)
{
    vadu::input::Manager::Creator input;
    gameplay::CheatCodes::ResetForTests();
    gameplay_fakes::FakeShell shell;
    const auto type = [](const std::u16string& text) {
        for (char16_t c : text) {
            // Each character goes in as a separate keyboard event, the way typed keys arrive.
            vadu::input::Event event(vadu::String("Keyboard"), vadu::WString(&c, &c + 1), 0.0);
            gameplay::CheatCodes::Instance().OnInput(event);
        }
    };
    AchievementCollection& collection = Build();
    type(u"PlekoTitanic");
    EXPECT_TRUE(collection.Find<AchievementTitanic>()->achieved);
    // The lower-case code unlocks as well, and again although `Titanic` is already achieved, so
    // two unlock sounds are heard.
    type(u"plekotitanic");
    EXPECT_EQ(std::count(shell.sounds.begin(), shell.sounds.end(), gameplay::SoundId::AchievementUnlock), 2);

    collection_.reset();
    // With the collection gone, its code does nothing: still just the two sounds.
    type(u"plekotitanic");
    EXPECT_EQ(shell.sounds.size(), 2u);

    // Every profile loaded builds a collection: the codes of those gone leave the list,
    // however many came and went, and the game's own two codes stay.
    Build();
    // The size of the list with exactly one collection alive; twenty rebuilds must come back to
    // it.
    const size_t withOne = gameplay::CheatCodes::Instance().Matchers().size();
    for (int i = 0; i < 20; ++i) {
        collection_.reset();
        Build();
    }
    EXPECT_EQ(gameplay::CheatCodes::Instance().Matchers().size(), withOne);
    collection_.reset();
    type(u"x");
    // The count is read after a key has gone through the list; with no collection left only the
    // game's own two codes remain.
    EXPECT_EQ(gameplay::CheatCodes::Instance().Matchers().size(), 2u);
    // Clears the list so the next test starts with none of these codes.
    gameplay::CheatCodes::ResetForTests();
}

} // namespace
