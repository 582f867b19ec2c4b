#pragma once

// What the SDL back end works out without a display, kept apart from SDL itself so that
// it can be checked without one: the key codes to virtual keys and back, text input as 1252
// bytes and back, and, for a box of the desktop's, what the display tells of what answered
// it (BoxAnswer) and which of the input queued for the game behind it goes through
// (InputBehindABox).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::sdl {

// Virtual-key code of an SDL key code; 0 for keys the engine has no code for.
int virtual_key_from_keycode(int32_t keycode);
// SDL key code of a virtual-key code (the left key of Shift, Ctrl and Alt); 0 when none.
int32_t keycode_from_virtual_key(int virtual_key);
// Every SDL key code that stands for a virtual key (both Shift keys for Shift, both
// Enter keys for Return); returns how many were written.
constexpr int max_keys_per_virtual_key = 4;
int keycodes_from_virtual_key(int virtual_key, int32_t (&keycodes)[max_keys_per_virtual_key]);

// Text input (UTF-8) as 1252 bytes, one per character; characters that 1252 lacks
// and malformed sequences become '?'.
std::string utf8_to_ansi(std::string_view utf8);
// 1252 text as UTF-8.
std::string ansi_to_utf8(std::string_view ansi);

// A point of the screen, in its pixels.
struct ScreenPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// What the hand answered a box with, as far as the display tells: a key or a pointer
// button (unknown where it does not say), X's time of that key's or button's press (the X
// server's milliseconds, where X stamped it), and where the pointer was pressed (screen
// coordinates, where known).
struct BoxAnswer {
    enum class By { unknown, key, button };
    By by = By::unknown;
    std::optional<uint32_t> server_time;
    std::optional<ScreenPoint> at;
};

// An event queued for the game while a box of the desktop's was up, as far as what is
// kept of it goes: a mouse button's press or release (`button` its SDL number), X's stamp
// of the press or release that comes next (`server_time` its time), a request to close a
// window, the pointer leaving the game's window, or anything else.
struct QueuedInput {
    enum class Kind { press, release, press_stamp, release_stamp, close, pointer_left, other };
    Kind kind = Kind::other;
    int button = 0;
    uint32_t server_time = 0;
};

// The presses the game's window got while a box of the desktop's stood in front of it,
// which the desktop does not keep from it, and everything that belongs to them.
class InputBehindABox {
public:
    // Whether each event queued while the box was up is kept, in queue order: a press, and
    // a request to close, were made to the window the box stood in front of, and are
    // dropped; so is each dropped press's release, and X's stamps of both. A release whose
    // press came before the box ends that press, and is kept. Only what was made before the
    // hand answered the box was for it: given X's time of the answer (`answered`), a press
    // X stamped after it was made once the box had gone (the game heard of the answer
    // late), and is kept with its release. Without that time, or without a press's stamp,
    // every press is taken for one made behind the box.
    std::vector<bool> keep(const std::vector<QueuedInput>& queued, std::optional<uint32_t> answered = std::nullopt);
    // Whether a button's press or release read after the box is kept: not the release of
    // a press dropped behind it, held down until the box had gone. Once another press of
    // the button came meanwhile that release was lost, and is awaited no more.
    bool keep_after(bool down, int button);
    // The pointer left the game's window while the last box was up (the events given to
    // keep said so): it was on the box, or went elsewhere. A box that the pointer never
    // stood on cannot have been answered by a click.
    bool pointer_left() const noexcept { return pointer_left_; }

private:
    uint32_t awaited_ = 0;  // bit per button whose dropped press's release is to come
    bool pointer_left_ = false;
};

} // namespace platform::sdl
