// Double clicks as people make them (the clicks 0.1 to 0.35 s apart, the hand moving the
// pointer a few pixels to fifteen between them) on a button or picture that changes the
// screen, or that sends a window or panel away or brings one: the real screens, headless,
// over a returning player's profile on disk. The desktop counts the clicks in a row (the
// headless one as SDL does, within half a second and 32 pixels). The first click does what
// it does; the second does nothing more, whatever lies under it by then, while a
// deliberate click later does what it should.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../shell_app_support.h"
#include "game/diagnostics.h"
#include "platform/clock.h"
#include "sources/Screens/level_select_screen.h"
#include "sources/Screens/loading_screen.h"
#include "sources/Screens/main_menu_screen.h"
#include "sources/Screens/rollout_control.h"
#include "sources/Screens/simple_screens.h"
#include "sources/Screens/splash_screen.h"
#include "sources/Screens/store_screen.h"
#include "sources/gameplay/game_screen.h"
#include "sources/gameplay/level.h"
#include "sources/globals.h"
#include "sources/profile_manager.h"

namespace screen_double_click_test_file {

namespace fs = std::filesystem;
using gameplay::GameScreen;

// Frames of 1/60 s between the two clicks of a double click: 0.1, 0.2, 0.3 and 0.35 s.
constexpr int Soon = 6, Later = 12, Latest = 18, Slowest = 21;
// A deliberate click comes this many frames (a second) after the first click.
constexpr int DeliberateClick = 60;

class ScreenDoubleClicks : public shell_test::UndrawnShellAppTest {
protected:
    void SetUp() override
    {
        UndrawnShellAppTest::SetUp();
        platform::headless::set_desktop_size({1280, 800});
        game::set_diagnostic_observer([this](const char* message, const char*, int) { checks_.push_back(message); });
    }

    void TearDown() override
    {
        game::set_diagnostic_observer(nullptr);
        UndrawnShellAppTest::TearDown();
    }

    // The game started as the entry starts it: full screen, or in its 960 x 640 window.
    void start_in(bool full_screen)
    {
        platform::headless::reset();
        platform::headless::set_frame_limit(0);
        platform::headless::set_desktop_size({1280, 800});
        platform::gfx::reset_presentation();
        start(full_screen ? "" : "-nofullscreen").Initialize(vadu::filesystem::String("data/quillo.game", true));
        vadu::Window& window = app_->get_window();
        platform::FitWindowSizeToDesktop(window, 960, 640);
        if (full_screen)
            platform::ToggleFullscreen(window);
    }

    void stop()
    {
        app_.reset();
        ActionManager::ResetGlobal();
        ResetGlobalsForTests();
    }

    // The game started straight in a level in its window, with a new player.
    void start_in_a_level()
    {
        fs::remove_all(shell_test::user_folder());
        UndrawnShellAppTest::start_in_a_level([this] { start_in(false); });
    }

    bool question_shown() const
    {
        vadu::lib3d::node::Node* dialog = current_screen()->GetSceneRoot()->find_child(vadu::Atom("YesNoDialog"), true);
        return dialog != nullptr && dialog->is_visible();
    }

    // One game frame: steps until the game has run a frame of its own (it runs none, and
    // takes no input, while loads hold it back).
    void game_frame()
    {
        for (int tries = 0; tries < 600; ++tries) {
            const bool runs = app_->get_pending_maximum() == 0;
            step();
            if (runs)
                return;
        }
        ADD_FAILURE() << "the game stopped running";
    }

    void point_at(platform::Point at)
    {
        platform::headless::push_mouse_move(app_->get_window().window, at.x, at.y);
    }

    // Press and release where the pointer is.
    void click_here(platform::Point at)
    {
        const platform::WindowHandle window = app_->get_window().window;
        platform::headless::push_mouse_button(window, 0, true, at.x, at.y);
        platform::headless::push_mouse_button(window, 0, false, at.x, at.y);
    }

    // A double click at `at` whose second click comes `gap` frames after the first, the
    // hand moving the pointer by (dx, dy) pixels on the way; then the frames up to a second
    // after the first click, each followed by the call given. The screen current when the
    // second click was handed out, if its input was on, is noted.
    void double_click(platform::Point at, int gap, int dx, int dy, const std::function<void()>& after_frame = [] {})
    {
        point_at(at);
        game_frame();
        click_here(at);
        for (int frame = 1; frame < DeliberateClick; ++frame) {
            game_frame();
            after_frame();
            if (frame < gap) {
                point_at({at.x + dx * frame / gap, at.y + dy * frame / gap});
            } else if (frame == gap) {
                const platform::Point second{at.x + dx, at.y + dy};
                point_at(second);
                click_here(second);
                game::Screen* screen = current_screen();
                second_taken_by_ = screen && screen->GetInputManager()->IsEnabled() ? screen->GetBackend() : nullptr;
            }
        }
        game_frame();
        after_frame();
    }

