/*
 * Stands in for a desktop when no display is used: one process-wide State, built on first use from
 * the QUILLO_FRAMES and QUILLO_DESKTOP environment variables, holds the desktop size, pointer,
 * keys, scripted box answers and counters. HeadlessBackend answers the window layer's Backend
 * calls from that state, records message boxes instead of showing them, and turns idle turns or a
 * quiet queue into a close and then a quit. The headless functions let a script set that state and
 * post the messages a user would cause to a window found by handle or, for a null handle, the
 * first window. Each setter calls choose_headless first, and reset puts state and queue back to
 * their defaults.
 */
#include "platform/headless/script.h"

#include "platform/window_backend.h"

#include "platform/clock.h"
#include "platform/codepage.h"

#include <atomic>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {
namespace {

// Unset, empty or malformed values fall back to 300 frames. Trailing text such as "12abc" leaves
// end at 'a' and is refused; "0" is accepted and means the automatic close never fires.
int frames_from_environment()
{
    const int fallback = 300;
    const char* text = std::getenv("QUILLO_FRAMES");
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const long frames = std::strtol(text, &end, 10);
    // The upper bound keeps the value inside int before the cast below.
    if (*end != '\0' || frames < 0 || frames > 0x7FFFFFFF) {
        std::fprintf(stderr, "quillo: QUILLO_FRAMES=\"%s\" is not a frame count (0 or more); closing after %d frames\n",
                     text, fallback);
        return fallback;
    }
    return static_cast<int>(frames);
}

// QUILLO_DESKTOP=WxH sets the headless desktop (a first start fills it); 1920x1080 without
// it or for a value that is not two sizes from 64 to 16384.
Size desktop_from_environment()
{
    const Size fallback{1920, 1080};
    const char* text = std::getenv("QUILLO_DESKTOP");
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const long width = std::strtol(text, &end, 10);
    // "800x600" gives width 800 with end on 'x', then height 600 with end on the terminator.
    // "800x" fails because end stays at rest, and "x600" fails because width parses as 0, below
    // 64.
    bool good = *end == 'x';
    long height = 0;
    if (good) {
        const char* rest = end + 1;
        height = std::strtol(rest, &end, 10);
        good = end != rest && *end == '\0' && width >= 64 && height >= 64 && width <= 16384 && height <= 16384;
    }
    if (!good) {
        std::fprintf(stderr,
                     "quillo: QUILLO_DESKTOP=\"%s\" is not WIDTHxHEIGHT with sizes from 64 to 16384; using %dx%d\n",
                     text, fallback.width, fallback.height);
        return fallback;
    }
    return Size{static_cast<int>(width), static_cast<int>(height)};
}

// Key states and the pointer may be read from any thread; the rest belongs to the
// window thread.
// A copy of State::answer_yes for readers that must not lock (a fault handler).
std::atomic<bool> lock_free_answer{false};

// Fields are read through state() only. The mutex is taken around the desktop, pointer, keys,
// answers, box texts, records and counters, while frame_limit, idle_turns, fail_next_creation and
// ran_out_once are read and written without taking it.
struct State {
    std::mutex mutex;
    Size desktop = desktop_from_environment();
    Point pointer;
    std::bitset<256> keys;
    bool answer_yes = false;
    int boxes_shown = 0;
    std::u16string box_text;
    std::u16string box_caption;
    // Zero disables the automatic close because idle_turn checks for a positive limit.
    int frame_limit = frames_from_environment();
    int idle_turns = 0;
    bool fail_next_creation = false;
    // The first empty wait closes the first window, and a later one posts WM_QUIT.
    bool ran_out_once = false;
    // The automatic close's own answer to the question it brings up.
    bool closing_answers_yes = false;
    // The answers queued for the following questions, each by a key or by a click at a
    // point of the screen, made when the box is answered or at a given time.
    struct Answer {
        bool yes = false;
        std::optional<Point> click;
        // Tick time the answer counts as made. When unset, the time the box is answered is used.
        std::optional<uint32_t> made;
    };
    std::deque<Answer> answers;
    // Taken out and run by the next question box, so it fires at most once.
    std::function<void()> while_question_open;
    bool boxes_fail = false;
    std::vector<headless::MessageBoxRecord> records;
    int raised = 0;
    // Per button: the clicks in a row.
    ClickRow clicks[2];
};

State& state()
{
    // A function-local static, so the environment is read on the first call.
    static State instance;
    return instance;
}

// Screen position of the client area: the outer top-left plus the style's frame insets. An outer
// left of 100 with a left inset of 8 gives x 108.
Point client_origin_of(const detail::WindowRecord& record)
{
    const Rect in = detail::frame_insets(record.style);
    return {record.outer.left + in.left, record.outer.top + in.top};
}

// A null handle picks the first window; an unknown handle gives null.
detail::WindowRecord* target(WindowHandle window)
{
    detail::choose_headless();
    return window ? detail::find_window(window) : detail::first_window();
}

class HeadlessBackend final : public detail::Backend {
public:
    bool create_window(detail::WindowRecord&) override
    {
        auto& s = state();
        // One-shot: the flag is cleared on the refused creation, so the following creation
        // succeeds.
        if (s.fail_next_creation) {
            s.fail_next_creation = false;
            return false;
        }
        return true;
    }

