// Where the game reads the pointer to stand, on a real display: where the hand has put it,
// though the game has not yet read the moves that took it there (a busy machine reads
// them late); and set where it is read to stand, as the game does to show or hide its
// cursor, the pointer stays where the hand left it. Its buttons read held while the hand
// holds them, and free once it lets go, whether the game has read the presses or not.
// Status 0 when all of it holds; each fault is said on the error output.
//
//   pointer_program        (on the display DISPLAY names; xdotool presses the buttons)

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/window.h"

namespace {

// Where the last move the window was told of left the pointer, in client pixels.
platform::Point told{-1, -1};

platform::MessageResult procedure(platform::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == platform::wm::MOUSEMOVE)
        told = {static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF)};
    return platform::default_window_procedure(window, message, wparam, lparam);
}

void read_messages()
{
    platform::Message message;
    while (platform::peek_message(&message, nullptr, 0, 0, true)) {
        platform::translate_message(message);
        platform::dispatch_message(message);
    }
}

platform::Point pointer_on(Display* display)
{
    Window root = 0, child = 0;
    int x = 0, y = 0, in_x = 0, in_y = 0;
    unsigned int buttons = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &in_x, &in_y, &buttons);
    return {x, y};
}

void move_to(Display* hand, platform::Point at)
{
    XWarpPointer(hand, 0, DefaultRootWindow(hand), 0, 0, 0, 0, at.x, at.y);
    XSync(hand, False);
}

// The hand presses or lets go of a button, through the server's test extension as a
// device would: "mousedown 1", "mouseup 3". xdotool returns once the server has it.
bool hand_button(const char* what)
{
    return std::system((std::string("xdotool ") + what).c_str()) == 0;
}

bool held(int virtual_key)
{
    return (platform::get_async_key_state(virtual_key) & 0x8000) != 0;
}

} // namespace

int main()
{
    // The hand: a connection of its own, as another program moving the pointer.
    Display* hand = XOpenDisplay(nullptr);
    if (!hand) {
        std::fprintf(stderr, "pointer: no display to open\n");
        return 2;
    }
    if (platform::is_headless()) {
        std::fprintf(stderr, "pointer: the window layer runs without the display\n");
        return 2;
    }
    if (!platform::register_window_class("pointer", procedure))
        return 2;
    const platform::WindowHandle window =
        platform::create_window("pointer", "Pointer", platform::ws::POPUP, 40, 30, 400, 300);
    if (!window)
        return 2;
    platform::show_window(window, platform::sw::SHOW);
    const platform::Point corner = platform::screen_to_client(window, {0, 0});
    const platform::Point origin{-corner.x, -corner.y};
    const platform::Point first{origin.x + 100, origin.y + 80};
    const platform::Point then{origin.x + 250, origin.y + 200};

    // The window has read the hand's move to the first place: SDL tells that place.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (told.x != 100 || told.y != 80) {
        if (std::chrono::steady_clock::now() > limit) {
            std::fprintf(stderr, "pointer: the window was never told of the move to (100, 80): last told (%d, %d)\n",
                         told.x, told.y);
            return 1;
        }
        // A move onto where the pointer stands makes no event: it comes from beside.
        move_to(hand, {first.x - 1, first.y});
        move_to(hand, first);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        read_messages();
    }

    // The hand moves on while the game is busy: the move is not read.
    move_to(hand, then);
    int faults = 0;
    const platform::Point read = platform::get_cursor_pos();
    if (read.x != then.x || read.y != then.y) {
        std::fprintf(stderr, "pointer: read at (%d, %d), where the hand has left (%d, %d), not where it is (%d, %d)\n",
                     read.x, read.y, first.x, first.y, then.x, then.y);
        ++faults;
    }
    platform::set_cursor_pos(platform::get_cursor_pos());
    XSync(hand, False);
    const platform::Point after = pointer_on(hand);
    if (after.x != then.x || after.y != then.y) {
        std::fprintf(stderr, "pointer: set where it was read to stand, it went from (%d, %d) to (%d, %d)\n", then.x,
                     then.y, after.x, after.y);
        ++faults;
    }

    // The buttons, the game busy all along: nothing of the presses is read.
    const struct {
        const char* name;
        int virtual_key;
        int button;
    } buttons[] = {{"left", platform::vk::LBUTTON, 1}, {"right", platform::vk::RBUTTON, 3}};
    for (const auto& b : buttons) {
        if (held(b.virtual_key)) {
            std::fprintf(stderr, "pointer: the %s button reads held before the hand pressed it\n", b.name);
            ++faults;
        }
        const std::string number = std::to_string(b.button);
        if (!hand_button(("mousedown " + number).c_str())) {
            std::fprintf(stderr, "pointer: xdotool could not press the %s button\n", b.name);
            return 2;
        }
        if (!held(b.virtual_key)) {
            std::fprintf(stderr, "pointer: the %s button reads free while the hand holds it\n", b.name);
            ++faults;
        }
        if (!hand_button(("mouseup " + number).c_str())) {
            std::fprintf(stderr, "pointer: xdotool could not let go of the %s button\n", b.name);
            return 2;
        }
        if (held(b.virtual_key)) {
            std::fprintf(stderr, "pointer: the %s button reads held once the hand let go of it\n", b.name);
            ++faults;
        }
    }

    platform::destroy_window(window);
    XCloseDisplay(hand);
    if (faults == 0)
        std::printf("pointer: read where the hand put it, (%d, %d), before the game read the move, and it stays "
                    "there when set where it was read; each button reads held while the hand holds it\n",
                    then.x, then.y);
    return faults == 0 ? 0 : 1;
}
