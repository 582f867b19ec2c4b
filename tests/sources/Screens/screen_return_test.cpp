// The real screens, headless: a screen that comes back from one it pushed takes the
// pointer where it is, not where it last saw it; a click takes effect on the screen it was
// made on, once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../shell_app_support.h"
#include "game/controls/control.h"
#include "game/diagnostics.h"
#include "sources/Screens/level_select_screen.h"
#include "sources/Screens/loading_screen.h"
#include "sources/Screens/main_menu_screen.h"
#include "sources/Screens/simple_screens.h"
#include "sources/Screens/splash_screen.h"
#include "sources/Screens/store_screen.h"
#include "sources/profile_manager.h"

namespace {

class ScreenReturn : public shell_test::UndrawnShellAppTest {
protected:
    // A first start over a player made beforehand, up to the main menu: the splash is
    // clicked away once its first logo is in.
    void to_main_menu()
    {
        start_game();
        ProfileManager::Instance()->CreateProfile("Ann");
        platform::FitWindowSizeToDesktop(app_->get_window(), 960, 640);
        click_splash_away();
    }

    // Press and release where the pointer already is: no move comes with them.
    void click_in_place(platform::Point at)
    {
        const platform::WindowHandle window = app_->get_window().window;
        platform::headless::push_mouse_button(window, 0, true, at.x, at.y);
        platform::headless::push_mouse_button(window, 0, false, at.x, at.y);
    }
};

// On the level map the store button pushes the zen store, whose Back button sits where the
// map's own Back button is. Back clicked twice without moving the pointer leaves the store,
// then the map; it does not open the store again.
TEST_F(ScreenReturn, BackClickedTwiceInPlaceGoesBackTwice)
{
    to_main_menu();
    frames(5);
    const platform::Point play = where("playButton");
    click(play.x, play.y);
    ASSERT_TRUE(reach<LevelSelectScreen>());
    frames(5);
    const platform::Point map_back = where("ButtonBack");
    const platform::Point store = where("storeButton");
    click(store.x, store.y);
    ASSERT_TRUE(reach<ZenStoreScreen>());
    frames(5);
    const platform::Point store_back = where("ButtonBack");
    ASSERT_EQ(store_back.x, map_back.x);
    ASSERT_EQ(store_back.y, map_back.y);
    click(store_back.x, store_back.y);
    ASSERT_TRUE(reach<LevelSelectScreen>());
    // Half a second on: a click there sooner would be the second of a double click, which
    // the map takes no part of.
    frames(30);

    click_in_place(store_back);
    bool store_again = false;
    ASSERT_TRUE(run_until([&] {
        store_again = store_again || current_backend<ZenStoreScreen>() != nullptr;
        return current_backend<MainMenuScreen>() != nullptr || store_again;
    }, 300));
    EXPECT_FALSE(store_again) << "the map's store button took the click";
    EXPECT_NE(current_backend<MainMenuScreen>(), nullptr);
}

// A double click on a button that leaves the screen leaves it once, whether its second
// click comes in the same frame or the next, and the screen that follows takes nothing of
// it: the social screen is pushed once, its Back goes back once and opens nothing of the
// main menu (whose Players button stands there), Play opens the level map (not a level),
// and no screen is asked for an exit its flow entry does not have.
TEST_F(ScreenReturn, ADoubleClickOnAButtonThatLeavesLeavesOnce)
{
    std::vector<std::string> checks;
    game::set_diagnostic_observer([&checks](const char* message, const char*, int) { checks.push_back(message); });
    for (const int gap : {0, 1}) {
        SCOPED_TRACE(gap == 0 ? "both clicks in one frame" : "the second a frame later");
        checks.clear();
        to_main_menu();
        frames(5);
        const auto double_click = [this, gap](const char* button) {
            const platform::Point at = where(button);
            click(at.x, at.y);
            frames(gap);
            click(at.x, at.y);
        };

        click_control("otherRolloutButton");
        frames(30);
        double_click("facebookButton");
        ASSERT_TRUE(reach<LikeScreen>());
        frames(5);
        EXPECT_EQ(app_->root->GetScreenManager()->GetStackSize(), 1u);
        double_click("ButtonBack");
        ASSERT_TRUE(reach<MainMenuScreen>());
        frames(5);
        EXPECT_EQ(app_->root->GetScreenManager()->GetStackSize(), 0u);
        ASSERT_EQ(current_backend<MainMenuScreen>()->GetActiveGroup(), MainMenuScreen::MenuGroup)
            << "the players' window opened";

        double_click("playButton");
        ASSERT_TRUE(reach<LevelSelectScreen>());
        frames(30);
        EXPECT_NE(current_backend<LevelSelectScreen>(), nullptr) << "Play's second click went on";
        EXPECT_EQ(checks, std::vector<std::string>{});
        app_.reset();
        ActionManager::ResetGlobal();
        ResetGlobalsForTests();
    }
    game::set_diagnostic_observer(nullptr);
}

// A player who moves the pointer over the splash and clicks twice at a time to skip it
// ends the splash once: the loading picture and the main menu follow, no screen is asked
// for an exit its flow entry lacks, and no click of the splash reaches a button of the
// main menu (the full-screen and quit buttons stand in its top right corner).
TEST_F(ScreenReturn, DoubleClicksOverTheSplashEndItOnce)
{
    std::vector<std::string> checks;
    game::set_diagnostic_observer([&checks](const char* message, const char*, int) { checks.push_back(message); });
    // Where the clicks fall (the main menu's Fullscreen and Close buttons, its middle) and
    // how many frames lie between the two clicks of a double click; or the second click
    // comes while the main menu is built (the game draws nothing while it loads, so the
    // system hands that click out once the menu is current).
    constexpr int WhileTheMenuLoads = -1;
    const struct {
        platform::Point at;
        int gap;
    } cases[] = {{{850, 50}, 0}, {{910, 50}, 1}, {{480, 360}, 0}, {{850, 50}, 2},
                 {{850, 50}, WhileTheMenuLoads}, {{910, 50}, WhileTheMenuLoads}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y << " gap " << c.gap);
        checks.clear();
        start_game();
        ProfileManager::Instance()->CreateProfile("Ann");
        platform::FitWindowSizeToDesktop(app_->get_window(), 960, 640);
        ASSERT_TRUE(reach<SplashScreen>());
        PlayerProfile* player = ProfileManager::Instance()->current;
        ASSERT_NE(player, nullptr);
        const uint8_t full_screen = player->fullscreen;
        int frame_number = 0;
        int changes = 0;
        game::ScreenBackend* last = current_screen()->GetBackend();
        // Double clicks every half second while the splash shows, the pointer moving in
        // between, until the main menu has been shown for a second.
        int menu_frames = 0;
        int second_at = -1;
        while (menu_frames < 60 && frame_number < 1200) {
            ++frame_number;
            const platform::WindowHandle window = app_->get_window().window;
            platform::headless::push_mouse_move(window, c.at.x - frame_number % 7, c.at.y + frame_number % 5);
            // A double click begins only while the splash shows; its second click may
            // come after the splash went.
            if (frame_number % 30 == 0 && current_backend<SplashScreen>()) {
                click(c.at.x, c.at.y);
                if (c.gap == 0)
                    click(c.at.x, c.at.y);
                else if (c.gap > 0)
                    second_at = frame_number + c.gap;
            }
            if (frame_number == second_at)
                click(c.at.x, c.at.y);
            step();
            game::Screen* screen = current_screen();
            game::ScreenBackend* backend = screen ? screen->GetBackend() : nullptr;
            if (backend != last) {
                ++changes;
                if (c.gap == WhileTheMenuLoads && current_backend<MainMenuScreen>())
                    click(c.at.x, c.at.y);
            }
            last = backend;
            if (current_backend<MainMenuScreen>())
                ++menu_frames;
        }
        ASSERT_NE(current_backend<MainMenuScreen>(), nullptr);
        // Splash to loading to the main menu.
        EXPECT_EQ(changes, 2);
        // The player's full-screen choice stands, and the window follows it.
        EXPECT_EQ(player->fullscreen, full_screen);
        EXPECT_EQ(app_->get_window().full_screen, full_screen != 0);
        EXPECT_TRUE(platform::headless::message_box_records().empty());
        EXPECT_EQ(checks, std::vector<std::string>{});
        app_.reset();
        ActionManager::ResetGlobal();
        ResetGlobalsForTests();
    }
    game::set_diagnostic_observer(nullptr);
}

} // namespace
