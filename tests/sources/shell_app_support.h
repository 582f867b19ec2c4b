#pragma once

// The game's application over the program's folder (or a copy of it that a test breaks),
// headless on a 960 × 640 desktop, with the per-user folder emptied before each test.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "game/controls/control.h"
#include "game/screen.h"
#include "game/screen_manager.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/gfx/present.h"
#include "platform/headless/script.h"
#include "platform/system.h"
#include "platform/window.h"
#include "program_folder.h"
#include "sources/application.h"
#include "sources/gameplay/action_manager.h"
#include "sources/gameplay/balance.h"
#include "sources/gameplay/game_screen.h"
#include "sources/gameplay/level.h"
#include "sources/Screens/level_select_screen.h"
#include "sources/Screens/loading_screen.h"
#include "sources/Screens/main_menu_screen.h"
#include "sources/Screens/splash_screen.h"
#include "sources/globals.h"
#include "sources/profile_manager.h"
#include "support/temp_folder.h"
#include "support/trims.h"
#include "vadu/font/text.h"
#include "vadu/lib3d/node/camera.h"

namespace shell_test {

namespace fs = std::filesystem;

// The window's messages, as the main loop takes them.
inline void pump_messages()
{
    platform::Message message;
    while (platform::peek_message(&message)) {
        if (!platform::get_message(&message))
            break;
        platform::translate_message(message);
        platform::dispatch_message(message);
    }
}

// Where the game keeps the players' files (the tests' main points XDG_DATA_HOME at a
// temporary folder).
inline fs::path user_folder()
{
    const char* home = std::getenv("XDG_DATA_HOME");
    return fs::path(home ? home : "") / "Kembra Entertainment" / "Quillo Tovra";
}

class ShellAppTest : public game_test::ProgramFolderTest {
protected:
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        std::error_code ignored;
        fs::remove_all(user_folder().parent_path(), ignored);
        platform::headless::set_desktop_size({960, 640});
        platform::clear_recorded_shell_opens();
        platform::gfx::reset_presentation();
    }

    void TearDown() override
    {
        app_.reset();
        QuilloTovraApplication::SetTraceForTests(nullptr);
        ActionManager::ResetGlobal();
        ResetGlobalsForTests();
        platform::clear_recorded_shell_opens();
        ProgramFolderTest::TearDown();
    }

    QuilloTovraApplication& start(const char* command_line = "-nofullscreen")
    {
        app_ = std::make_unique<QuilloTovraApplication>("Quillo Tovra", command_line);
        return *app_;
    }

    // Built and initialized with the narrow description.
    QuilloTovraApplication& start_game()
    {
        start().Initialize(vadu::filesystem::String("data/quillo.game", true));
        return *app_;
    }

    // The program's folder copied into a temporary one, which the application then uses.
    fs::path copy_program_folder()
    {
        const fs::path copy = temp_.root() / "program";
        fs::create_directories(copy);
        fs::copy(fs::path(QUILLO_PROGRAM_FOLDER) / "data", copy / "data", fs::copy_options::recursive);
        fs::copy_file(fs::path(QUILLO_PROGRAM_FOLDER) / "starter.ini", copy / "starter.ini");
        platform::set_folder_override(platform::folder_key_module_file, (copy / "quillo").string());
        return copy;
    }

    // The copied program's flow starts at `screen` instead of the splash.
    static void start_flow_at(const fs::path& copy, const std::string& screen)
    {
        const fs::path file = copy / "data" / "flow.xml";
        std::stringstream flow;
        flow << std::ifstream(file, std::ios::binary).rdbuf();
        std::string text = flow.str();
        const std::string start = "<Flow Start=\"Splash\">";
        const size_t at = text.find(start);
        ASSERT_NE(at, std::string::npos) << file;
        text.replace(at, start.size(), "<Flow Start=\"" + screen + "\">");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }

    game::Screen* current_screen() const
    {
        game::ScreenManager* manager = app_ && app_->root ? app_->root->GetScreenManager() : nullptr;
        return manager ? manager->GetCurrentScreen() : nullptr;
    }

    template <class Backend>
    Backend* current_backend() const
    {
        game::Screen* screen = current_screen();
        return screen ? dynamic_cast<Backend*>(screen->GetBackend()) : nullptr;
    }

    static void pump_messages() { shell_test::pump_messages(); }

    // One pass of the main loop: the window's messages, the update, the frame.
    void frame(double seconds)
    {
        pump_messages();
        app_->Update(seconds);
        app_->Render();
    }

    // The game time a step moves on.
    static constexpr double StepSeconds = 1.0 / 60.0;

    // One game frame; a suite may skip drawing the frames it does not look at.
    virtual void step() { frame(StepSeconds); }

