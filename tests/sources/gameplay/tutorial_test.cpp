// Tutorial scripts and their conditions, from small script files over a fake level, a
// fake shell and a framework screen whose pointer input is driven in scene coordinates.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <box2d/b2_body.h>

#include "game/controls/button.h"
#include "sources/gameplay/action_manager.h"
#include "sources/gameplay/kinds.h"
#include "sources/gameplay/tutorial.h"
#include "sources/gameplay/tutorial_condition.h"
#include "sources/gameplay/tutorial_nodes.h"
#include "tutorial_test_support.h"
#include "vadu/exception.h"
#include "vadu/lib3d/node/sprite.h"
#include "vadu/xml_document.h"

namespace gameplay_test {
namespace {

using gameplay::ShapeChain;
using gameplay::Tutorial;
using gameplay::TutorialCondition;
using gameplay::TutorialHint;
using vadu::math::Vector3;

// --- Conditions --------------------------------------------------------------------------

std::unique_ptr<TutorialCondition> condition_from(const std::string& element)
{
    // Parses the text as a whole document and reads the condition from its root, so each case is
    // one self-contained element; every case names its element A.
    const vadu::xml::parser::Document document(element.data(), element.size());
    return Tutorial::ReadCondition(document.get_root());
}

// What a condition may read: the current turn, the finished turns and the level.
struct Turn {
    int count = 0;
    int created = 0;
    int bombs = 0;
    std::vector<int> colours{};
    // How many records are appended before the current one is filled; 0 leaves the chain on its
    // first turn.
    int finishedTurns = 0;
    // Copied to the fake level's mana. Together with levelEnergy, this is what the mana conditions
    // read.
    float mana = 50.0f;
    int levelEnergy = 100;
    bool ended = false;
};

class TutorialConditionTest : public ::testing::Test {
protected:
    // Builds a fresh fake level on every call, appends finishedTurns records, then fills the
    // current record and the level's mana, energy and end flag before checking. Only the level is
    // new each time, so a condition with state of its own keeps that state across calls.
    bool check(TutorialCondition& condition, const Turn& turn)
    {
        gameplay_fakes::FakeLevel level;
        for (int i = 0; i < turn.finishedTurns; ++i)
            level.chain.Append();
        ShapeChain::Record& record = level.chain.Current();
        record.count = turn.count;
        record.created = turn.created;
        record.bombs = turn.bombs;
        // Each colour becomes a monster item in the turn's record, in the given order.
        for (int colour : turn.colours)
            record.items.push_back(ShapeChain::Item{gameplay::ShapeKind::Monster, colour});
        level.mana = turn.mana;
        level.settings.levelEnergy = turn.levelEnergy;
        level.ended = turn.ended;
        return condition.Check(level.chain);
    }

