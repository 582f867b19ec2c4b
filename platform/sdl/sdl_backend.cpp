// The window layer over SDL2: one SDL window per window, SDL's events turned into
// the messages the engine handles.

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/crash.h"
#include "platform/dialog.h"
#include "platform/sdl/sdl_dialog.h"
#include "platform/sdl/sdl_present.h"
#include "platform/sdl/translate.h"
#include "platform/sdl/x11_events.h"
#include "platform/termination.h"
#include "platform/window_backend.h"

#include <SDL.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Leak checking (sanitizer builds): the D-Bus library keeps an allocation from SDL's
// start-up that SDL 2.26 cannot release; it is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

namespace platform {
namespace {

SDL_Window* native_of(const detail::WindowRecord& record)
{
    return static_cast<SDL_Window*>(record.native);
}

// Another program's window that this run's boxes belong to (set_foreign_box_owner): SDL's
// window made of it, which SDL neither draws into nor takes away. Null for none.
SDL_Window* foreign_box_owner = nullptr;

intptr_t position_lparam(int32_t x, int32_t y)
{
    return make_lparam(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

// One of SDL's settings as a number; `fallback` when it is not set.
int hint_number(const char* name, int fallback)
{
    const char* value = SDL_GetHint(name);
    return value && *value ? SDL_atoi(value) : fallback;
}

// The X server stamps input by a clock of its own, and the game reads it later, by as much
// as the game lags behind. The smallest lag seen is taken for the difference between the
// two clocks, so that an input's time is, as closely as the game can tell, when it was
// made, and never later than when it was read.
class ServerClock {
public:
    uint32_t to_clock(uint32_t server_time)
    {
        const uint32_t lag = get_tick_count() - server_time;
        // Both clocks wrap at 32 bits: lags are compared by their difference.
        if (!lag_ || static_cast<int32_t>(lag - *lag_) < 0)
            lag_ = lag;
        return server_time + *lag_;
    }

private:
    std::optional<uint32_t> lag_;
};

class SdlBackend final : public detail::Backend {
public:
    explicit SdlBackend(uint32_t wake_event) : wake_event_(wake_event) {}
    ~SdlBackend() override
    {
        sdl::settle_window_presents();
        gfx::set_window_present(nullptr);
        SDL_Quit();
    }

    bool create_window(detail::WindowRecord& record) override
    {
        const Rect in = detail::frame_insets(record.style);
        Uint32 flags = SDL_WINDOW_HIDDEN;
        if (record.style & ws::THICKFRAME)
            flags |= SDL_WINDOW_RESIZABLE;
        if ((record.style & ws::CAPTION) != ws::CAPTION)
            flags |= SDL_WINDOW_BORDERLESS;
        SDL_Window* window = SDL_CreateWindow(sdl::ansi_to_utf8(record.title).c_str(), record.outer.left + in.left,
                                              record.outer.top + in.top, std::max(1, record.client.width),
                                              std::max(1, record.client.height), flags);
        if (!window)
            return false;
        record.native = window;
        // The game's window is the first: a crash's question is asked in front of it.
        if (!detail::first_window())
            set_crash_question_owner(sdl::x_window_of(window));
        SDL_StartTextInput();
        return true;
    }

    void destroy_window(detail::WindowRecord& record) override
    {
        if (detail::first_window() == &record)
            set_crash_question_owner(0);
        // A frame may still be on its way from the window's surface to the display.
        sdl::settle_window_presents();
        // SDL 2 would leave the renderer of the frame presenter dangling.
        if (SDL_Renderer* renderer = SDL_GetRenderer(native_of(record)))
            SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(native_of(record));
        record.native = nullptr;
    }

    void show_window(detail::WindowRecord& record, int command) override
    {
        SDL_Window* window = native_of(record);
        switch (command) {
        case sw::HIDE:
            SDL_HideWindow(window);
            break;
        case sw::MINIMIZE: {
            // Asked again while the desktop keeps it iconic (the minimise takes the focus
            // away, and a lost focus minimises): showing it would map it, and a window
            // manager would bring it back, only for it to be minimised again.
            const Uint32 flags = SDL_GetWindowFlags(window);
            if (flags & SDL_WINDOW_MINIMIZED)
                break;
            if (!(flags & SDL_WINDOW_SHOWN))
                SDL_ShowWindow(window);
            SDL_MinimizeWindow(window);
            break;
        }
        case sw::SHOWNORMAL:
        case sw::SHOWDEFAULT:
        case sw::RESTORE:
            SDL_ShowWindow(window);
            if (record.minimized)
                SDL_RestoreWindow(window);
            SDL_RaiseWindow(window);
            break;
        default:
            SDL_ShowWindow(window);
            break;
        }
    }

    void placement_changed(detail::WindowRecord& record) override
    {
        SDL_Window* window = native_of(record);
        if (!covers_the_desktop(record)) {
            leave_full_screen(window);
            apply_frame(record);
            const Rect in = detail::frame_insets(record.style);
            SDL_SetWindowPosition(window, record.outer.left + in.left, record.outer.top + in.top);
            SDL_SetWindowSize(window, std::max(1, record.client.width), std::max(1, record.client.height));
            return;
        }
        if (is_full_screen(window))
            return;
        // A display without a window manager keeps the window where it is put.
        if (!framed_by_a_window_manager(window)) {
            apply_frame(record);
            SDL_SetWindowPosition(window, 0, 0);
            SDL_SetWindowSize(window, std::max(1, record.client.width), std::max(1, record.client.height));
        }
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }

    void style_changed(detail::WindowRecord& record) override
    {
        SDL_Window* window = native_of(record);
        const bool caption = (record.style & ws::CAPTION) == ws::CAPTION;
        if (caption)
            leave_full_screen(window);
        // A framed window that loses its caption is on its way to full screen: it keeps its
        // frame until then, and the window manager takes the frame away with the
        // full-screen state. Taken away here, the manager would frame the window anew and
        // place it by the old frame's size, which SDL still holds.
        if (caption || !framed_by_a_window_manager(window))
            apply_frame(record);
        SDL_SetWindowAlwaysOnTop(window, (record.ex_style & ws::EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
    }

    void title_changed(detail::WindowRecord& record) override
    {
        SDL_SetWindowTitle(native_of(record), utf16_to_utf8(record.wide_title).c_str());
    }

    Size desktop_size() override
    {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
            return {};
        return {mode.w, mode.h};
    }

    Point client_origin(const detail::WindowRecord& record) override
    {
        Point origin;
        SDL_GetWindowPosition(native_of(record), &origin.x, &origin.y);
        return origin;
    }

    void pump() override
    {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            translate(event);
    }

    void idle_turn() override {}

    void wait() override { SDL_WaitEventTimeout(nullptr, 100); }

    void wake() override
    {
        SDL_Event event{};
        event.type = wake_event_;
        SDL_PushEvent(&event);
    }

    Point cursor_pos() override
    {
        // Where the pointer is now, as the display says. SDL's own answers tell where the
        // last move the game read left it: on a busy machine the hand is elsewhere by
        // then, and the pointer set to the place read (as showing or hiding the cursor
        // does) would jump back there.
        if (const detail::WindowRecord* record = detail::first_window())
            if (const std::optional<sdl::ScreenPoint> now = sdl::x_pointer_now(native_of(*record)))
                return {now->x, now->y};
        Point point;
        // Over our window the window-relative state follows every kind of pointer motion;
        // the global one misses absolute moves on some virtual displays.
        if (SDL_Window* focus = SDL_GetMouseFocus()) {
            int left = 0;
            int top = 0;
            SDL_GetWindowPosition(focus, &left, &top);
            SDL_GetMouseState(&point.x, &point.y);
            point.x += left;
            point.y += top;
            return point;
        }
        SDL_GetGlobalMouseState(&point.x, &point.y);
        return point;
    }

    void set_cursor_pos(Point point) override { SDL_WarpMouseGlobal(point.x, point.y); }

    void show_cursor(bool shown) override { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

    // SDL's, from its settings, the defaults unless they say otherwise.
    uint32_t double_click_time() override
    {
        return static_cast<uint32_t>(std::max(
            0, hint_number(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME, static_cast<int>(detail::default_double_click_time_ms))));
    }
    int32_t double_click_distance() override
    {
        return hint_number(SDL_HINT_MOUSE_DOUBLE_CLICK_RADIUS, detail::default_double_click_distance);
    }

    bool key_down(int virtual_key) override
    {
        if (virtual_key == vk::LBUTTON || virtual_key == vk::RBUTTON) {
            // Held now, as the display says, as the pointer's place is read.
            const bool left = virtual_key == vk::LBUTTON;
            if (const detail::WindowRecord* record = detail::first_window())
                if (const std::optional<bool> held = sdl::x_button_held(native_of(*record), left ? 1 : 3))
                    return *held;
            const Uint32 buttons = SDL_GetGlobalMouseState(nullptr, nullptr);
            return buttons & (left ? SDL_BUTTON_LMASK : SDL_BUTTON_RMASK);
        }
        const Uint8* keys = SDL_GetKeyboardState(nullptr);
        int32_t keycodes[sdl::max_keys_per_virtual_key];
        const int count = sdl::keycodes_from_virtual_key(virtual_key, keycodes);
        for (int i = 0; i < count; ++i) {
            const SDL_Scancode scancode = SDL_GetScancodeFromKey(keycodes[i]);
            if (scancode != SDL_SCANCODE_UNKNOWN && keys[scancode])
                return true;
        }
        return false;
    }

    bool message_box_yes_no(const char16_t* text, const char16_t* caption, MessageBoxIcon icon) override
    {
        const Uint32 kind = icon == MessageBoxIcon::error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
        return show_box(kind, utf16_to_utf8(caption), utf16_to_utf8(text), "Yes", "No") == yes_button;
    }

    QuestionAnswer message_box_question(const char16_t* text, const char16_t* caption, const char16_t* yes_label,
                                        const char16_t* no_label) override
    {
        sdl::BoxAnswer hand;
        const int chosen = show_box(SDL_MESSAGEBOX_INFORMATION, utf16_to_utf8(caption), utf16_to_utf8(text),
                                    utf16_to_utf8(yes_label), utf16_to_utf8(no_label), &hand);
        QuestionAnswer answer;
        answer.choice = chosen == no_box       ? MessageBoxAnswer::failed
                        : chosen == yes_button ? MessageBoxAnswer::yes
                                               : MessageBoxAnswer::no;
        answer.made = hand.server_time ? server_clock_.to_clock(*hand.server_time) : get_tick_count();
        // Where the display does not say what answered the box, a click is taken to have
        // answered it when the pointer went off the game's window, as a click on the box
        // needs; a key pressed with the pointer resting where the box came is then taken
        // for one.
        const bool clicked = hand.by == sdl::BoxAnswer::By::button ||
                             (hand.by == sdl::BoxAnswer::By::unknown && input_behind_the_box().pointer_left());
        if (chosen != no_box && clicked)
            answer.click = hand.at ? Point{hand.at->x, hand.at->y} : cursor_pos();
        return answer;
    }

    bool message_box_ok(const char* text, const char* caption) override
    {
        return show_box(SDL_MESSAGEBOX_ERROR, valid_utf8(caption), valid_utf8(text), "OK", "") != no_box;
    }

    void set_foreign_box_owner(uint64_t window) override
    {
        if (foreign_box_owner)
            SDL_DestroyWindow(foreign_box_owner);
        foreign_box_owner = nullptr;
        // A box that belonged to a window off the screen would be hidden with it: it then
        // belongs to none, as a box of a window that is minimised.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (window == 0 || !driver || std::strcmp(driver, "x11") != 0 || !sdl::x_window_on_screen(window))
            return;
        // SDL takes the window's state as it finds it: a full-screen one, which SDL
        // minimises when it loses the focus, would be minimised as our dialog takes the
        // focus (the dialog, the window's, hidden with it) and again as this run ends.
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        foreign_box_owner = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<uintptr_t>(window)));
    }

    void raise_window(detail::WindowRecord& record) override { SDL_RaiseWindow(native_of(record)); }

    bool headless() const override { return false; }

private:
    // A window without a caption over the whole desktop is the game in full screen. A
    // window manager is told so, rather than handed a borderless window to place: it then
    // covers the desktop exactly, however often it comes and goes, and keeps the window's
    // own boxes in front of it.
    bool covers_the_desktop(const detail::WindowRecord& record)
    {
        if ((record.style & ws::CAPTION) == ws::CAPTION)
            return false;
        const Size desktop = desktop_size();
        return desktop.width > 0 && record.outer.left == 0 && record.outer.top == 0 &&
               record.outer.right == desktop.width && record.outer.bottom == desktop.height;
    }

    static void apply_frame(const detail::WindowRecord& record)
    {
        SDL_Window* window = native_of(record);
        SDL_SetWindowBordered(window, (record.style & ws::CAPTION) == ws::CAPTION ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowResizable(window, (record.style & ws::THICKFRAME) ? SDL_TRUE : SDL_FALSE);
    }

    // The window shows in a frame that a window manager drew around it.
    static bool framed_by_a_window_manager(SDL_Window* window)
    {
        int top = 0;
        int left = 0;
        int bottom = 0;
        int right = 0;
        return (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) &&
               SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0 && top + left + bottom + right > 0;
    }

    static bool is_full_screen(SDL_Window* window)
    {
        return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
    }

    static void leave_full_screen(SDL_Window* window)
    {
        if (is_full_screen(window))
            SDL_SetWindowFullscreen(window, 0);
    }

    // The game's window while it is on screen: a box belongs to it, so that the desktop
    // shows the box in front of it (a full-screen window too) and gives the box the focus. In
    // a run with no window of its own, the other program's window that the box is shown for.
    static SDL_Window* owner_window()
    {
        const detail::WindowRecord* record = detail::first_window();
        SDL_Window* window = record ? native_of(*record) : foreign_box_owner;
        if (!window)
            return nullptr;
        const Uint32 flags = SDL_GetWindowFlags(window);
        if (!(flags & SDL_WINDOW_SHOWN) || (flags & SDL_WINDOW_MINIMIZED))
            return nullptr;
        return window;
    }

    static constexpr int no_box = -1;
    static constexpr int yes_button = 1;
    // Every system box is shown this way: owned by the game's window, so that the desktop
    // puts it in front and gives it the focus, and with the focus changes it causes kept
    // from the game, which would take the box's coming for the player's leaving (a
    // full-screen game minimises itself then). The first button (labelled `first`) is
    // Return's and answers `yes_button`; a second one, when labelled, is Escape's and
    // answers 0; a box of one button has it for both keys. `no_box` when no box could be
    // shown, or when the program is ending and the box was closed for that. `answered`,
    // when given, is what the hand answered the box with, as far as the display tells (the
    // system box's watch, or our own dialog).
    static int show_box(Uint32 kind, const std::string& title, const std::string& message, const std::string& first,
                        const std::string& second, sdl::BoxAnswer* answered = nullptr)
    {
        const bool question = !second.empty();
        const Uint32 first_keys = question ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT
                                           : SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT |
                                                 SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        const SDL_MessageBoxButtonData buttons[] = {
            {first_keys, yes_button, first.c_str()},
            {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, second.c_str()},
        };
        // SDL's box grows with its text, off the screen (dialog.h): it gets its text laid
        // out and cut to the lines a screen holds, and so does our own dialog, which would
        // grow as tall.
        const std::string laid_out = fit_box_text(message);
        SDL_MessageBoxData data{};
        data.flags = kind;
        data.window = owner_window();
        data.title = title.c_str();
        data.message = laid_out.c_str();
        data.numbuttons = question ? 2 : 1;
        data.buttons = buttons;
        const detail::WindowRecord* owner = detail::first_window();
        const bool focused_before = owner && (SDL_GetWindowFlags(native_of(*owner)) & SDL_WINDOW_INPUT_FOCUS) != 0;
        int chosen = 0;
        int result = 0;
        sdl::BoxAnswer hand;
        {
            const detail::OpenBox box;
            const sdl::BoxWatch watch(owner ? native_of(*owner) : foreign_box_owner);
            result = SDL_ShowMessageBox(&data, &chosen);
            if (result == 0)
                hand = watch.answer();
        }
        // A box closed by its window's close button counts as Escape's answer.
        chosen = chosen == yes_button ? yes_button : 0;
        if (end_requested()) {
            // Closed because the program is ending: no second box.
            drop_focus_changes_of_the_box(focused_before, hand.server_time);
            return no_box;
        }
        if (result != 0) {
            // No system box (an X server without its fonts, a desktop without a helper):
            // the same box in a dialog window of our own, which lays the text out itself.
            std::fprintf(stderr, "quillo: no message box (%s); showing a dialog instead\n", SDL_GetError());
            const intptr_t answer = fallback_box(title, laid_out, first, second, &hand);
            chosen = answer == dialog_failed ? no_box : answer == dialog_ok ? yes_button : 0;
        }
        drop_focus_changes_of_the_box(focused_before, hand.server_time);
        if (answered)
            *answered = hand;
        return chosen;
    }

    static intptr_t answer_procedure(Dialog& dialog, uint32_t message, uintptr_t wparam, intptr_t)
    {
        if (message == wm::INITDIALOG)
            return 1;
        if (message != wm::COMMAND)
            return 0;
        const int id = static_cast<int>(wparam & 0xFFFF);
        if (id == static_cast<int>(dialog_ok) || id == static_cast<int>(dialog_cancel)) {
            dialog.end(id);
            return 1;
        }
        return 0;
    }

    // A question (two buttons) or a report (no second label) in a dialog window: OK for
    // the first button, Cancel for the second or a closed window; what answered it goes to
    // `answered`. The texts are UTF-8.
    static intptr_t fallback_box(const std::string& caption, const std::string& text, const std::string& first,
                                 const std::string& second, sdl::BoxAnswer* answered)
    {
        DialogTemplate layout;
        // The box's own texts, as it would show them.
        layout.utf8 = true;
        layout.caption = caption;
        layout.controls.push_back({100, ControlKind::label, text, true});
        layout.controls.push_back({static_cast<int>(dialog_ok), ControlKind::button, first, true});
        if (!second.empty())
            layout.controls.push_back({static_cast<int>(dialog_cancel), ControlKind::button, second, true});
        if (const detail::WindowRecord* owner = detail::first_window())
            return detail::run_sdl_dialog(layout, owner->handle, &answer_procedure, 0, answered);
        return detail::run_sdl_dialog_over(layout, owner_window(), &answer_procedure, 0, answered);
    }

    // Takes every queued event out and puts back, in their order, those that `keep` keeps.
    template <class Keep>
    static void keep_queued_events(Keep keep)
    {
        const int count = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        if (count <= 0)
            return;
        std::vector<SDL_Event> events(static_cast<size_t>(count));
        const int taken = SDL_PeepEvents(events.data(), count, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        std::vector<SDL_Event> kept;
        for (int i = 0; i < taken; ++i)
            if (keep(events[static_cast<size_t>(i)]))
                kept.push_back(events[static_cast<size_t>(i)]);
        if (!kept.empty())
            SDL_PeepEvents(kept.data(), static_cast<int>(kept.size()), SDL_ADDEVENT, 0, 0);
    }

    // The presses and closes made to a window a box stood in front of, which the desktop
    // does not keep from its input (a double click on Quit pressed it again behind its
    // question, a second Alt+F4 asked again), and the releases of those presses.
    static sdl::InputBehindABox& input_behind_the_box()
    {
        static sdl::InputBehindABox input;
        return input;
    }

    static sdl::QueuedInput queued_input(const SDL_Event& event)
    {
        using Kind = sdl::QueuedInput::Kind;
        uint32_t server_time = 0;
        switch (event.type) {
        case SDL_MOUSEBUTTONDOWN:
            return {Kind::press, event.button.button};
        case SDL_MOUSEBUTTONUP:
            return {Kind::release, event.button.button};
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                return {Kind::close, 0};
            return {event.window.event == SDL_WINDOWEVENT_LEAVE ? Kind::pointer_left : Kind::other, 0};
        default:
            switch (sdl::stamped_input(event, &server_time)) {
            case sdl::StampedInput::press:
                return {Kind::press_stamp, 0, server_time};
            case sdl::StampedInput::release:
                return {Kind::release_stamp, 0, server_time};
            default:
                return {Kind::other, 0};
            }
        }
    }

    // What came while a box was up is dropped as input_behind_the_box says; `answered` is
    // X's time of the hand's answer, where the display told it.
    static void drop_input_made_behind_the_box(std::optional<uint32_t> answered)
    {
        // Even with nothing queued: what came behind this box is told, not the last one's.
        const int count = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        std::vector<SDL_Event> events(static_cast<size_t>(std::max(0, count)));
        const int taken =
            count > 0 ? SDL_PeepEvents(events.data(), count, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) : 0;
        events.resize(static_cast<size_t>(std::max(0, taken)));
        std::vector<sdl::QueuedInput> queued;
        for (const SDL_Event& event : events)
            queued.push_back(queued_input(event));
        const std::vector<bool> keep = input_behind_the_box().keep(queued, answered);
        std::vector<SDL_Event> kept;
        for (size_t i = 0; i < events.size(); ++i)
            if (keep[i])
                kept.push_back(events[i]);
        if (!kept.empty())
            SDL_PeepEvents(kept.data(), static_cast<int>(kept.size()), SDL_ADDEVENT, 0, 0);
    }

    // The box took the focus and gave it back; SDL kept those changes queued for the game
    // window. They are dropped, and only a focus state that differs from the one before
    // the box (the player went elsewhere meanwhile) is reported, once. A window manager
    // hands the focus back a moment after the box has gone: it is waited for (briefly),
    // else a full-screen game would take the box's going for the player's leaving, and
    // minimise itself. The input that came behind the box before its answer (X's time of
    // it, where the display told it) goes first.
    static void drop_focus_changes_of_the_box(bool focused_before, std::optional<uint32_t> answered)
    {
        SDL_PumpEvents();
        drop_input_made_behind_the_box(answered);
        const detail::WindowRecord* waiting = detail::first_window();
        if (focused_before && waiting) {
            for (int turn = 0; turn < 50; ++turn) {
                if (SDL_GetWindowFlags(native_of(*waiting)) & SDL_WINDOW_INPUT_FOCUS)
                    break;
                SDL_Delay(10);
                SDL_PumpEvents();
            }
        }
        keep_queued_events([](const SDL_Event& event) {
            return !(event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
                                                        event.window.event == SDL_WINDOWEVENT_FOCUS_LOST));
        });
        detail::WindowRecord* owner = detail::first_window();
        if (!owner)
            return;
        const bool focused = (SDL_GetWindowFlags(native_of(*owner)) & SDL_WINDOW_INPUT_FOCUS) != 0;
        if (focused != focused_before) {
            if (focused)
                detail::came_back(*owner);
            post_message(owner->handle, wm::ACTIVATE, focused ? WA_ACTIVE : WA_INACTIVE, 0);
        }
    }

    static detail::WindowRecord* record_of(Uint32 window_id)
    {
        if (SDL_Window* window = SDL_GetWindowFromID(window_id))
            if (detail::WindowRecord* record = detail::find_window_by_native(window))
                return record;
        return nullptr;
    }

    void translate(const SDL_Event& event)
    {
        switch (event.type) {
        case SDL_MOUSEMOTION:
            if (detail::WindowRecord* record = record_of(event.motion.windowID))
                detail::post_pointer_move(record->handle, {event.motion.x, event.motion.y});
            break;
        case SDL_SYSWMEVENT: {
            uint32_t server_time = 0;
            const sdl::StampedInput input = sdl::stamped_input(event, &server_time);
            if (input == sdl::StampedInput::none)
                break;
            const uint32_t made = server_clock_.to_clock(server_time);
            if (input == sdl::StampedInput::press)
                press_made_ = made;
            else if (input == sdl::StampedInput::release)
                release_made_ = made;
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            detail::WindowRecord* record = record_of(event.button.windowID);
            const bool down = event.type == SDL_MOUSEBUTTONDOWN;
            // When the hand made it, as X stamped it just before; else when it is read.
            std::optional<uint32_t>& stamped = down ? press_made_ : release_made_;
            const uint32_t time = stamped.value_or(get_tick_count());
            stamped.reset();
            if (!input_behind_the_box().keep_after(down, event.button.button))
                break;
            int button;
            if (event.button.button == SDL_BUTTON_LEFT)
                button = 0;
            else if (event.button.button == SDL_BUTTON_RIGHT)
                button = 1;
            else
                break;
            // SDL counts the clicks in a row by when the game reads the presses, which a busy
            // machine does late: a double click made 0.3 s apart reached the game more than
            // 0.5 s apart. They are counted as SDL counts them, by when they were made.
            int clicks = 0;
            if (down)
                clicks = rows_[button].press({event.button.x, event.button.y}, time, double_click_time(),
                                             double_click_distance());
            if (record)
                detail::post_input(record->handle, mouse_button_message(button, down, clicks),
                                   static_cast<uintptr_t>(clicks), position_lparam(event.button.x, event.button.y),
                                   time);
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const int virtual_key = sdl::virtual_key_from_keycode(event.key.keysym.sym);
            detail::WindowRecord* record = record_of(event.key.windowID);
            if (!record)
                record = detail::first_window();
            if (virtual_key != 0 && record)
                post_message(record->handle, event.type == SDL_KEYDOWN ? wm::KEYDOWN : wm::KEYUP,
                             static_cast<uintptr_t>(virtual_key), 0);
            break;
        }
        case SDL_TEXTINPUT: {
            detail::WindowRecord* record = record_of(event.text.windowID);
            if (!record)
                record = detail::first_window();
            if (record)
                for (const char byte : sdl::utf8_to_ansi(event.text.text))
                    post_message(record->handle, wm::CHAR, static_cast<unsigned char>(byte), 0);
            break;
        }
        case SDL_WINDOWEVENT:
            if (detail::WindowRecord* record = record_of(event.window.windowID))
                translate_window_event(*record, event.window);
            break;
        case SDL_DISPLAYEVENT:
            if (detail::WindowRecord* record = detail::first_window())
                post_message(record->handle, wm::DISPLAYCHANGE, 0, 0);
            break;
        case SDL_QUIT:
            // Not expected: SDL is told to leave signals alone and not to quit on the last
            // window. Should it come, it is a close to ask about.
            if (detail::WindowRecord* record = detail::first_window())
                post_message(record->handle, wm::CLOSE, 0, 0);
            break;
        default:
            break;
        }
    }

    static void post_restored_size(detail::WindowRecord& record)
    {
        post_message(record.handle, wm::SIZE, SIZE_RESTORED,
                     position_lparam(record.client.width, record.client.height));
    }

    static void restore(detail::WindowRecord& record)
    {
        const bool was_minimized = record.minimized;
        record.minimized = false;
        if (was_minimized)
            detail::came_back(record);
        Size size;
        SDL_GetWindowSize(native_of(record), &size.width, &size.height);
        if (detail::set_client_size(record, size) || was_minimized)
            post_restored_size(record);
    }

    static void translate_window_event(detail::WindowRecord& record, const SDL_WindowEvent& event)
    {
        switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE:
            post_message(record.handle, wm::CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // A size the layer asked for itself comes back here unchanged: no echo.
            if (!record.minimized && detail::set_client_size(record, {event.data1, event.data2}))
                post_restored_size(record);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            if (!record.minimized) {
                record.minimized = true;
                post_message(record.handle, wm::SYSCOMMAND, SC_MINIMIZE, 0);
                post_message(record.handle, wm::SIZE, SIZE_MINIMIZED, 0);
            }
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            restore(record);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            // A window that has the focus is on screen. Minimised here on request, it may
            // never have left it (a display without a window manager ignores the request)
            // or come back without a restore event: either way it is restored now, else it
            // would never be drawn again.
            if (record.minimized && !(SDL_GetWindowFlags(native_of(record)) & SDL_WINDOW_MINIMIZED))
                restore(record);
            detail::came_back(record);
            post_message(record.handle, wm::ACTIVATE, WA_ACTIVE, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            post_message(record.handle, wm::ACTIVATE, WA_INACTIVE, 0);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            record.needs_paint = true;
            post_message(record.handle, wm::PAINT, 0, 0);
            break;
        case SDL_WINDOWEVENT_MOVED: {
            const Rect in = detail::frame_insets(record.style);
            const int32_t width = record.outer.right - record.outer.left;
            const int32_t height = record.outer.bottom - record.outer.top;
            record.outer.left = event.data1 - in.left;
            record.outer.top = event.data2 - in.top;
            record.outer.right = record.outer.left + width;
            record.outer.bottom = record.outer.top + height;
            break;
        }
        default:
            break;
        }
    }

    uint32_t wake_event_;
    ServerClock server_clock_;
    // X's times of the next press and release SDL hands on.
    std::optional<uint32_t> press_made_;
    std::optional<uint32_t> release_made_;
    ClickRow rows_[2];
};

// When the X server goes away (the desktop session ends), Xlib's own handler exits from
// whichever thread noticed, often the one handing frames to the display, and the exit's
// destructors then wait for that very thread: a hang or a crash dump. Nothing can be
// shown or asked any more and saves are written as they happen, so the game ends at
// once, with a status of its own.
int display_gone(void*)
{
    static const char message[] = "quillo: the display went away; the game ends\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
    _exit(5);
}

// Xlib is SDL's to load; the handler is set through the library SDL already loaded.
void end_with_the_x_display()
{
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11)
        return;
    using Handler = int (*)(void*);
    if (auto set = reinterpret_cast<Handler (*)(Handler)>(dlsym(x11, "XSetIOErrorHandler")))
        set(&display_gone);
    dlclose(x11);
}

} // namespace

namespace detail {

std::unique_ptr<Backend> make_sdl_backend(std::string* error)
{
    // Closing the window is the application's decision, made through WM_CLOSE.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Termination signals are the program's own (termination.h), not a close to ask about.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A click is the hand's, whenever the game reads it. SDL drops a click it reads within
    // 10 ms of reading the window's focus coming: a game that reads late (a busy machine, or
    // one that waited on a box) reads both at once, though they were made apart (the focus
    // back from a box, then Play clicked), and the click was lost.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Only the displays the environment names (SDL_VIDEODRIVER still wins).
    std::string drivers;
    for (const auto& [variable, driver] : {std::pair{"DISPLAY", "x11"}, std::pair{"WAYLAND_DISPLAY", "wayland"}}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            drivers += drivers.empty() ? driver : std::string(",") + driver;
    }
    if (!drivers.empty())
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        if (error)
            *error = SDL_GetError();
        return nullptr;
    }
    // When the display cannot be reached SDL settles for a driver that shows
    // nothing; a window nobody can see or close is no better than none.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (driver.empty() || driver == "offscreen" || driver == "dummy" || driver == "evdev") {
        if (error)
            *error = "no display, only the \"" + driver + "\" video driver";
        SDL_Quit();
        return nullptr;
    }
    if (driver == "x11") {
        end_with_the_x_display();
        sdl::take_window_system_events();
    }
    const Uint32 wake_event = SDL_RegisterEvents(1);
    if (wake_event == static_cast<Uint32>(-1)) {
        if (error)
            *error = "no user event left";
        SDL_Quit();
        return nullptr;
    }
    gfx::set_window_present(sdl::present_to_window);
    return std::make_unique<SdlBackend>(wake_event);
}

} // namespace detail

// --- for the frame presenter (sdl_present.cpp)

namespace sdl {

SDL_Window* native_window(WindowHandle window)
{
    if (detail::backend().headless())
        return nullptr;
    const detail::WindowRecord* record = detail::find_window(window);
    return record ? native_of(*record) : nullptr;
}

} // namespace sdl
} // namespace platform
