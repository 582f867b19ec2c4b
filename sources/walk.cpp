/*
 * Drives the game headlessly from a line-based script named by QUILLO_WALK. Parse turns the script
 * into steps, and StartFromEnvironment installs one process-wide Walk. OnFrame advances the steps,
 * OnRendered marks renders for snapshots, and Finish gives the verdict. A step either pushes
 * synthetic input to the headless platform and completes at once, or waits for a screen class, a
 * number of game frames or a newly presented frame; a waiting step fails after about WaitLimit
 * frames plus its count. Snapshots compare the presented frame pixel by pixel with PNGs in a
 * golden folder, or rewrite them. The first failure is printed and quits the application.
 */
#include "sources/walk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <typeinfo>

#include "game/screen.h"
#include "game/screen_backend.h"
#include "game/screen_manager.h"
#include "platform/gfx/present.h"
#include "platform/headless/script.h"
#include "platform/window.h"
#include "sources/application.h"

namespace {

std::unique_ptr<Walk>& active_walk()
{
    // A function-local static gives one walk for the process, built on first use and replaced or
    // cleared through this reference.
    static std::unique_ptr<Walk> walk;
    return walk;
}

// Where a differing frame is kept, named absolutely: the temporary folder, or /tmp when
// TMPDIR names no folder (its empty answer would put the frame in the working folder, under
// a name the failure message would not say where to find).
std::filesystem::path kept_frames_folder()
{
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error || folder.empty())
        folder = "/tmp";
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    // When the folder cannot be made absolute, the relative one is kept rather than failing.
    return error ? folder : absolute;
}

struct KeyName {
    const char* name;
    int key;
};

// Script key words, matched exactly and case-sensitively, mapped to the platform's virtual key
// codes.
constexpr KeyName key_names[] = {
    {"Enter", platform::vk::RETURN},    {"BackSpace", platform::vk::BACK}, {"Escape", platform::vk::ESCAPE},
    {"Space", platform::vk::SPACE},     {"Tab", platform::vk::TAB},        {"Delete", platform::vk::DELETE_KEY},
    {"Left", platform::vk::LEFT},       {"Right", platform::vk::RIGHT},    {"Up", platform::vk::UP},
    {"Down", platform::vk::DOWN},
};

bool parse_int(const std::string& text, int32_t& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    // Trailing text such as "12px" leaves end short of the terminator and is refused; the ±100000
    // bound keeps the cast to int32_t exact. "-5" passes here, but a frames step rejects it
    // afterwards.
    if (*end != '\0' || number < -100000 || number > 100000)
        return false;
    value = static_cast<int32_t>(number);
    return true;
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r");
    // For example, "  click 3 4\r" becomes "click 3 4".
    return text.substr(first, last - first + 1);
}

// The class of the current screen's backend, without its namespace ("GameScreen"); empty
// when there is none.
const game::ScreenBackend* current_backend(QuilloTovraApplication& application)
{
    // Each missing link (no root, no screen manager, no current screen) yields null.
    game::ScreenManager* screens = application.root ? application.root->GetScreenManager() : nullptr;
    game::Screen* screen = screens ? screens->GetCurrentScreen() : nullptr;
    return screen ? screen->GetBackend() : nullptr;
}

std::string class_name(const game::ScreenBackend* backend)
{
    if (!backend)
        return "none";
    // typeid on the dereferenced pointer gives the dynamic class of the backend, not the static
    // base.
    const char* mangled = typeid(*backend).name();
    int status = 0;
    // __cxa_demangle allocates the result with malloc, so free releases it; on failure the status
    // is nonzero and the raw mangled name is used.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    // "game::GameScreen" becomes "GameScreen".
    const size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

} // namespace