    void destroy_window(detail::WindowRecord&) override {}

    void show_window(detail::WindowRecord& record, int command) override
    {
        // A desktop gives the window it shows the focus.
        if (!record.visible && command != sw::HIDE && command != sw::MINIMIZE)
            post_message(record.handle, wm::ACTIVATE, WA_ACTIVE, 0);
    }

    void placement_changed(detail::WindowRecord&) override {}
    void style_changed(detail::WindowRecord&) override {}
    void title_changed(detail::WindowRecord&) override {}

    Size desktop_size() override
    {
        auto& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        return s.desktop;
    }

    Point client_origin(const detail::WindowRecord& record) override { return client_origin_of(record); }

    void pump() override {}

    void idle_turn() override
    {
        auto& s = state();
        ++s.idle_turns;
        // The equality test fires once. With a limit of 300 the 300th call closes, and later turns
        // past the limit do nothing more.
        if (s.frame_limit > 0 && s.idle_turns == s.frame_limit)
            close_or_quit();
    }

    void wait() override
    {
        // Returns as soon as something arrives within 250 ms.
        if (detail::wait_for_queue(std::chrono::milliseconds(250)))
            return;
        // Nothing can arrive any more: end the run as a user closing the window would.
        auto& s = state();
        if (!s.ran_out_once) {
            s.ran_out_once = true;
            close_or_quit();
        } else {
            post_message(nullptr, wm::QUIT, 0, 0);
        }
    }

    void wake() override {}

    Point cursor_pos() override
    {
        auto& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        return s.pointer;
    }

    void set_cursor_pos(Point point) override
    {
        auto& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.pointer = point;
    }

    void show_cursor(bool) override {}

    uint32_t double_click_time() override { return detail::default_double_click_time_ms; }
    int32_t double_click_distance() override { return detail::default_double_click_distance; }

    bool key_down(int virtual_key) override
    {
        auto& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Masking keeps the index inside the 256-bit set, so 0x141 reads bit 0x41.
        return s.keys.test(static_cast<size_t>(virtual_key) & 0xFF);
    }

    bool message_box_yes_no(const char16_t* text, const char16_t* caption, MessageBoxIcon) override
    {
        auto& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        ++s.boxes_shown;
        s.box_text = text;
        s.box_caption = caption;
        // Yes/no boxes ignore boxes_fail and the queued answers, and always give answer_yes.
        s.records.push_back({headless::MessageBoxRecord::Kind::yes_no, text, caption, u"", u"", s.answer_yes});
        return s.answer_yes;
    }

    QuestionAnswer message_box_question(const char16_t* text, const char16_t* caption, const char16_t* yes_label,
                                        const char16_t* no_label) override
    {
        auto& s = state();
        std::function<void()> while_open;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            // The callback is taken out under the lock but run after releasing it, so it can call
            // headless functions that lock the same non-recursive mutex.
            while_open = std::exchange(s.while_question_open, nullptr);
        }
        if (while_open)
            while_open();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Starts as failed and made now, which is what a failing box returns.
        QuestionAnswer answer{MessageBoxAnswer::failed, get_tick_count(), std::nullopt};
        if (s.boxes_fail)
            return answer;
        State::Answer scripted{s.answer_yes, std::nullopt, std::nullopt};
        // An answer armed by the automatic close wins over the queue and leaves the queued answers
        // in place.
        if (s.closing_answers_yes) {
            s.closing_answers_yes = false;
            scripted.yes = true;
        } else if (!s.answers.empty()) {
            scripted = s.answers.front();
            s.answers.pop_front();
        }
        answer.choice = scripted.yes ? MessageBoxAnswer::yes : MessageBoxAnswer::no;
        answer.made = scripted.made.value_or(answer.made);
        answer.click = scripted.click;
        if (answer.click)
            s.pointer = *answer.click;
        ++s.boxes_shown;
        s.box_text = text;
        s.box_caption = caption;
        s.records.push_back(
            {headless::MessageBoxRecord::Kind::question, text, caption, yes_label, no_label, scripted.yes});
        return answer;
    }

