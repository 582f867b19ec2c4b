// The game's application over the program's data: what it builds and in which order, the
// start-up errors with their paths, the frame's time limits, nothing moving or drawn while
// loads are pending, the quit question, focus changes and the cursor settings.

#include "sources/application.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/codepage.h"
#include "shell_app_support.h"
#include "sources/profile_manager.h"
#include "sources/profile_names.h"
#include "sources/Screens/splash_screen.h"
#include "sources/sound_manager.h"
#include "support/log_capture.h"
#include "vadu/lib3d/node/registry.h"

namespace {

namespace fs = std::filesystem;
using shell_test::ShellAppTest;

std::string text_of(const vadu::String& text)
{
    return std::string(text.data(), text.size());
}

// Notes the left button's presses and releases of the mouse that reach the engine's input.
class LeftButtonSeen : public vadu::input::Listener {
public:
    void on_event(vadu::input::Event& event) override
    {
        if (event.device == "Mouse" && event.control == "Left Button")
            seen.push_back(event.kind == vadu::input::Event::pressed ? "press" : "release");
    }
    std::vector<std::string> seen;
};

class GameApplication : public ShellAppTest {
protected:
    // The quit question asked over the main menu by the window's close and answered "No"
    // with the pointer resting at `no` (client coordinates, over the menu's background):
    // by a key, or by a click there, made when the box is answered or at `made`.
    void answer_quit_no(platform::Point no, bool clicked, std::optional<uint32_t> made = std::nullopt)
    {
        const platform::WindowHandle window = app_->get_window().window;
        ASSERT_NE(current_backend<MainMenuScreen>(), nullptr);
        platform::headless::push_mouse_move(window, no.x, no.y);
        pump_messages();
        const platform::Point origin = platform::screen_to_client(window, {0, 0});
        const platform::Point on_screen{no.x - origin.x, no.y - origin.y};
        if (clicked && made)
            platform::headless::push_message_box_click(false, on_screen, *made);
        else if (clicked)
            platform::headless::push_message_box_click(false, on_screen);
        else if (made)
            platform::headless::push_message_box_answer(false, *made);
        else
            platform::headless::push_message_box_answer(false);
        ASSERT_FALSE(app_->OnCloseRequest());
    }

    // A left click at `at` (client coordinates) made at `made`, pressed for `held_ms`,
    // reaching the game now.
    void click_made_at(platform::Point at, uint32_t made, uint32_t held_ms = 80)
    {
        const platform::WindowHandle window = app_->get_window().window;
        platform::headless::push_mouse_button(window, 0, true, at.x, at.y, made);
        platform::headless::push_mouse_button(window, 0, false, at.x, at.y, made + held_ms);
    }

    // Past the double-click time: the next case's presses are no double click's second.
    static void wait_out_the_double_click_time()
    {
        for (int step = 0; step < 120; ++step)
            platform::advance_fixed_step();
    }

    // The game started in full screen (from a 960 x 640 window), its loads done and a frame
    // shown: its client area, empty when it never drew.
    platform::Rect start_drawing_in_full_screen()
    {
        QuilloTovraApplication& app = start_game();
        vadu::Window& window = app.get_window();
        platform::FitWindowSizeToDesktop(window, 960, 640);
        platform::ToggleFullscreen(window);
        if (!run_until([&] { return app.get_pending_maximum() == 0 && frames_presented() > 0; }, 600))
            return {};
        return platform::get_client_rect(window.window);
    }