bool Walk::Parse(const std::string& script, std::vector<Step>& steps, std::string& error)
{
    std::istringstream lines(script);
    std::string text;
    int number = 0;
    // number counts every physical line, blank and comment lines included, so errors name the
    // script's own line.
    while (std::getline(lines, text)) {
        ++number;
        // A '#' anywhere starts a comment, so a text step cannot type '#'.
        if (const size_t hash = text.find('#'); hash != std::string::npos)
            text.erase(hash);
        text = trimmed(text);
        if (text.empty())
            continue;
        const size_t space = text.find_first_of(" \t");
        const std::string word = text.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : trimmed(text.substr(space));
        std::istringstream words(rest);
        std::string first, second, extra;
        // Only three words are read; a non-empty third or second word is how the checks below
        // detect too many arguments.
        words >> first >> second >> extra;

        Step step;
        step.line = number;
        step.source = text;
        const auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + " (" + text + "): " + why;
            return false;
        };
        if (word == "screen" || word == "snapshot") {
            if (first.empty() || !second.empty())
                return fail("one name expected");
            step.kind = word == "screen" ? Step::Kind::screen : Step::Kind::snapshot;
            step.text = first;
        } else if (word == "frames") {
            // The count goes through x only because parse_int writes an int32_t; it is then moved
            // to count and x is cleared.
            if (!parse_int(first, step.x) || step.x < 0 || !second.empty())
                return fail("a number of frames expected");
            step.kind = Step::Kind::frames;
            step.count = step.x;
            step.x = 0;
        } else if (word == "move" || word == "click") {
            if (!parse_int(first, step.x) || !parse_int(second, step.y) || !extra.empty())
                return fail("client coordinates x y expected");
            step.kind = word == "move" ? Step::Kind::move : Step::Kind::click;
        } else if (word == "key") {
            step.kind = Step::Kind::key;
            // A second word makes every name fail to match, so "key Enter x" is reported as an
            // unknown key.
            for (const KeyName& key : key_names)
                if (first == key.name && second.empty())
                    step.count = key.key;
            if (step.count == 0)
                return fail("unknown key");
            step.text = first;
        } else if (word == "text") {
            // The whole trimmed remainder is typed, so "text ab cd" types "ab cd" with its inner
            // spaces.
            if (rest.empty())
                return fail("characters expected");
            for (const char c : rest)
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                    return fail("only printable ASCII characters can be typed");
            step.kind = Step::Kind::text;
            step.text = rest;
        } else if (word == "answer") {
            if ((first != "yes" && first != "no") || !second.empty())
                return fail("yes or no expected");
            step.kind = Step::Kind::answer;
            // The answer is kept in count as 1 for yes and 0 for no.
            step.count = first == "yes" ? 1 : 0;
        } else if (word == "close" || word == "stop") {
            if (!rest.empty())
                return fail("no arguments expected");
            step.kind = word == "close" ? Step::Kind::close : Step::Kind::stop;
        } else {
            return fail("unknown step");
        }
        // On an error the function returns at the bad line, and steps may already hold the lines
        // before it.
        steps.push_back(step);
    }
    return true;
}

bool Walk::StartFromEnvironment()
{
    const char* path = std::getenv("QUILLO_WALK");
    // No variable, or an empty one, means no walk, which is not a failure.
    if (!path || !*path)
        return true;
    // A folder opens as a stream that reads nothing: it would be an empty walk that ends
    // the run at once as if it had passed.
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        std::fprintf(stderr, "quillo: walk failed: \"%s\" is a folder, not a walk script\n", path);
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    std::stringstream script;
    script << file.rdbuf();
    // An open failure sets the file's failbit, so a missing or unreadable script is caught here.
    if (!file) {
        std::fprintf(stderr, "quillo: walk failed: cannot read the script \"%s\"\n", path);
        return false;
    }
    std::vector<Step> steps;
    std::string error;
    if (!Parse(script.str(), steps, error)) {
        std::fprintf(stderr, "quillo: walk failed: %s: %s\n", path, error.c_str());
        return false;
    }
    const char* golden = std::getenv("QUILLO_WALK_GOLDEN");
    const char* update = std::getenv("QUILLO_UPDATE_GOLDEN");
    // The walk itself decides when the run ends.
    platform::headless::set_frame_limit(0);
    // Without QUILLO_WALK_GOLDEN the folder is empty and snapshots only wait for a frame; updating
    // happens only when the variable is exactly "1".
    active_walk() = std::make_unique<Walk>(std::move(steps), golden ? golden : "", update && std::strcmp(update, "1") == 0);
    return true;
}

Walk* Walk::Active() noexcept
{
    return active_walk().get();
}

void Walk::Reset()
{
    active_walk().reset();
}