    // Captures log output, so tests can see whether reading a condition logged anything.
    test_support::LogCapture log_;
};

TEST_F(TutorialConditionTest, EachKindHoldsOnlyOnTheTurnsItNames)
{
    struct Case {
        const char* element;
        Turn turn;
        bool holds;
    };
    // By these cases, a Color matches only the first item: {2, 1} holds for Color 2 and {1, 2}
    // does not. The name red matches colour 3. ShapesCollectedForMonster needs all five colours
    // and no bomb. ManaDanger holds at mana 15 of energy 100 but not at 15.5, and never with zero
    // energy. Case matters: startLevel is not StartLevel, and an element without Value never
    // holds.
    const Case cases[] = {
        {R"(<A Value="StartLevel"/>)", {}, true},
        {R"(<A Value="StartLevel"/>)", {.finishedTurns = 1}, false},
        {R"(<A Value="FinishLevel"/>)", {}, false},
        {R"(<A Value="FinishLevel"/>)", {.ended = true}, true},
        {R"(<A Value="PreviousHintHide"/>)", {}, true},
        {R"(<A Value="Any"/>)", {.finishedTurns = 3}, true},
        {R"(<A Value="CollectMonster"/>)", {.count = 1, .colours = {4}}, true},
        {R"(<A Value="CollectMonster"/>)", {.count = 0, .colours = {4}}, false},
        {R"(<A Value="CollectMonster" Color="2"/>)", {.count = 1, .colours = {2, 1}}, true},
        {R"(<A Value="CollectMonster" Color="2"/>)", {.count = 1, .colours = {1, 2}}, false},
        {R"(<A Value="CollectMonster" Color="2"/>)", {.count = 0, .colours = {2}}, false},
        {R"(<A Value="CollectMonster" Color="red"/>)", {.count = 1, .colours = {3}}, true},
        {R"(<A Value="CreateMonster"/>)", {.created = 1}, true},
        {R"(<A Value="CreateMonster"/>)", {.count = 2}, false},
        {R"(<A Value="ShapesCollectedForMonster"/>)", {.colours = {0, 1, 2, 3, 4}}, true},
        {R"(<A Value="ShapesCollectedForMonster"/>)", {.colours = {0, 1, 2, 3}}, false},
        {R"(<A Value="ShapesCollectedForMonster"/>)", {.bombs = 1, .colours = {0, 1, 2, 3, 4}}, false},
        {R"(<A Value="ManaDanger"/>)", {.mana = 15.0f}, true},
        {R"(<A Value="ManaDanger"/>)", {.mana = 15.5f}, false},
        {R"(<A Value="ManaDanger"/>)", {.mana = 0.0f, .levelEnergy = 0}, false},
        {R"(<A Value="OnClickBottle"/>)", {.count = 1, .created = 1, .ended = true}, false},
        {R"(<A Value="ManaNotDanger"/>)", {.mana = 90.0f}, false},
        {R"(<A Value="startLevel"/>)", {}, false},
        {R"(<A/>)", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        std::unique_ptr<TutorialCondition> condition = condition_from(c.element);
        ASSERT_NE(condition, nullptr);
        EXPECT_EQ(check(*condition, c.turn), c.holds);
    }
}

// Every Value text, known kind or not, becomes the condition's name. The StepsCount attribute lets
// AfterStepsCount parse too. startLevel and OnClickBottle come back as NamedEventCondition.
TEST_F(TutorialConditionTest, NamesAreTheValueTextAndUnknownKindsAreNamedEvents)
{
    for (const char* value : {"OnClickBottle", "ManaNotDanger", "startLevel", "Any", "AfterStepsCount"}) {
        SCOPED_TRACE(value);
        std::unique_ptr<TutorialCondition> condition =
            condition_from(std::string("<A Value=\"") + value + "\" StepsCount=\"2\"/>");
        EXPECT_EQ(condition->name, vadu::Atom(value));
    }
    EXPECT_NE(dynamic_cast<gameplay::NamedEventCondition*>(condition_from(R"(<A Value="startLevel"/>)").get()),
              nullptr);
    EXPECT_NE(dynamic_cast<gameplay::NamedEventCondition*>(condition_from(R"(<A Value="OnClickBottle"/>)").get()),
              nullptr);
}

// Each case parses a fresh condition and checks it repeatedly against fresh levels, so the count
// lives in the condition: with StepsCount 3, the third check and every one after it hold. A
// missing or non-numeric StepsCount logs while parsing and then behaves like 0.
TEST_F(TutorialConditionTest, AfterStepsCountCountsItsOwnTestsAndNeverStartsOver)
{
    struct Case {
        const char* element;
        std::vector<bool> results;
        bool logs;
    };
    const Case cases[] = {
        {R"(<A Value="AfterStepsCount" StepsCount="3"/>)", {false, false, true, true, true}, false},
        {R"(<A Value="AfterStepsCount" StepsCount="0"/>)", {true, true}, false},
        {R"(<A Value="AfterStepsCount"/>)", {true}, true},
        {R"(<A Value="AfterStepsCount" StepsCount="three"/>)", {true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        // The log length before parsing; any growth during condition_from counts as logging.
        const size_t logged = log_.text().size();
        std::unique_ptr<TutorialCondition> condition = condition_from(c.element);
        EXPECT_EQ(log_.text().size() > logged, c.logs);
        std::vector<bool> results;
        for (size_t i = 0; i < c.results.size(); ++i)
            results.push_back(check(*condition, {}));
        EXPECT_EQ(results, c.results);
    }
}

// A chain built with no level: mana and finish conditions have no level to read, so both report
// false.
TEST_F(TutorialConditionTest, LevelConditionsDoNotHoldWithoutARunningLevel)
{
    ShapeChain chain(nullptr);
    EXPECT_FALSE(condition_from(R"(<A Value="ManaDanger"/>)")->Check(chain));
    EXPECT_FALSE(condition_from(R"(<A Value="FinishLevel"/>)")->Check(chain));
}

// --- Scripts -----------------------------------------------------------------------------

// A bubble of 200 x 100 whose lower-left corner is at the scene's origin.
const char* const FrameScene =
    R"(<Scene><Node Name="Inner"><TutorialNode Name="Frame" TextId="hint"><MinimumSize Value="200 100"/></TutorialNode></Node></Scene>)";

// Writes the scene files the scripts refer to: three identical 200 x 100 bubbles and one whose
// Frame is a plain sprite. It enables the screen's pointer input so that clicks reach the button.
class TutorialScriptTest : public TutorialFixture {
protected:
    TutorialScriptTest()
    {
        write("data/tutorials/a.scene", FrameScene);
        write("data/tutorials/b.scene", FrameScene);
        write("data/tutorials/c.scene", FrameScene);
        write("data/tutorials/plain.scene", R"(<Scene><Sprite Name="Frame"/></Scene>)");
        screen.GetInputManager()->SetEnabled(true);
    }
    // Drops the script in the destructor body, before any member or the base fixture is torn down.
    ~TutorialScriptTest() override { tutorial.reset(); }

    // Writes the hints into t.tutorial and loads it. A second call replaces the old script, which
    // is destroyed only after the new one is built.
    Tutorial& load(const std::string& hints)
    {
        write("data/tutorials/t.tutorial", "<Tutorial>" + hints + "</Tutorial>");
        tutorial = Tutorial::Load("t", root.get(), screen);
        EXPECT_NE(tutorial, nullptr);
        return *tutorial;
    }

    TutorialHint& hint(size_t index)
    {
        // hints is walked with std::advance, so it needs no random access; index must be below its
        // size.
        auto it = tutorial->hints.begin();
        std::advance(it, index);
        return **it;
    }
    bool visible(size_t index) { return hint(index).Scene()->is_visible(); }
    // Index of the current hint, counted from the start of hints.
    size_t position() { return static_cast<size_t>(std::distance(tutorial->hints.begin(), tutorial->current)); }

    // Frames of the level: the actions run and the clock advances while a hint is current.
    void run(float seconds, float step = 0.05f)
    {
        // The 1e-4 slack stops float rounding from adding a frame: 0.6 seconds at 0.05 runs 12
        // frames, not 13.
        for (float t = 0.0f; t < seconds - 1e-4f; t += step) {
            manager().Update(step);
            if (tutorial && tutorial->CurrentHint())
                tutorial->clock += step;
        }
    }
    void event() { tutorial->OnEvent(level.chain); }

    // A left click at a scene point; true when the pointer input marked the event taken.
    bool click(float x, float y)
    {
        game::input::PointingDeviceInputManagerImpl* input = screen.GetInputManager();
        // Away first: a move too small to count would keep what was hovered before.
        vadu::input::Event away("Mouse", "Axis_X", true, 0.0);
        input->HandleEvent(away, -9999.0, 9999.0);
        vadu::input::Event move("Mouse", "Axis_X", true, 0.0);
        // Scene y points up and the input's y points down, so y is negated while x passes as is.
        input->HandleEvent(move, x, -y);
        vadu::input::Event press("Mouse", "Left Button", true, 1.0);
        input->HandleEvent(press, x, -y);
        vadu::input::Event release("Mouse", "Left Button", false, 0.0);
        input->HandleEvent(release, x, -y);
        // The release event's handled flag tells whether something under the pointer took the
        // click.
        return release.handled != 0;
    }

    // Supplies the player's points, which DisableOnEndlessMana reads.
    gameplay_fakes::FakeShell shell;
    // The fake level whose chain feeds event().
    gameplay_fakes::FakeLevel level;
    game::Screen screen{nullptr};
    // Parent of every hint scene; one test resets it while the script still lives.
    std::unique_ptr<Node> root = std::make_unique<Node>("Root", nullptr);
    std::unique_ptr<Tutorial> tutorial;
};

TEST_F(TutorialScriptTest, AScriptWithoutHintsFinishesOnItsFirstEvent)
{
    // A body with no Hint elements, or with only elements of other names, gives a script with no
    // hints; it finishes on the first event, not at load.
    for (const char* body : {"", "<Note/><Other Scene=\"data/tutorials/a.scene\"/>"}) {
        SCOPED_TRACE(body);
        Tutorial& script = load(body);
        EXPECT_TRUE(script.hints.empty());
        EXPECT_FALSE(script.finished);
        event();
        EXPECT_TRUE(script.finished);
        EXPECT_EQ(script.CurrentHint(), nullptr);
    }
}

TEST_F(TutorialScriptTest, LoadingReadsTheHintsInOrderHiddenUnderTheParentWithTheirSettings)
{
    // The upper-case path still finds a.scene, and True, 1 and TRUE all read as true. The second
    // Hint has no show or hide action, and both stay null.
    Tutorial& script = load(R"(<Hint Scene="DATA/Tutorials/A.scene" MinimumTime="2.5" FastAppear="True"
                                     DisableGameActions="1" DisableOnEndlessMana="TRUE">
                                 <ShowAction Value="StartLevel"/><ShowAction Value="Any"/>
                                 <HideAction Value="CreateMonster"/></Hint>
                               <Hint Scene="data/tutorials/b.scene" FastAppear="yes" MinimumTime=""/>)");
    ASSERT_EQ(script.hints.size(), 2u);
    EXPECT_EQ(script.CurrentHint(), &hint(0));
    EXPECT_EQ(hint(0).Scene()->get_parent(), root.get());
    EXPECT_FALSE(visible(0));
    EXPECT_FALSE(visible(1));
    EXPECT_FLOAT_EQ(hint(0).minimumTime, 2.5f);
    EXPECT_TRUE(hint(0).fastAppear);
    EXPECT_TRUE(hint(0).disableGameActions);
    EXPECT_TRUE(hint(0).disableOnEndlessMana);
    EXPECT_EQ(hint(0).showCondition->name, vadu::Atom("StartLevel"));
    EXPECT_EQ(hint(0).hideCondition->name, vadu::Atom("CreateMonster"));
    // A word the bool converter does not know keeps the default, and says so.
    EXPECT_FALSE(hint(1).fastAppear);
    EXPECT_NE(logged_.text().find("yes"), std::string::npos);
    EXPECT_FLOAT_EQ(hint(1).minimumTime, 0.0f);
    EXPECT_EQ(hint(1).showCondition, nullptr);
    EXPECT_EQ(hint(1).hideCondition, nullptr);
    EXPECT_TRUE(hint(1).notShownYet);
}

TEST_F(TutorialScriptTest, MissingBrokenAndUnparsableFiles)
{
    // A level without a script of its own has no file, which is worth no line; a script the
    // game names itself is part of its data, and its absence is said.
    EXPECT_EQ(Tutorial::Load("nothing_here", root.get(), screen), nullptr);
    // The Level source and the default both stay silent about a missing file; only the Game source
    // logs, with the full path.
    EXPECT_EQ(Tutorial::Load("nothing_here", root.get(), screen, gameplay::TutorialSource::Level), nullptr);
    EXPECT_EQ(logged_.text(), "");
    EXPECT_EQ(Tutorial::Load("nothing_here", root.get(), screen, gameplay::TutorialSource::Game), nullptr);
    EXPECT_EQ(logged_.text(),
              "Tutorial: \"data/tutorials/nothing_here.tutorial\" is not there; the level plays without it\n");
    EXPECT_TRUE(screen.GetControlList().empty());

    write("data/tutorials/bad.tutorial", R"(<Tutorial><Hint Scene="data/tutorials/missing.scene"/></Tutorial>)");
    // A hint scene that cannot load makes Load throw GluckBadResource instead of returning null.
    try {
        Tutorial::Load("bad", root.get(), screen);
        FAIL() << "a hint scene that does not load must raise";
    } catch (const vadu::GluckBadResource& error) {
        EXPECT_EQ(to_std(error.get_description()), "error parsing resource");
    }
    // The half-built script went with its button.
    EXPECT_TRUE(screen.GetControlList().empty());

    // A torn XML file makes Load return null and log a line naming the file.
    write("data/tutorials/torn.tutorial", "<Tutorial><Hint");
    EXPECT_EQ(Tutorial::Load("torn", root.get(), screen), nullptr);
    EXPECT_NE(logged_.text().find("torn.tutorial"), std::string::npos);
}

// Where no log exists yet the same scripts are left out just as quietly: the level plays
// without them, and nothing is thrown for the line about them.
TEST_F(TutorialScriptTest, WithoutALogAMissingOrTornScriptIsStillLeftOut)
{
    write("data/tutorials/torn.tutorial", "<Tutorial><Hint");
    // With no log set, both a missing Game script and a torn one must return null without
    // throwing.
    vadu::logs::set_log(nullptr);
    for (const char* name : {"nothing_here", "torn"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<Tutorial> loaded;
        EXPECT_NO_THROW(loaded = Tutorial::Load(name, root.get(), screen, gameplay::TutorialSource::Game));
        EXPECT_EQ(loaded, nullptr);
    }
    EXPECT_TRUE(screen.GetControlList().empty());
}

TEST_F(TutorialScriptTest, PreviousHintHideShowsTheNextHintAsThePreviousPasses)
{
    Tutorial& script = load(R"(<Hint Scene="data/tutorials/a.scene"><ShowAction Value="StartLevel"/><HideAction Value="Any"/></Hint>
                               <Hint Scene="data/tutorials/b.scene"><ShowAction Value="PreviousHintHide"/><HideAction Value="CreateMonster"/></Hint>)");
    event();
    EXPECT_TRUE(script.hintShowing);
    EXPECT_FALSE(hint(0).notShownYet);
    // Running 0.6 seconds lets the fade-in finish.
    run(0.6f);
    EXPECT_TRUE(visible(0));

    // Appending a record ends the turn and meets Any. The first hint passes, and the second, shown
    // on PreviousHintHide, becomes current at once, stamped with the script's clock.
    level.chain.Append();
    event();
    EXPECT_EQ(position(), 1u);
    EXPECT_FALSE(hint(1).notShownYet);
    EXPECT_TRUE(script.hintShowing);
    EXPECT_FLOAT_EQ(hint(1).shownAt, script.clock);
    // The previous one fades out first, then the next one fades in.
    run(0.3f);
    EXPECT_TRUE(visible(0));
    EXPECT_FALSE(visible(1));
    run(1.0f);
    EXPECT_FALSE(visible(0));
    EXPECT_TRUE(visible(1));

    // created = 1 meets CreateMonster, so the second hint hides and no hint is current; the event
    // after the fade-out finishes the script.
    level.chain.Current().created = 1;
    event();
    EXPECT_EQ(script.CurrentHint(), nullptr);
    EXPECT_FALSE(script.hintShowing);
    run(0.6f);
    EXPECT_FALSE(visible(1));
    event();
    EXPECT_TRUE(script.finished);
}

TEST_F(TutorialScriptTest, FastAppearShowsTheNextHintAtOnceWhileThePreviousFades)
{
    // Without FastAppear the next hint waits for the previous fade-out. With it, both are visible
    // right after the event, and 0.6 seconds later only the new one is.
    load(R"(<Hint Scene="data/tutorials/a.scene"><ShowAction Value="Any"/><HideAction Value="CreateMonster"/></Hint>
            <Hint Scene="data/tutorials/b.scene" FastAppear="true"><ShowAction Value="PreviousHintHide"/></Hint>)");
    event();
    run(0.6f);
    level.chain.Current().created = 1;
    event();
    EXPECT_TRUE(visible(1));
    EXPECT_TRUE(visible(0));
    run(0.6f);
    EXPECT_FALSE(visible(0));
    EXPECT_TRUE(visible(1));
}

TEST_F(TutorialScriptTest, AClickOnTheBubbleHidesTheHintAndTheNextEventStillPassesIt)
{
    Tutorial& script = load(R"(<Hint Scene="data/tutorials/a.scene"><ShowAction Value="Any"/><HideAction Value="CreateMonster"/></Hint>
                               <Hint Scene="data/tutorials/b.scene"><ShowAction Value="CollectMonster"/></Hint>)");
    game::controls::Button* button = script.GetButton();
    ASSERT_NE(button, nullptr);
    // The button stays disabled, and a click on the bubble is not taken, until a hint is up.
    EXPECT_FALSE(button->IsEnabled());
    EXPECT_FALSE(click(100.0f, 50.0f));

    event();
    run(0.6f);
    EXPECT_TRUE(button->IsEnabled());
    // A click inside the bubble, 200 x 100 at the origin, hides the hint but leaves it current.
    EXPECT_TRUE(click(100.0f, 50.0f));
    EXPECT_FALSE(script.hintShowing);
    EXPECT_FALSE(button->IsEnabled());
    run(0.6f);
    EXPECT_FALSE(visible(0));
    EXPECT_EQ(position(), 0u);

    // Its show condition still holds, but it was shown once.
    event();
    run(0.6f);
    EXPECT_FALSE(visible(0));
    EXPECT_EQ(position(), 0u);

    // created = 1 meets the hide condition, so the script moves to the second hint. Its
    // CollectMonster condition does not hold here, so neither hint shows.
    level.chain.Current().created = 1;
    event();
    EXPECT_EQ(position(), 1u);
    run(0.6f);
    EXPECT_FALSE(visible(0));
    EXPECT_FALSE(visible(1));
}

TEST_F(TutorialScriptTest, TheClickCatcherLiesOverTheBubbleWhereverTheSceneIs)
{
    write("data/tutorials/a.scene", R"(<Scene><TutorialNode Name="Frame" Position="300 200 0"><MinimumSize Value="200 100"/>
                                         <Alignment Value="0.5 0.5"/></TutorialNode></Scene>)");
    // The root at (-50, 20) plus the frame at (300, 200) gives (250, 220); centred alignment of
    // the 200 x 100 bubble puts its lower-left corner at (150, 170).
    root->set_position({-50.0f, 20.0f, 0.0f});
    Tutorial& script = load(R"(<Hint Scene="data/tutorials/a.scene"><ShowAction Value="Any"/></Hint>)");
    event();
    const auto& rectangle = script.GetButton()->GetButtonImpl()->GetRectangle();
    EXPECT_EQ(rectangle, (std::array<float, 4>{150.0f, 170.0f, 200.0f, 100.0f}));
    // Points one unit outside the left and top edges miss; one unit inside the far corner, (349,
    // 269) against (350, 270), hits.
    EXPECT_FALSE(click(149.0f, 220.0f));
    EXPECT_FALSE(click(250.0f, 271.0f));
    EXPECT_TRUE(script.hintShowing);
    EXPECT_TRUE(click(349.0f, 269.0f));
    EXPECT_FALSE(script.hintShowing);
}

// A hint that names a shape stands on it while it shows: the scene's origin on the shape's
// whole-pixel position (keeping the scene's depth), the click catcher over the bubble where
// it went; and the cannons hold their fire meanwhile, as long as a tap on the shape collects
// its group or may yet: its partner linked to it, or still on its way to it. A hidden hint, a
// shape gone, a partner gone (before the two ever linked, or after) or lying still apart from
// it, and a name no shape bears leave the cannons free; the first two also leave the scene
// where it is.
TEST_F(TutorialScriptTest, AHintStandsOnItsShapeWhileItShowsAndHoldsTheCannonsMeanwhile)
{
    // The scene's origin sits at (-300, -200, -5) until the hint shows; its bubble stands 60 above
    // that origin, centred in x.
    write("data/tutorials/s.scene", R"(<Scene Position="-300 -200 -5"><TutorialNode Name="Frame" TextId="hint" Position="0 60 -1">
                                         <MinimumSize Value="200 100"/><Alignment Value="0.5 0"/></TutorialNode></Scene>)");
    auto* middle = level.Add(std::make_unique<gameplay::Monster>(level.World(), vadu::Atom("Middle"), 3));
    // Of another colour: no partner of the middle one's.
    level.Add(std::make_unique<gameplay::Monster>(level.World(), vadu::Atom("Other"), 2))->SetPosition({100.0f, 300.0f});
    const auto scene_at = [&] { return hint(0).Scene()->get_global_position(); };
    const auto rectangle = [&] { return tutorial->GetButton()->GetButtonImpl()->GetRectangle(); };
    // Every body on the field comes to rest, as the world lets bodies that stay still sleep.
    const auto rest = [&] {
        for (gameplay::Shape* shape : level.shapes)
            shape->GetBody()->SetAwake(false);
    };
    gameplay::Monster* partner = nullptr;

    struct Case {
        const char* what;
        bool linked;
        std::function<void()> after;
        bool holds;
        bool follows;
    };
    // holds is what HoldsCannons gives after the case's change; follows is whether the scene still
    // tracks Middle afterwards.
    const Case cases[] = {
        {"shown", true, [] {}, true, true},
        {"shown before its group links", false, [] {}, true, true},
        {"hidden by a click", true, [&] { EXPECT_TRUE(click(400.0f, 160.0f)); }, false, false},
        {"its group's partner gone", true, [&] { partner->Die(); }, false, true},
        {"its partner gone before they linked", false, [&] { partner->Die(); }, false, true},
        {"its partner lying still apart from it", false, rest, false, true},
        {"its shape gone", true, [&] { middle->Die(); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A group of two, the least the level collects.
        ASSERT_EQ(level.settings.minChain, 2);
        // A fresh partner of Middle's colour for each case, placed at (700, 400); it dies at the
        // end of the case.
        partner = level.Add(std::make_unique<gameplay::Monster>(level.World(), vadu::Atom("Partner"), 3));
        partner->SetPosition({700.0f, 400.0f});
        if (c.linked) {
            level.links.CreateLink(middle, partner);
            middle->UpdateGroup();
        }
        // Every body is woken, so an unlinked partner counts as on its way until rest puts the
        // bodies to sleep.
        for (gameplay::Shape* shape : level.shapes)
            shape->GetBody()->SetAwake(true);
        // The fractional position checks that the scene drops to whole pixels: (400.6, 50.7) gives
        // (400, 50), keeping depth -5.
        middle->SetPosition({400.6f, 50.7f});
        Tutorial& script = load(R"(<Hint Scene="data/tutorials/s.scene" Shape="Middle"><ShowAction Value="Any"/>
                                   <HideAction Value="CreateMonster"/></Hint>)");
        // Loading alone neither moves the scene nor holds the cannons; only showing does.
        EXPECT_EQ(scene_at(), (Vector3{-300.0f, -200.0f, -5.0f}));
        EXPECT_FALSE(script.HoldsCannons());
        event();
        EXPECT_EQ(scene_at(), (Vector3{400.0f, 50.0f, -5.0f}));
        // The bubble, 60 above and centred, gives left 400 - 100 = 300 and bottom 50 + 60 = 110.
        EXPECT_EQ(rectangle(), (std::array<float, 4>{300.0f, 110.0f, 200.0f, 100.0f}));
        EXPECT_TRUE(script.HoldsCannons());
        // The level's frame: the group is there, or on its way.
        script.FollowShape();
        EXPECT_TRUE(script.HoldsCannons());

        c.after();
        // Moved to (460.2, 80.9), a following scene goes to (460, 80) and the rectangle to (360,
        // 140).
        middle->SetPosition({460.2f, 80.9f});
        script.FollowShape();
        EXPECT_EQ(script.HoldsCannons(), c.holds);
        if (c.follows) {
            EXPECT_EQ(scene_at(), (Vector3{460.0f, 80.0f, -5.0f}));
            EXPECT_EQ(rectangle(), (std::array<float, 4>{360.0f, 140.0f, 200.0f, 100.0f}));
            // A click inside the moved rectangle hides the hint, and the hold ends with it.
            EXPECT_TRUE(click(555.0f, 235.0f));
            EXPECT_FALSE(script.HoldsCannons());
        } else {
            EXPECT_EQ(scene_at(), (Vector3{400.0f, 50.0f, -5.0f}));
        }
        partner->Die();
    }

    // A Shape name that no shape bears leaves the scene in place, never holds the cannons, and
    // logs the name.
    load(R"(<Hint Scene="data/tutorials/s.scene" Shape="Nobody"><ShowAction Value="Any"/></Hint>)");
    event();
    EXPECT_EQ(scene_at(), (Vector3{-300.0f, -200.0f, -5.0f}));
    EXPECT_FALSE(tutorial->HoldsCannons());
    EXPECT_NE(logged_.text().find("Nobody"), std::string::npos);
}

TEST_F(TutorialScriptTest, AHintWithoutAFrameShowsAndTheButtonKeepsItsRectangle)
{
    // The plain scene's Frame is a sprite, not a TutorialNode. Its hint still shows, and the
    // rectangle stays all zero until a hint with a bubble sets it.
    Tutorial& script = load(R"(<Hint Scene="data/tutorials/plain.scene"><ShowAction Value="Any"/><HideAction Value="CreateMonster"/></Hint>
                               <Hint Scene="data/tutorials/a.scene"><ShowAction Value="Any"/><HideAction Value="CreateMonster"/></Hint>
                               <Hint Scene="data/tutorials/plain.scene"><ShowAction Value="Any"/></Hint>)");
    game::controls::ButtonImpl* button = script.GetButton()->GetButtonImpl();
    event();
    EXPECT_TRUE(script.hintShowing);
    EXPECT_EQ(button->GetRectangle(), (std::array<float, 4>{}));
    run(0.6f);
    EXPECT_TRUE(visible(0));

    level.chain.Current().created = 1;
    event();
    EXPECT_EQ(button->GetRectangle(), (std::array<float, 4>{0.0f, 0.0f, 200.0f, 100.0f}));
    event();
    // The event that hides the second hint shows the third, plain one, which keeps the 200 x 100
    // rectangle the second one left.
    EXPECT_EQ(position(), 2u);
    EXPECT_TRUE(script.hintShowing);
    EXPECT_EQ(button->GetRectangle(), (std::array<float, 4>{0.0f, 0.0f, 200.0f, 100.0f}));
}

TEST_F(TutorialScriptTest, MinimumTimeHoldsTurnEventsButNotNamedEvents)
{
    // MinimumTime 3 stops Any from hiding the first hint at clock 2.9 but not at 3.0. Named events
    // ignore it: Leave before Go does nothing, Go shows the second hint, and Leave hides it right
    // away.
    Tutorial& script = load(R"(<Hint Scene="data/tutorials/a.scene" MinimumTime="3"><ShowAction Value="Any"/><HideAction Value="Any"/></Hint>
                               <Hint Scene="data/tutorials/b.scene" MinimumTime="3"><ShowAction Value="Go"/><HideAction Value="Leave"/></Hint>)");
    event();
    script.clock = 2.9f;
    event();
    EXPECT_EQ(position(), 0u);
    script.clock = 3.0f;
    event();
    EXPECT_EQ(position(), 1u);

    script.OnNamedEvent(vadu::Atom("Leave"));
    EXPECT_TRUE(hint(1).notShownYet);
    script.OnNamedEvent(vadu::Atom("Go"));
    EXPECT_FALSE(hint(1).notShownYet);
    script.OnNamedEvent(vadu::Atom("Leave"));
    EXPECT_EQ(script.CurrentHint(), nullptr);
    // With no hint left, a further named event finishes the script.
    script.OnNamedEvent(vadu::Atom("Go"));
    EXPECT_TRUE(script.finished);
}

TEST_F(TutorialScriptTest, DisableOnEndlessManaSkipsTheHintOnlyForEndlessMana)
{
    struct Case {
        int points;
        const char* attribute;
        bool shown;
    };
    // Endless mana is 100000 points from the shell; 99999 does not count. A skipped hint leaves
    // the button disabled and the script on the next hint, which shows on the following event.
    const Case cases[] = {
        {100000, R"(DisableOnEndlessMana="true")", false},
        {99999, R"(DisableOnEndlessMana="true")", true},
        {100000, "", true},
        {100000, R"(DisableOnEndlessMana="false")", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.points) + " " + c.attribute);
        shell.SetPoints(c.points);
        Tutorial& script = load(std::string(R"(<Hint Scene="data/tutorials/a.scene" )") + c.attribute +
                                R"(><ShowAction Value="Any"/><HideAction Value="CreateMonster"/></Hint>
                                   <Hint Scene="data/tutorials/b.scene"><ShowAction Value="Any"/></Hint>)");
        event();
        run(0.6f);
        EXPECT_EQ(visible(0), c.shown);
        EXPECT_EQ(script.hintShowing, c.shown);
        EXPECT_EQ(script.GetButton()->IsEnabled(), c.shown);
        EXPECT_EQ(position(), c.shown ? 0u : 1u);
        if (!c.shown) {
            event();
            run(0.6f);
            EXPECT_TRUE(visible(1));
        }
    }
}

TEST_F(TutorialScriptTest, AHintWithoutAShowActionBlocksTheScriptUntilAbort)
{
    // A hint with no show action never shows, whatever event or named event comes, and the hints
    // after it never get their turn; only Abort ends the script.
    Tutorial& script = load(R"(<Hint Scene="data/tutorials/a.scene"><HideAction Value="Any"/></Hint>
                               <Hint Scene="data/tutorials/b.scene"><ShowAction Value="Any"/></Hint>)");
    for (int i = 0; i < 3; ++i) {
        event();
        script.OnNamedEvent(vadu::Atom("Any"));
    }
    run(0.6f);
    EXPECT_EQ(position(), 0u);
    EXPECT_FALSE(visible(0));
    EXPECT_FALSE(visible(1));
    EXPECT_FALSE(script.finished);
    script.Abort();
    EXPECT_TRUE(script.finished);
    EXPECT_EQ(script.CurrentHint(), nullptr);
}

TEST_F(TutorialScriptTest, AbortHidesAShownHint)
{
    // DisablesGameActions is true only while the hint that asks for it is showing. Abort clears
    // it, disables the button and lets the scene fade out.
    Tutorial& script = load(R"(<Hint Scene="data/tutorials/a.scene" DisableGameActions="true"><ShowAction Value="Any"/></Hint>)");
    EXPECT_FALSE(script.DisablesGameActions());
    event();
    run(0.6f);
    EXPECT_TRUE(script.DisablesGameActions());
    script.Abort();
    EXPECT_FALSE(script.hintShowing);
    EXPECT_FALSE(script.DisablesGameActions());
    EXPECT_FALSE(script.GetButton()->IsEnabled());
    run(0.6f);
    EXPECT_FALSE(visible(0));
}

TEST_F(TutorialScriptTest, AHintHiddenBeforeItsFadeInStartedStaysHidden)
{
    Tutorial& script = load(R"(<Hint Scene="data/tutorials/a.scene"><ShowAction Value="Any"/></Hint>)");
    event();
    // HideHint right after the show event, before any frame has run, keeps the scene hidden
    // through the time the fade-in would take.
    script.HideHint(hint(0));
    run(0.6f);
    EXPECT_FALSE(visible(0));
}

TEST_F(TutorialScriptTest, AClickAfterTheScriptWasReplacedReachesNothing)
{
    load(R"(<Hint Scene="data/tutorials/a.scene"><ShowAction Value="Any"/></Hint>)");
    event();
    run(0.6f);
    EXPECT_EQ(screen.GetControlList().size(), 1u);
    // The level replaces its script.
    load(R"(<Hint Scene="data/tutorials/b.scene"><ShowAction Value="CreateMonster"/></Hint>)");
    EXPECT_EQ(screen.GetControlList().size(), 1u);
    EXPECT_FALSE(click(100.0f, 50.0f));
    tutorial.reset();
    EXPECT_TRUE(screen.GetControlList().empty());
    EXPECT_FALSE(click(100.0f, 50.0f));
}

TEST_F(TutorialScriptTest, AScriptOutlivingItsParentDoesNotDeleteTheScenesTwice)
{
    load(R"(<Hint Scene="data/tutorials/a.scene"><ShowAction Value="Any"/></Hint>)");
    event();
    // Resetting root destroys the hint scenes with it. The hint then reports a null scene, and
    // later events, frames and Abort must run without deleting the scenes again.
    root.reset();
    EXPECT_EQ(hint(0).Scene(), nullptr);
    event();
    run(0.6f);
    tutorial->Abort();
}

} // namespace
} // namespace gameplay_test