    const std::vector<std::string> taken_ = {"press", "release"};
};

TEST_F(GameApplication, BuildsAndInitializesInOrderAndTearsDownInReverse)
{
    std::vector<std::string> steps;
    QuilloTovraApplication::SetTraceForTests([&steps](const char* step) { steps.emplace_back(step); });
    {
        QuilloTovraApplication& app = start();
        EXPECT_EQ(QuilloTovraApplication::Instance(), &app);
        const platform::WindowHandle window = app.get_window().window;
        const platform::Rect client = platform::get_client_rect(window);
        EXPECT_EQ(client.right, 512);
        EXPECT_EQ(client.bottom, 512);
        EXPECT_EQ(platform::get_window_style(window),
                  platform::ws::CAPTION | platform::ws::SYSMENU | platform::ws::MINIMIZEBOX);
        // The engine keeps the per-user folder's name; the window shows the title.
        EXPECT_EQ(platform::get_window_text(window), "Quillo Tovra");
        EXPECT_EQ(text_of(app.get_name()), "Kembra Entertainment/Quillo Tovra");
        EXPECT_EQ(app.totalTime, 0.0);
        EXPECT_EQ(app.running, 1);
        EXPECT_EQ(app.active, 1);
        EXPECT_EQ(app.cursorType, 0);
        EXPECT_FALSE(app.is_cursor_visible());
        EXPECT_EQ(app.root, nullptr);

        app.Initialize(vadu::filesystem::String("data/quillo.game", true));
        ASSERT_NE(app.gameDefinition, nullptr);
        EXPECT_EQ(app.gameDefinition->GetWindowWidth(), 960u);
        EXPECT_EQ(app.gameDefinition->GetWindowHeight(), 640u);
        EXPECT_NE(app.preloader, nullptr);
        // Every screen class.
        EXPECT_EQ(app.root->GetBackendFactory().size(), 12u);
        EXPECT_GT(app.loadingRoot.get_child_count(), 0u);
        EXPECT_NE(app.get_cursor_node(), nullptr);
        // The flow starts at the splash.
        EXPECT_NE(current_backend<SplashScreen>(), nullptr);
        // No profile yet: the drawn cursor.
        EXPECT_EQ(app.cursorType, 0);
        app_.reset();
        EXPECT_EQ(QuilloTovraApplication::Instance(), nullptr);
    }
    const std::vector<std::string> expected = {
        "node types",  "application", "profiles", "tutorial nodes", "sound",
        "preloader",   "backends",    "description", "root",        "cursor",
        "loading scene", "balance",   "display settings", "profiles saved", "application gone",
        "node types gone",
    };
    EXPECT_EQ(steps, expected);
    // The engine's node types went with it; the settings were written.
    EXPECT_EQ(vadu::lib3d::node::create_node(nullptr, vadu::Atom("Sprite"), vadu::Atom("probe")), nullptr);
    EXPECT_TRUE(fs::exists(shell_test::user_folder() / "settings.dat"));
}

TEST_F(GameApplication, StartUpErrorsNameTheFailingFile)
{
    struct Case {
        const char* what;
        const char* file;      // relative to the program folder; null: leave the data alone
        const char* content;   // null: delete the file
        const char* description_path;
        const char* message;
        const char* resource;
    };
    const Case cases[] = {
        {"missing description", nullptr, nullptr, "data/missing.game", "Failed to load root game resource",
         "data/missing.game"},
        {"description of another kind", "data/other.game", "<Flow Start=\"Splash\"/>", "data/other.game",
         "Failed to load root game resource", "data/other.game"},
        {"missing loading scene", "data/loading/loading.scene", nullptr, "data/quillo.game", "Failed to load",
         "data/loading/loading.scene"},
        {"broken loading scene", "data/loading/loading.scene", "<Scene><Nonsense/></Scene>", "data/quillo.game",
         "Parse failed", "data/loading/loading.scene"},
    };
    const fs::path program = copy_program_folder();
    const std::string loading_scene = [&] {
        std::ifstream in(program / "data/loading/loading.scene");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::ofstream(program / "data/loading/loading.scene") << loading_scene;
        }
        if (c.file && c.content)
            std::ofstream(program / c.file) << c.content;
        else if (c.file)
            fs::remove(program / c.file);

        QuilloTovraApplication& app = start();
        try {
            app.Initialize(vadu::filesystem::String(c.description_path, true));
            ADD_FAILURE() << "no error";
        } catch (const vadu::GluckBadResource& error) {
            EXPECT_EQ(text_of(error.get_function()), "QuilloTovraApplication::Initialize");
            EXPECT_EQ(text_of(error.get_description()), c.message);
            EXPECT_EQ(text_of(error.get_resource().get_text()), c.resource);
        }
        app_.reset();
    }
}

