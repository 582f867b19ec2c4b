#pragma once

// What X says of the game's window that SDL does not pass on: when the desktop took each
// button press and release, and, while a system box keeps the game's thread waiting, the
// window manager's pings of the window and where it puts the focus. Under another video
// driver none of it is known.

#include <SDL.h>

#include <cstdint>
#include <memory>

namespace platform::sdl {

// Has SDL hand out the window system's own events (SDL_SYSWMEVENT), which carry X's
// time of each input; each comes just before the SDL event made of it.
void take_window_system_events();

enum class XInput { none, press, release, other };
// An SDL_SYSWMEVENT made of X input that X stamped: a pointer button's press or release,
// or another (a move, a key, the pointer crossing a window), with the X server's time in
// milliseconds; `none` for any other event.
XInput x_input_time(const SDL_Event& event, uint32_t* server_time);

// While one lives, a thread stands in for the game's window while a system box keeps the
// game's thread waiting, in front of that window. It answers the window manager's pings of
// the window (_NET_WM_PING), which SDL answers only when the game reads its events: a
// desktop that pinged the window then (a close asked for while the box was up) would offer
// to end the game as hung. And it hands the focus back to the box whenever the game's
// window takes it: the box is the game's modal dialog, but not every window manager keeps
// the keyboard on such a dialog when its owner is clicked (jwm gives it to the owner, and
// the box's Return and Escape would do nothing until the box was clicked). And it hears the
// presses made while the box stands. Nothing under another video driver. Every other event
// of the window stays queued for the game.
class BoxWatch {
public:
    explicit BoxWatch(SDL_Window* window);
    ~BoxWatch();
    BoxWatch(const BoxWatch&) = delete;
    BoxWatch& operator=(const BoxWatch&) = delete;

    // The last press the hand made on the display while the watch lived, to tell what
    // answered the box: a key or a pointer button (the box does not say). Unknown where X
    // does not tell (no XInput 2.1, another video driver) or nothing was pressed.
    enum class Press { unknown, key, button };
    Press last_press() const;

private:
    struct Watching;
    std::unique_ptr<Watching> watching_;
};

} // namespace platform::sdl