    bool message_box_ok(const char* text, const char* caption) override
    {
        auto& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // A failed report box is neither counted nor recorded.
        if (s.boxes_fail)
            return false;
        ++s.boxes_shown;
        s.box_text = utf8_to_utf16(text);
        s.box_caption = utf8_to_utf16(caption);
        // Stores the converted UTF-16 texts, so records hold the same strings as
        // last_message_box_text.
        s.records.push_back({headless::MessageBoxRecord::Kind::ok, s.box_text, s.box_caption, u"", u"", false});
        return true;
    }

    // No window of another program's is there to stand in front of.
    void set_foreign_box_owner(uint64_t) override {}

    void raise_window(detail::WindowRecord&) override
    {
        auto& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        ++s.raised;
    }

    bool headless() const override { return true; }

private:
    // Arms the yes answer before posting WM_CLOSE, so the confirmation that close may ask is
    // answered yes. With no window left it quits directly.
    static void close_or_quit()
    {
        if (detail::WindowRecord* window = detail::first_window()) {
            {
                auto& s = state();
                std::lock_guard<std::mutex> lock(s.mutex);
                s.closing_answers_yes = true;
            }
            post_message(window->handle, wm::CLOSE, 0, 0);
        } else {
            post_message(nullptr, wm::QUIT, 0, 0);
        }
    }
};

bool post_to(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    detail::WindowRecord* record = target(window);
    // False when no window matches or the post fails.
    return record && post_message(record->handle, message, wparam, lparam);
}

} // namespace

namespace detail {

std::unique_ptr<Backend> make_headless_backend()
{
    return std::make_unique<HeadlessBackend>();
}

} // namespace detail