    // Steps until the condition holds; false when it never did.
    bool run_until(const std::function<bool()>& done, int max_frames = 1200)
    {
        for (int i = 0; i < max_frames; ++i) {
            if (done())
                return true;
            step();
        }
        return done();
    }

    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            step();
    }

    template <class Backend>
    bool reach()
    {
        return run_until([this] { return current_backend<Backend>() != nullptr; });
    }

    gameplay::GameScreen* game() const { return current_backend<gameplay::GameScreen>(); }

    // The game started straight in a level (the first, none being chosen) by `open`, which
    // starts the application, up to the level's play, over a fresh copy of the program's
    // folder, with a player made for it.
    void start_in_a_level(const std::function<void()>& open)
    {
        fs::remove_all(temp_.root() / "program");
        start_flow_at(copy_program_folder(), "Game");
        ASSERT_FALSE(HasFatalFailure());
        open();
        ASSERT_GE(ProfileManager::Instance()->CreateProfile("Player"), 0);
        ASSERT_TRUE(reach<gameplay::GameScreen>());
        ASSERT_TRUE(run_until([this] { return game()->GetLevel() != nullptr; }, 10));
        frames(5);
    }

    // The running level ended, won or lost, up to its window standing in place: that
    // window, or null (with a failure added) when it does not come.
    vadu::lib3d::node::Node* end_level(bool won)
    {
        gameplay::Level* level = game() ? game()->GetLevel() : nullptr;
        if (level == nullptr) {
            ADD_FAILURE() << "no level runs";
            return nullptr;
        }
        if (won)
            level->StartFinish();
        else
            level->StartGameOver();
        const char* name = won ? "FinishWindow" : "GameoverWindow";
        vadu::lib3d::node::Node* window = current_screen()->GetSceneRoot()->find_child(vadu::Atom(name), true);
        if (window == nullptr ||
            !run_until([window] { return window->is_visible() && window->get_position().y == 0.0f; })) {
            ADD_FAILURE() << name << " did not come to its place";
            return nullptr;
        }
        return window;
    }

    void click(int32_t x, int32_t y)
    {
        const platform::WindowHandle window = app_->get_window().window;
        platform::headless::push_mouse_move(window, x, y);
        platform::headless::push_mouse_button(window, 0, true, x, y);
        platform::headless::push_mouse_button(window, 0, false, x, y);
    }

    // A click at a point of the client area given as fractions of its size.
    void click_client(double fx, double fy)
    {
        const platform::Rect client = platform::get_client_rect(app_->get_window().window);
        click(static_cast<int32_t>(fx * client.right), static_cast<int32_t>(fy * client.bottom));
    }

    // Where the window draws a scene point of a screen's camera (relative to the camera's
    // position): the game's 960 × 640 view scaled alike both ways to fit the client area,
    // centred.
    std::pair<double, double> drawn_at(double x, double y)
    {
        const platform::Rect client = platform::get_client_rect(app_->get_window().window);
        const double scale = std::min(client.right / 960.0, client.bottom / 640.0);
        return {client.right / 2.0 + x * scale, client.bottom / 2.0 - y * scale};
    }

    // The node of a control of the current screen, once the control takes clicks (buttons
    // come on once the windows over them have gone); null, the failure reported, when there
    // is none.
    vadu::lib3d::node::Node* control_node(const char* name)
    {
        game::Screen* screen = current_screen();
        EXPECT_NE(screen, nullptr);
        if (!screen)
            return nullptr;
        game::controls::Control* control = screen->FindControl(vadu::Atom(name));
        EXPECT_NE(control, nullptr) << name;
        if (!control)
            return nullptr;
        EXPECT_TRUE(run_until([control] { return control->IsEnabled(); }, 180)) << name << " stays disabled";
        vadu::lib3d::node::Node* node = control->GetImpl() ? control->GetImpl()->GetNode() : nullptr;
        EXPECT_NE(node, nullptr) << name;
        return node;
    }

    // The client point where the window draws a point of the current screen's scene,
    // wherever the window shows the game's 960 × 640 view.
    platform::Point client_point(vadu::math::Vector3 at)
    {
        // The cameras are centred on their position; the level map's sits at its lower left.
        game::Screen* screen = current_screen();
        if (vadu::lib3d::node::Camera* camera = screen ? screen->GetCamera() : nullptr) {
            const vadu::math::Vector3 centre = camera->get_global_position();
            at.x -= centre.x;
            at.y -= centre.y;
        }
        const auto [x, y] = drawn_at(at.x, at.y);
        return {static_cast<int32_t>(x), static_cast<int32_t>(y)};
    }

    // The client point at the middle of what a node shows: a text's words, another node's
    // place.
    platform::Point middle_of(vadu::lib3d::node::Node& node)
    {
        vadu::math::Vector3 at = node.get_global_position();
        if (auto* words = dynamic_cast<vadu::lib3d::node::Text*>(&node)) {
            const std::array<float, 4> extent = words->get_extent();
            at.x += (extent[0] + extent[2]) * 0.5f;
            at.y += (extent[1] + extent[3]) * 0.5f;
        }
        return client_point(at);
    }

    // The client point at a control's node, once the control takes clicks; the failure is
    // reported when there is no such point.
    platform::Point where(const char* name)
    {
        vadu::lib3d::node::Node* node = control_node(name);
        return node ? client_point(node->get_global_position()) : platform::Point{};
    }

    // A click there.
    void click_control(const char* name)
    {
        const platform::Point at = where(name);
        click(at.x, at.y);
    }

    // The splash clicked away, a click every 70 frames from its first second on, up to the
    // main menu (a suite whose step draws nothing draws the loading picture, which moves on
    // only once drawn).
    void click_splash_away()
    {
        ASSERT_TRUE(reach<SplashScreen>());
        int frame_number = 0;
        ASSERT_TRUE(run_until([&] {
            if (++frame_number % 70 == 0 && current_backend<SplashScreen>())
                click(480, 320);
            return current_backend<MainMenuScreen>() != nullptr;
        }));
    }

    // A first start, the splash clicked away, "Player" taken with Enter and the profile
    // panel closed: the main menu with its welcome line.
    void to_main_menu_with_a_player()
    {
        start_game();
        platform::FitWindowSizeToDesktop(app_->get_window(), 960, 640);
        click_splash_away();
        // Its set-up runs a frame later.
        frames(5);
        const platform::WindowHandle window = app_->get_window().window;
        platform::headless::push_key(window, platform::vk::RETURN, true);
        platform::headless::push_key(window, platform::vk::RETURN, false);
        ASSERT_TRUE(run_until([] { return ProfileManager::Instance()->GetProfileCount() == 1; }, 60));
        frames(2);
        click_control("profileSelectClose");
        ASSERT_TRUE(run_until([this] {
            return current_backend<MainMenuScreen>()->GetActiveGroup() == MainMenuScreen::MenuGroup;
        }, 10));
    }

    // Level 1 running, 60 frames in, reached from a first start as a player reaches it;
    // null (the failure reported) when it was not.
    gameplay::Level* to_first_level()
    {
        gameplay::Level* level = nullptr;
        [&] {
            ASSERT_NO_FATAL_FAILURE(to_main_menu_with_a_player());
            click_control("playButton");
            ASSERT_TRUE(reach<LevelSelectScreen>());
            frames(5);
            click_control("LevelButton1");
            ASSERT_TRUE(reach<gameplay::GameScreen>());
            ASSERT_TRUE(run_until([this] { return current_backend<gameplay::GameScreen>()->GetLevel() != nullptr; }));
            frames(60);
            level = current_backend<gameplay::GameScreen>()->GetLevel();
        }();
        return level;
    }

    void type(const char* text)
    {
        for (const char* c = text; *c; ++c)
            platform::headless::push_char(app_->get_window().window, static_cast<unsigned char>(*c));
    }

    static uint64_t frames_presented() { return platform::gfx::last_presented_frame().number; }

    test_support::TempFolder temp_{"quillo-shell"};
    std::unique_ptr<QuilloTovraApplication> app_;
};