    // A returning player: "Ann", who plays full screen or in a window, made and saved by
    // a run before this one, in which the main menu's buttons were where they are noted.
    void make_returning_player(bool full_screen)
    {
        start_in(full_screen);
        ASSERT_GE(ProfileManager::Instance()->CreateProfile("Ann"), 0);
        ProfileManager::Instance()->current->fullscreen = full_screen ? 1 : 0;
        click_splash_away();
        frames(5);
        for (const char* name : {"closeButton", "fullscreenButton", "playButton"})
            menu_buttons_.push_back(where(name));
        stop();
        ASSERT_TRUE(std::filesystem::exists(shell_test::user_folder() / "profile0.dat"));
    }

    std::vector<std::string> checks_;
    std::vector<platform::Point> menu_buttons_;
    game::ScreenBackend* second_taken_by_ = nullptr;
};

// A returning player double-clicks while the game's last logo shows, over where the main
// menu's Quit, Screen and Play buttons come: the first click ends the splash, the loading
// picture and the main menu follow, and the second click does nothing there, however far
// the hand drifted and though the menu is on show and takes clicks by then; no quit
// question, the window as the player left it, no level map. A deliberate click a second
// after the first one then does what the button does. Full screen and in a window.
TEST_F(ScreenDoubleClicks, ADoubleClickThatEndsTheSplashDoesNothingOnTheMainMenu)
{
    enum Button { Quit, Screen, Play };
    const char* const names[] = {"Quit", "Screen", "Play"};
    struct Run {
        Button button;
        int gap;
        int dx, dy;
    };
    const std::vector<Run> full_screen_runs = {{Quit, Soon, 8, -2}, {Screen, Later, -12, 5}, {Play, Slowest, 15, -9}};
    const std::vector<Run> window_runs = {{Quit, Slowest, 10, 10}, {Screen, Soon, 15, 0}, {Play, Latest, -8, -13}};
    for (const bool full_screen : {true, false}) {
        menu_buttons_.clear();
        ASSERT_NO_FATAL_FAILURE(make_returning_player(full_screen));
        for (const Run& run : full_screen ? full_screen_runs : window_runs) {
            SCOPED_TRACE(testing::Message() << (full_screen ? "full screen, " : "window, ") << names[run.button]
                                            << ", second click " << run.gap << " frames later, moved " << run.dx
                                            << "," << run.dy);
            checks_.clear();
            start_in(full_screen);
            ASSERT_TRUE(reach<SplashScreen>());
            ASSERT_TRUE(run_until([this] { return current_backend<SplashScreen>()->elapsed >= 4.5; }));
            int changes = 0;
            game::ScreenBackend* last = current_screen()->GetBackend();
            const platform::Point at = menu_buttons_[run.button];
            double_click(at, run.gap, run.dx, run.dy, [&] {
                game::ScreenBackend* backend = current_screen()->GetBackend();
                changes += backend != last;
                last = backend;
            });
            if (!current_backend<MainMenuScreen>()) {
                ADD_FAILURE() << "the main menu went";
                stop();
                continue;
            }
            EXPECT_EQ(second_taken_by_, current_screen()->GetBackend())
                << "the main menu took no input yet when the second click came: it proves nothing";
            EXPECT_EQ(changes, 2) << "splash, loading picture, main menu";
            EXPECT_TRUE(platform::headless::message_box_records().empty()) << "the quit question came";
            EXPECT_EQ(app_->get_window().full_screen, full_screen);
            EXPECT_EQ(ProfileManager::Instance()->current->fullscreen, full_screen ? 1 : 0);
            EXPECT_EQ(current_backend<MainMenuScreen>()->GetActiveGroup(), MainMenuScreen::MenuGroup);
            EXPECT_EQ(checks_, std::vector<std::string>{});

            // The deliberate click, a second after the first one, where the second one was.
            click_here({at.x + run.dx, at.y + run.dy});
            for (int frame = 0; frame < 30; ++frame)
                game_frame();
            switch (run.button) {
            case Quit:
                EXPECT_EQ(platform::headless::message_box_records().size(), 1u) << "no quit question";
                EXPECT_NE(current_backend<MainMenuScreen>(), nullptr);
                break;
            case Screen:
                EXPECT_EQ(app_->get_window().full_screen, !full_screen) << "the window stayed as it was";
                break;
            case Play:
                EXPECT_TRUE(reach<LevelSelectScreen>()) << "no level map";
                break;
            }
            // The next run starts from the same player (the profile is saved at the end).
            ProfileManager::Instance()->current->fullscreen = full_screen ? 1 : 0;
            stop();
        }
    }
}

// A returning player clicks the splash away with the pointer where the main menu's Quit
// will stand, and clicks again without moving it: the menu takes the click on Quit, which
// asks the quit question, whether the click comes a second after the menu came or after
// the game stood a second on a load (the clock moving on while no frame runs) just after
// the menu came.
TEST_F(ScreenDoubleClicks, AClickWhereThePointerRestsSinceTheSplashIsTakenByTheMainMenu)
{
    for (const bool full_screen : {true, false}) {
        menu_buttons_.clear();
        ASSERT_NO_FATAL_FAILURE(make_returning_player(full_screen));
        for (const bool long_load : {false, true}) {
            SCOPED_TRACE(testing::Message() << (full_screen ? "full screen" : "window")
                                            << (long_load ? ", after a long load" : ", a second later"));
            start_in(full_screen);
            ASSERT_TRUE(reach<SplashScreen>());
            ASSERT_TRUE(run_until([this] { return current_backend<SplashScreen>()->elapsed >= 4.5; }));
            const platform::Point quit = menu_buttons_[0];
            point_at(quit);
            game_frame();
            click_here(quit);
            ASSERT_TRUE(run_until([this] { return current_backend<MainMenuScreen>() != nullptr; }, 120));
            for (int frame = 0; frame < 5; ++frame)
                game_frame();
            if (long_load) {
                for (int frame = 0; frame < 60; ++frame)
                    platform::advance_fixed_step();
            } else {
                for (int frame = 0; frame < 60; ++frame)
                    game_frame();
            }
            click_here(quit);
            for (int frame = 0; frame < 10; ++frame)
                game_frame();
            EXPECT_EQ(platform::headless::message_box_records().size(), 1u) << "no quit question";
            EXPECT_NE(current_backend<MainMenuScreen>(), nullptr);
            ProfileManager::Instance()->current->fullscreen = full_screen ? 1 : 0;
            stop();
        }
    }
}

// The same elsewhere: a double click on the level map's Back changes to the main menu, on
// the social screen's Back pops back to it (the main menu's Players button stands where
// both Back buttons are), on the main menu's Play changes to the level map; the second
// click does nothing on the screen that follows, and a deliberate click a second after the
// first is taken there.
TEST_F(ScreenDoubleClicks, ADoubleClickOnAButtonThatChangesTheScreenDoesNothingOnTheNext)
{
    ASSERT_NO_FATAL_FAILURE(make_returning_player(false));
    // The second click's frames after the first on Play, the map's Back and the social
    // screen's Back: each at two of the spacings.
    const int gaps[][3] = {{Soon, Later, Slowest}, {Latest, Soon, Later}};
    for (const auto& gap : gaps) {
        SCOPED_TRACE(testing::Message() << "second clicks " << gap[0] << ", " << gap[1] << ", " << gap[2]
                                        << " frames later");
        checks_.clear();
        start_in(false);
        click_splash_away();
        frames(5);

        // Play: the level map opens, with no level behind it.
        double_click(where("playButton"), gap[0], -9, 8);
        ASSERT_NE(current_backend<LevelSelectScreen>(), nullptr);
        EXPECT_EQ(second_taken_by_, current_screen()->GetBackend()) << "the second click came before the map did";
        game_frame();
        EXPECT_NE(current_backend<LevelSelectScreen>(), nullptr) << "the second click opened something of the map";

        // The map's Back: the main menu, its players' window closed.
        double_click(where("ButtonBack"), gap[1], 12, 4);
        ASSERT_NE(current_backend<MainMenuScreen>(), nullptr);
        EXPECT_EQ(second_taken_by_, current_screen()->GetBackend());
        EXPECT_EQ(current_backend<MainMenuScreen>()->GetActiveGroup(), MainMenuScreen::MenuGroup)
            << "the players' window opened";

        // The social screen pushed, and its Back: the main menu again, as it was.
        click_control("otherRolloutButton");
        frames(30);
        click_control("facebookButton");
        ASSERT_TRUE(reach<LikeScreen>());
        frames(30);
        const platform::Point back = where("ButtonBack");
        double_click(back, gap[2], -3, -14);
        ASSERT_NE(current_backend<MainMenuScreen>(), nullptr);
        EXPECT_EQ(second_taken_by_, current_screen()->GetBackend());
        EXPECT_EQ(app_->root->GetScreenManager()->GetStackSize(), 0u);
        EXPECT_EQ(current_backend<MainMenuScreen>()->GetActiveGroup(), MainMenuScreen::MenuGroup)
            << "the players' window opened";

        // A deliberate click there now opens the players' window.
        click_here({back.x - 3, back.y - 14});
        frames(5);
        EXPECT_EQ(current_backend<MainMenuScreen>()->GetActiveGroup(), MainMenuScreen::SelectGroup);
        EXPECT_EQ(checks_, std::vector<std::string>{});
        stop();
    }
}

// Each button of the level-end windows double-clicked, the second click 0.1 to 0.5 s after
// the first and a few pixels off, while the window slides out and its other buttons pass
// under the pointer: the outcome is always the first button's. Continue plays the next
// level, Restart the same one again, Back opens the level map, all without the store on
// the way; the store opens once, over the window, which is still there when it closes.
TEST_F(ScreenDoubleClicks, ADoubleClickOnALevelEndButtonDoesWhatTheButtonDoes)
{
    enum Outcome { NextLevel, SameLevel, LevelMap, Store };
    const char* const outcomes[] = {"the next level", "the level again", "the level map", "the store"};
    const struct {
        bool won;
        const char* button;
        int gap;
        int dx, dy;
        Outcome outcome;
    } cases[] = {
        {true, "FinishButtonContinue", Soon, 3, -2, NextLevel},
        {true, "FinishButtonContinue", Latest, -4, 3, NextLevel},
        {true, "FinishButtonContinue", Slowest + 1, 2, 2, NextLevel},
        {true, "FinishButtonBack", Later, -3, 1, LevelMap},
        {true, "FinishButtonBack", 30, 4, -3, LevelMap},
        {true, "FinishButtonStore", Later, 2, -2, Store},
        {false, "GameoverButtonRestart", Later, 3, 3, SameLevel},
        {false, "GameoverButtonRestart", Slowest + 1, -2, -4, SameLevel},
        {false, "GameoverButtonBack", Soon, -4, 2, LevelMap},
        {false, "GameoverButtonBack", Latest, 3, -1, LevelMap},
        {false, "GameoverButtonStore", 30, -3, 3, Store},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.button << ", second click " << c.gap << " frames later, moved " << c.dx
                                        << "," << c.dy << ": " << outcomes[c.outcome]);
        ASSERT_NO_FATAL_FAILURE(start_in_a_level());
        GameScreen* played = game();
        // The level played: none chosen plays the first.
        gameplay::LevelProfile* const chosen = ::CurrentLevel;
        const int number = chosen != nullptr ? chosen->number : 1;
        vadu::lib3d::node::Node* window = end_level(c.won);
        ASSERT_NE(window, nullptr);
        bool store_seen = false;
        size_t deepest = 0;
        double_click(where(c.button), c.gap, c.dx, c.dy, [&] {
            store_seen |= current_backend<StoreScreen>() != nullptr;
            deepest = std::max(deepest, app_->root->GetScreenManager()->GetStackSize());
        });
        frames(30);
        switch (c.outcome) {
        case NextLevel:
        case SameLevel:
            ASSERT_NE(game(), nullptr);
            EXPECT_NE(game(), played);
            if (c.outcome == SameLevel) {
                EXPECT_EQ(::CurrentLevel, chosen);
            } else {
                ASSERT_NE(::CurrentLevel, nullptr);
                EXPECT_EQ(::CurrentLevel->number, number + 1);
            }
            EXPECT_FALSE(store_seen);
            break;
        case LevelMap:
            EXPECT_NE(current_backend<LevelSelectScreen>(), nullptr);
            EXPECT_FALSE(store_seen);
            break;
        case Store:
            EXPECT_NE(current_backend<StoreScreen>(), nullptr);
            EXPECT_EQ(deepest, 1u) << "the store opened twice";
            app_->root->GetScreenManager()->ChangeScreen("#Pop", false);
            ASSERT_TRUE(reach<GameScreen>());
            EXPECT_EQ(game(), played);
            EXPECT_TRUE(window->is_visible());
            EXPECT_EQ(window->get_position().x, 0.0f) << "the window left";
            break;
        }
        stop();
    }
}