TEST_F(GameApplication, AFrameIsLimitedForTheGameButNotForTheClockOrTheSound)
{
    QuilloTovraApplication& app = start_game();
    app.Update(0.0); // the splash is set up through the scheduler
    SplashScreen* splash = current_backend<SplashScreen>();
    ASSERT_NE(splash, nullptr);
    ASSERT_NE(splash->sequence, nullptr);
    const double splash_before = splash->elapsed;
    // A change of track shows how far the music's fade moved (2 s for a whole fade).
    SoundManager* sound = SoundManager::Instance();
    ASSERT_DOUBLE_EQ(sound->get_level(), 1.0);
    sound->PlayDangerTheme();

    app.Update(0.25);
    EXPECT_DOUBLE_EQ(app.totalTime, 0.25);
    EXPECT_NEAR(sound->get_level(), 1.0 - 0.25 / SoundManager::FadeSeconds, 1e-6);
    EXPECT_DOUBLE_EQ(splash->elapsed - splash_before, 0.1);

    app.Update(0.05);
    EXPECT_DOUBLE_EQ(app.totalTime, 0.3);
    EXPECT_DOUBLE_EQ(splash->elapsed - splash_before, 0.15);
}

TEST_F(GameApplication, NothingMovesAndNothingIsDrawnWhileLoadsArePending)
{
    QuilloTovraApplication& app = start_game();
    frame(0.0);
    SplashScreen* splash = current_backend<SplashScreen>();
    ASSERT_NE(splash, nullptr);
    const uint64_t frames = frames_presented();
    ASSERT_GT(frames, 0u);
    const double elapsed = splash->elapsed;

    app.enter_loading_state();
    EXPECT_TRUE(app.Render());
    EXPECT_EQ(frames_presented(), frames);
    app.Update(0.1);
    EXPECT_EQ(splash->elapsed, elapsed);
    EXPECT_DOUBLE_EQ(app.totalTime, 0.1);

    // The frame step found nothing pending any more: the game moves and draws again.
    ASSERT_EQ(app.get_pending_maximum(), 0);
    frame(0.1);
    EXPECT_GT(splash->elapsed, elapsed);
    EXPECT_EQ(frames_presented(), frames + 1);
}

TEST_F(GameApplication, TheQuitQuestionIsDrawnOnceThenAskedWithLocalizedButtons)
{
    struct Case {
        const char* what;
        bool fail_box;
        bool answer;
        bool closes;
    };
    const Case cases[] = {
        {"yes", false, true, true},
        {"no", false, false, false},
        // Without a box the player could never leave.
        {"no box", true, false, true},
    };
    QuilloTovraApplication& app = start_game();
    frame(0.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::headless::reset();
        platform::headless::set_frame_limit(0);
        platform::headless::set_desktop_size({960, 640});
        platform::headless::fail_message_boxes(c.fail_box);
        platform::headless::push_message_box_answer(c.answer);
        const uint64_t frames = frames_presented();
        EXPECT_EQ(app.OnCloseRequest(), c.closes);
        EXPECT_EQ(frames_presented(), frames + 1);
        EXPECT_EQ(app.quitPromptOpen, 0);
        EXPECT_FALSE(app.is_cursor_visible());
        const auto records = platform::headless::message_box_records();
        if (c.fail_box) {
            EXPECT_TRUE(records.empty());
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].kind, platform::headless::MessageBoxRecord::Kind::question);
        EXPECT_EQ(records[0].text, u"Do you really want to quit the game?");
        EXPECT_EQ(records[0].caption, u"");
        EXPECT_EQ(records[0].yes_label, u"Yes");
        EXPECT_EQ(records[0].no_label, u"No");
    }

    // Once the player agreed through the menu, the close goes through unasked.
    platform::headless::reset();
    app.Quit();
    EXPECT_FALSE(app.Update(0.1));
    EXPECT_TRUE(app.OnCloseRequest());
    EXPECT_TRUE(platform::headless::message_box_records().empty());
}

