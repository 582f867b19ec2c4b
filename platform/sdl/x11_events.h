#pragma once

// What X says of the game's window that SDL does not pass on: when the desktop took each
// button press and release, and the pings a window manager sends while a system box keeps
// the game's thread waiting. Under another video driver none of it is known.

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

// While one lives, a thread answers the window manager's pings of the window
// (_NET_WM_PING), which SDL answers only when the game reads its events: with a system box
// up the game waits for the box, and a desktop that pinged the window then (a close asked
// for while the box was up) would offer to end the game as hung. Nothing under another
// video driver. Every other event of the window stays queued for the game.
class PingAnswers {
public:
    explicit PingAnswers(SDL_Window* window);
    ~PingAnswers();
    PingAnswers(const PingAnswers&) = delete;
    PingAnswers& operator=(const PingAnswers&) = delete;

private:
    struct Answering;
    std::unique_ptr<Answering> answering_;
};

} // namespace platform::sdl