namespace headless {

void reset()
{
    detail::choose_headless();
    // The queue is cleared before the lock is taken, then every field is set back, re-reading both
    // environment variables.
    detail::clear_queue();
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.desktop = desktop_from_environment();
    s.pointer = {};
    s.keys.reset();
    s.answer_yes = false;
    // Kept in step with answer_yes for lock-free readers.
    lock_free_answer.store(false, std::memory_order_relaxed);
    s.boxes_shown = 0;
    s.box_text.clear();
    s.box_caption.clear();
    s.frame_limit = frames_from_environment();
    s.idle_turns = 0;
    s.fail_next_creation = false;
    s.ran_out_once = false;
    s.closing_answers_yes = false;
    s.answers.clear();
    s.while_question_open = nullptr;
    s.boxes_fail = false;
    s.records.clear();
    s.raised = 0;
    for (ClickRow& clicks : s.clicks)
        clicks = {};
}

void set_frame_limit(int frames)
{
    detail::choose_headless();
    // Negative counts clamp to 0, turning the automatic close off.
    state().frame_limit = frames < 0 ? 0 : frames;
}

int frame_limit()
{
    return state().frame_limit;
}

int idle_turns()
{
    return state().idle_turns;
}

void set_desktop_size(Size size)
{
    detail::choose_headless();
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.desktop = size;
}

void set_pointer_position(Point point)
{
    detail::choose_headless();
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.pointer = point;
}

void set_key_state(int virtual_key, bool down)
{
    detail::choose_headless();
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.keys.set(static_cast<size_t>(virtual_key) & 0xFF, down);
}

void fail_next_window_creation()
{
    detail::choose_headless();
    state().fail_next_creation = true;
}

void set_message_box_answer(bool yes)
{
    detail::choose_headless();
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.answer_yes = yes;
    // Relaxed order suffices for a single flag read by itself.
    lock_free_answer.store(yes, std::memory_order_relaxed);
}

bool scripted_message_box_answer()
{
    return lock_free_answer.load(std::memory_order_relaxed);
}

int message_boxes_shown()
{
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.boxes_shown;
}

std::u16string last_message_box_text()
{
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.box_text;
}

std::u16string last_message_box_caption()
{
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.box_caption;
}

namespace {

void push_answer(bool yes, std::optional<Point> click, std::optional<uint32_t> made)
{
    detail::choose_headless();
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Appended at the back; message_box_question takes from the front, so answers are used in push
    // order.
    s.answers.push_back({yes, click, made});
}

} // namespace

void push_message_box_answer(bool yes)
{
    push_answer(yes, std::nullopt, std::nullopt);
}

void push_message_box_answer(bool yes, uint32_t made_at)
{
    push_answer(yes, std::nullopt, made_at);
}

void push_message_box_click(bool yes, Point at)
{
    push_answer(yes, at, std::nullopt);
}

void push_message_box_click(bool yes, Point at, uint32_t made_at)
{
    push_answer(yes, at, made_at);
}

void while_next_question_open(std::function<void()> call)
{
    detail::choose_headless();
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.while_question_open = std::move(call);
}

void fail_message_boxes(bool fail)
{
    detail::choose_headless();
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.boxes_fail = fail;
}

std::vector<MessageBoxRecord> message_box_records()
{
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.records;
}

int windows_raised()
{
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.raised;
}

bool push_mouse_move(WindowHandle window, int32_t x, int32_t y)
{
    detail::WindowRecord* record = target(window);
    if (!record)
        return false;
    // The pointer is kept in screen coordinates while the message carries client ones. An origin
    // of (108, 130) with x 10 and y 5 puts the pointer at (118, 135).
    const Point origin = client_origin_of(*record);
    set_pointer_position({origin.x + x, origin.y + y});
    detail::post_pointer_move(record->handle, {x, y});
    return true;
}

bool push_mouse_button(WindowHandle window, int button, bool down, int32_t x, int32_t y)
{
    return push_mouse_button(window, button, down, x, y, get_tick_count());
}

bool push_mouse_button(WindowHandle window, int button, bool down, int32_t x, int32_t y, uint32_t made_at)
{
    detail::WindowRecord* record = target(window);
    if (!record)
        return false;
    // Any button other than 0 is treated as the right button.
    set_key_state(button == 0 ? vk::LBUTTON : vk::RBUTTON, down);
    int clicks = 0;
    if (down) {
        auto& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Only presses are counted; a release carries a count of 0. The count uses the default
        // double-click time and distance, not any desktop setting.
        clicks = s.clicks[button == 0 ? 0 : 1].press({x, y}, made_at, detail::default_double_click_time_ms,
                                                     detail::default_double_click_distance);
    }
    // The count also goes in wparam, and x and y are packed into lparam. The post is stamped with
    // made_at.
    return detail::post_input(record->handle, mouse_button_message(button == 0 ? 0 : 1, down, clicks),
                              static_cast<uintptr_t>(clicks),
                              make_lparam(static_cast<uint32_t>(x), static_cast<uint32_t>(y)), made_at);
}

bool push_key(WindowHandle window, int virtual_key, bool down)
{
    detail::WindowRecord* record = target(window);
    if (!record)
        return false;
    set_key_state(virtual_key, down);
    return post_message(record->handle, down ? wm::KEYDOWN : wm::KEYUP, static_cast<uintptr_t>(virtual_key), 0);
}

bool push_char(WindowHandle window, unsigned char ansi)
{
    return post_to(window, wm::CHAR, ansi, 0);
}

// Restoring from minimised comes first, so came_back runs before the new size is applied.
bool push_size(WindowHandle window, int32_t width, int32_t height)
{
    detail::WindowRecord* record = target(window);
    if (!record)
        return false;
    const bool was_minimized = record->minimized;
    record->minimized = false;
    if (was_minimized)
        detail::came_back(*record);
    const bool resized = detail::set_client_size(*record, {width, height});
    // Same size on a window that was not minimised posts nothing but still returns true. A
    // minimised window always gets SIZE_RESTORED, even at an unchanged size.
    if (!resized && !was_minimized)
        return true;
    return post_message(record->handle, wm::SIZE, SIZE_RESTORED,
                        make_lparam(static_cast<uint32_t>(record->client.width),
                                    static_cast<uint32_t>(record->client.height)));
}

bool push_minimize(WindowHandle window)
{
    detail::WindowRecord* record = target(window);
    if (!record)
        return false;
    // A repeat minimise posts nothing, so the game never sees a duplicate pair.
    if (record->minimized)
        return true;
    record->minimized = true;
    post_message(record->handle, wm::SYSCOMMAND, SC_MINIMIZE, 0);
    // The result is that of the WM_SIZE post only.
    return post_message(record->handle, wm::SIZE, SIZE_MINIMIZED, 0);
}

bool push_activate(WindowHandle window, bool active)
{
    // Only an activation counts as coming back; the window is looked up again by post_to.
    if (active)
        if (detail::WindowRecord* record = target(window))
            detail::came_back(*record);
    return post_to(window, wm::ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0);
}

bool push_close(WindowHandle window)
{
    return post_to(window, wm::CLOSE, 0, 0);
}

} // namespace headless
} // namespace platform