// The pause menu's Restart brings its question where the menu was, with "Yes" under the
// pointer, and the question's "No" brings the menu back with "Restart" under it: double
// clicked, each does what one click does, the question asked, then gone. A deliberate
// click on "Yes" later still restarts the level.
TEST_F(ScreenDoubleClicks, ADoubleClickOnThePauseMenuOrItsQuestionDoesWhatOneClickDoes)
{
    ASSERT_NO_FATAL_FAILURE(start_in_a_level());
    GameScreen* played = game();
    click_control("PauseButton");
    ASSERT_TRUE(run_until([] { return gameplay::pauseMenuShown; }, 60));
    for (const int gap : {Soon, Latest, Slowest}) {
        SCOPED_TRACE(testing::Message() << "second click " << gap << " frames later");
        double_click(where("RestartButton"), gap, 9, -4);
        ASSERT_EQ(game(), played) << "the level started again unasked";
        EXPECT_TRUE(question_shown());
        EXPECT_EQ(std::string(game()->GetPendingExit().c_str()), "Restart");

        double_click(where("dialogNo"), gap, 9, -4);
        EXPECT_FALSE(question_shown()) << "asked again";
        EXPECT_TRUE(game()->IsPaused());
    }
    click_control("RestartButton");
    ASSERT_TRUE(run_until([this] { return question_shown(); }, 10));
    frames(DeliberateClick);
    click_control("dialogYes");
    EXPECT_TRUE(run_until([this, played] { return game() != nullptr && game() != played; }));
}