// The quit question is a box of the desktop's, in front of the game. The clicks that go on
// with the one that answered it (a double click on its "No") would land on what it stood
// over: a press within the desktop's double-click time (500 ms) and distance (32 pixels,
// across and down) of the press that answered does not reach the game, nor does its
// release. An answer from the keyboard drops nothing, wherever the pointer rests; nor does
// a click answer drop a press farther away, or one made later: each is the player's next
// click.
TEST_F(GameApplication, OnlyTheRestOfTheClickThatAnsweredTheQuitQuestionDoesNotReachTheGame)
{
    ASSERT_NO_FATAL_FAILURE(to_main_menu_with_a_player());
    // After the main menu's input: it sees what the game takes.
    LeftButtonSeen input;
    // Where the pointer answers, in client coordinates, over the main menu's background;
    // the player's next press there, a few pixels away, or well away.
    const platform::Point no{120, 560};
    const struct {
        const char* name;
        bool clicked; // else answered from the keyboard, the pointer resting on "No"
        platform::Point next;
        bool near;
    } answers[] = {
        {"click, near", true, {no.x + 12, no.y - 32}, true},
        {"click, far", true, {no.x + 33, no.y}, false},
        {"click, far down", true, {no.x - 5, no.y + 40}, false},
        {"key, near", false, {no.x + 12, no.y - 30}, true},
        {"key, far", false, {no.x + 120, no.y + 70}, false},
    };
    for (const auto& answer : answers) {
        for (const uint32_t after_ms : {200u, 400u, 600u}) {
            SCOPED_TRACE(testing::Message() << answer.name << ", " << after_ms << " ms after the answer");
            ASSERT_NO_FATAL_FAILURE(answer_quit_no(no, answer.clicked));
            const uint32_t answered = platform::get_tick_count();
            input.seen.clear();
            click_made_at(answer.next, answered + after_ms);
            frames(1);
            const bool dropped = answer.clicked && answer.near && after_ms <= 500;
            EXPECT_EQ(input.seen, dropped ? std::vector<std::string>() : taken_);
            wait_out_the_double_click_time();
        }
    }

    // A triple click on "No": its second and third presses go on with the answer's row,
    // each within the double-click time and distance of the press before, and so does a
    // fourth; a press that does not, though near, begins a new row, and is taken.
    ASSERT_NO_FATAL_FAILURE(answer_quit_no(no, true));
    const uint32_t answered = platform::get_tick_count();
    input.seen.clear();
    const struct {
        uint32_t made_ms;
        platform::Point at;
    } row[] = {{150, {no.x + 3, no.y + 2}},
               {350, {no.x + 30, no.y + 4}},
               {800, {no.x + 60, no.y}},
               {1400, {no.x + 60, no.y}}};
    for (const auto& press : row)
        click_made_at(press.at, answered + press.made_ms, 60);
    frames(1);
    EXPECT_EQ(input.seen, taken_) << "only the fourth press is taken";
    EXPECT_NE(current_backend<MainMenuScreen>(), nullptr);
}

// The quit question's answer is the hand's, made when the desktop says, and the game may
// hear of it well after (a busy machine; the desktop's box is a program of its own, which
// goes at once). Only the presses made before the answer were for the box; one made after
// it, before the game heard of the answer, is the player's next click, taken unless it goes
// on with the click that answered (within the double-click time and distance of it,
// counted from the answering press, not from when the game heard of it).
TEST_F(GameApplication, TheQuitQuestionsAnswerIsTimedByTheHandThoughTheGameHearsOfItLate)
{
    ASSERT_NO_FATAL_FAILURE(to_main_menu_with_a_player());
    LeftButtonSeen input;
    // Where the answering click is pressed, in client coordinates, over the main menu's
    // background; the player's next press a few pixels away.
    const platform::Point no{120, 560};
    const platform::Point next{no.x + 10, no.y - 8};
    // The game hears of the answer 900 ms after the box came, the hand answering 100 ms
    // after it came.
    constexpr int heard_late_frames = 54;
    const struct {
        const char* name;
        bool clicked;
        int32_t made_ms; // the next press, after the answer (before it when negative)
        bool taken;
    } cases[] = {
        {"key, a press 300 ms after", false, 300, true},
        {"key, a press 700 ms after", false, 700, true},
        {"key, a press made while the box stood", false, -50, false},
        {"click, a press 300 ms after, near", true, 300, false},
        {"click, a press 600 ms after, near", true, 600, true},
        {"click, a press made while the box stood", true, -50, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t answered = platform::get_tick_count() + 100;
        platform::headless::while_next_question_open([] {
            for (int step = 0; step < heard_late_frames; ++step)
                platform::advance_fixed_step();
        });
        ASSERT_NO_FATAL_FAILURE(answer_quit_no(no, c.clicked, answered));
        ASSERT_GE(platform::get_tick_count(), answered + 700);
        input.seen.clear();
        click_made_at(next, answered + static_cast<uint32_t>(c.made_ms));
        frames(1);
        EXPECT_EQ(input.seen, c.taken ? taken_ : std::vector<std::string>());
        wait_out_the_double_click_time();
    }
}

// A save that fails is told to the player in the game's report box, once a run, with the
// file and the system's reason; the game plays on.
TEST_F(GameApplication, AFailedSaveIsToldOnceInTheReportBox)
{
    QuilloTovraApplication& app = start_game();
    frame(0.0);
    platform::headless::reset();
    platform::headless::set_frame_limit(0);
    platform::set_write_fault(platform::WriteStep::write, platform::WriteFault::fail);
    EXPECT_FALSE(ProfileManager::Instance()->Save());
    EXPECT_FALSE(ProfileManager::Instance()->Save());
    platform::clear_write_fault();
    const auto records = platform::headless::message_box_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, platform::headless::MessageBoxRecord::Kind::ok);
    EXPECT_EQ(records[0].caption, u"Quillo Tovra");
    const std::u16string& text = records[0].text;
    EXPECT_EQ(text.rfind(u"Your progress cannot be saved: ", 0), 0u);
    EXPECT_NE(text.find(u"settings.dat"), std::u16string::npos);
    EXPECT_NE(text.find(u"Input/output error"), std::u16string::npos);
    EXPECT_TRUE(app.Update(0.1));
}

