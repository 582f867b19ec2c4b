/*
 * Implements a Windows mouse and keyboard as input devices that turn window messages into queued
 * input events. Creator builds the window, then the keyboard and the mouse, and keeps them in
 * file-level pointers. The free forwarder functions pass messages to whichever device exists and
 * do nothing when it does not. The mouse stores the last pointer position and client size, and
 * maps a position into the frame's view when it is read. The keyboard maps key codes to names
 * through one table, which covers every code from 0 to 255.
 */
#include "vadu/input_windows.h"

#include "platform/clock.h"
#include "platform/window.h"
#include "vadu/exception.h"
#include "vadu/view_fit.h"

#include <cmath>
#include <memory>

namespace vadu::input::hard::windows {
namespace {

// Both are set only by Creator and cleared by its destructor; the forwarders check them for null.
Keyboard* keyboard = nullptr;
Mouse* mouse = nullptr;

// Rather than a coordinate, a move only tells that the pointer moved.
constexpr double move_threshold = 0.001;

bool is_held(int virtual_key)
{
    // Only the 0x8000 bit of the state counts as held; every other bit is ignored.
    return (platform::get_async_key_state(virtual_key) & 0x8000) != 0;
}

const char* button_name(int index)
{
    // Any index other than 0 maps to the right button.
    return index == 0 ? "Left Button" : "Right Button";
}

// A coordinate over the client size, mapped to -1..1. A side of 0 (a minimised window)
// has no position on it.
double axis_position(int32_t position, double size)
{
    // The negated test also returns 0 for a NaN size. Example: on a width of 512, position 0 gives
    // -1, 256 gives 0 and 512 gives 1.
    if (!(size > 0.0))
        return 0.0;
    return static_cast<double>(position) / size * 2.0 - 1.0;
}

} // namespace

// --- Mouse ---------------------------------------------------------------------------

Mouse::Mouse() = default;
Mouse::~Mouse() = default;

String Mouse::get_name() const
{
    return "Mouse";
}

Atom Mouse::get_name_atom() const
{
    return Atom("Mouse");
}

double Mouse::get_value(const String& control) const
{
    // In the frame's view of the scene: past ±1 where a frame wider or taller than the
    // layout shows more than the camera's own view.
    if (control == "Axis_X" || control == "Axis_Y") {
        // Outside an event these are the last positions given to on_move.
        int32_t x = x_;
        int32_t y = y_;
        // Within an event of this mouse, where the pointer stood when the event was made.
        if (const Event* now = Manager::dispatching(); now && now->pointer && now->device == "Mouse") {
            x = now->pointer->x;
            y = now->pointer->y;
        }
        const view::Extent extent = view::frame_extent(client_width_, client_height_);
        // The -1..1 value is scaled by the frame's extent on that axis, so it can go past ±1.
        return control == "Axis_X" ? axis_position(x, client_width_) * extent.x
                                   : axis_position(y, client_height_) * extent.y;
    }
    if (control == "Left Button")
        return is_held(platform::vk::LBUTTON) ? 1.0 : 0.0;
    if (control == "Right Button")
        return is_held(platform::vk::RBUTTON) ? 1.0 : 0.0;
    return 0.0;
}

int32_t Mouse::get_control_kind(const String& control) const
{
    if (control == "Axis_X" || control == "Axis_Y")
        return axis;
    if (control == "Left Button" || control == "Right Button")
        return button;
    return no_control;
}

void Mouse::on_button_down(int index, int clicks)
{
    on_button_down(index, clicks, platform::get_tick_count());
}

void Mouse::on_button_down(int index, int clicks, uint32_t time)
{
    Event event("Mouse", button_name(index), true, static_cast<double>(clicks));
    // The given time replaces the one the Event constructor took, so the event carries when the
    // button was pressed.
    event.time = time;
    // The press is stored where the pointer last moved, so get_value reads that spot while the
    // event is dispatched.
    event.pointer = Event::PointerAt{x_, y_};
    Manager::push_event(event);
}

void Mouse::on_button_up(int index)
{
    on_button_up(index, platform::get_tick_count());
}

void Mouse::on_button_up(int index, uint32_t time)
{
    Event event("Mouse", button_name(index), false, 0.0);
    event.time = time;
    event.pointer = Event::PointerAt{x_, y_};
    Manager::push_event(event);
}

void Mouse::on_move(int32_t x, int32_t y)
{
    x_ = x;
    y_ = y;
    Event moved_x("Mouse", "Axis_X", true, 0.0);
    moved_x.pointer = Event::PointerAt{x_, y_};
    // Copies the pointer and time, so both axis events say the same thing.
    Event moved_y = moved_x;
    moved_y.control = "Axis_Y";
    // In double: the difference of two extreme coordinates does not fit 32 bits.
    if (std::abs(static_cast<double>(x_) - previous_x_) > move_threshold)
        Manager::push_event(moved_x);
    if (std::abs(static_cast<double>(y_) - previous_y_) > move_threshold)
        Manager::push_event(moved_y);
    // Updated on every call, so the next move is compared with this one whether or not events were
    // pushed.
    previous_x_ = x_;
    previous_y_ = y_;
}

void Mouse::set_client_size(double height, double width)
{
    client_height_ = height;
    client_width_ = width;
}

// --- Keyboard --------------------------------------------------------------------------

Keyboard::Keyboard() : fallback_{0, "KeyNone"}
{
    namespace vk = platform::vk;
    const Entry named[] = {
        {vk::ESCAPE, "Esc"},     {vk::RETURN, "Enter"},     {vk::LEFT, "Left"},    {vk::UP, "Up"},
        {vk::RIGHT, "Right"},    {vk::DOWN, "Down"},        {vk::SPACE, "Space"},  {vk::DELETE_KEY, "Delete"},
        {vk::BACK, "BackSpace"}, {vk::SHIFT, "Shift"},      {vk::CONTROL, "Ctrl"}, {vk::ADD, "Plus"},
        {vk::SUBTRACT, "Minus"}, {vk::TAB, "Tab"},
    };
    // Every code from 0 to 255 gets exactly one entry, so 256 slots are enough.
    table_.reserve(256);
    table_.assign(std::begin(named), std::end(named));
    for (int32_t number = 1; number <= 12; ++number)
        table_.push_back({vk::F1 + number - 1, String("F").append_number(number)});
    for (char digit = '0'; digit <= '9'; ++digit)
        table_.push_back({digit, String(&digit, &digit + 1)});
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        table_.push_back({letter, String(&letter, &letter + 1)});

    // Indexed by entry.code, so every named code must lie in 0..255.
    bool named_code[256] = {};
    for (const Entry& entry : table_)
        named_code[entry.code] = true;
    for (int32_t code = 0; code < 256; ++code) {
        // Codes with no name get "Key#" and the number, for example "Key#186".
        if (!named_code[code])
            table_.push_back({code, String("Key#").append_number(code)});
    }
}

Keyboard::~Keyboard() = default;

String Keyboard::get_name() const
{
    return "Keyboard";
}

Atom Keyboard::get_name_atom() const
{
    return Atom("Keyboard");
}

const String& Keyboard::get_key_name(uint32_t code) const
{
    // A linear search in which the first entry wins, so named keys come before the "Key#" entries.
    // A code above 255 gets fallback_'s name, "KeyNone".
    for (const Entry& entry : table_) {
        if (static_cast<uint32_t>(entry.code) == code)
            return entry.name;
    }
    return fallback_.name;
}

double Keyboard::get_value(const String& control) const
{
    // A name that is not in the table reads fallback_'s code.
    int32_t code = fallback_.code;
    for (const Entry& entry : table_) {
        if (entry.name == control) {
            code = entry.code;
            break;
        }
    }
    return is_held(code) ? 1.0 : 0.0;
}

int32_t Keyboard::get_control_kind(const String& control) const
{
    for (const Entry& entry : table_) {
        // Every name in the table is a button, and names are matched case by case.
        if (entry.name == control)
            return button;
    }
    return no_control;
}

void Keyboard::on_key_down(uint32_t code)
{
    Manager::push_event(Event("Keyboard", get_key_name(code), true, 0.0));
}

void Keyboard::on_key_up(uint32_t code)
{
    Manager::push_event(Event("Keyboard", get_key_name(code), false, 0.0));
}

void Keyboard::on_char(char16_t unit)
{
    // One UTF-16 unit per event; a surrogate pair arrives as two events.
    Manager::push_event(Event("Keyboard", WString(&unit, &unit + 1), 0.0));
}

// --- Creator ---------------------------------------------------------------------------

Creator::Creator(bool with_keyboard, bool with_mouse) : WindowCreator(512, 384, true)
{
    // Checked before any device is built, so a failed second creator leaves the first one's
    // devices in place.
    if (keyboard || mouse)
        throw Gluck("vadu::input::hard::windows::Creator::Creator", "keyboard or mouse already exist");
    // Held in unique_ptr until every step that can throw is done, so a failure frees whatever was
    // built and leaves both globals null.
    std::unique_ptr<Keyboard> new_keyboard(with_keyboard ? new Keyboard : nullptr);
    std::unique_ptr<Mouse> new_mouse(with_mouse ? new Mouse : nullptr);
    if (new_mouse) {
        const platform::Rect client = platform::get_client_rect(get_window().window);
        // The client rectangle's height and width, in the order set_client_size takes them.
        new_mouse->set_client_size(client.bottom - client.top, client.right - client.left);
    }
    keyboard = new_keyboard.release();
    mouse = new_mouse.release();
}

Creator::~Creator()
{
    // Each pointer is cleared right after its device is deleted, so the forwarders then find none.
    delete mouse;
    mouse = nullptr;
    delete keyboard;
    keyboard = nullptr;
}

// --- forwarders ------------------------------------------------------------------------

void mouse_button_down(int index, int clicks)
{
    mouse_button_down(index, clicks, platform::get_tick_count());
}

void mouse_button_down(int index, int clicks, uint32_t time)
{
    if (mouse)
        mouse->on_button_down(index, clicks, time);
}

void mouse_button_up(int index)
{
    mouse_button_up(index, platform::get_tick_count());
}

void mouse_button_up(int index, uint32_t time)
{
    if (mouse)
        mouse->on_button_up(index, time);
}

void mouse_move(int32_t x, int32_t y)
{
    if (mouse)
        mouse->on_move(x, y);
}

void mouse_set_client_size(int32_t height, int32_t width)
{
    // Passes its int32_t sizes on as the doubles that Mouse stores, height first.
    if (mouse)
        mouse->set_client_size(height, width);
}

void key_down(uint32_t code)
{
    if (keyboard)
        keyboard->on_key_down(code);
}

void key_up(uint32_t code)
{
    if (keyboard)
        keyboard->on_key_up(code);
}

void key_char(char16_t unit)
{
    if (keyboard)
        keyboard->on_char(unit);
}

} // namespace vadu::input::hard::windows
