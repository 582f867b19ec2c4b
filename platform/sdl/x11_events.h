#pragma once

// What X says that SDL does not pass on, for the SDL back end under X. Three things:
//
// - When the hand made each input: X stamps every key, button, move and crossing with the
//   server's time, and SDL hands the stamp on, as a window system's event, just before its
//   own event made of the input (stamped_input). The game counts double clicks, and tells
//   what came after what, by those times rather than by when it got to the input.
// - A system box the game waits on (BoxWatch): while the box stands, a thread of the watch's
//   answers the window manager's pings of the game's window, hands the keyboard back to the
//   box when the game's window takes it, and hears, on an X connection of its own, every
//   press the hand makes on the display and when the box goes, in the order the server
//   made them: the box's answer, which the box does not tell, is the last press before it
//   went, a key's or a button's, with X's time of it and where the pointer pressed.
// - Where the pointer stands and which of its buttons are held now: SDL tells where the
//   last input it read left them.
//
// Under another video driver none of it is known.

#include "platform/sdl/translate.h"

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace platform::sdl {

// The X window of an SDL window; 0 under another video driver.
uint64_t x_window_of(SDL_Window* window);

// Whether an X window, another program's perhaps, stands on the screen: it is there, and
// mapped with every window it lies in (not minimised, not on another desktop). Asked on a
// connection of its own, where an id of no window is an answer, not an error that ends the
// program. False where X is not SDL's video driver.
bool x_window_on_screen(uint64_t window);

// Where the pointer stands on the screen now, as the X server answers on the window's own
// connection: SDL tells where the last move it read left the pointer, which lags behind the
// hand while the game is busy. Nothing under another video driver, or while the pointer is
// on another of the display's screens.
std::optional<ScreenPoint> x_pointer_now(SDL_Window* window);

// Whether the hand holds a pointer button (X's numbering: 1 the left, 3 the right) now, as
// the X server answers, for the same reason: SDL's state of the buttons is that of the
// last press or release it read. Nothing under another video driver.
std::optional<bool> x_button_held(SDL_Window* window, unsigned int button);

// Has SDL hand out the window system's own events (SDL_SYSWMEVENT), which carry X's
// time of each input; each comes just before the SDL event made of it.
void take_window_system_events();

// What an SDL_SYSWMEVENT tells of the input X stamped: a pointer button's press or
// release, a key's press, or another input (a move, a key's release, the pointer crossing a
// window, a wheel's turn); `none` for any other event. The X server's time of it, in
// milliseconds, goes to `server_time`.
enum class StampedInput { none, press, release, key, other };
StampedInput stamped_input(const SDL_Event& event, uint32_t* server_time);

// While one lives, a thread stands in for the game's window while a system box keeps the
// game's thread waiting, in front of that window. It answers the window manager's pings of
// the window (_NET_WM_PING), which SDL answers only when the game reads its events: a
// desktop that pinged the window then (a close asked for while the box was up) would offer
// to end the game as hung. It hands the focus back to the box whenever the game's window
// takes it: the box is the game's modal dialog, but not every window manager keeps the
// keyboard on such a dialog when its owner is clicked (jwm gives it to the owner, and the
// box's Return and Escape would do nothing until the box was clicked). And it hears what
// answered the box (answer). Every other event of the window stays queued for the game.
//
// One watch lives at a time: Xlib has one error handler for the whole program, which the
// watch holds for as long as it lives (see x11_events.cpp). Boxes are shown one at a time,
// each modal, from the window thread; a watch made while another lives watches nothing.
class BoxWatch {
public:
    explicit BoxWatch(SDL_Window* window);
    ~BoxWatch();
    BoxWatch(const BoxWatch&) = delete;
    BoxWatch& operator=(const BoxWatch&) = delete;

    // What answered the box, once it has gone: the last press the hand made on the display
    // before the box went, heard in the order X made them, so that a press made after it
    // (the game heard of the answer late) is not taken for it; a key's, or a pointer
    // button's with where the pointer pressed. Unknown where X does not tell (no XInput
    // 2.1, another video driver, no window to watch) or nothing was pressed. Where the
    // box's going was not heard, the last press heard.
    BoxAnswer answer() const;

private:
    struct Watching;
    std::unique_ptr<Watching> watching_;
};

} // namespace platform::sdl
