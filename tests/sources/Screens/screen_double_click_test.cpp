// Double clicks as people make them (the clicks 0.1 to 0.3 s apart, the pointer moved a few
// pixels between them) on a button or picture that changes the screen: the real screens,
// headless, over a returning player's profile on disk. The first click changes the screen;
// the second does nothing on the screen that follows, whatever lies under it there, while
// a deliberate click a moment later does what it should.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../shell_app_support.h"
#include "game/diagnostics.h"
#include "sources/Screens/level_select_screen.h"
#include "sources/Screens/loading_screen.h"
#include "sources/Screens/main_menu_screen.h"
#include "sources/Screens/simple_screens.h"
#include "sources/Screens/splash_screen.h"
#include "sources/profile_manager.h"

namespace screen_double_click_test_file {

// Frames of 1/60 s between the two clicks of a double click: 0.1, 0.2 and 0.3 s.
constexpr int Soon = 6, Later = 12, Latest = 18;
// A deliberate click comes this many frames (0.6 s) after the first click.
constexpr int DeliberateClick = 36;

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
    // hand moving the pointer by (dx, dy) pixels on the way; then the frames up to 0.6 s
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
// picture and the main menu follow, and the second click does nothing there, however soon
// the menu came; no quit question, the window as the player left it, no level map. A
// deliberate click 0.6 s after the first one then does what the button does. Full screen
// and in a window.
TEST_F(ScreenDoubleClicks, ADoubleClickThatEndsTheSplashDoesNothingOnTheMainMenu)
{
    enum Button { Quit, Screen, Play };
    const char* const names[] = {"Quit", "Screen", "Play"};
    struct Run {
        Button button;
        int gap;
    };
    // Each button full screen and in a window, at two of the three spacings.
    const std::vector<Run> full_screen_runs = {{Quit, Soon}, {Screen, Later}, {Play, Latest}};
    const std::vector<Run> window_runs = {{Quit, Latest}, {Screen, Soon}, {Play, Later}};
    for (const bool full_screen : {true, false}) {
        menu_buttons_.clear();
        ASSERT_NO_FATAL_FAILURE(make_returning_player(full_screen));
        for (const Run& run : full_screen ? full_screen_runs : window_runs) {
            SCOPED_TRACE(testing::Message() << (full_screen ? "full screen, " : "window, ") << names[run.button]
                                            << ", second click " << run.gap << " frames later");
            checks_.clear();
            start_in(full_screen);
            ASSERT_TRUE(reach<SplashScreen>());
            ASSERT_TRUE(run_until([this] { return current_backend<SplashScreen>()->elapsed >= 4.5; }));
            int changes = 0;
            game::ScreenBackend* last = current_screen()->GetBackend();
            const platform::Point at = menu_buttons_[run.button];
            double_click(at, run.gap, 2, -3, [&] {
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

            // The deliberate click, 0.6 s after the first one.
            click_here({at.x + 2, at.y - 3});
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

// The same elsewhere: a double click on the level map's Back changes to the main menu, on
// the social screen's Back pops back to it (the main menu's Players button stands where
// both Back buttons are), on the main menu's Play changes to the level map; the second
// click does nothing on the screen that follows, and a deliberate click 0.6 s after the
// first is taken there.
TEST_F(ScreenDoubleClicks, ADoubleClickOnAButtonThatChangesTheScreenDoesNothingOnTheNext)
{
    ASSERT_NO_FATAL_FAILURE(make_returning_player(false));
    // The second click's frames after the first on Play, the map's Back and the social
    // screen's Back: each at two of the three spacings.
    const int gaps[][3] = {{Soon, Later, Latest}, {Latest, Soon, Later}};
    for (const auto& gap : gaps) {
        SCOPED_TRACE(testing::Message() << "second clicks " << gap[0] << ", " << gap[1] << ", " << gap[2]
                                        << " frames later");
        checks_.clear();
        start_in(false);
        click_splash_away();
        frames(5);

        // Play: the level map opens, with no level behind it.
        double_click(where("playButton"), gap[0], -2, 2);
        ASSERT_NE(current_backend<LevelSelectScreen>(), nullptr);
        EXPECT_EQ(second_taken_by_, current_screen()->GetBackend()) << "the second click came before the map did";
        game_frame();
        EXPECT_NE(current_backend<LevelSelectScreen>(), nullptr) << "the second click opened something of the map";

        // The map's Back: the main menu, its players' window closed.
        double_click(where("ButtonBack"), gap[1], 3, 1);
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
        double_click(back, gap[2], -1, -3);
        ASSERT_NE(current_backend<MainMenuScreen>(), nullptr);
        EXPECT_EQ(second_taken_by_, current_screen()->GetBackend());
        EXPECT_EQ(app_->root->GetScreenManager()->GetStackSize(), 0u);
        EXPECT_EQ(current_backend<MainMenuScreen>()->GetActiveGroup(), MainMenuScreen::MenuGroup)
            << "the players' window opened";

        // A deliberate click there now opens the players' window.
        click_here({back.x - 1, back.y - 3});
        frames(5);
        EXPECT_EQ(current_backend<MainMenuScreen>()->GetActiveGroup(), MainMenuScreen::SelectGroup);
        EXPECT_EQ(checks_, std::vector<std::string>{});
        stop();
    }
}

} // namespace screen_double_click_test_file