Walk::Walk(std::vector<Step> steps, std::string golden_folder, bool update_golden)
    : steps_(std::move(steps)), golden_folder_(std::move(golden_folder)), update_golden_(update_golden)
{
}

void Walk::OnFrame(QuilloTovraApplication& application, bool game_frame)
{
    // After a failure or the end, later frames do nothing.
    if (failed_ || ended_)
        return;
    if (game_frame)
        ++game_frames_;
    while (next_ < steps_.size()) {
        const Step& step = steps_[next_];
        // On a step's first visit its counters reset and the mark is set that a snapshot's frame
        // must come after.
        if (!step_started_) {
            step_started_ = true;
            waited_ = 0;
            passed_ = 0;
            snapshot_after_ = platform::gfx::last_presented_frame().number;
            snapshot_armed_ = step.kind == Step::Kind::snapshot;
        } else {
            // Later visits count every frame in waited_ and only game frames in passed_.
            ++waited_;
            if (game_frame)
                ++passed_;
        }
        // A snapshot waits for a presented frame, whatever kind of frame brings it; the
        // other steps move only with the game.
        if (!game_frame && step.kind != Step::Kind::snapshot) {
            // The step's count widens the limit, so a "frames 30" step tolerates WaitLimit + 30
            // frames.
            if (waited_ > WaitLimit + step.count)
                Fail(&application, "no game frame for " + std::to_string(WaitLimit) + " frames (loads pending)");
            break;
        }
        // false means the step is still waiting; it is retried on the next frame.
        if (!RunStep(application, step)) {
            if (failed_)
                break;
            if (waited_ > WaitLimit + step.count) {
                Fail(&application, step.kind == Step::Kind::screen
                                       ? "timed out waiting for the screen (current: " +
                                             class_name(current_backend(application)) + ")"
                                       : "timed out");
            }
            break;
        }
        Report(step);
        // The loop goes on, so consecutive input steps such as a move, a click and a key all run
        // in the same frame.
        ++next_;
        step_started_ = false;
        if (step.kind == Step::Kind::stop) {
            ended_ = true;
            break;
        }
    }
    // Running out of steps without a stop or failure ends the walk the way a stop does.
    if (!failed_ && !ended_ && next_ >= steps_.size()) {
        ended_ = true;
        // The game is quitting already (the script's last click did it), or it ends as a
        // stop ends it.
        if (application.running) {
            platform::headless::push_message_box_answer(true);
            platform::headless::push_close(application.get_window().window);
        }
    }
}

bool Walk::RunStep(QuilloTovraApplication& application, const Step& step)
{
    const platform::WindowHandle window = application.get_window().window;
    switch (step.kind) {
    case Step::Kind::screen: {
        // A screen is built in the scheduler's pass of a root update, and that same pass
        // runs the OnInitialized it posts.
        return class_name(current_backend(application)) == step.text;
    }
    case Step::Kind::frames:
        // passed_ counts game frames after the starting one: "frames 0" completes at once, and
        // "frames 2" completes on the second game frame after the step began.
        return passed_ >= step.count;
    case Step::Kind::move:
        platform::headless::push_mouse_move(window, step.x, step.y);
        return true;
    case Step::Kind::click:
        // A click is a move followed by a press and a release of button 0 at the same point.
        platform::headless::push_mouse_move(window, step.x, step.y);
        platform::headless::push_mouse_button(window, 0, true, step.x, step.y);
        platform::headless::push_mouse_button(window, 0, false, step.x, step.y);
        return true;
    case Step::Kind::key:
        platform::headless::push_key(window, step.count, true);
        platform::headless::push_key(window, step.count, false);
        return true;
    case Step::Kind::text:
        for (const char c : step.text)
            platform::headless::push_char(window, static_cast<unsigned char>(c));
        return true;
    case Step::Kind::answer:
        platform::headless::push_message_box_answer(step.count != 0);
        return true;
    case Step::Kind::close:
        platform::headless::push_close(window);
        return true;
    case Step::Kind::snapshot:
        return CheckSnapshot(step);
    case Step::Kind::stop:
        // Answers yes to any question box that the close raises, then closes, so the game quits
        // without waiting on the player.
        platform::headless::push_message_box_answer(true);
        platform::headless::push_close(window);
        return true;
    }
    return false;
}