// The main menu's two panels, double-clicked on their buttons while shut and while open:
// the panel slides open and shut again, and none of the buttons on it that pass under the
// pointer on the way takes the second click (the social, leaderboards, achievements, store
// and credits screens stay shut). The players' window's question whether to delete a
// player, double-clicked on its "No", closes without the players' window taking the second
// click (another player chosen).
TEST_F(ScreenDoubleClicks, ADoubleClickOnTheMainMenusPanelsDoesWhatTwoOrOneClicksDo)
{
    start_in(false);
    for (const char* name : {"Ann", "Bob", "Cy"})
        ASSERT_GE(ProfileManager::Instance()->CreateProfile(name), 0);
    ProfileManager::Instance()->SetCurrent(1);
    ProfileManager::Instance()->current->fullscreen = 0;
    click_splash_away();
    frames(30);
    MainMenuScreen* menu = current_backend<MainMenuScreen>();
    ASSERT_NE(menu, nullptr);
    for (const char* button : {"otherRolloutButton", "optionsRolloutButton"}) {
        RolloutControl* rollout =
            std::string(button) == "otherRolloutButton" ? menu->GetOtherRollout() : menu->GetOptionsRollout();
        for (const bool open : {false, true}) {
            for (const int gap : {Soon, 10}) {
                SCOPED_TRACE(testing::Message() << button << (open ? ", open" : ", shut") << ", second click " << gap
                                                << " frames later");
                if (rollout->IsOpen() != open) {
                    click_control(button);
                    frames(40);
                }
                double_click(where(button), gap, 9, -4);
                ASSERT_EQ(current_backend<MainMenuScreen>(), menu) << "a screen opened";
                EXPECT_EQ(app_->root->GetScreenManager()->GetStackSize(), 0u);
                EXPECT_EQ(rollout->IsOpen(), open);
            }
        }
    }

    click_control("profileButton");
    frames(10);
    for (const int gap : {Soon, Later}) {
        SCOPED_TRACE(testing::Message() << "second click " << gap << " frames later");
        click_control("deleteProfileButton");
        frames(10);
        ASSERT_EQ(menu->GetActiveGroup(), MainMenuScreen::DialogGroup);
        double_click(where("dialogNo"), gap, 9, -4);
        EXPECT_EQ(menu->GetActiveGroup(), MainMenuScreen::SelectGroup);
        EXPECT_EQ(ProfileManager::Instance()->GetCurrentIndex(), 1) << "another player chosen";
        EXPECT_EQ(ProfileManager::Instance()->GetProfileCount(), 3);
    }
    EXPECT_EQ(checks_, std::vector<std::string>{});
}

} // namespace screen_double_click_test_file