// The screen shapes a table of them is played at (its cases named Shapes/*): every one in the
// optimised test build, only the first under the sanitizers. Each shape runs the same code
// over frames of another size, which the sanitizers' build draws ten times slower; the
// optimised build checks what each shape shows, and the sanitizers watch one of them.
inline std::vector<platform::Size> desktops(std::initializer_list<platform::Size> shapes)
{
    return test_support::Trim<platform::Size>(shapes, {*shapes.begin()});
}

// A desktop-shaped case's name: "1920x1080".
inline std::string desktop_case_name(const ::testing::TestParamInfo<platform::Size>& info)
{
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

// The same, its frames updated without being drawn (the software rasterizer is slow),
// except the loading picture's, which moves on only once drawn: for suites that draw the
// frames they look at themselves.
class UndrawnShellAppTest : public ShellAppTest {
protected:
    void step() override
    {
        pump_messages();
        app_->Update(StepSeconds);
        // The frame's time passes on the clock as a drawn frame's does (the desktop counts
        // double clicks by it), and the frame counts as shown (a question takes presses
        // made after it is on the screen).
        if (current_backend<LoadingScreen>()) {
            app_->Render();
        } else {
            platform::advance_fixed_step();
            if (game::Screen* screen = current_screen())
                screen->GetInputManager()->FrameShown();
        }
    }

    // Drawn as it stands now, nothing moved on (the first frame after a size change resets
    // the device and shows nothing, so it is drawn again).
    platform::gfx::PresentedFrame snap()
    {
        const uint64_t before = frames_presented();
        for (int attempt = 0; attempt < 3 && frames_presented() == before; ++attempt)
            app_->Render();
        EXPECT_NE(frames_presented(), before);
        return platform::gfx::last_presented_frame();
    }

    // The frame with the nodes hidden, then shown again as they were.
    platform::gfx::PresentedFrame snap_without(const std::vector<vadu::lib3d::node::Node*>& nodes)
    {
        std::vector<bool> visible;
        for (vadu::lib3d::node::Node* node : nodes) {
            visible.push_back(node->is_visible());
            node->set_visible(false);
            node->mark_transform_changed();
        }
        const platform::gfx::PresentedFrame frame = snap();
        for (size_t i = 0; i < nodes.size(); ++i) {
            nodes[i]->set_visible(visible[i]);
            nodes[i]->mark_transform_changed();
        }
        return frame;
    }
};

} // namespace shell_test
