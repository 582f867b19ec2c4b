#pragma once

// Windows and their messages, shaped after what the engine was written against:
// numbered messages with a pointer-sized word and long parameter, one queue that any
// thread may post to, and a procedure per window class. Two back ends stand behind
// it: SDL2 for a real window, and a headless one (no display) that tests and
// unattended runs script through platform/headless/script.h.
//
// The headless back end is chosen when QUILLO_HEADLESS=1, when neither DISPLAY nor
// WAYLAND_DISPLAY is set, or when SDL's video fails to start.
//
// Threading: a window belongs to the thread that created it, and so does the queue;
// only post_message may be called from other threads.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Opaque; null means "no window". Handles are never reused.
using WindowHandle = struct WindowHandleTag*;

// Result of a window procedure.
using MessageResult = intptr_t;
using WindowProcedure = MessageResult (*)(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

struct Message {
    WindowHandle window = nullptr;
    uint32_t message = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
    // When the user made it, on the clock (get_tick_count, platform/clock.h): for input,
    // as the desktop stamped it when it says so (a busy machine reads input late), else
    // when it was posted.
    uint32_t time = 0;
    // Its place in the order of posting (0 for one never posted).
    uint64_t serial = 0;
};

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

struct Size {
    int32_t width = 0;
    int32_t height = 0;
};

namespace wm {
constexpr uint32_t DESTROY = 2;
constexpr uint32_t SIZE = 5;
constexpr uint32_t ACTIVATE = 6;
constexpr uint32_t PAINT = 15;
constexpr uint32_t CLOSE = 16;
constexpr uint32_t QUIT = 18;
constexpr uint32_t SETCURSOR = 32;
constexpr uint32_t DISPLAYCHANGE = 0x007E;
constexpr uint32_t KEYDOWN = 256;
constexpr uint32_t KEYUP = 257;
constexpr uint32_t CHAR = 258;
constexpr uint32_t INITDIALOG = 0x0110;
constexpr uint32_t COMMAND = 0x0111;
constexpr uint32_t SYSCOMMAND = 0x0112;
constexpr uint32_t MOUSEMOVE = 512;
constexpr uint32_t LBUTTONDOWN = 513;
constexpr uint32_t LBUTTONUP = 514;
constexpr uint32_t LBUTTONDBLCLK = 515;
constexpr uint32_t RBUTTONDOWN = 516;
constexpr uint32_t RBUTTONUP = 517;
constexpr uint32_t RBUTTONDBLCLK = 518;
constexpr uint32_t USER = 1024;
} // namespace wm

// Window styles.
namespace ws {
constexpr uint32_t BORDER = 0x00800000;
constexpr uint32_t DLGFRAME = 0x00400000;
constexpr uint32_t CAPTION = 0x00C00000; // BORDER | DLGFRAME
constexpr uint32_t SYSMENU = 0x00080000;
constexpr uint32_t THICKFRAME = 0x00040000;
constexpr uint32_t MINIMIZEBOX = 0x00020000;
constexpr uint32_t MAXIMIZEBOX = 0x00010000;
constexpr uint32_t OVERLAPPEDWINDOW = 0x00CF0000;
constexpr uint32_t POPUP = 0x80000000;
constexpr uint32_t EX_TOPMOST = 0x00000008;
} // namespace ws

// show_window commands.
namespace sw {
constexpr int HIDE = 0;
constexpr int SHOWNORMAL = 1;
constexpr int SHOW = 5;
constexpr int MINIMIZE = 6;
constexpr int RESTORE = 9;
constexpr int SHOWDEFAULT = 10;
} // namespace sw

// WM_SIZE wparam.
constexpr uintptr_t SIZE_RESTORED = 0;
constexpr uintptr_t SIZE_MINIMIZED = 1;
// Low word of WM_ACTIVATE's wparam.
constexpr uintptr_t WA_INACTIVE = 0;
constexpr uintptr_t WA_ACTIVE = 1;
constexpr uintptr_t WA_CLICKACTIVE = 2;
// WM_SYSCOMMAND wparam.
constexpr uintptr_t SC_MINIMIZE = 0xF020;
// Hit-test codes (low word of WM_SETCURSOR's lparam).
constexpr int HTCAPTION = 2;
constexpr int HTCLIENT = 1;
constexpr int HTBORDER = 18;

// Virtual-key codes; letters and digits are their upper-case ASCII codes.
namespace vk {
constexpr int LBUTTON = 1;
constexpr int RBUTTON = 2;
constexpr int BACK = 8;
constexpr int TAB = 9;
constexpr int RETURN = 13;
constexpr int SHIFT = 16;
constexpr int CONTROL = 17;
constexpr int ESCAPE = 27;
constexpr int SPACE = 32;
constexpr int LEFT = 37;
constexpr int UP = 38;
constexpr int RIGHT = 39;
constexpr int DOWN = 40;
constexpr int DELETE_KEY = 46;
constexpr int ADD = 107;
constexpr int SUBTRACT = 109;
constexpr int F1 = 112;
constexpr int F12 = 123;
} // namespace vk

// Packs two 16-bit halves as mouse and size messages carry them.
constexpr intptr_t make_lparam(uint32_t low, uint32_t high)
{
    return static_cast<intptr_t>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}

// --- windows ---------------------------------------------------------------------

// Registers (or re-registers) a class name with its procedure; false for a null
// procedure or an empty name. Windows of the class show the arrow cursor.
bool register_window_class(const char* class_name, WindowProcedure procedure);

// Creates a hidden window of a registered class at the given outer placement.
// Null when the class is unknown or the back end refuses.
WindowHandle create_window(const char* class_name, const char* title, uint32_t style, int32_t x, int32_t y,
                           int32_t width, int32_t height);
// Sends WM_DESTROY, then removes the window; its queued messages are dropped at
// dispatch. False for an unknown window.
bool destroy_window(WindowHandle window);
bool is_window(WindowHandle window);

// One pointer-sized slot per window, null at creation.
void set_window_user_data(WindowHandle window, void* data);
void* get_window_user_data(WindowHandle window);

// A style change keeps the client size (the outer size follows) and sends nothing.
uint32_t get_window_style(WindowHandle window);
void set_window_style(WindowHandle window, uint32_t style);
uint32_t get_window_ex_style(WindowHandle window);
void set_window_ex_style(WindowHandle window, uint32_t ex_style);

// Titles are 1252 text.
void set_window_text(WindowHandle window, const char* text);
std::string get_window_text(WindowHandle window);
// A title in wide text, shown as it is (characters that 1252 lacks included);
// get_window_text then gives its 1252 form.
void set_window_text_w(WindowHandle window, const char16_t* text);
std::u16string get_window_text_w(WindowHandle window);
// Brings the window to the front, restoring it when minimised.
void set_foreground_window(WindowHandle window);

// Returns whether the window was visible before. Showing marks it for painting.
// A minimise asked while a message is dispatched that was posted before the desktop last
// brought the window back (its focus regained, or restored from minimised) is dropped:
// the messages come in order but late on a busy machine, and a window that minimises
// itself on losing the focus would otherwise leave the player, who came back meanwhile,
// without it.
bool show_window(WindowHandle window, int command);
// Sends WM_PAINT when the window is visible and needs painting.
void update_window(WindowHandle window);
// Outer placement. Sends WM_SIZE (SIZE_RESTORED) only when the client size changes.
void move_window(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height);
// Outer placement in screen coordinates.
Rect get_window_rect(WindowHandle window);
// {0, 0, width, height}; 0x0 while minimised or for an unknown window.
Rect get_client_rect(WindowHandle window);
// False for an unknown window.
bool is_minimized(WindowHandle window);
Point screen_to_client(WindowHandle window, Point point);

// Grows a client rectangle to the outer rectangle for a style. The frames are this
// layer's own: a caption bar (ws::CAPTION) adds 24 pixels on top; a sizing frame
// (ws::THICKFRAME) adds 8 pixels on every side, else a thin frame (ws::BORDER or
// ws::DLGFRAME) adds 3; a bare popup adds nothing. Windows here never carry a menu
// bar, so has_menu adds nothing and a window asked for a client size gets exactly it.
Rect adjust_window_rect(Rect client, uint32_t style, bool has_menu);

Size get_desktop_size();

// Validates the window (no drawing).
void begin_paint(WindowHandle window);
void end_paint(WindowHandle window);

// --- messages --------------------------------------------------------------------

// Looks for a waiting message, leaving it queued. Only this call gathers native
// events when nothing is queued. A null window and first = last = 0 accept
// anything; otherwise only messages of that window and in [first, last].
bool peek_message(Message* message);
bool peek_message(Message* message, WindowHandle window, uint32_t first, uint32_t last, bool remove);
// Takes the next message, waiting for one; returns false for WM_QUIT.
bool get_message(Message* message);
// Adds the WM_CHAR that a key press implies and the native text input does not
// deliver itself (Backspace 8, Tab 9, Enter 13, Esc 27); it is handled next.
void translate_message(const Message& message);
// Calls the window's procedure; 0 for a window that no longer exists.
MessageResult dispatch_message(const Message& message);
// The time of the message being dispatched (Message::time) into `time`; false, and `time`
// untouched, outside a dispatch (a message sent rather than posted, or none). Window
// thread only.
bool get_message_time(uint32_t* time);
// Calls the procedure directly, on the calling (window) thread.
MessageResult send_message(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Queues a message; safe from any thread and wakes a waiting get_message. A null
// window posts to the queue itself (WM_QUIT). False for a window that does not exist.
bool post_message(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Procedure for everything a window does not handle: WM_CLOSE destroys the window,
// WM_SETCURSOR shows the arrow cursor (result 1); everything else gives 0.
MessageResult default_window_procedure(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// --- pointer, keys, message boxes --------------------------------------------------

enum class Cursor { none, arrow };

// Pointer position in screen coordinates.
Point get_cursor_pos();
// Moves the pointer; over a client area the window gets WM_SETCURSOR (HTCLIENT) again.
void set_cursor_pos(Point point);
// Cursor::none hides the pointer; returns the previous cursor.
Cursor set_cursor(Cursor cursor);
Cursor get_cursor();

// 0x8000 while the key or mouse button (vk::LBUTTON, vk::RBUTTON) is down, else 0.
uint16_t get_async_key_state(int virtual_key);

// The message of a mouse button's press or release (button 0 the left one, 1 the right
// one) that the desktop counts as the `clicks`-th click in a row (ClickRow). Every window
// takes double clicks: the second press of a pair comes as the button's DBLCLK message
// instead of its DOWN message, and the press after a double click begins a new pair. A
// press's wparam is its count in the row all the same (1, 2, 3 for a triple click's third,
// ...).
uint32_t mouse_button_message(int button, bool down, int clicks);
// The desktop's double-click time in milliseconds: the longest a press may come after the
// one before to be the next click in a row.
uint32_t get_double_click_time();
// The desktop's double-click distance in pixels: the farthest, across and down, a press
// may be from the one before to be the next click in a row.
int32_t get_double_click_distance();

// One mouse button's clicks in a row, as the desktop counts them (SDL's rule): a press made
// within the double-click time after the row's last press, and within the double-click
// distance of it across and down, is the next click in the row; any other begins a new
// one. The one place that says what the next click in a row is: the back ends count each
// button's clicks by it, and the game the clicks that go on with the one that answered its
// quit question. Times are the clock's milliseconds, which wrap at 32 bits.
class ClickRow {
public:
    ClickRow() = default;
    // A row whose first press was made at `at`, at `time`.
    ClickRow(Point at, uint32_t time) : count_(1), at_(at), time_(time) {}

    // Whether a press at `at`, made at `time`, would be the next click in this row.
    bool goes_on(Point at, uint32_t time, uint32_t double_click_time, int32_t distance) const;
    // The press, counted: its count in its row (1 for a first click).
    int press(Point at, uint32_t time, uint32_t double_click_time, int32_t distance);

private:
    int count_ = 0;
    Point at_;
    uint32_t time_ = 0;
};

enum class MessageBoxIcon { error, question };
// Modal yes/no box; true for yes. Headless: the scripted answer (default no).
bool message_box_yes_no(const char16_t* text, const char16_t* caption, MessageBoxIcon icon);

enum class MessageBoxAnswer { yes, no, failed };
// A question box's answer, as the hand gave it.
struct QuestionAnswer {
    MessageBoxAnswer choice = MessageBoxAnswer::failed;
    // When the hand gave it, on the clock (get_tick_count, platform/clock.h): as the
    // desktop stamped the key or the button's press that answered the box, where it says.
    // Where nothing stamped it (a display that does not tell, headless without a scripted
    // time, no box shown), when the call returns, which with a display is once the box has
    // gone and the focus has come back to the game's window that had it (half a second at
    // most): later than the answer, so that what the hand did in between is taken as done
    // before it. The game may hear of the answer later still (a busy machine): what the hand
    // did after `made` was not for the box.
    uint32_t made = 0;
    // Where the click that answered the box was pressed (screen coordinates); empty when a
    // key answered it, or no box was shown.
    std::optional<Point> click;
};
// Modal question with the two buttons labelled as given (empty: "Yes" / "No"). While it
// is open nothing else runs; the focus changes the box itself causes are dropped, and
// only a change of the final focus state reaches the window. `failed` when no box could
// be shown. Headless: the next queued answer, else the scripted one.
// Every box is in front of the game's window and has the focus. With a display, a press on
// the window or a request to close it that comes while a box is open, made before the
// hand's answer, is dropped with the press's release (the desktop does not hold input back
// from a window behind a system box); a press made after the answer reaches the window,
// however late the game reads it. A desktop that pings the window meanwhile is answered
// where SDL lets it be (X). Once a termination signal asked the program to end
// (termination.h) no box is shown (`failed`, or false), and one that is open then is closed
// as cancelled.
// What answered the box, when and where: the game's own dialog (shown where the desktop's
// box cannot be) knows it from its own input. A desktop's box does not say: under X the
// last press the hand made on the display before the box went tells it, a key's or a
// button's, with X's time of it; where X does not say, a box answered after the pointer
// left the game's window (for the box, or elsewhere) is taken for one answered by a click
// where the pointer then was, at the time the box went. Headless: the scripted answer, by
// a key or a click, made when scripted.
QuestionAnswer message_box_question(const char16_t* text, const char16_t* caption, const char16_t* yes_label,
                                    const char16_t* no_label);
// Modal report with one OK button; false when it could not be shown. Its text and caption
// are UTF-8, as the file system spells the paths a report names (an invalid sequence shows
// as U+FFFD).
bool message_box_ok(const char* text, const char* caption);
// For a run that asks a question on behalf of another program, which waits for the answer
// (the crash question, platform/crash.h), and has no window of its own: its boxes belong to
// that program's window, named by the window system's id (an X window's), and stand in
// front of it, with the focus, as that program's own boxes do (a full-screen one too). A
// window that is not on the screen (minimised, or gone), 0, or a back end without such
// windows (headless, another video driver than X's): no owner.
void set_foreign_box_owner(uint64_t window);

// True when the headless back end serves this process.
bool is_headless();

// --- window placement ------------------------------------------------------------

// The client size a window asking for `wanted` gets on the desktop: too wide, it becomes
// the desktop's width less 100 with the height following the aspect ratio (truncated);
// then too high, the desktop's height less 100 with the width following. A size that
// is not positive is kept.
Size fit_client_size_to_desktop(Size wanted, Size desktop);

// The placement helpers work on a window record with the fields window, full_screen,
// saved_style, window_width, window_height (outer size), client_width and client_height
// (the wanted client size), as vadu::Window has them.

// Stores the wanted client size, fits it to the desktop and resizes the window at its
// place so that its client area gets the fitted size; the outer size is stored.
template <class Record>
void FitWindowSizeToDesktop(Record& record, int32_t client_width, int32_t client_height)
{
    record.client_width = client_width;
    record.client_height = client_height;
    const Size fitted = fit_client_size_to_desktop({client_width, client_height}, get_desktop_size());
    const Rect outer = adjust_window_rect({0, 0, fitted.width, fitted.height}, get_window_style(record.window), false);
    record.window_width = outer.right - outer.left;
    record.window_height = outer.bottom - outer.top;
    const Rect at = get_window_rect(record.window);
    move_window(record.window, at.left, at.top, record.window_width, record.window_height);
}

// Once only: a borderless topmost popup over the whole desktop; the windowed style is
// saved in the record.
template <class Record>
void EnterFullscreen(Record& record)
{
    if (record.full_screen)
        return;
    record.full_screen = true;
    record.saved_style = get_window_style(record.window);
    set_window_style(record.window, ws::POPUP);
    set_window_ex_style(record.window, ws::EX_TOPMOST);
    show_window(record.window, sw::SHOW);
    const Size desktop = get_desktop_size();
    move_window(record.window, 0, 0, desktop.width, desktop.height);
}

// Leaves full screen for the saved windowed style, centred; enters it when windowed.
template <class Record>
void ToggleFullscreen(Record& record);

// A windowed window only: its stored outer size, centred on the desktop.
template <class Record>
void CenterWindow(Record& record)
{
    if (record.full_screen)
        return;
    const Size desktop = get_desktop_size();
    move_window(record.window, desktop.width / 2 - record.window_width / 2,
                desktop.height / 2 - record.window_height / 2, record.window_width, record.window_height);
    update_window(record.window);
}

template <class Record>
void ToggleFullscreen(Record& record)
{
    if (!record.full_screen) {
        EnterFullscreen(record);
        return;
    }
    record.changing_placement = true;
    record.full_screen = false;
    set_window_style(record.window, record.saved_style);
    set_window_ex_style(record.window, 0);
    show_window(record.window, sw::SHOWDEFAULT);
    CenterWindow(record);
    record.changing_placement = false;
}

} // namespace platform