// Each box is headed by what happened: a write done but not yet safe says that the progress
// is saved; one that did not happen, that it cannot be saved; a deletion refused says so
// first, every time it is refused, after any earlier box.
TEST_F(GameApplication, EachReportBoxIsHeadedByWhatHappened)
{
    start_game();
    frame(0.0);
    ProfileManager* profiles = ProfileManager::Instance();
    profiles->CreateProfile("Ann");
    profiles->CreateProfile("Bob");
    platform::headless::reset();
    platform::headless::set_frame_limit(0);
    const auto failing_once = [](platform::WriteStep step, const std::function<void()>& act) {
        platform::set_write_fault(step, platform::WriteFault::fail_once);
        act();
        platform::clear_write_fault();
    };
    failing_once(platform::WriteStep::sync_folder, [&] { profiles->Save(); });
    failing_once(platform::WriteStep::write, [&] { profiles->Save(); });
    for (int attempt = 0; attempt < 2; ++attempt)
        failing_once(platform::WriteStep::write, [&] { profiles->DeleteProfile(profiles->GetCurrentIndex()); });
    EXPECT_TRUE(profiles->HasName("Bob"));

    const auto records = platform::headless::message_box_records();
    const std::u16string headings[] = {
        u"Your progress is saved, but a power cut may still undo it: Profile saved, but the folder could not be "
        u"synced: ",
        u"Your progress cannot be saved: Profile not saved: write failed for ",
        u"Player \"Bob\" was not deleted: the settings naming the next player could not be saved (write failed for ",
        u"Player \"Bob\" was not deleted: the settings naming the next player could not be saved (write failed for ",
    };
    ASSERT_EQ(records.size(), std::size(headings));
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].text.rfind(headings[i], 0), 0u) << i;
        EXPECT_EQ(records[i].caption, u"Quillo Tovra");
    }
}

// A player whose save folder lies under a folder named in three scripts, as a home folder
// may be named.
class GameApplicationOverAFolderBeyondAscii : public ShellAppTest {
protected:
    void SetUp() override
    {
        if (const char* saved = std::getenv("XDG_DATA_HOME"))
            saved_ = saved;
        ::setenv("XDG_DATA_HOME", (temp_.root() / "J\u00fcrgen \u00e9 \u0414\u0438\u043c\u0430" / "data").c_str(), 1);
        ShellAppTest::SetUp();
        fs::create_directories(shell_test::user_folder());
    }

    void TearDown() override
    {
        ShellAppTest::TearDown();
        vadu::PlatformInfo::install(nullptr);
        ::setenv("XDG_DATA_HOME", saved_.c_str(), 1);
    }