void Walk::OnRendered()
{
    // The first render after a snapshot step begins disarms it and moves the mark to the frame
    // presented by then; CheckSnapshot then accepts only a later presented frame.
    if (!snapshot_armed_)
        return;
    snapshot_armed_ = false;
    snapshot_after_ = platform::gfx::last_presented_frame().number;
}

bool Walk::CheckSnapshot(const Step& step)
{
    const platform::gfx::PresentedFrame& frame = platform::gfx::last_presented_frame();
    if (snapshot_armed_ || frame.number <= snapshot_after_)
        return false;
    // Without a golden folder, waiting for the new frame is the whole check.
    if (golden_folder_.empty())
        return true;
    const std::filesystem::path path = std::filesystem::path(golden_folder_) / (step.text + ".png");
    if (update_golden_) {
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
        // write_snapshot returns an error text, empty on success.
        if (!platform::gfx::write_snapshot(path, frame).empty())
            Fail(nullptr, "cannot write " + path.string());
        // After a Fail this returns false, and OnFrame then sees failed_ and stops.
        return !failed_;
    }
    platform::gfx::PresentedFrame golden;
    if (!platform::gfx::read_snapshot(path, golden)) {
        Fail(nullptr, "cannot read " + path.string() + " (QUILLO_UPDATE_GOLDEN=1 writes it)");
        return false;
    }
    // The sizes are compared before the pixels, because the pixel loop indexes both buffers with
    // the same offsets.
    if (golden.width != frame.width || golden.height != frame.height) {
        Fail(nullptr, "the frame is " + std::to_string(frame.width) + "x" + std::to_string(frame.height) + ", " +
                          path.string() + " is " + std::to_string(golden.width) + "x" + std::to_string(golden.height));
        return false;
    }
    size_t differing = 0;
    // Four bytes per pixel are compared at once, so a pixel differing in one channel counts as
    // one.
    for (size_t i = 0; i + 4 <= frame.pixels.size(); i += 4)
        differing += std::memcmp(&frame.pixels[i], &golden.pixels[i], 4) != 0;
    if (differing == 0)
        return true;
    // The differing frame is kept as walk_<name>.actual.png in the temporary folder, so the golden
    // image is never overwritten by a failure.
    const std::filesystem::path actual = kept_frames_folder() / ("walk_" + step.text + ".actual.png");
    const std::string unkept = platform::gfx::write_snapshot(actual, frame);
    Fail(nullptr, std::to_string(differing) + " pixels differ from " + path.string() +
                      (unkept.empty() ? "; this frame is in " + actual.string()
                                      : "; this frame could not be kept as " + actual.string() + ": " + unkept));
    return false;
}

void Walk::Fail(QuilloTovraApplication* application, const std::string& reason)
{
    // Only the first failure is reported and quits the application.
    if (failed_)
        return;
    failed_ = true;
    // next_ still points at the step that was running; past the end, no step line is given.
    if (next_ < steps_.size())
        std::fprintf(stderr, "quillo: walk failed at line %d (%s): %s\n", steps_[next_].line,
                     steps_[next_].source.c_str(), reason.c_str());
    else
        std::fprintf(stderr, "quillo: walk failed: %s\n", reason.c_str());
    // Straight out: the close asks nothing once the game is quitting.
    if (!application)
        application = QuilloTovraApplication::Instance();
    // When no application is passed, the running instance is looked up, and nothing is quit if
    // there is none.
    if (application)
        application->Quit();
}

void Walk::Report(const Step& step) const
{
    // One line per step, as it completes: where a walk stands, and what the start-up
    // bench times.
    QuilloTovraApplication* application = QuilloTovraApplication::Instance();
    // The screen is "none" when no application instance exists.
    std::fprintf(stderr, "quillo: walk line %d done: %s (game frame %d, presented frame %llu, screen %s)\n", step.line,
                 step.source.c_str(), game_frames_,
                 static_cast<unsigned long long>(platform::gfx::last_presented_frame().number),
                 application ? class_name(current_backend(*application)).c_str() : "none");
}

bool Walk::Finish()
{
    // Steps left unrun when the run ends, for example because the game quit earlier, count as a
    // failure.
    if (!failed_ && next_ < steps_.size())
        Fail(nullptr, "the run ended before this step");
    return !failed_;
}
