/*
 * Tests the engine shell, run through the support header's TestApplication, in eight areas: engine
 * node type registration, the choice of hardware and mode at start-up, the "settings" dialog
 * start, the frame step's load passes with their timing, budgets and loading callbacks,
 * texture-ready notifications, fixed-step frame time in headless runs, the cursor scene, and
 * window messages. Every fixture derives from ShellFixture, so each test gets a fresh temporary
 * data folder, a removed settings folder and a reset headless window layer. Each application is
 * built inside the test or loop body, and its FakeDevices remove their hardwares when it goes. So
 * hardware(i) always indexes the devices of the application alive at that moment, in the order of
 * their DeviceSpecs.
 */
#include "app_test_support.h"

#include <chrono>
#include <cmath>
#include <map>
#include <thread>

#include <sys/stat.h>

#include "platform/clock.h"
#include "vadu/lib3d/material/texture_handle.h"
#include "vadu/lib3d/material/texture_load_pass.h"
#include "vadu/lib3d/material/texture_test_support.h"
#include "vadu/resource_loader.h"
#include "vadu/time.h"

namespace {

using namespace app_test;
using vadu::Atom;
using vadu::lib3d::hard::VideoSettings;
using vadu::math::Vector3;

// The attribute text of mode_rows[0], the windowed row without antialiasing; tests that save it
// expect started_rows[0] to equal mode_rows[0].
constexpr const char* windowed_row = R"x(Fullscreen="No (Window mode)" ResolutionX="0" ResolutionY="0" Antialiasing="None")x";

// --- node types ------------------------------------------------------------------------

TEST(EngineNodeTypes, TheTwentyAreRegisteredInTheirOrderEachSavedUnderItsElementName)
{
    // Each type and the element its nodes are saved under: the sprite and the sprite
    // grouper keep the plain node's.
    const struct {
        const char* type;
        const char* element;
    } expected[] = {
        {"Billboard", "Billboard"},         {"Box", "Box"},
        {"CameraParallel", "CameraParallel"}, {"CameraPerspective", "CameraPerspective"},
        {"Image", "Image"},                 {"Sprite", "Node"},
        {"SpriteGrouper", "Node"},          {"Light", "Light"},
        {"ModelFixed", "ModelFixed"},       {"ModelMorph", "ModelMorph"},
        {"ModelSkeleton", "ModelSkeleton"}, {"Node", "Node"},
        {"Plane", "Plane"},                 {"Sphere", "Sphere"},
        {"ParticlesEmitter", "ParticlesEmitter"}, {"Text", "Text"},
        {"Animation2D", "Animation2D"},     {"Plume2D", "Plume2D"},
        {"Gradient", "Gradient"},           {"Trace", "Trace"},
    };
    // The list is compared as a whole with the expected types, so both the set of twenty and their
    // order are checked.
    std::vector<std::string> names;
    for (const auto& entry : vadu::lib3d::Application::get_engine_node_types())
        names.push_back(entry.type_name);
    std::vector<std::string> wanted;
    for (const auto& row : expected)
        wanted.push_back(row.type);
    EXPECT_EQ(names, wanted);

    // No application is built in this test, so the Soul creator that TestApplication lists among
    // its bases is made here for the scope of the test.
    vadu::animate::Soul::Creator souls;
    vadu::lib3d::Application::register_engine_node_types();
    for (const auto& row : expected) {
        // Made with no parent and owned by the unique_ptr, so each node is destroyed before the
        // next type is tried.
        std::unique_ptr<vadu::lib3d::node::Node> made(
            vadu::lib3d::node::create_node(nullptr, Atom(row.type), Atom("Made")));
        ASSERT_NE(made, nullptr) << row.type;
        EXPECT_EQ(to_std(made->get_element_name().get_name()), row.element) << row.type;
    }
    // After unregistering, every one of the twenty types must fail to create, which shows the
    // unregistering removes them all, not just some.
    vadu::lib3d::Application::unregister_engine_node_types();
    for (const auto& row : expected)
        EXPECT_EQ(vadu::lib3d::node::create_node(nullptr, Atom(row.type), Atom("Made")), nullptr) << row.type;
}

// --- start-up --------------------------------------------------------------------------

class StartUp : public ShellFixture {};

// Built as the most-derived class, Application sets up its virtual base creators itself and no
// FakeDevices adds a hardware, so no video mode can start and the constructor is expected to
// throw.
TEST_F(StartUp, AMostDerivedShellBuildsNoDeviceSoItCannotStart)
{
    try {
        // FAIL() is reached only if the constructor returns.
        vadu::lib3d::Application application(options.name.c_str(), "", true);
        FAIL() << "a video mode started without any device";
    } catch (const vadu::Gluck& error) {
        EXPECT_EQ(to_std(error.get_function()), "vadu::lib3d::Application::Application");
        EXPECT_EQ(to_std(error.get_description()), "Could not create desired videomode");
    }
    // The node types it registered went with it, and so did its creators.
    EXPECT_EQ(vadu::lib3d::node::create_node(nullptr, Atom("Node"), Atom("n")), nullptr);
    // The unwinding of the half-built object destroyed the creators too, so no hardware manager
    // remains for the next test.
    EXPECT_FALSE(hard::Manager::exists());
}

// Two devices and a saved file naming the second, with the full windowed row; the second starts
// exactly once, in that row, on the application's own window, and the first is never asked.
TEST_F(StartUp, SavedSettingsChooseTheHardwareAndItsMode)
{
    options.devices = {{"1: A", true}, {"2: B", true}};
    write_settings(std::string("Adapter=\"2: B\" ") + windowed_row);
    TestApplication application(options);
    FakeHardware& chosen = hardware(1);
    EXPECT_EQ(application.get_hardware(), &chosen);
    EXPECT_EQ(VideoSettings::get_chosen_hardware(), &chosen);
    ASSERT_EQ(chosen.started_rows.size(), 1u);
    EXPECT_EQ(chosen.started_rows[0], mode_rows[0]);
    EXPECT_EQ(chosen.mode_window, application.window());
    EXPECT_TRUE(hardware(0).started_rows.empty());
    // The shell's settings path must equal the fixture's %local_appdata%/<name>/videosettings.ini,
    // which is the file write_settings fills.
    EXPECT_EQ(application.get_video_settings_path().get_text(), vadu::String(settings_file_.c_str()));
}

TEST_F(StartUp, WithoutUsableSettingsTheFirstHardwareThatStartsIsTaken)
{
    struct Case {
        const char* settings;  // null: no file
        std::vector<DeviceSpec> devices;
        int expected;
    };
    // Case one: no file, and the first device refuses, so the second (index 1) is taken. Case two:
    // the saved adapter is not present, so the first is taken. Case three names "2: B" but gives
    // only Fullscreen of the four columns, and the first is still taken. Case four is explained by
    // its own comment.
    const Case cases[] = {
        {nullptr, {{"1: A", false}, {"2: B", true}}, 1},
        {"Adapter=\"9: Gone\"", {{"1: A", true}, {"2: B", true}}, 0},
        {"Fullscreen=\"Yes\" Adapter=\"2: B\"", {{"1: A", true}, {"2: B", true}}, 0},
        // The saved hardware refuses its mode: the others are tried in order.
        {"Adapter=\"2: B\"", {{"1: A", true}, {"2: B", false}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings ? c.settings : "(no file)");
        // Cleared per case so no case reads a file left by the one before.
        remove_settings();
        if (c.settings)
            write_settings(c.settings);
        options.devices = c.devices;
        // Built per iteration: its destructor removes this case's hardwares before the next case
        // registers its own.
        TestApplication application(options);
        EXPECT_EQ(application.get_hardware(), &hardware(static_cast<size_t>(c.expected)));
    }
}

// Both a device that refuses every mode and an empty device list must make the constructor throw.
TEST_F(StartUp, NoHardwareThatStartsAModeEndsTheStart)
{
    options.devices = {{"1: A", false}};
    EXPECT_THROW(TestApplication application(options), vadu::Gluck);
    options.devices = {};
    EXPECT_THROW(TestApplication application(options), vadu::Gluck);
}

TEST_F(StartUp, NoFullscreenSelectsWindowedRowsUnlessTheSavedSettingsSayOtherwise)
{
    struct Case {
        const char* command_line;
        const char* settings;  // null: no file
        const char* fullscreen;
    };
    // "-nofullscreen" counts anywhere on the line but only in lower case ("-NOFULLSCREEN" keeps
    // full screen), and a Fullscreen value in the saved file wins over the flag in both
    // directions.
    const Case cases[] = {
        {"", nullptr, "Yes"},
        {"-nofullscreen", nullptr, "No (Window mode)"},
        {"game -nofullscreen -debug", nullptr, "No (Window mode)"},
        {"-NOFULLSCREEN", nullptr, "Yes"},
        {"-nofullscreen", "Adapter=\"1: A\" Fullscreen=\"Yes\"", "Yes"},
        {"", "Adapter=\"1: A\" Fullscreen=\"No (Window mode)\"", "No (Window mode)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command_line) + " / " + (c.settings ? c.settings : "(no file)"));
        remove_settings();
        if (c.settings)
            write_settings(c.settings);
        options.command_line = c.command_line;
        options.devices = {{"1: A", true}};
        TestApplication application(options);
        ASSERT_EQ(hardware(0).started_rows.size(), 1u);
        // Column 0 of a row is Fullscreen, the first of the columns the fake hardware declares.
        EXPECT_EQ(to_std(hardware(0).started_rows[0][0]), c.fullscreen);
    }
}

TEST_F(StartUp, TheHardwareLeavesItsModeWithTheApplication)
{
    // stopped is static and collects across applications and tests, so it is emptied before
    // counting.
    FakeHardware::stopped.clear();
    {
        TestApplication application(options);
        EXPECT_TRUE(FakeHardware::stopped.empty());
    }
    // Leaving the scope destroys the application, and the single default device must have left its
    // mode exactly once by then.
    EXPECT_EQ(FakeHardware::stopped, (std::vector<std::string>{"1: Fake Adapter"}));
}

// --- the "settings" start ----------------------------------------------------------------

class SettingsStart : public ShellFixture {
protected:
    // Two devices, so the tests can tell a chosen adapter from the default first one.
    SettingsStart() { options.devices = {{"1: A", true}, {"2: B", true}}; }
};

TEST_F(SettingsStart, OnlyTheExactCommandLineOpensTheDialog)
{
    struct Case {
        const char* command_line;
        int dialogs;
    };
    // Only the exact text "settings" opens the dialog: a leading or trailing space, another
    // capital, an empty line or the word after another option all open none.
    const Case cases[] = {{"settings", 1}, {"settings ", 0}, {" settings", 0}, {"Settings", 0}, {"", 0},
                          {"-nofullscreen settings", 0}};
    for (const Case& c : cases) {
        // Reset per case so dialogs_shown counts only this case's application.
        platform::headless::reset_dialogs();
        options.command_line = c.command_line;
        TestApplication application(options);
        EXPECT_EQ(platform::headless::dialogs_shown(), c.dialogs) << "\"" << c.command_line << "\"";
    }
}

TEST_F(SettingsStart, OkTakesAndSavesTheChosenMode)
{
    options.command_line = "settings";
    // The script runs when the dialog is shown; a failed ASSERT inside it returns only from the
    // lambda, not from the test.
    platform::headless::set_dialog_script([](platform::Dialog& dialog) {
        ASSERT_TRUE(dialog.choose(vadu::lib3d::Application::adapter_combo_id, "2: B"));
        ASSERT_TRUE(dialog.choose(vadu::lib3d::Application::first_attribute_combo_id, "No (Window mode)"));
        dialog.click(static_cast<int>(platform::dialog_ok));
    });
    TestApplication application(options);
    EXPECT_EQ(application.get_hardware(), &hardware(1));
    ASSERT_EQ(hardware(1).started_rows.size(), 1u);
    // Choosing "No (Window mode)" in the first attribute combo on the second adapter leads to
    // mode_rows[0], the first windowed row.
    EXPECT_EQ(hardware(1).started_rows[0], mode_rows[0]);
    const std::string saved = read_file(settings_file_);
    // The saved file must name the adapter followed by the Fullscreen attribute, in that order.
    EXPECT_NE(saved.find("Adapter=\"2: B\" Fullscreen=\"No (Window mode)\""), std::string::npos) << saved;
}

// The script changes Fullscreen to "Yes" and then cancels; the choice is dropped, the saved
// windowed row of the first adapter is started, and the file still names that adapter.
TEST_F(SettingsStart, CancelReadsTheSavedSettingsAgain)
{
    write_settings(std::string("Adapter=\"1: A\" ") + windowed_row);
    options.command_line = "settings";
    platform::headless::set_dialog_script([](platform::Dialog& dialog) {
        ASSERT_TRUE(dialog.choose(vadu::lib3d::Application::first_attribute_combo_id, "Yes"));
        dialog.click(static_cast<int>(platform::dialog_cancel));
    });
    TestApplication application(options);
    EXPECT_EQ(application.get_hardware(), &hardware(0));
    ASSERT_EQ(hardware(0).started_rows.size(), 1u);
    EXPECT_EQ(hardware(0).started_rows[0], mode_rows[0]);
    EXPECT_NE(read_file(settings_file_).find("Adapter=\"1: A\""), std::string::npos);
}

// starter.ini in the data folder renames the caption and the Antialiasing label, keeps only rows
// with Antialiasing "None", and lists "480|768" for ResolutionY under hide.
TEST_F(SettingsStart, StarterFileRestrictsTheFirstHardwareAndNamesTheControls)
{
    write_data("starter.ini", "<Starter><dictionary DialogCaption=\"Mode\" Antialiasing=\"Smoothing\"/>"
                              "<filter Antialiasing=\"None\"/><hide ResolutionY=\"480|768\"/></Starter>");
    options.command_line = "settings";
    std::string caption;
    std::vector<std::string> labels;
    platform::headless::set_dialog_script([&](platform::Dialog& dialog) {
        caption = dialog.get_caption();
        // Labels are collected in pair order and only while visible, so a hidden ResolutionY label
        // is missing from the list.
        for (int pair = 0; pair < vadu::lib3d::Application::attribute_control_pairs; ++pair) {
            if (dialog.is_visible(vadu::lib3d::Application::first_attribute_label_id + pair))
                labels.push_back(dialog.get_text(vadu::lib3d::Application::first_attribute_label_id + pair));
        }
    });
    TestApplication application(options);
    EXPECT_EQ(caption, "Mode");
    EXPECT_EQ(labels, (std::vector<std::string>{"Fullscreen", "ResolutionX", "Smoothing"}));
    // Of the six rows, Antialiasing "None" leaves rows 0, 2, 3 and 5; of those, only row 2 (480)
    // and row 5 (768) have a ResolutionY in "480|768".
    std::vector<Row> expected{mode_rows[2], mode_rows[5]};
    EXPECT_EQ(hardware(0).get_rows(), expected);
    // The second hardware keeps all six rows, so the starter file restricts only the first.
    EXPECT_EQ(hardware(1).get_rows(), mode_rows);
    EXPECT_EQ(application.log_text().find("Starter.ini not found"), std::string::npos);
}

// With no starter.ini the shell logs the miss and still shows the dialog once; with no dialog
// script set, the start ends on the first hardware.
TEST_F(SettingsStart, MissingStarterFileIsLoggedAndTheDialogStillRuns)
{
    options.command_line = "settings";
    TestApplication application(options);
    EXPECT_NE(application.log_text().find("Starter.ini not found\n"), std::string::npos);
    EXPECT_EQ(platform::headless::dialogs_shown(), 1);
    EXPECT_EQ(application.get_hardware(), &hardware(0));
}

// --- the frame step ------------------------------------------------------------------------

// The frame step on the wall clock (a run with a display): timing, budgets, the loading
// callbacks.
class FrameStep : public ShellFixture {
protected:
    // "0" turns frame time off, so this fixture's steps run on the wall clock, which the
    // ManualClock member supplies; the variable is set before any test body builds an application.
    FrameStep() { ::setenv("QUILLO_FIXED_STEP", "0", 1); }
    ~FrameStep() override { ::unsetenv("QUILLO_FIXED_STEP"); }

    // A pass that reports the next count of the script each frame (the last one repeats).
    static vadu::lib3d::Application::LoadPass scripted(std::vector<int32_t> counts)
    {
        // The lambda is not mutable and its captures are const, so the frame count sits behind a
        // shared_ptr, which also keeps it shared by any copy of the pass.
        auto frame = std::make_shared<size_t>(0);
        return [counts, frame](int64_t, double) {
            // Clamped to the last index so the last count repeats: {4, 4, 4, 3, 0, 0} gives 4, 4,
            // 4, 3, 0, 0 and then 0 on every later frame.
            const size_t at = std::min(*frame, counts.size() - 1);
            ++*frame;
            return counts[at];
        };
    }

    ManualClock clock;
};

TEST_F(FrameStep, LoadingStateStartsOnlyAfterMoreThanTheDelayAndReportsProgress)
{
    TestApplication application(options);
    application.set_load_passes({scripted({4, 4, 4, 3, 0, 0})});

    // At ticks 1,000,000 the pass reports 4: the moment this work is first seen is the one the
    // delay is counted from.
    EXPECT_TRUE(application.Update(0.0));   // the work is first seen: timing starts
    clock.advance(1000);
    // 1000 ms after the first sight the state is still hidden, so the delay must be passed
    // strictly, not just reached.
    application.Update(0.0);                // exactly the delay: not yet
    EXPECT_FALSE(application.is_loading_shown());
    EXPECT_TRUE(application.events.empty());

    clock.advance(1);
    // At 1001 ms the state starts, with "start" and a first "progress" in this same step.
    application.Update(0.0);
    EXPECT_TRUE(application.is_loading_shown());
    application.Update(0.0);
    application.Update(0.0);
    EXPECT_FALSE(application.is_loading_shown());
    EXPECT_EQ(application.events, (std::vector<std::string>{"start", "progress", "progress", "progress", "finish"}));
    // With 4 as the most pending seen, each fraction is (4 − pending) / 4: 4 pending gives 0.0, 3
    // gives 0.25, 0 gives 1.0 and "finish".
    EXPECT_EQ(application.fractions, (std::vector<double>{0.0, 0.25, 1.0}));
    EXPECT_EQ(application.get_pending_maximum(), 0);

    // Nothing pending once finished: no further events are sent.
    application.Update(0.0);
    EXPECT_EQ(application.events.size(), 5u);
}

TEST_F(FrameStep, ShortLoadsShowNothingAndLaterWorkIsTimedAfresh)
{
    TestApplication application(options);
    // The 2 and 1 are done within 900 ms, so nothing is shown and the pending maximum returns to
    // 0.
    application.set_load_passes({scripted({2, 1, 0, 0, 5, 5, 0})});
    application.Update(0.0);
    clock.advance(900);
    application.Update(0.0);
    application.Update(0.0);  // done within the delay
    EXPECT_EQ(application.get_pending_maximum(), 0);

    // 60,000 ms of idle frames later the 5 appears; it is timed from the step that first sees it,
    // so 500 ms later it is still well within the delay.
    clock.advance(60'000);
    application.Update(0.0);
    application.Update(0.0);  // new work: timing starts here, not at the first batch
    clock.advance(500);
    application.Update(0.0);
    EXPECT_TRUE(application.events.empty());
}

// Two passes that never report pending work; even 20,000 ms of frames never start the loading
// state.
TEST_F(FrameStep, NoPendingWorkNeverReachesTheLoadingCallbacks)
{
    TestApplication application(options);
    application.set_load_passes({scripted({0}), scripted({0})});
    for (int frame = 0; frame < 5; ++frame) {
        application.Update(0.0);
        clock.advance(5000);
    }
    EXPECT_TRUE(application.events.empty());
}

TEST_F(FrameStep, PassesShareTheStepTicksAndHaveTheLoadingBudget)
{
    struct Call {
        int64_t ticks;
        double budget;
    };
    std::vector<Call> calls;
    // Returns 1 each call, so two passes of pending work keep the loading state reachable.
    auto recording = [&calls](int64_t ticks, double budget) {
        calls.push_back({ticks, budget});
        return 1;
    };
    TestApplication application(options);
    application.set_load_passes({recording, [&](int64_t, double) {
                                     clock.advance(300);  // a slow pass
                                     return 0;
                                 },
                                 recording});
    // Taken before the step so both recorded tick values can be compared with the step's start.
    const int64_t first = clock.now;
    application.Update(0.0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].ticks, first);
    // The middle pass moved the clock 300 ms, yet the third pass gets the same ticks as the first:
    // all passes share the step's start time.
    EXPECT_EQ(calls[1].ticks, first);
    // Before the loading state, each pass gets a budget of 1.0, in seconds as the next test's 0.4
    // s loads show.
    EXPECT_EQ(calls[0].budget, 1.0);
    EXPECT_EQ(calls[1].budget, 1.0);

    // The clock now stands 1300 ms after the work was first seen, past the 1000 ms delay.
    clock.advance(1000);
    application.Update(0.0);  // the loading state starts at the end of this step
    ASSERT_TRUE(application.is_loading_shown());
    calls.clear();
    application.Update(0.0);
    ASSERT_EQ(calls.size(), 2u);
    // Once the loading state is shown, the budget per pass drops to 0.1.
    EXPECT_EQ(calls[0].budget, 0.1);
    EXPECT_EQ(calls[1].budget, 0.1);
}

// A resource cache shaped like the texture caches, whose loads take 400 ms of the clock.
struct FakeRep {
    std::string name;
    bool loaded = false;
    bool failed = false;
    bool is_loaded() const { return loaded; }
    bool has_failed() const { return failed; }
    void set_failed() { failed = true; }
    vadu::filesystem::String get_path() const { return vadu::filesystem::String(name.c_str(), false); }
};
using FakeCache = std::map<std::string, std::unique_ptr<FakeRep>>;

TEST_F(FrameStep, TheBudgetStopsLoadingOnceExceeded)
{
    FakeCache first;
    FakeCache second;
    for (const char* name : {"a", "b", "c", "d"})
        first[name] = std::make_unique<FakeRep>(FakeRep{name});
    for (const char* name : {"e", "f"})
        second[name] = std::make_unique<FakeRep>(FakeRep{name});
    std::vector<std::string> loads;
    auto pass_over = [&](FakeCache& cache) {
        return [&](int64_t start, double budget) {
            // The loader lambda moves the manual clock 400 ms per load, so the step's elapsed time
            // grows only by loads.
            return vadu::lib3d::material::detail::run_load_pass(&cache, start, budget, [&](FakeRep& rep) {
                clock.advance(400);
                if (rep.name == "b")
                    throw vadu::GluckBadResource("test", "pl is not valid", rep.get_path());
                rep.loaded = true;
                loads.push_back(rep.name);
            });
        };
    };
    TestApplication application(options);
    application.set_load_passes({pass_over(first), pass_over(second)});

    // 0.4 s, 0.8 s (a failure, logged), 1.2 s: over the budget; the next pass still loads
    // once before it sees the budget spent. A pass counts what was pending when it came
    // to it, loaded in this step or not; only the failure drops out.
    EXPECT_NO_THROW(application.Update(0.0));
    EXPECT_EQ(loads, (std::vector<std::string>{"a", "c", "e"}));
    // Counted as each pass came to it: the first cache had a, b, c and d pending, less the failed
    // b, so 3; the second had e and f, so 2; 3 + 2 = 5.
    EXPECT_EQ(application.get_pending_maximum(), 5);
    loads.clear();
    application.Update(0.0);
    // The next step picks up where each pass stopped: d in the first cache and f in the second.
    EXPECT_EQ(loads, (std::vector<std::string>{"d", "f"}));
    EXPECT_TRUE(first["b"]->failed);
    EXPECT_NE(application.log_text().find("pl is not valid"), std::string::npos);
}

// --- shared textures and notifications ------------------------------------------------------

class Textures : public ShellFixture {
protected:
    // Runs frames until the condition holds; false after a minute, which only a hang takes
    // (the loading thread may wait long on a busy machine).
    static bool run_until(TestApplication& application, const std::function<bool()>& done)
    {
        // A steady-clock deadline of 60 s; only a hang returns false.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // A step per loop, with a 1 ms sleep so the loader's thread gets time between steps.
            application.Update(0.01);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

TEST_F(Textures, ReadyTexturesReachTheirCallbacksOnceAndEmptyCallbacksAreSkipped)
{
    // A 4 by 2 picture, so the width reported back identifies it.
    texture_test::write_png(data_ / "pics" / "dot.png", texture_test::gradient(4, 2), true);
    TestApplication application(options);
    using vadu::lib3d::material::TextureHandle;
    std::vector<int32_t> widths;
    vadu::lib3d::notify_when_texture_ready(
        std::make_unique<TextureHandle>(vadu::filesystem::String("pics/dot", true), false),
        [&widths](TextureHandle& handle) { widths.push_back(handle.get_width()); });
    // A second handle on the same picture with no callback: it still counts as pending until
    // served.
    vadu::lib3d::notify_when_texture_ready(
        std::make_unique<TextureHandle>(vadu::filesystem::String("pics/dot", true), false), nullptr);
    // Both handles wait until the picture is ready.
    EXPECT_EQ(vadu::lib3d::get_pending_texture_notification_count(), 2u);

    ASSERT_TRUE(run_until(application, [] { return vadu::lib3d::get_pending_texture_notification_count() == 0; }));
    // Both left the pending list, but only the handle with a callback recorded a width.
    EXPECT_EQ(widths, (std::vector<int32_t>{4}));
    application.Update(0.01);
    // A later step does not call back a second time.
    EXPECT_EQ(widths.size(), 1u);
}

TEST_F(Textures, AMissingPictureIsLoggedAndNeverEndsTheFrameStep)
{
    bool called = false;
    {
        TestApplication application(options);
        using vadu::lib3d::material::TextureHandle;
        vadu::lib3d::notify_when_texture_ready(
            std::make_unique<TextureHandle>(vadu::filesystem::String("pics/missing", true), false),
            [&called](TextureHandle&) { called = true; });
        ASSERT_TRUE(
            run_until(application, [&] { return application.log_text().find("missing") != std::string::npos; }));
        EXPECT_NO_THROW(application.Update(0.01));
        // Asked directly, the texture pass finds nothing left to load for it.
        EXPECT_EQ(vadu::lib3d::material::load_texture_simple_reps(vadu::time::get_ticks(), 1.0), 0);
        // The handle waits on: a failed picture never reaches its callback.
        EXPECT_EQ(vadu::lib3d::get_pending_texture_notification_count(), 1u);
    }
    EXPECT_FALSE(called);
    // The waiting handles go with the application that served them.
    EXPECT_EQ(vadu::lib3d::get_pending_texture_notification_count(), 0u);
}

// --- frame time (headless runs) ----------------------------------------------------------

class FrameTime : public ShellFixture {
protected:
    // Only unset here, since each case of the test sets the variable itself.
    ~FrameTime() override { ::unsetenv("QUILLO_FIXED_STEP"); }
};

TEST_F(FrameTime, AHeadlessShellRunsInFrameTimeUnlessTurnedOff)
{
    struct Case {
        const char* setting; // null: unset
        bool fixed;
    };
    // Unset or "1" gives fixed steps in a headless run; only "0" gives the wall clock.
    for (const Case& c : {Case{nullptr, true}, Case{"1", true}, Case{"0", false}}) {
        SCOPED_TRACE(c.setting ? c.setting : "unset");
        if (c.setting)
            ::setenv("QUILLO_FIXED_STEP", c.setting, 1);
        else
            ::unsetenv("QUILLO_FIXED_STEP");
        {
            TestApplication application(options);
            EXPECT_EQ(platform::is_fixed_step(), c.fixed);
            if (c.fixed) {
                const int64_t before = vadu::time::get_ticks();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                // In frame time a 20 ms sleep moves nothing; only stepping does.
                EXPECT_EQ(vadu::time::get_ticks(), before) << "only frames move the clock";
                platform::advance_fixed_step();
                // One fixed step is 1/60 s: the tick difference times the tick period.
                EXPECT_DOUBLE_EQ(static_cast<double>(vadu::time::get_ticks() - before) * vadu::time::get_tick_period(),
                                 1.0 / 60.0);
            }
        }
        // Once the application is gone the clock is the wall clock again, before the next case
        // sets the variable.
        EXPECT_FALSE(platform::is_fixed_step()) << "the clock is the wall clock again";
    }
}

TEST_F(FrameTime, OneStepLoadsThePicturesQueuedBeforeIt)
{
    // Widths 4 and 8 tell the two pictures apart.
    texture_test::write_png(data_ / "pics" / "dot.png", texture_test::gradient(4, 2), true);
    texture_test::write_png(data_ / "pics" / "bar.png", texture_test::gradient(8, 1), true);
    TestApplication application(options);
    using vadu::lib3d::material::TextureHandle;
    std::vector<int32_t> widths;
    for (const char* name : {"pics/dot", "pics/bar"})
        vadu::lib3d::notify_when_texture_ready(
            std::make_unique<TextureHandle>(vadu::filesystem::String(name, true), false),
            [&widths](TextureHandle& handle) { widths.push_back(handle.get_width()); });
    // The first step reads and uploads both; the next one hands them to their callbacks.
    application.Update(0.0);
    application.Update(0.0);
    // The callbacks come in the order the handles were queued.
    EXPECT_EQ(widths, (std::vector<int32_t>{4, 8}));
    EXPECT_EQ(application.get_pending_maximum(), 0);
    // Frame time shows no loading screen: no loading callback is called at all.
    EXPECT_TRUE(application.events.empty()) << "no loading screen in frame time";
}

// Each pass of a step finds the loader done with what was queued before it: what a pass
// finds ready, and so the order in which textures are made, does not depend on how far
// the loader's thread has come. The file is a pipe, whose opening by the loader waits
// until the other end is opened, well after the step has begun (and closed unwritten: the
// loader may be done with it at once).
TEST_F(FrameTime, EveryLoadPassFindsTheLoaderDoneWithWhatWasQueued)
{
    const fs::path pipe = data_ / "slow.bin";
    fs::create_directories(data_);
    // A named pipe with owner read and write; mkfifo returns 0 on success.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    TestApplication application(options);
    std::vector<bool> idle;
    auto looking = [&idle](int64_t, double) {
        idle.push_back(vadu::resource::ActiveMultithreadedLoader::get()->is_idle());
        return 0;
    };
    application.set_load_passes({looking, looking});
    // Queues a load of the pipe; the loader's open of it blocks until the writer below opens the
    // other end.
    vadu::resource::ActiveMultithreaded request(vadu::filesystem::String("slow.bin", true));
    std::thread writer([&pipe] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Opening for writing meets the loader's open; closing at once, unwritten, ends the file
        // for the loader.
        std::ofstream(pipe).close();
    });
    // The step starts well before the writer's 200 ms delay ends, so the passes can find the
    // loader idle only if the step waits for it.
    application.Update(0.0);
    // Joined before checking, so the writer has run whatever the step did.
    writer.join();
    EXPECT_EQ(idle, (std::vector<bool>{true, true}));
    EXPECT_TRUE(request.is_loaded());
}

// --- the cursor --------------------------------------------------------------------------

class Cursor : public ShellFixture {
protected:
    Cursor()
    {
        // A parallel camera showing 800 by 600 and the Cursor node inside Pointer at depth −5; the
        // animation scales it from 1 to 3 over 2 seconds.
        write_data("cursor/arrow.scene", R"(<Scene>
            <CameraParallel Name="Camera" Width="800" Height="600" NearPlane="-100" FarPlane="100"/>
            <Node Name="Pointer"><Node Name="Cursor" Position="0 0 -5"/></Node>
        </Scene>)");
        write_data("cursor/arrow.anim", R"(<Animation>
            <MathVector3f><PrimitiveAnimation Target="Pointer|Cursor" Param="Scale">
                <Envelope><Keys><Key Time="0" Value="1 1 1" Linear="1 1 1"/><Key Time="2" Value="3 3 3"/></Keys></Envelope>
            </PrimitiveAnimation></MathVector3f>
        </Animation>)");
        // A perspective camera with Fov 1.0 and Aspect 1.5, and the Cursor at depth 10 directly
        // under the scene.
        write_data("cursor/wide.scene", R"(<Scene>
            <CameraPerspective Name="Camera" Fov="1.0" Aspect="1.5" NearPlane="1" FarPlane="100"/>
            <Node Name="Cursor" Position="0 0 10"/>
        </Scene>)");
        write_data("cursor/wide.anim", "<Animation/>");
    }

    // Puts the pointer at a client position of the application's window.
    static void point_at(TestApplication& application, int32_t x, int32_t y)
    {
        // The move is queued for the window; the next Update reads it and moves the cursor.
        platform::headless::push_mouse_move(application.window(), x, y);
    }
};

TEST_F(Cursor, FollowsThePointerInParallelCameraUnits)
{
    TestApplication application(options);
    application.change_cursor(vadu::filesystem::String("cursor/arrow", true), false);
    ASSERT_NE(application.get_cursor_camera(), nullptr);
    ASSERT_NE(application.get_cursor_node(), nullptr);
    EXPECT_EQ(to_std(application.get_cursor_node()->get_name().get_name()), "Cursor");

    // The client area is 512 x 384; the camera shows 800 x 600 with y upwards.
    struct Case {
        int32_t x, y;
        float expected_x, expected_y;
    };
    // Each axis maps linearly from the 512 by 384 client area to ±400 and ±300 with y flipped: x
    // 128 is a quarter across, (0.25 − 0.5) × 800 = −200; y 288 is three quarters down, (0.5 −
    // 0.75) × 600 = −150.
    const Case cases[] = {
        {256, 192, 0.0f, 0.0f}, {0, 0, -400.0f, 300.0f}, {512, 384, 400.0f, -300.0f}, {128, 288, -200.0f, -150.0f},
    };
    for (const Case& c : cases) {
        point_at(application, c.x, c.y);
        application.Update(0.0);
        const Vector3 position = application.get_cursor_node()->get_position();
        EXPECT_FLOAT_EQ(position.x, c.expected_x) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(position.y, c.expected_y) << c.x << "," << c.y;
        // The depth of the cursor node is never changed by pointing.
        EXPECT_FLOAT_EQ(position.z, -5.0f);
    }
}

TEST_F(Cursor, FollowsThePointerThroughAPerspectiveCamera)
{
    TestApplication application(options);
    application.change_cursor(vadu::filesystem::String("cursor/wide", true), false);
    // A quarter of the client width right of the centre (384 against 256) and a quarter of the
    // height from it (96 against 192).
    point_at(application, 384, 96);
    application.Update(0.0);
    const double t = std::tan(0.5);
    const Vector3 position = application.get_cursor_node()->get_position();
    // The expected values keep the node's depth of 10, use tan(0.5), half of Fov 1.0, and divide x
    // by the aspect 1.5.
    EXPECT_FLOAT_EQ(position.x, static_cast<float>(2.0 * 10.0 * 0.25 / (t * 1.5)));
    EXPECT_FLOAT_EQ(position.y, static_cast<float>(2.0 * 10.0 * -0.25 / t));

    // Without a view angle there is nowhere to put it: it stays.
    write_data("cursor/flat.scene", R"(<Scene>
        <CameraPerspective Name="Camera" Fov="0" Aspect="1.5" NearPlane="1" FarPlane="100"/>
        <Node Name="Cursor" Position="1 2 10"/>
    </Scene>)");
    write_data("cursor/flat.anim", "<Animation/>");
    application.change_cursor(vadu::filesystem::String("cursor/flat", true), false);
    application.Update(0.0);
    // With Fov 0 the cursor is not moved and keeps its scene position of 1, 2, 10.
    EXPECT_EQ(application.get_cursor_node()->get_position(), Vector3(1.0f, 2.0f, 10.0f));
}

TEST_F(Cursor, AMinimisedWindowLeavesTheCursorWhereItWas)
{
    TestApplication application(options);
    application.change_cursor(vadu::filesystem::String("cursor/arrow", true), false);
    point_at(application, 0, 0);
    application.Update(0.0);
    // The minimised window has a client area 0 wide.
    ASSERT_TRUE(platform::headless::push_minimize(application.window()));
    ASSERT_EQ(platform::get_client_rect(application.window()).right, 0);
    application.Update(0.0);
    const Vector3 position = application.get_cursor_node()->get_position();
    // The cursor keeps the spot from the last point, −400 and 300, rather than being moved by the
    // empty client area.
    EXPECT_FLOAT_EQ(position.x, -400.0f);
    EXPECT_FLOAT_EQ(position.y, 300.0f);
}

TEST_F(Cursor, TheSamePathChangesNothingAndAnEmptyPathClears)
{
    TestApplication application(options);
    const vadu::filesystem::String path("cursor/arrow", true);
    application.change_cursor(path, false);
    vadu::lib3d::node::Node* node = application.get_cursor_node();
    node->set_position(Vector3(7.0f, 8.0f, 9.0f));

    // The same path again, even with the click flag changed, keeps the same node and its position
    // set by hand.
    application.change_cursor(vadu::filesystem::String("cursor/arrow", true), true);
    EXPECT_EQ(application.get_cursor_node(), node);
    EXPECT_EQ(node->get_position(), Vector3(7.0f, 8.0f, 9.0f));
    // The duration is still the animation's last key time, 2.
    EXPECT_FLOAT_EQ(static_cast<float>(application.get_cursor_duration()), 2.0f);

    // An empty path clears the camera, the node, the children of the cursor root and the duration.
    application.change_cursor(vadu::filesystem::String(), false);
    EXPECT_EQ(application.get_cursor_camera(), nullptr);
    EXPECT_EQ(application.get_cursor_node(), nullptr);
    EXPECT_EQ(application.get_cursor_root().get_child_count(), 0u);
    EXPECT_EQ(application.get_cursor_duration(), 0.0);
    EXPECT_NO_THROW(application.Update(0.1));

    // Loading again after a clear works.
    application.change_cursor(path, false);
    EXPECT_NE(application.get_cursor_node(), nullptr);
}

TEST_F(Cursor, BrokenCursorScenesFailWithTheirResource)
{
    write_data("cursor/nocursor.scene", R"(<Scene><CameraParallel Name="Camera" Width="8" Height="6" NearPlane="-1" FarPlane="1"/><Node Name="Arrow"/></Scene>)");
    write_data("cursor/nocursor.anim", "<Animation/>");
    write_data("cursor/nocamera.scene", R"(<Scene><CameraParallel Name="Eye" Width="8" Height="6" NearPlane="-1" FarPlane="1"/><Node Name="Cursor"/></Scene>)");
    write_data("cursor/noanim.scene", R"(<Scene><CameraParallel Name="Camera" Width="8" Height="6" NearPlane="-1" FarPlane="1"/><Node Name="Cursor"/></Scene>)");
    write_data("cursor/badanim.scene", R"(<Scene><CameraParallel Name="Camera" Width="8" Height="6" NearPlane="-1" FarPlane="1"/><Node Name="Cursor"/></Scene>)");
    write_data("cursor/badanim.anim", "<Animations/>");
    write_data("cursor/badscene.scene", "<Scene><Unknown/></Scene>");

    struct Case {
        const char* path;
        const char* function;
        const char* description;
        const char* resource;
    };
    // The node must be named Cursor and the camera Camera; a missing or refused animation is
    // reported against the .anim file, a refused or absent scene against the .scene file, and only
    // the missing cursor node is reported by change_cursor itself.
    const Case cases[] = {
        {"cursor/nocursor", "vadu::lib3d::Application::change_cursor", "Cursor node not found", "cursor/nocursor.scene"},
        {"cursor/nocamera", "vadu::lib3d::Application::load_root", "Camera not found", "cursor/nocamera.scene"},
        {"cursor/noanim", "vadu::lib3d::Application::load_root", "load() failed", "cursor/noanim.anim"},
        {"cursor/badanim", "vadu::lib3d::Application::load_root", "load() failed: refused element \"Animations\" (line 1)",
         "cursor/badanim.anim"},
        {"cursor/badscene", "vadu::lib3d::Application::load_root", "load() failed: refused element \"Unknown\" (line 1)",
         "cursor/badscene.scene"},
        {"cursor/absent", "vadu::lib3d::Application::load_root", "load() failed", "cursor/absent.scene"},
    };
    TestApplication application(options);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A good cursor is loaded first, so each case shows that the failed load replaces it
        // rather than leaving it.
        application.change_cursor(vadu::filesystem::String("cursor/arrow", true), false);
        try {
            application.change_cursor(vadu::filesystem::String(c.path, true), false);
            ADD_FAILURE() << "no exception";
        } catch (const vadu::GluckBadResource& error) {
            EXPECT_EQ(to_std(error.get_function()), c.function);
            EXPECT_EQ(to_std(error.get_description()), c.description);
            EXPECT_EQ(to_std(error.get_resource().get_text()), c.resource);
        }
        EXPECT_EQ(application.get_cursor_node(), nullptr);
        // The failed path is still kept as the cursor's path, with no node behind it.
        EXPECT_EQ(to_std(application.get_cursor_path().get_text()), c.path);
        // The frame goes on without a cursor to move.
        EXPECT_NO_THROW(application.Update(0.1));
    }
}

TEST_F(Cursor, ACursorSceneIsDrawnUnculledIntoTheGivenTarget)
{
    TestApplication application(options);
    FakeHardware& device = hardware(0);
    // With no cursor loaded, nothing is drawn.
    application.render_scene(device);
    EXPECT_TRUE(device.rendered.empty());

    application.change_cursor(vadu::filesystem::String("cursor/arrow", true), false);
    application.render_scene(device);
    ASSERT_EQ(device.rendered.size(), 1u);
    // Culling 0: the cursor list is drawn unculled.
    EXPECT_EQ(device.rendered[0].culling, 0);
    // The device is itself the render target the scene is drawn into.
    EXPECT_EQ(device.rendered[0].target, &device);
    // The cursor camera filled the list: its 800 x 600 projection.
    EXPECT_FLOAT_EQ(device.rendered[0].projection.m[0], 2.0f / 800.0f);
}

TEST_F(Cursor, AClickDrivenCursorPlaysHalfItsAnimationPerButtonEdge)
{
    TestApplication application(options);
    application.change_cursor(vadu::filesystem::String("cursor/arrow", true), true);
    // The duration is the last key time of arrow.anim.
    ASSERT_DOUBLE_EQ(application.get_cursor_duration(), 2.0);
    auto time_after = [&application](double seconds) {
        application.Update(seconds);
        return application.get_cursor_animation().get_time();
    };
    auto send = [&application](uint32_t message) { platform::send_message(application.window(), message, 0, 0); };

    // A click-driven cursor rests at 0 before any button edge, whatever time passes.
    EXPECT_DOUBLE_EQ(time_after(0.3), 0.0);  // resting before any click
    send(platform::wm::LBUTTONDOWN);
    EXPECT_DOUBLE_EQ(time_after(0.5), 0.5);
    // 1.0 plus 0.7 would give 1.2, but a held button stops at the middle, half of the 2-second
    // animation.
    EXPECT_DOUBLE_EQ(time_after(0.7), 1.0);  // held past the middle: stops there
    EXPECT_DOUBLE_EQ(time_after(0.7), 1.0);
    send(platform::wm::LBUTTONUP);
    EXPECT_DOUBLE_EQ(time_after(0.5), 1.5);
    // After the release the second half plays: 1.5, then 2.5 is held at the end, 2.0.
    EXPECT_DOUBLE_EQ(time_after(1.0), 2.0);  // the end of the second half
    const Vector3 scale = application.get_cursor_node()->get_scale();
    // At the end the scale has the last key value, 3.
    EXPECT_FLOAT_EQ(scale.x, 3.0f);
}

TEST_F(Cursor, AFreeCursorLoopsItsAnimation)
{
    TestApplication application(options);
    application.change_cursor(vadu::filesystem::String("cursor/arrow", true), false);
    application.Update(1.5);
    application.Update(1.0);
    // 1.5 + 1.0 = 2.5 seconds on a 2-second animation loops round to 0.5.
    EXPECT_NEAR(application.get_cursor_animation().get_time(), 0.5, 1e-9);
}

// --- window messages ------------------------------------------------------------------------

class Messages : public ShellFixture {};

TEST_F(Messages, ActivationAndMinimisingReachTheHooks)
{
    struct Case {
        uint32_t message;
        uintptr_t wparam;
        std::vector<std::string> events;
    };
    // The activate hook follows WA_ACTIVE and WA_CLICKACTIVE even with the high word set;
    // WA_INACTIVE and SC_MINIMIZE both reach the deactivate hook; another system command reaches
    // no hook.
    const Case cases[] = {
        {platform::wm::ACTIVATE, platform::WA_INACTIVE, {"deactivate"}},
        {platform::wm::ACTIVATE, platform::WA_ACTIVE, {"activate"}},
        {platform::wm::ACTIVATE, platform::WA_CLICKACTIVE | (1u << 16), {"activate"}},
        {platform::wm::SYSCOMMAND, platform::SC_MINIMIZE, {"deactivate"}},
        {platform::wm::SYSCOMMAND, 0xF120, {}},
    };
    TestApplication application(options);
    for (const Case& c : cases) {
        application.events.clear();
        platform::send_message(application.window(), c.message, c.wparam, 0);
        EXPECT_EQ(application.events, c.events) << c.message << " " << c.wparam;
    }
    // After the cases, an active message leaves the application active.
    platform::send_message(application.window(), platform::wm::ACTIVATE, platform::WA_ACTIVE, 0);
    EXPECT_TRUE(application.is_active());
}

TEST_F(Messages, ARefusedCloseRequestIsSwallowed)
{
    TestApplication application(options);
    application.allow_close = false;
    // Refused: the message returns 1 and no quit message is posted.
    EXPECT_EQ(platform::send_message(application.window(), platform::wm::CLOSE, 0, 0), 1);
    platform::Message message;
    EXPECT_FALSE(platform::peek_message(&message, nullptr, platform::wm::QUIT, platform::wm::QUIT, false));

    application.allow_close = true;
    // Allowed: the message returns 0 and a quit message waits in the queue.
    EXPECT_EQ(platform::send_message(application.window(), platform::wm::CLOSE, 0, 0), 0);
    EXPECT_TRUE(platform::peek_message(&message, nullptr, platform::wm::QUIT, platform::wm::QUIT, false));
    // The hook was asked both times, refused or not.
    EXPECT_EQ(application.events, (std::vector<std::string>{"close?", "close?"}));
}

TEST_F(Messages, EachCloseRequestIsLoggedBeforeItIsPutToTheHook)
{
    // The hook may wait for the player's answer; whoever watches the log (the desktop
    // checks) knows from it that the request arrived, once per request, refused or not.
    const std::string line = "The window was asked to close\n";
    const auto count = [&line](const std::string& text) {
        size_t found = 0;
        // Searching on from one past each find counts every occurrence of the line.
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++found;
        return found;
    };
    TestApplication application(options);
    EXPECT_EQ(count(application.log_text()), 0u);
    application.allow_close = false;
    platform::send_message(application.window(), platform::wm::CLOSE, 0, 0);
    // The snapshot taken inside the hook already holds the line: it is logged before the hook is
    // asked.
    EXPECT_EQ(count(application.log_when_asked), 1u);
    application.allow_close = true;
    platform::send_message(application.window(), platform::wm::CLOSE, 0, 0);
    EXPECT_EQ(count(application.log_when_asked), 2u);
    // Two requests, two lines: no request is logged twice.
    EXPECT_EQ(count(application.log_text()), 2u);
}

TEST_F(Messages, AWindowedWindowWithAStoredSizeIsFittedAndCentredAgain)
{
    // A 1280 by 720 desktop, so the fitted size and centre can be worked out.
    platform::headless::set_desktop_size({1280, 720});
    TestApplication application(options);
    vadu::Window& record = application.get_window();
    const platform::WindowHandle window = application.window();
    const platform::Rect before = platform::get_window_rect(window);

    // No stored size yet: nothing moves.
    platform::send_message(window, platform::wm::DISPLAYCHANGE, 0, 0);
    // With no stored client size yet, a display change moves nothing.
    EXPECT_EQ(platform::get_window_rect(window).left, before.left);

    // A stored client size larger than the desktop.
    record.client_width = 1600;
    record.client_height = 900;
    platform::send_message(window, platform::wm::SIZE, platform::SIZE_RESTORED, 0);
    platform::Rect client = platform::get_client_rect(window);
    // Fitted keeping the 1600 by 900 proportion: 1180 wide gives 900 × 1180 / 1600 = 663.75, kept
    // as 663.
    EXPECT_EQ(client.right, 1180);
    EXPECT_EQ(client.bottom, 663);
    platform::Rect outer = platform::get_window_rect(window);
    // Centred on the desktop's middle at 640 and 360.
    EXPECT_EQ(outer.left, 640 - record.window_width / 2);
    EXPECT_EQ(outer.top, 360 - record.window_height / 2);
    // The stored size is kept; only the window shrinks.
    EXPECT_EQ(record.client_width, 1600);

    // Minimising, switching placement and full screen leave the window alone.
    struct Case {
        uint32_t message;
        uintptr_t wparam;
        bool changing;
        bool full_screen;
    };
    // A minimised size message, a display change during a placement change, and a restored size
    // message in full screen must all leave the window where it is.
    const Case untouched[] = {
        {platform::wm::SIZE, platform::SIZE_MINIMIZED, false, false},
        {platform::wm::DISPLAYCHANGE, 0, true, false},
        {platform::wm::SIZE, platform::SIZE_RESTORED, false, true},
    };
    for (const Case& c : untouched) {
        record.changing_placement = true;
        // The move is made with changing_placement set; the case's own flags are set only after
        // it.
        platform::move_window(window, 5, 6, 300, 200);
        record.changing_placement = c.changing;
        record.full_screen = c.full_screen;
        platform::send_message(window, c.message, c.wparam, 0);
        outer = platform::get_window_rect(window);
        EXPECT_EQ(outer.left, 5) << c.message;
        EXPECT_EQ(outer.right - outer.left, 300) << c.message;
    }
    record.changing_placement = false;
    record.full_screen = false;
    // With both flags cleared, a display change fits the window again to 1180 wide.
    platform::send_message(window, platform::wm::DISPLAYCHANGE, 0, 0);
    client = platform::get_client_rect(window);
    EXPECT_EQ(client.right, 1180);
}

} // namespace
