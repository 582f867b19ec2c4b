#include "platform/sdl/translate.h"

#include "platform/codepage.h"
#include "platform/window.h"

#include <SDL_keycode.h>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utf8.h>

namespace platform::sdl {
namespace {

struct KeyPair {
    SDL_Keycode keycode;
    int virtual_key;
};

// Every key that has a virtual-key code, besides the letters and digits (whose codes
// are their ASCII capitals). Read from the key code to the virtual key, the first
// entry of a key code wins; read the other way, the first entry of a virtual key is
// the key its messages and state come from. Left and right variants therefore come
// after the generic Shift, Ctrl and Alt entries.
constexpr KeyPair key_table[] = {
    {SDLK_BACKSPACE, 0x08},    {SDLK_TAB, 0x09},          {SDLK_CLEAR, 0x0C},        {SDLK_KP_CLEAR, 0x0C},
    {SDLK_RETURN, 0x0D},       {SDLK_KP_ENTER, 0x0D},     {SDLK_RETURN2, 0x0D},      {SDLK_LSHIFT, 0x10},
    {SDLK_RSHIFT, 0x10},       {SDLK_LCTRL, 0x11},        {SDLK_RCTRL, 0x11},        {SDLK_LALT, 0x12},
    {SDLK_RALT, 0x12},         {SDLK_PAUSE, 0x13},        {SDLK_CAPSLOCK, 0x14},     {SDLK_ESCAPE, 0x1B},
    {SDLK_SPACE, 0x20},        {SDLK_PAGEUP, 0x21},       {SDLK_PAGEDOWN, 0x22},     {SDLK_END, 0x23},
    {SDLK_HOME, 0x24},         {SDLK_LEFT, 0x25},         {SDLK_UP, 0x26},           {SDLK_RIGHT, 0x27},
    {SDLK_DOWN, 0x28},         {SDLK_SELECT, 0x29},       {SDLK_EXECUTE, 0x2B},      {SDLK_PRINTSCREEN, 0x2C},
    {SDLK_INSERT, 0x2D},       {SDLK_DELETE, 0x2E},       {SDLK_HELP, 0x2F},         {SDLK_LGUI, 0x5B},
    {SDLK_RGUI, 0x5C},         {SDLK_APPLICATION, 0x5D},  {SDLK_SLEEP, 0x5F},
    // Numeric keypad.
    {SDLK_KP_0, 0x60},         {SDLK_KP_1, 0x61},         {SDLK_KP_2, 0x62},         {SDLK_KP_3, 0x63},
    {SDLK_KP_4, 0x64},         {SDLK_KP_5, 0x65},         {SDLK_KP_6, 0x66},         {SDLK_KP_7, 0x67},
    {SDLK_KP_8, 0x68},         {SDLK_KP_9, 0x69},         {SDLK_KP_MULTIPLY, 0x6A},  {SDLK_KP_PLUS, 0x6B},
    {SDLK_SEPARATOR, 0x6C},    {SDLK_KP_MINUS, 0x6D},     {SDLK_KP_PERIOD, 0x6E},    {SDLK_KP_DECIMAL, 0x6E},
    {SDLK_KP_DIVIDE, 0x6F},
    // Function keys.
    {SDLK_F1, 0x70},           {SDLK_F2, 0x71},           {SDLK_F3, 0x72},           {SDLK_F4, 0x73},
    {SDLK_F5, 0x74},           {SDLK_F6, 0x75},           {SDLK_F7, 0x76},           {SDLK_F8, 0x77},
    {SDLK_F9, 0x78},           {SDLK_F10, 0x79},          {SDLK_F11, 0x7A},          {SDLK_F12, 0x7B},
    {SDLK_F13, 0x7C},          {SDLK_F14, 0x7D},          {SDLK_F15, 0x7E},          {SDLK_F16, 0x7F},
    {SDLK_F17, 0x80},          {SDLK_F18, 0x81},          {SDLK_F19, 0x82},          {SDLK_F20, 0x83},
    {SDLK_F21, 0x84},          {SDLK_F22, 0x85},          {SDLK_F23, 0x86},          {SDLK_F24, 0x87},
    {SDLK_NUMLOCKCLEAR, 0x90}, {SDLK_SCROLLLOCK, 0x91},
    // Left and right variants, reached only from the virtual key.
    {SDLK_LSHIFT, 0xA0},       {SDLK_RSHIFT, 0xA1},       {SDLK_LCTRL, 0xA2},        {SDLK_RCTRL, 0xA3},
    {SDLK_LALT, 0xA4},         {SDLK_RALT, 0xA5},
    // Browser, media and launch keys.
    {SDLK_AC_BACK, 0xA6},      {SDLK_AC_FORWARD, 0xA7},   {SDLK_AC_REFRESH, 0xA8},   {SDLK_AC_STOP, 0xA9},
    {SDLK_AC_SEARCH, 0xAA},    {SDLK_AC_BOOKMARKS, 0xAB}, {SDLK_AC_HOME, 0xAC},      {SDLK_AUDIOMUTE, 0xAD},
    {SDLK_MUTE, 0xAD},         {SDLK_VOLUMEDOWN, 0xAE},   {SDLK_VOLUMEUP, 0xAF},     {SDLK_AUDIONEXT, 0xB0},
    {SDLK_AUDIOPREV, 0xB1},    {SDLK_AUDIOSTOP, 0xB2},    {SDLK_AUDIOPLAY, 0xB3},    {SDLK_MAIL, 0xB4},
    {SDLK_MEDIASELECT, 0xB5},  {SDLK_COMPUTER, 0xB6},     {SDLK_CALCULATOR, 0xB7},
    // Punctuation ("OEM") keys, by the character they type on a US layout.
    {SDLK_SEMICOLON, 0xBA},    {SDLK_EQUALS, 0xBB},       {SDLK_COMMA, 0xBC},        {SDLK_MINUS, 0xBD},
    {SDLK_PERIOD, 0xBE},       {SDLK_SLASH, 0xBF},        {SDLK_BACKQUOTE, 0xC0},    {SDLK_LEFTBRACKET, 0xDB},
    {SDLK_BACKSLASH, 0xDC},    {SDLK_RIGHTBRACKET, 0xDD}, {SDLK_QUOTE, 0xDE},        {SDLK_LESS, 0xE2},
    {SDLK_CRSEL, 0xF7},        {SDLK_EXSEL, 0xF8},        {SDLK_CLEARAGAIN, 0xFE},
};

} // namespace

int virtual_key_from_keycode(int32_t keycode)
{
    if (keycode >= SDLK_a && keycode <= SDLK_z)
        return keycode - SDLK_a + 'A';
    if (keycode >= SDLK_0 && keycode <= SDLK_9)
        return keycode;
    for (const KeyPair& pair : key_table)
        if (pair.keycode == keycode)
            return pair.virtual_key;
    return 0;
}

int32_t keycode_from_virtual_key(int virtual_key)
{
    if (virtual_key >= 'A' && virtual_key <= 'Z')
        return SDLK_a + (virtual_key - 'A');
    if (virtual_key >= '0' && virtual_key <= '9')
        return virtual_key;
    for (const KeyPair& pair : key_table)
        if (pair.virtual_key == virtual_key)
            return pair.keycode;
    return 0;
}

int keycodes_from_virtual_key(int virtual_key, int32_t (&keycodes)[max_keys_per_virtual_key])
{
    int count = 0;
    if ((virtual_key >= 'A' && virtual_key <= 'Z') || (virtual_key >= '0' && virtual_key <= '9')) {
        keycodes[count++] = keycode_from_virtual_key(virtual_key);
        return count;
    }
    for (const KeyPair& pair : key_table) {
        if (pair.virtual_key == virtual_key && count < max_keys_per_virtual_key)
            keycodes[count++] = pair.keycode;
    }
    return count;
}

std::string utf8_to_ansi(std::string_view utf8)
{
    std::string out;
    const char* it = utf8.data();
    const char* const end = utf8.data() + utf8.size();
    while (it != end) {
        uint32_t code_point = 0;
        try {
            code_point = utf8::next(it, end);
        } catch (const utf8::exception&) {
            // One '?' per byte that starts no valid character.
            ++it;
            out += '?';
            continue;
        }
        char byte = '?';
        if (code_point <= 0xFFFF) {
            const char16_t unit = static_cast<char16_t>(code_point);
            wide_to_multibyte(&unit, 1, &byte, 1);
        }
        out += byte;
    }
    return out;
}

std::string ansi_to_utf8(std::string_view ansi)
{
    std::string out;
    for (const char byte : ansi) {
        char16_t unit = u'?';
        multibyte_to_wide(&byte, 1, &unit, 1);
        utf8::append(unit, std::back_inserter(out));
    }
    return out;
}

namespace {

uint32_t button_bit(int button)
{
    return button >= 0 && button < 32 ? uint32_t{1} << button : 0;
}

} // namespace

std::vector<bool> InputBehindABox::keep(const std::vector<QueuedInput>& queued, std::optional<uint32_t> answered)
{
    using Kind = QueuedInput::Kind;
    std::vector<bool> kept(queued.size(), true);
    pointer_left_ = false;
    // X stamps a press or a release just before SDL makes its event of it: where the stamp
    // read last stands, `none` while no stamp waits for its event. (A plain index: an
    // optional one here has GCC's optimised builds warn that its value may be read unset.)
    constexpr size_t none = SIZE_MAX;
    size_t press_stamp = none;
    size_t release_stamp = none;
    for (size_t i = 0; i < queued.size(); ++i) {
        const QueuedInput& input = queued[i];
        switch (input.kind) {
        case Kind::press: {
            // X's times wrap at 32 bits: only their difference counts.
            const bool made_after_the_answer =
                answered && press_stamp != none &&
                static_cast<int32_t>(queued[press_stamp].server_time - *answered) > 0;
            if (made_after_the_answer) {
                kept[press_stamp] = true;
                // Its button was released meanwhile, however it went.
                awaited_ &= ~button_bit(input.button);
            } else {
                awaited_ |= button_bit(input.button);
                kept[i] = false;
            }
            press_stamp = none;
            break;
        }
        case Kind::press_stamp:
            // Kept only with a press made after the answer.
            press_stamp = i;
            kept[i] = false;
            break;
        case Kind::close:
            kept[i] = false;
            break;
        case Kind::release_stamp:
            release_stamp = i;
            break;
        case Kind::release:
            if (awaited_ & button_bit(input.button)) {
                awaited_ &= ~button_bit(input.button);
                kept[i] = false;
                if (release_stamp != none)
                    kept[release_stamp] = false;
            }
            release_stamp = none;
            break;
        case Kind::pointer_left:
            pointer_left_ = true;
            break;
        case Kind::other:
            break;
        }
    }
    return kept;
}

bool InputBehindABox::keep_after(bool down, int button)
{
    const uint32_t bit = button_bit(button);
    const bool awaited = (awaited_ & bit) != 0;
    awaited_ &= ~bit;
    return down || !awaited;
}

} // namespace platform::sdl
