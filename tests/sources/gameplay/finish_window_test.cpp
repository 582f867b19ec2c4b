/*
 * Tests the window that ends a level over a scene built by hand. The scene has two hidden window
 * nodes at y 700 with four recording labels each, six named buttons, a recording screen manager
 * held by the service provider, and a shell whose first level leads to the second. Each test
 * builds a FinishWindow on the screen and opens it with an earned score and the fake level. It
 * then steps the slide in 1/60 s frames and clicks buttons by emitting their click signals. It
 * checks labels, node positions, recorded screen requests, sounds, and the shell's current level
 * and game-complete flag.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/controls/button.h"
#include "game/screen.h"
#include "game/screen_manager.h"
#include "game/service_provider.h"
#include "hud_test_support.h"
#include "sources/gameplay/finish_window.h"
#include "vadu/input.h"

namespace {

using gameplay::FinishWindow;
using hud_test::RecordingText;
using vadu::lib3d::node::Node;
using vadu::math::Vector3;

// The framework's screen manager, noting the requests instead of building screens.
class RecordingScreenManager : public game::ScreenManager {
public:
    // Records "change <exit>", plus " purge" when asked. No expected list below carries " purge",
    // so a purging change fails every case.
    void ChangeScreen(const vadu::String& exit, bool purge) override
    {
        requests.push_back(std::string("change ") + exit.c_str() + (purge ? " purge" : ""));
    }
    void PushScreen(const vadu::String& exit) override { requests.push_back(std::string("push ") + exit.c_str()); }
    // Requests are kept in call order. open_standing clears the list before each opening, so a
    // case sees only what its clicks caused.
    std::vector<std::string> requests;
};

// A shell with a level list: levels 1 and 2, the first followed by the second.
class ListShell : public gameplay_fakes::FakeShell {
public:
    ListShell()
    {
        levels[0].number = 1;
        levels[1].number = 2;
    }
    gameplay::LevelProfile* NextLevel(const gameplay::LevelProfile& level) override
    {
        // Compares addresses, so only levels[0] has a next level, levels[1]. Every other profile,
        // a copy of levels[0] included, gets nullptr and counts as the last level.
        return &level == &levels[0] ? &levels[1] : nullptr;
    }
    bool AllLevelsCompleted() const override { return allCompleted; }
    // The total-score label reads bestScore through this, as in the first test: 2500000 shows as
    // "2,500,000".
    int GetLevelScore(const gameplay::LevelProfile& level) const override { return level.bestScore; }

    gameplay::LevelProfile levels[2];
    bool allCompleted = false;
};

class RecordedLevel : public gameplay_fakes::FakeLevel {
public:
    // Returns whichever profile the test points record at; the fixture starts it at levels[0], the
    // level with a successor.
    gameplay::LevelProfile* Record() override { return record; }
    gameplay::LevelProfile* record = nullptr;
};

class FinishWindowTest : public hud_test::HudTest {
protected:
    // provider is declared before screen, so it already exists when the screen is given its
    // address here.
    FinishWindowTest() : screen(std::make_unique<game::Screen>(&provider))
    {
        auto recording = std::make_unique<RecordingScreenManager>();
        manager_ = recording.get();
        // The provider takes ownership of the manager; manager_ keeps a raw pointer only for
        // reading the requests.
        provider.Register<game::ScreenManager>(std::move(recording));
        auto scene = std::make_unique<Node>("Scene", nullptr);
        for (const char* window : {"FinishWindow", "GameoverWindow"}) {
            Node* node = new Node(window, scene.get());
            // Both windows start hidden and 700 below their resting place. The slide ends at y 0
            // and keeps z 60, which the tests check.
            node->set_position(Vector3{0.0f, 700.0f, 60.0f});
            node->set_visible(false);
            // Chooses the label prefix by content, so the labels are named FinishTurns,
            // GameoverEarned and so on.
            const std::string prefix = window == std::string("FinishWindow") ? "Finish" : "Gameover";
            for (const char* label : {"Turns", "MaxCombo", "Earned", "TotalScore"})
                new RecordingText((prefix + label).c_str(), node);
        }
        screen->SetSceneRoot(std::move(scene));
        for (const char* name : {"FinishButtonBack", "FinishButtonStore", "FinishButtonContinue",
                                 "GameoverButtonBack", "GameoverButtonStore", "GameoverButtonRestart"}) {
            auto button = std::make_unique<game::controls::Button>();
            button->SetName(name);
            screen->AddControl(std::move(button));
        }
        level.record = &shell.levels[0];
    }
    // Destroys the screen and its buttons in the body, before level and every other member, and
    // before the base fixture.
    ~FinishWindowTest() override { screen.reset(); }

    void click(const char* name)
    {
        game::controls::Control* control = screen->FindControl(name);
        // A fatal assertion here leaves only click, not the test. The test goes on and fails later
        // on its expectations.
        ASSERT_NE(control, nullptr) << name;
        // Emits the button's click signal directly, with the control as sender, and no input is
        // involved.
        game::controls::as_button(control)->GetClickSignal().Emit(control);
    }
    std::string label(const char* name)
    {
        auto* text = static_cast<RecordingText*>(screen->GetSceneRoot()->find_child(name, true));
        // An absent label gives "(missing)" rather than a null dereference, so the failing
        // comparison shows what happened.
        return text ? text->text() : "(missing)";
    }
    Node* node(const char* name) { return screen->GetSceneRoot()->find_child(name, true); }
    // Advances the window's slide as the in-level screen does, in frames of 1/60 s.
    void slide(FinishWindow& window, float seconds)
    {
        // The 1e-4 margin keeps float sums from adding a frame: 0.25 s is 15 frames and 0.55 s is
        // 33. An accumulated 15/60 just under 0.25 would otherwise run a 16th.
        for (float t = 0.0f; t < seconds - 1e-4f; t += 1.0f / 60.0f)
            window.Update(1.0f / 60.0f);
    }
    // Opens either kind of window and lets it slide fully in, with nothing asked or heard yet.
    void open_standing(FinishWindow& window, bool finish)
    {
        manager_->requests.clear();
        shell.sounds.clear();
        if (finish)
            window.OpenFinish(100, level);
        else
            window.OpenGameover(100, level);
        // 0.6 s is 36 frames, past the 33 frames by which the first test sees the slide finished.
        slide(window, 0.6f);
    }

    ListShell shell;
    vadu::input::Manager::Creator input_;
    game::ServiceProvider provider;
    RecordingScreenManager* manager_ = nullptr;
    std::unique_ptr<game::Screen> screen;
    RecordedLevel level;
};

TEST_F(FinishWindowTest, TheFinishWindowSlidesInWithTheLevelsFigures)
{
    FinishWindow window(*screen);
    // Each Append adds a turn to the chain, so the turns label should read 7.
    for (int i = 0; i < 7; ++i)
        level.chain.Append();
    shell.levels[0].bestScore = 2500000;
    window.OpenFinish(1234567, level);
    Node* finish = node("FinishWindow");
    EXPECT_TRUE(finish->is_visible());
    EXPECT_FALSE(node("GameoverWindow")->is_visible());
    EXPECT_TRUE(window.IsFinish());
    EXPECT_EQ(label("FinishTurns"), "7");
    EXPECT_EQ(label("FinishMaxCombo"), std::to_string(level.chain.BestCombo()));
    EXPECT_EQ(label("FinishEarned"), "1,234,567");
    EXPECT_EQ(label("FinishTotalScore"), "2,500,000");

    slide(window, 0.25f);
    EXPECT_GT(finish->get_position().y, 0.0f);
    // After 15 of 33 frames, less than a quarter of the 700 is left to go.
    EXPECT_LT(finish->get_position().y, 700.0f * 0.25f) << "eases out: most of the way in the first half";
    slide(window, 0.3f);
    EXPECT_EQ(finish->get_position(), (Vector3{0.0f, 0.0f, 60.0f}));
    // A finished slide is dropped, and sliding in asks the screen manager for nothing.
    EXPECT_EQ(window.GetSlide(), nullptr);
    EXPECT_TRUE(manager_->requests.empty());
}

TEST_F(FinishWindowTest, TheGameoverWindowShowsItsOwnLabels)
{
    FinishWindow window(*screen);
    level.chain.Append();
    window.OpenGameover(-1500, level);
    EXPECT_FALSE(window.IsFinish());
    EXPECT_TRUE(node("GameoverWindow")->is_visible());
    EXPECT_FALSE(node("FinishWindow")->is_visible());
    EXPECT_EQ(label("GameoverTurns"), "1");
    EXPECT_EQ(label("GameoverMaxCombo"), std::to_string(level.chain.BestCombo()));
    // A negative earned score keeps its sign and still gets thousands separators.
    EXPECT_EQ(label("GameoverEarned"), "-1,500");
    EXPECT_EQ(label("GameoverTotalScore"), "") << "the game-over window has no total";
}

TEST_F(FinishWindowTest, ButtonsSlideTheWindowOutAndThenChangeTheScreen)
{
    const struct {
        bool finish;
        const char* button;
        gameplay::LevelProfile* record;
        bool allCompleted;
        float endX;
        std::vector<std::string> requests;
        // Reading the second row: Continue on levels[0] slides right to x 960, then asks for
        // Restart and makes levels[1] current. On levels[1], the last level, Continue goes to the
        // menu. With allCompleted set, the finish window asks for GameComplete from either button.
        int currentLevel; // index into the shell's levels, -1 for none
    } cases[] = {
        {true, "FinishButtonBack", &shell.levels[0], false, -960.0f, {"change Menu"}, -1},
        {true, "FinishButtonContinue", &shell.levels[0], false, 960.0f, {"change Restart"}, 1},
        {true, "FinishButtonContinue", &shell.levels[1], false, 960.0f, {"change Menu"}, -1},
        {true, "FinishButtonBack", &shell.levels[1], true, -960.0f, {"change GameComplete"}, -1},
        {true, "FinishButtonContinue", &shell.levels[0], true, 960.0f, {"change GameComplete"}, -1},
        {false, "GameoverButtonRestart", &shell.levels[0], false, -960.0f, {"change Restart"}, -1},
        // Back from a lost level never asks for the game-complete screen.
        {false, "GameoverButtonBack", &shell.levels[0], true, -960.0f, {"change Menu"}, -1},
    };
    for (const auto& c : cases) {
        // One shell serves every case, so its game-complete flag and current level are reset
        // first.
        shell.SetGameComplete(false);
        shell.SetCurrentLevel(nullptr);
        shell.allCompleted = c.allCompleted;
        level.record = c.record;
        // Each case builds its own window inside the loop. When the window is destroyed, its slot
        // leaves the buttons, so earlier windows hear none of the later clicks.
        FinishWindow window(*screen);
        open_standing(window, c.finish);
        click(c.button);
        EXPECT_EQ(shell.sounds, (std::vector<gameplay::SoundId>{gameplay::SoundId::ButtonClick})) << c.button;
        slide(window, 0.25f);
        // 15 frames in, the window is still leaving, and the screen is only changed once the
        // slide-out ends.
        EXPECT_TRUE(manager_->requests.empty()) << c.button;
        slide(window, 0.3f);
        EXPECT_EQ(manager_->requests, c.requests) << c.button;
        // Back, Restart and the game-over buttons leave to the left; Continue leaves to the right.
        EXPECT_FLOAT_EQ(window.GetWindow()->get_position().x, c.endX) << c.button;
        EXPECT_EQ(shell.CurrentLevel(), c.currentLevel < 0 ? nullptr : &shell.levels[c.currentLevel]) << c.button;
        // The shell's game-complete flag is set exactly when the GameComplete screen is asked for.
        EXPECT_EQ(shell.IsGameComplete(), c.requests.front() == "change GameComplete") << c.button;
    }
}

TEST_F(FinishWindowTest, TheGameCompleteScreenShowsOnce)
{
    shell.allCompleted = true;
    level.record = &shell.levels[1];
    // The first pass sets the shell's game-complete flag and nothing clears it here, so the same
    // finish leads to the menu the second time.
    for (const char* expected : {"change GameComplete", "change Menu"}) {
        manager_->requests.clear();
        FinishWindow window(*screen);
        window.OpenFinish(100, level);
        click("FinishButtonContinue");
        slide(window, 0.6f);
        EXPECT_EQ(manager_->requests, (std::vector<std::string>{expected}));
    }
}

// Once a button sends the window out, the window takes no more clicks while it leaves: a
// second click, on whichever of its buttons slides under the pointer, neither sounds nor
// leads anywhere, and the first button's slide ends where it was going and leads on.
TEST_F(FinishWindowTest, OnceAButtonSendsTheWindowOutItTakesNoMoreClicks)
{
    const struct {
        bool finish;
        const char* first;
        const char* second;
        const char* request;
    } cases[] = {
        {true, "FinishButtonContinue", "FinishButtonStore", "change Restart"},
        {true, "FinishButtonContinue", "FinishButtonBack", "change Restart"},
        {true, "FinishButtonBack", "FinishButtonContinue", "change Menu"},
        {true, "FinishButtonBack", "FinishButtonBack", "change Menu"},
        {false, "GameoverButtonRestart", "GameoverButtonStore", "change Restart"},
        {false, "GameoverButtonRestart", "GameoverButtonBack", "change Restart"},
        {false, "GameoverButtonBack", "GameoverButtonRestart", "change Menu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ", then " << c.second);
        FinishWindow window(*screen);
        open_standing(window, c.finish);
        click(c.first);
        // The second click comes 18 frames into the 33-frame slide-out, while the window is still
        // moving.
        slide(window, 0.3f);
        click(c.second);
        // 15 more frames make 33 since the first click, so the first button's request is due now.
        slide(window, 0.25f);
        EXPECT_EQ(manager_->requests, (std::vector<std::string>{c.request}));
        EXPECT_EQ(shell.sounds, (std::vector<gameplay::SoundId>{gameplay::SoundId::ButtonClick}));
        // A further second of frames brings no late request from the ignored click.
        slide(window, 1.0f);
        EXPECT_EQ(manager_->requests.size(), 1u);
    }
}

TEST_F(FinishWindowTest, TheStorePushesTheStoreAndTheWindowStays)
{
    FinishWindow window(*screen);
    window.OpenGameover(100, level);
    slide(window, 0.6f);
    click("GameoverButtonStore");
    slide(window, 1.0f);
    EXPECT_EQ(manager_->requests, (std::vector<std::string>{"push Store"}));
    // Pushing the store leaves the window where it stood, at rest.
    EXPECT_EQ(node("GameoverWindow")->get_position(), (Vector3{0.0f, 0.0f, 60.0f}));
}

TEST_F(FinishWindowTest, TheButtonsAreLetGoWhateverGoesFirst)
{
    {
        FinishWindow window(*screen);
        // The window adds exactly one slot to each named button's click signal.
        for (const auto& control : screen->GetControlList())
            EXPECT_EQ(game::controls::as_button(control.get())->GetClickSignal().Size(), 1u);
    }
    for (const auto& control : screen->GetControlList())
        EXPECT_TRUE(game::controls::as_button(control.get())->GetClickSignal().Empty());
    // With the window gone and its slots removed, a click leads nowhere.
    click("FinishButtonBack");
    EXPECT_TRUE(manager_->requests.empty());

    // The buttons go first: the window neither touches them nor minds.
    auto window = std::make_unique<FinishWindow>(*screen);
    // Removes every button before the window is destroyed, so its teardown runs with none of its
    // buttons left.
    while (!screen->GetControlList().empty())
        screen->RemoveControl(screen->GetControlList().front().get());
    window.reset();

    // A screen without some of the buttons: the others still work.
    screen = std::make_unique<game::Screen>(&provider);
    screen->SetSceneRoot(std::make_unique<Node>("Scene", nullptr));
    auto back = std::make_unique<game::controls::Button>();
    back->SetName("GameoverButtonBack");
    screen->AddControl(std::move(back));
    FinishWindow partial(*screen);
    click("GameoverButtonBack");
    // Without a window node to slide, Back asks for the menu at once.
    EXPECT_EQ(manager_->requests, (std::vector<std::string>{"change Menu"})) << "no window: on at once";
}

} // namespace
