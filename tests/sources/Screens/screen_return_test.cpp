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

constexpr double Step = 1.0 / 60.0;

class ScreenReturn : public shell_test::ShellAppTest {
protected:
    // Updates only, but the loading picture moves on once drawn.
    void step() override
    {
        pump_messages();
        app_->Update(Step);
        if (current_backend<LoadingScreen>())
            app_->Render();
    }

    // The client point at the middle of a control's node, once the control takes clicks.
    platform::Point where(const char* name)
    {
        game::Screen* screen = current_screen();
        EXPECT_NE(screen, nullptr);
        if (!screen)
            return {};
        game::controls::Control* control = screen->FindControl(vadu::Atom(name));
        EXPECT_NE(control, nullptr) << name;
        if (!control)
            return {};
        EXPECT_TRUE(run_until([control] { return control->IsEnabled(); }, 180)) << name << " stays disabled";
        vadu::lib3d::node::Node* node = control->GetImpl() ? control->GetImpl()->GetNode() : nullptr;
        EXPECT_NE(node, nullptr) << name;
        if (!node)
            return {};
        // The cameras are 960 x 640 and centred on their position.
        vadu::math::Vector3 at = node->get_global_position();
        if (vadu::lib3d::node::Camera* camera = screen->GetCamera()) {
            const vadu::math::Vector3 centre = camera->get_global_position();
            at.x -= centre.x;
            at.y -= centre.y;
        }
        return {static_cast<int32_t>(at.x + 480.0f), static_cast<int32_t>(320.0f - at.y)};
    }

    // A first start over a player made beforehand, up to the main menu: the splash is
    // clicked away once its first logo is in.
    void to_main_menu()
    {
        start_game();
        ProfileManager::Instance()->CreateProfile("Ann");
        platform::FitWindowSizeToDesktop(app_->get_window(), 960, 640);
        ASSERT_TRUE(reach<SplashScreen>());
        int frame_number = 0;
        ASSERT_TRUE(run_until([&] {
            // Clicks count from the splash's first second on.
            if (++frame_number % 70 == 0 && current_backend<SplashScreen>())
                click(480, 320);
            return current_backend<MainMenuScreen>() != nullptr;
        }));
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
    frames(5);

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

} // namespace
