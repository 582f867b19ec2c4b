// Double clicks as people make them (the clicks 0.1 to 0.35 s apart, the hand moving the
// pointer a few pixels to fifteen between them) on a button or picture that changes the
// screen, or that sends a window or panel away or brings one: the real screens, headless,
// over a returning player's profile on disk. The desktop counts the clicks in a row (the
// headless one as SDL does, within half a second and 32 pixels). The first click does what
// it does; the second does nothing more, whatever lies under it by then, while a
// deliberate click later does what it should.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "../shell_app_support.h"
#include "game/diagnostics.h"
#include "platform/clock.h"
#include "sources/Screens/level_select_screen.h"
#include "sources/Screens/loading_screen.h"
#include "sources/Screens/main_menu_screen.h"
#include "sources/Screens/rollout_control.h"
#include "sources/Screens/splash_screen.h"
#include "sources/Screens/store_screen.h"
#include "sources/gameplay/game_screen.h"
#include "sources/gameplay/level.h"
#include "sources/gameplay/tutorial.h"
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

    // The returning player's game started in its window, on the main menu.
    void start_on_the_main_menu()
    {
        start_in(false);
        click_splash_away();
        frames(30);
        ASSERT_NE(current_backend<MainMenuScreen>(), nullptr);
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

    // The pause button clicked, up to the pause menu slid in (the flag that says so is
    // the last pause's until this one begins).
    void pause()
    {
        click_control("PauseButton");
        ASSERT_TRUE(run_until([this] { return game()->IsPaused(); }, 10));
        ASSERT_TRUE(run_until([] { return gameplay::pauseMenuShown; }, 60));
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
        clicks_in_a_row(at, {gap}, dx, dy, after_frame);
    }

    // The same with as many clicks as `gaps` gives after the first, each that many frames
    // after the first click, the hand drifting evenly on to (dx, dy) at the last; the
    // screen current when the last click was handed out is noted.
    void clicks_in_a_row(platform::Point at, const std::vector<int>& gaps, int dx, int dy,
                         const std::function<void()>& after_frame = [] {})
    {
        const int last = gaps.back();
        auto drifted = [&](int frame) {
            return platform::Point{at.x + dx * frame / last, at.y + dy * frame / last};
        };
        point_at(at);
        game_frame();
        click_here(at);
        for (int frame = 1; frame < DeliberateClick; ++frame) {
            game_frame();
            after_frame();
            if (frame > last)
                continue;
            point_at(drifted(frame));
            if (std::find(gaps.begin(), gaps.end(), frame) != gaps.end()) {
                click_here(drifted(frame));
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

// The quit question is a system box that the game waits on, in front of the window but
// not holding the desktop's input back from it. A returning player double- or
// triple-clicks the main menu's Quit and answers "No": the clicks after the first came
// while the question was up, or while it was coming (a busy machine read them with the
// first); no second question. Two or three requests to close the window, the later ones
// while the question was up or coming: one question. A deliberate click on Quit, or a
// close, a second after the first asks again.
TEST_F(ScreenDoubleClicks, TheQuitQuestionIsAskedOnceForWhatCameWhileItWasComingOrOpen)
{
    ASSERT_NO_FATAL_FAILURE(make_returning_player(false));
    const struct {
        const char* name;
        bool quit_clicks; // else close requests
        int more;         // after the first
        bool while_open;  // else read with the first, the game held up meanwhile
    } cases[] = {
        {"Quit double-clicked, the second click while the question is up", true, 1, true},
        {"Quit triple-clicked, while the question is up", true, 2, true},
        {"Quit double-clicked, read with the first", true, 1, false},
        {"Quit triple-clicked, read with the first", true, 2, false},
        {"two closes, the second while the question is up", false, 1, true},
        {"two closes read together", false, 1, false},
        {"three closes read together", false, 2, false},
    };
    ASSERT_NO_FATAL_FAILURE(start_on_the_main_menu());
    const platform::WindowHandle window = app_->get_window().window;
    const platform::Point quit = menu_buttons_[0];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t asked = platform::headless::message_box_records().size();
        point_at(quit);
        game_frame();
        uint32_t last = platform::get_tick_count();
        auto ask = [&](int drift) {
            last = platform::get_tick_count();
            if (c.quit_clicks)
                click_here({quit.x + drift, quit.y - drift});
            else
                platform::headless::push_close(window);
        };
        auto more = [&] {
            for (int i = 1; i <= c.more; ++i) {
                if (!c.while_open) {
                    for (int frame = 0; frame < 15; ++frame)
                        platform::advance_fixed_step();
                }
                ask(2 * i);
            }
        };
        ask(0);
        if (c.while_open)
            platform::headless::while_next_question_open(more);
        else
            more();
        for (int frame = 0; frame < 20; ++frame)
            game_frame();
        EXPECT_EQ(platform::headless::message_box_records().size(), asked + 1);
        EXPECT_NE(current_backend<MainMenuScreen>(), nullptr);
        EXPECT_EQ(app_->running, 1);

        // Asked again, deliberately, a second after the last click or close (the question was
        // answered when they had all come, and a click within the desktop's double-click time
        // of its answer goes on with the click that answered it).
        const uint32_t last_asked = last;
        while (platform::get_tick_count() - last_asked < 1000)
            game_frame();
        ask(0);
        for (int frame = 0; frame < 20; ++frame)
            game_frame();
        EXPECT_EQ(platform::headless::message_box_records().size(), asked + 2) << "not asked again";
        EXPECT_EQ(app_->running, 1);
        frames(60);
    }
    stop();
}

// The quit question is a box of the desktop's, whose "No" stands over the main menu's Play:
// the clicks that go on with the one that answered it (a double or triple click on "No")
// come to the game once the box has gone, and do nothing there; a deliberate click a
// second after the answer is taken. Answered from the keyboard, the question leaves no
// click to go on with: a click on Play soon after is the player's next, and is taken.
TEST_F(ScreenDoubleClicks, TheClicksThatGoOnWithTheAnswerToTheQuitQuestionDoNothingBehindIt)
{
    ASSERT_NO_FATAL_FAILURE(make_returning_player(false));
    const platform::Point quit = menu_buttons_[0];
    const platform::Point play = menu_buttons_[2];
    const struct {
        const char* name;
        bool by_click;             // on "No", over Play; else Escape
        std::vector<int> after_ms; // each further click, after the answer
    } cases[] = {
        {"double click", true, {200}},
        {"triple click", true, {150, 350}},
        {"slow double click", true, {450}},
        {"Escape, then a click", false, {300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start_on_the_main_menu());
        const platform::Point origin = platform::screen_to_client(app_->get_window().window, {0, 0});
        if (c.by_click)
            platform::headless::push_message_box_click(false, {play.x - origin.x, play.y - origin.y});
        point_at(quit);
        game_frame();
        click_here(quit);
        ASSERT_TRUE(run_until([] { return platform::headless::message_box_records().size() == 1; }, 30));
        const uint32_t answered = platform::get_tick_count();
        point_at(play);
        for (const int after : c.after_ms) {
            while (platform::get_tick_count() - answered < static_cast<uint32_t>(after))
                game_frame();
            click_here(play);
        }
        if (!c.by_click) {
            EXPECT_TRUE(reach<LevelSelectScreen>()) << "the click after the answer was not taken";
            stop();
            continue;
        }
        for (int frame = 0; frame < 10; ++frame)
            game_frame();
        EXPECT_NE(current_backend<MainMenuScreen>(), nullptr) << "the click went on to Play";
        EXPECT_EQ(platform::headless::message_box_records().size(), 1u);

        while (platform::get_tick_count() - answered < 1000)
            game_frame();
        click_here(play);
        EXPECT_TRUE(reach<LevelSelectScreen>()) << "the deliberate click was not taken";
        stop();
    }
}

// A busy machine reads a click late, with the move the hand made after it: the click is
// taken where it was made, by what stands there, not by what the pointer went on to.
TEST_F(ScreenDoubleClicks, AClickReadWithTheMoveAfterItIsTakenWhereItWasMade)
{
    ASSERT_NO_FATAL_FAILURE(make_returning_player(false));
    const platform::Point quit = menu_buttons_[0];
    const platform::Point play = menu_buttons_[2];
    const struct {
        const char* name;
        platform::Point clicked, then;
        bool asks_quit;
    } cases[] = {
        {"Play clicked, then the pointer on Quit", play, quit, false},
        {"Quit clicked, then the pointer on Play", quit, play, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start_on_the_main_menu());
        point_at(c.clicked);
        game_frame();
        // Both before the game's next frame reads either.
        click_here(c.clicked);
        point_at(c.then);
        game_frame();
        if (c.asks_quit) {
            EXPECT_EQ(platform::headless::message_box_records().size(), 1u) << "Quit's click asked nothing";
            for (int frame = 0; frame < 10; ++frame)
                game_frame();
            EXPECT_NE(current_backend<MainMenuScreen>(), nullptr) << "Quit's click went on to Play";
        } else {
            EXPECT_TRUE(reach<LevelSelectScreen>()) << "Play's click was not taken";
            EXPECT_TRUE(platform::headless::message_box_records().empty()) << "Play's click asked to quit";
        }
        stop();
    }
}

// The same elsewhere: a double or triple click on the level map's Back changes to the main
// menu, on the social screen's or the store's Back pops back to it (the main menu's Players
// button stands where each Back button is), on the main menu's Play changes to the level
// map; the second and third clicks do nothing on the screen that follows, and a deliberate
// click a second after the first is taken there.
TEST_F(ScreenDoubleClicks, ADoubleOrTripleClickOnAButtonThatChangesTheScreenDoesNothingOnTheNext)
{
    ASSERT_NO_FATAL_FAILURE(make_returning_player(false));
    using Row = std::vector<int>;
    // The clicks after the first, in frames after it, on Play, the map's Back, the social
    // screen's Back and the store's Back.
    const Row rows[][4] = {
        {{Soon}, {Later}, {Slowest}, {Latest}},
        {{Latest}, {Soon}, {Later}, {Soon}},
        {{Soon, 2 * Soon}, {Later, 2 * Later}, {Latest, 2 * Latest}, {Soon, Soon + Later}},
        {{Latest, 2 * Latest}, {Latest, 2 * Latest}, {Soon, 2 * Soon}, {Later, 2 * Later}},
    };
    auto trace = [](const Row& row) {
        std::string text = std::to_string(row.size() + 1) + " clicks (";
        for (const int gap : row)
            text.append(" ").append(std::to_string(gap));
        return text + " frames after the first)";
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "Play " << trace(row[0]) << ", the map's Back " << trace(row[1])
                                        << ", the social Back " << trace(row[2]) << ", the store's Back "
                                        << trace(row[3]));
        checks_.clear();
        start_in(false);
        click_splash_away();
        frames(5);

        // Play: the level map opens, with no level behind it.
        clicks_in_a_row(where("playButton"), row[0], -9, 8);
        ASSERT_NE(current_backend<LevelSelectScreen>(), nullptr);
        EXPECT_EQ(second_taken_by_, current_screen()->GetBackend()) << "the last click came before the map did";
        game_frame();
        EXPECT_NE(current_backend<LevelSelectScreen>(), nullptr) << "a later click opened something of the map";

        // The map's Back: the main menu, its players' window closed.
        clicks_in_a_row(where("ButtonBack"), row[1], 12, 4);
        ASSERT_NE(current_backend<MainMenuScreen>(), nullptr);
        EXPECT_EQ(second_taken_by_, current_screen()->GetBackend());
        EXPECT_EQ(current_backend<MainMenuScreen>()->GetActiveGroup(), MainMenuScreen::MenuGroup)
            << "the players' window opened";

        // The social screen and the store pushed, each from its panel, and each one's Back:
        // the main menu again, as it was.
        const struct {
            const char* panel;
            const char* button;
            const Row& row;
            int dx, dy;
        } pushed[] = {{"otherRolloutButton", "facebookButton", row[2], -3, -14},
                      {"optionsRolloutButton", "storeButton", row[3], 5, -6}};
        platform::Point back;
        for (const auto& screen : pushed) {
            SCOPED_TRACE(screen.button);
            click_control(screen.panel);
            frames(30);
            click_control(screen.button);
            ASSERT_TRUE(run_until([this] { return current_backend<MainMenuScreen>() == nullptr; }));
            frames(30);
            back = where("ButtonBack");
            clicks_in_a_row(back, screen.row, screen.dx, screen.dy);
            ASSERT_NE(current_backend<MainMenuScreen>(), nullptr);
            EXPECT_EQ(second_taken_by_, current_screen()->GetBackend());
            EXPECT_EQ(app_->root->GetScreenManager()->GetStackSize(), 0u);
            EXPECT_EQ(current_backend<MainMenuScreen>()->GetActiveGroup(), MainMenuScreen::MenuGroup)
                << "the players' window opened";
        }

        // A deliberate click there now opens the players' window.
        click_here({back.x + 5, back.y - 6});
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
// A case plays one double click, through a level of its own: under the sanitizers the whole
// table took most of a minute in one case.
enum LevelEndOutcome { NextLevel, SameLevel, LevelMap, Store };

struct LevelEndDoubleClick {
    bool won;
    const char* button;
    int gap;
    int dx, dy;
    LevelEndOutcome outcome;
};

void PrintTo(const LevelEndDoubleClick& click, std::ostream* out)
{
    const char* const outcomes[] = {"the next level", "the level again", "the level map", "the store"};
    *out << click.button << ", second click " << click.gap << " frames later, moved " << click.dx << "," << click.dy
         << ": " << outcomes[click.outcome];
}

class LevelEndDoubleClicks : public ScreenDoubleClicks, public ::testing::WithParamInterface<LevelEndDoubleClick> {};

TEST_P(LevelEndDoubleClicks, ADoubleClickOnALevelEndButtonDoesWhatTheButtonDoes)
{
    const LevelEndDoubleClick& c = GetParam();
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

INSTANTIATE_TEST_SUITE_P(Screens, LevelEndDoubleClicks,
                         ::testing::Values(LevelEndDoubleClick{true, "FinishButtonContinue", Soon, 3, -2, NextLevel},
                                           LevelEndDoubleClick{true, "FinishButtonContinue", Latest, -4, 3, NextLevel},
                                           LevelEndDoubleClick{true, "FinishButtonContinue", Slowest + 1, 2, 2,
                                                               NextLevel},
                                           LevelEndDoubleClick{true, "FinishButtonBack", Later, -3, 1, LevelMap},
                                           LevelEndDoubleClick{true, "FinishButtonBack", 30, 4, -3, LevelMap},
                                           LevelEndDoubleClick{true, "FinishButtonStore", Later, 2, -2, Store},
                                           LevelEndDoubleClick{false, "GameoverButtonRestart", Later, 3, 3, SameLevel},
                                           LevelEndDoubleClick{false, "GameoverButtonRestart", Slowest + 1, -2, -4,
                                                               SameLevel},
                                           LevelEndDoubleClick{false, "GameoverButtonBack", Soon, -4, 2, LevelMap},
                                           LevelEndDoubleClick{false, "GameoverButtonBack", Latest, 3, -1, LevelMap},
                                           LevelEndDoubleClick{false, "GameoverButtonStore", 30, -3, 3, Store}),
                         [](const ::testing::TestParamInfo<LevelEndDoubleClick>& info) {
                             return std::string(info.param.button) + "_after" + std::to_string(info.param.gap) +
                                    "Frames";
                         });

// The pause menu's Restart brings its question where the menu was, with "Yes" under the
// pointer, and the question's "No" brings the menu back with "Restart" under it: double
// or triple clicked, each does what one click does, the question asked, then gone. A
// deliberate click on "Yes" later still restarts the level.
TEST_F(ScreenDoubleClicks, ADoubleOrTripleClickOnThePauseMenuOrItsQuestionDoesWhatOneClickDoes)
{
    ASSERT_NO_FATAL_FAILURE(start_in_a_level());
    GameScreen* played = game();
    ASSERT_NO_FATAL_FAILURE(pause());
    const std::vector<std::vector<int>> rows = {
        {Soon}, {Latest}, {Slowest}, {Soon, 2 * Soon}, {Later, 2 * Later}, {Latest, 2 * Latest}, {Soon, Soon + Slowest},
    };
    for (const std::vector<int>& row : rows) {
        SCOPED_TRACE(testing::Message() << row.size() + 1 << " clicks, the last " << row.back()
                                        << " frames after the first");
        clicks_in_a_row(where("RestartButton"), row, 9, -4);
        ASSERT_EQ(game(), played) << "the level started again unasked";
        EXPECT_TRUE(question_shown());
        EXPECT_EQ(std::string(game()->GetPendingExit().c_str()), "Restart");

        clicks_in_a_row(where("dialogNo"), row, 9, -4);
        EXPECT_FALSE(question_shown()) << "asked again";
        EXPECT_TRUE(game()->IsPaused());
    }
    click_control("RestartButton");
    ASSERT_TRUE(run_until([this] { return question_shown(); }, 10));
    frames(DeliberateClick);
    click_control("dialogYes");
    EXPECT_TRUE(run_until([this, played] { return game() != nullptr && game() != played; }));
}

// The pause menu's Restart clicked once, and the hand's next press reaches the game over
// the question's "Yes" 0.5 to 0.7 s after the first, as on a machine too busy to read
// input at once: made 0.3 s after the first as the second of a double click, or 0.45 s
// after it away from where the first was (a first click as the desktop counts), or made
// 0.6 s after it while the game had not shown the question yet (its frames held up). None
// answers the question, which waits; a deliberate answer a second after the first click
// is taken and restarts the level. The same holds for the players' window's question.
TEST_F(ScreenDoubleClicks, APressTheHandMadeBeforeItCouldAimAtTheQuestionDoesNotAnswerIt)
{
    const struct {
        const char* name;
        int made_ms;      // after the first press
        int read_frames;  // the frame, after the first press, in which the game reads it
        bool held_up;     // no frame is shown from the first click until then
        bool beside;      // made on "Yes" away from where the first press was
    } cases[] = {
        {"a double click's second, read late", 300, 33, false, false},
        {"a double click's second, read later", 300, 42, false, false},
        {"a quick press beside the first", 450, 36, false, true},
        {"a press made before the question showed", 600, 42, true, false},
    };
    // The players' window's question whether to delete a player: a press on its "Yes" made
    // 0.45 s after "Delete" and read 0.6 s after it deletes no one.
    {
        start_in(false);
        for (const char* name : {"Ann", "Bob", "Cy"})
            ASSERT_GE(ProfileManager::Instance()->CreateProfile(name), 0);
        ProfileManager::Instance()->current->fullscreen = 0;
        click_splash_away();
        frames(30);
        click_control("profileButton");
        frames(10);
        const platform::Point remove = where("deleteProfileButton");
        point_at(remove);
        game_frame();
        const uint32_t first = platform::get_tick_count();
        click_here(remove);
        for (int frame = 1; frame < 36; ++frame)
            game_frame();
        ASSERT_EQ(current_backend<MainMenuScreen>()->GetActiveGroup(), MainMenuScreen::DialogGroup);
        const platform::Point yes = where("dialogYes");
        const platform::WindowHandle window = app_->get_window().window;
        point_at(yes);
        platform::headless::push_mouse_button(window, 0, true, yes.x, yes.y, first + 450);
        platform::headless::push_mouse_button(window, 0, false, yes.x, yes.y, first + 530);
        frames(10);
        EXPECT_EQ(ProfileManager::Instance()->GetProfileCount(), 3) << "a player deleted unasked";
        EXPECT_EQ(current_backend<MainMenuScreen>()->GetActiveGroup(), MainMenuScreen::DialogGroup);
        while (platform::get_tick_count() - first < 1000)
            game_frame();
        click_here(yes);
        frames(10);
        EXPECT_EQ(ProfileManager::Instance()->GetProfileCount(), 2) << "the deliberate answer was not taken";
        stop();
    }

    // The pause menu's question.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start_in_a_level());
        GameScreen* played = game();
        ASSERT_NO_FATAL_FAILURE(pause());
        const platform::Point restart = where("RestartButton");
        point_at(restart);
        game_frame();
        const uint32_t first = platform::get_tick_count();
        click_here(restart);
        if (c.held_up) {
            // The click is handled and the question set up, but its frame is not shown
            // before the press is read.
            pump_messages();
            app_->Update(StepSeconds);
            for (int frame = 1; frame < c.read_frames; ++frame)
                platform::advance_fixed_step();
        } else {
            for (int frame = 1; frame < c.read_frames; ++frame)
                game_frame();
        }
        ASSERT_TRUE(question_shown()) << "no question";
        // On "Yes", which stands under "Restart": beside, as far from the first press as
        // the desktop's double-click distance and more.
        platform::Point at = restart;
        at.x += c.beside ? 40 : 3;
        at.y -= 2;
        ASSERT_EQ(std::abs(at.x - restart.x) > platform::get_double_click_distance(), c.beside);
        const uint32_t made = first + static_cast<uint32_t>(c.made_ms);
        const platform::WindowHandle window = app_->get_window().window;
        point_at(at);
        platform::headless::push_mouse_button(window, 0, true, at.x, at.y, made);
        platform::headless::push_mouse_button(window, 0, false, at.x, at.y, made + 80);
        for (int frame = 0; frame < 10; ++frame)
            game_frame();
        ASSERT_EQ(game(), played) << "the level started again unasked";
        EXPECT_TRUE(question_shown()) << "the question went";

        // A deliberate answer there, a second after the first click and no double click's
        // second of the press before (which goes with that one).
        while (platform::get_tick_count() - first < 1000 ||
               platform::get_tick_count() - made <= platform::get_double_click_time())
            game_frame();
        click_here(at);
        EXPECT_TRUE(run_until([this, played] { return game() != nullptr && game() != played; }))
            << "the deliberate answer was not taken";
        stop();
    }
}

// The main menu's two panels, double- and triple-clicked on their buttons while shut and
// while open: the panel's coming or going is what one click brings (it slides open, or
// shut), and no later click of the row takes it back, nor does any of the buttons on it
// that pass under the pointer on the way take one (the social, leaderboards,
// achievements, store and credits screens stay shut). The players' window's question
// whether to delete a player, double-clicked on its "No", closes without the players'
// window taking the second click (another player chosen).
TEST_F(ScreenDoubleClicks, ADoubleClickOnTheMainMenusPanelsDoesWhatOneClickDoes)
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
            for (const std::vector<int>& gaps : std::vector<std::vector<int>>{{Soon}, {10}, {Soon, Later}}) {
                SCOPED_TRACE(testing::Message() << button << (open ? ", open" : ", shut") << ", " << gaps.size() + 1
                                                << " clicks, the last " << gaps.back() << " frames later");
                if (rollout->IsOpen() != open) {
                    click_control(button);
                    frames(40);
                }
                clicks_in_a_row(where(button), gaps, 9, -4);
                ASSERT_EQ(current_backend<MainMenuScreen>(), menu) << "a screen opened";
                EXPECT_EQ(app_->root->GetScreenManager()->GetStackSize(), 0u);
                EXPECT_EQ(rollout->IsOpen(), !open);
                EXPECT_FALSE(rollout->IsSliding());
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
        // Answered once it could be read.
        frames(DeliberateClick);
        double_click(where("dialogNo"), gap, 9, -4);
        EXPECT_EQ(menu->GetActiveGroup(), MainMenuScreen::SelectGroup);
        EXPECT_EQ(ProfileManager::Instance()->GetCurrentIndex(), 1) << "another player chosen";
        EXPECT_EQ(ProfileManager::Instance()->GetProfileCount(), 3);
    }
    EXPECT_EQ(checks_, std::vector<std::string>{});
}

// The client point over a point of a level's field: the field is reached from the pointer's
// axes (-1 to 1 across the client area, y down) by one affine map, read off three points.
platform::Point over_the_field(gameplay::Level& level, platform::WindowHandle window,
                               const vadu::math::Vector2<float>& point)
{
    const vadu::math::Vector2<float> o = *level.FieldPoint(0.0f, 0.0f);
    const vadu::math::Vector2<float> x = *level.FieldPoint(1.0f, 0.0f);
    const vadu::math::Vector2<float> y = *level.FieldPoint(0.0f, 1.0f);
    const double ax = x.x - o.x, bx = y.x - o.x, ay = x.y - o.y, by = y.y - o.y;
    const double dx = point.x - o.x, dy = point.y - o.y;
    const double determinant = ax * by - bx * ay;
    const double axis_x = (dx * by - bx * dy) / determinant;
    const double axis_y = (ax * dy - dx * ay) / determinant;
    const platform::Rect client = platform::get_client_rect(window);
    return {static_cast<int32_t>((axis_x + 1.0) / 2.0 * client.right),
            static_cast<int32_t>((axis_y + 1.0) / 2.0 * client.bottom)};
}

// Level 1 with its first hint up: the player asks to leave (Alt+F4) and, while the question
// stands, clicks the group the hint lights at the bottom of the field, then answers "No".
// The click was made to the window behind the box: nothing of it reaches the level, whether
// its press and its release come to the game or only the release does (the desktop's box
// kept the press from it). The score, the mana and the hint stay as they were; a click
// there a second later collects the group.
TEST_F(ScreenDoubleClicks, AClickOnTheFieldBehindTheQuitQuestionDoesNothingOnceItIsAnsweredNo)
{
    ASSERT_NO_FATAL_FAILURE(start_in_a_level());
    gameplay::Level* level = game()->GetLevel();
    ASSERT_TRUE(run_until([level] { return level->GetTutorial() && level->GetTutorial()->hintShowing; }, 600));
    const gameplay::TutorialHint* hint = level->GetTutorial()->CurrentHint();
    ASSERT_NE(hint, nullptr);
    gameplay::Shape* lowest = nullptr;
    for (gameplay::Shape* shape : level->shapes) {
        if (lowest == nullptr || shape->GetPosition().y < lowest->GetPosition().y)
            lowest = shape;
    }
    ASSERT_NE(lowest, nullptr);
    const platform::WindowHandle window = app_->get_window().window;
    const platform::Point group = over_the_field(*level, window, lowest->GetPosition());
    const int score = level->Score();
    const float mana = level->Mana();
    const struct {
        const char* name;
        bool press; // else the release alone
    } cases[] = {
        {"the press and its release", true},
        {"the release alone", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t asked = platform::headless::message_box_records().size();
        point_at(group);
        game_frame();
        platform::headless::while_next_question_open([&] {
            if (c.press)
                platform::headless::push_mouse_button(window, 0, true, group.x, group.y);
            platform::headless::push_mouse_button(window, 0, false, group.x, group.y);
        });
        platform::headless::push_close(window);
        for (int frame = 0; frame < 30; ++frame)
            game_frame();
        ASSERT_EQ(platform::headless::message_box_records().size(), asked + 1) << "no quit question";
        ASSERT_EQ(game()->GetLevel(), level);
        EXPECT_EQ(level->Score(), score);
        EXPECT_EQ(level->Mana(), mana);
        EXPECT_EQ(level->GetTutorial()->CurrentHint(), hint);
        frames(60);
    }

    click_here(group);
    EXPECT_TRUE(run_until([level, score] { return level->Score() > score; }, 30)) << "the click there collects nothing";
    EXPECT_NE(level->GetTutorial()->CurrentHint(), hint);
}

} // namespace screen_double_click_test_file