    std::string saved_;
};

class RussianLocale : public vadu::PlatformInfo {
public:
    vadu::String get_locale() override { return "ru"; }
};

// Every box that names a file spells its path as the disk does, each letter once (not the
// two bytes of its UTF-8 read as two letters): the notice at loading, the box saying that
// progress cannot be saved, the one saying that a player was not made; and it spells a
// player's name as the name entry took it, Cyrillic ones under the Russian locale.
TEST_F(GameApplicationOverAFolderBeyondAscii, EveryBoxSpellsAPathAsTheDiskDoes)
{
    const std::string folder = shell_test::user_folder().string();
    ASSERT_NE(folder.find("J\u00fcrgen \u00e9 \u0414\u0438\u043c\u0430"), std::string::npos);
    const std::u16string spelled = platform::utf8_to_utf16(folder);
    struct Case {
        const char* what;
        std::function<void()> before;
        std::function<void(ProfileManager&)> after;
        // The box's kind of trouble, in the order the game shows them; the last one names
        // the file.
        size_t boxes;
        const char16_t* says;
        const char16_t* name = nullptr;
    };
    const auto damaged = [&] {
        // A file cut short after a total no game writes.
        static const char bytes[] =
            "\x02\0\0\0v3\x07\0\0\0Annabel\x01\0\0\0\x3f\0\0\0\x3f\0\x01\x01\xfb\xff\xff\xff\0\0";
        std::ofstream(shell_test::user_folder() / "profile0.dat", std::ios::binary).write(bytes, sizeof bytes - 1);
    };
    const auto unreadable = [] {
        for (int index = 0; index < ProfileManager::MaxProfiles; ++index)
            fs::create_directories(shell_test::user_folder() / ("profile" + std::to_string(index) + ".dat"));
    };
    const Case cases[] = {
        {"the notice at loading", damaged, nullptr, 1, u"Damaged file \""},
        {"progress not saved", nullptr,
         [](ProfileManager& profiles) {
             profiles.CreateProfile("Ann");
             platform::set_write_fault(platform::WriteStep::write, platform::WriteFault::fail);
             profiles.Save();
             platform::clear_write_fault();
         },
         1, u"Your progress cannot be saved: "},
        {"a player not made", unreadable, [](ProfileManager& profiles) { profiles.CreateProfile("Ann"); }, 2,
         u"Player \"Ann\" was not made: "},
        {"a player with a Cyrillic name not made", unreadable,
         [](ProfileManager& profiles) {
             vadu::PlatformInfo::install(new RussianLocale);
             profiles.CreateProfile(profile_names::ToNarrow(u"\u0418\u0432\u0430\u043d", true));
             vadu::PlatformInfo::install(nullptr);
         },
         2, u"Player \"\u0418\u0432\u0430\u043d\" was not made: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove_all(shell_test::user_folder(), ignored);
        fs::create_directories(shell_test::user_folder());
        platform::headless::reset();
        platform::headless::set_frame_limit(0);
        if (c.before)
            c.before();
        start_game();
        frame(0.0);
        if (c.after)
            c.after(*ProfileManager::Instance());
        const auto records = platform::headless::message_box_records();
        ASSERT_EQ(records.size(), c.boxes);
        const std::u16string& text = records.back().text;
        EXPECT_EQ(text.find(c.says), 0u) << platform::utf16_to_utf8(text);
        EXPECT_NE(text.find(u"\"" + spelled + u"/"), std::u16string::npos) << platform::utf16_to_utf8(text);
        app_.reset();
    }
}

// Minimised after losing the focus in full screen, the window is drawn nothing however many
// frames are asked of it, and the log says so once a spell; restored and active again, it
// shows the game's picture again.
TEST_F(GameApplication, AMinimisedSpellDrawsNothingAndARestoreDrawsAgain)
{
    const platform::Rect client = start_drawing_in_full_screen();
    test_support::LogCapture log;
    ASSERT_GT(client.right, 0);
    const vadu::Window& window = app_->get_window();
    for (size_t spell = 1; spell <= 2; ++spell) {
        SCOPED_TRACE("spell " + std::to_string(spell));
        platform::headless::push_activate(window.window, false);
        frames(1);
        ASSERT_EQ(platform::get_client_rect(window.window).right, 0) << "not minimised";
        const uint64_t before = frames_presented();
        frames(60);
        EXPECT_EQ(frames_presented(), before);
        EXPECT_EQ(log.count("Hardware::start_frame() : Cannot render in minimized mode\n"), spell);

        platform::headless::push_size(window.window, client.right, client.bottom);
        platform::headless::push_activate(window.window, true);
        frames(3);
        EXPECT_GE(frames_presented(), before + 2);
        const platform::gfx::PresentedFrame& frame = platform::gfx::last_presented_frame();
        EXPECT_EQ(frame.width, static_cast<uint32_t>(client.right));
        EXPECT_EQ(frame.height, static_cast<uint32_t>(client.bottom));
    }
}

// A player who leaves the full-screen game and comes back before a busy machine lets it read
// either (switched away and back, or minimised and restored by the desktop) finds it drawing
// again, active and with its sound back: its going away is not taken for the last word.
TEST_F(GameApplication, APlayerWhoCameBackBeforeTheGameReadItFindsItDrawing)
{
    struct Case {
        const char* what;
        bool minimised_by_the_desktop;
    } const cases[] = {{"switched away and back", false}, {"minimised and restored", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const platform::Rect client = start_drawing_in_full_screen();
        test_support::LogCapture log;
        ASSERT_GT(client.right, 0);
        const vadu::Window& window = app_->get_window();

        platform::headless::push_activate(window.window, false);
        if (c.minimised_by_the_desktop) {
            platform::headless::push_minimize(window.window);
            platform::headless::push_size(window.window, client.right, client.bottom);
        }
        platform::headless::push_activate(window.window, true);
        const uint64_t before = frames_presented();
        frames(3);
        EXPECT_EQ(platform::get_client_rect(window.window).right, client.right);
        EXPECT_GE(frames_presented(), before + 2);
        EXPECT_EQ(app_->active, 1);
        EXPECT_EQ(SoundManager::Instance()->pauseCount, 0);
        EXPECT_EQ(log.count("Hardware::start_frame() : Cannot render in minimized mode\n"), 0u);
        app_.reset();
    }
}

TEST_F(GameApplication, LosingFocusInFullScreenMinimisesUnlessTheQuestionIsOpen)
{
    struct Case {
        bool full_screen;
        bool question_open;
        bool minimised;
    };
    const Case cases[] = {{false, false, false}, {true, false, true}, {true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.full_screen) + " " + std::to_string(c.question_open));
        QuilloTovraApplication& app = start_game();
        vadu::Window& window = app.get_window();
        platform::FitWindowSizeToDesktop(window, 960, 640);
        if (c.full_screen)
            platform::ToggleFullscreen(window);
        app.quitPromptOpen = c.question_open ? 1 : 0;
        SoundManager* sound = SoundManager::Instance();
        const int paused = sound->pauseCount;

        app.OnDeactivate();
        EXPECT_EQ(app.active, 0);
        EXPECT_EQ(sound->pauseCount, paused + 1);
        EXPECT_TRUE(app.is_cursor_visible());
        // The drawn cursor hides while the system one shows.
        EXPECT_FALSE(app.get_cursor_node()->is_visible());
        EXPECT_EQ(platform::get_client_rect(window.window).right == 0, c.minimised);

        app.OnActivate();
        app.OnActivate(); // never below no pause at all
        EXPECT_EQ(app.active, 1);
        EXPECT_EQ(sound->pauseCount, 0);
        EXPECT_TRUE(app.get_cursor_node()->is_visible());
        EXPECT_FALSE(app.is_cursor_visible());
        app_.reset();
    }
}

TEST_F(GameApplication, DisplaySettingsChooseBetweenTheDrawnAndTheSystemCursor)
{
    QuilloTovraApplication& app = start_game();
    app.ApplyDisplaySettings(1);
    EXPECT_EQ(app.cursorType, 1);
    EXPECT_TRUE(app.is_cursor_visible());
    EXPECT_FALSE(app.get_cursor_node()->is_visible());
    app.ApplyDisplaySettings(0);
    EXPECT_FALSE(app.is_cursor_visible());
    EXPECT_TRUE(app.get_cursor_node()->is_visible());
}

} // namespace
