#pragma once

#include "platform/dialog.h"
#include "platform/sdl/translate.h"

#include <string_view>

// SDL's, declared here: the tests that include this header build without SDL's headers.
struct SDL_Window;

namespace platform::detail {

// The dialog_box of the SDL back end: a window of its own, in front of its owner, until
// the procedure ends the dialog; closing the window or pressing Escape cancels it, and
// Enter clicks its OK button. It takes only the input made to its own window: a key that
// went to the owner before the dialog had the focus (a name's Return typed twice) answers
// nothing.
// dialog_failed, with a line on stderr, when no window can be opened.
// `answered`, when given, is what ended the dialog, as the dialog knows it: Escape or Enter
// (a key), a click on a button (a button, where and when it was pressed), or anything else
// (closed by the desktop: unknown); each with X's time of the key's or the button's press
// where X stamped it.
intptr_t run_sdl_dialog(const DialogTemplate& layout, WindowHandle owner, DialogProcedure procedure, intptr_t param,
                        sdl::BoxAnswer* answered = nullptr);
// The same in front of a window that has no record of the window layer's (another
// program's: platform::set_foreign_box_owner), or of none (null).
intptr_t run_sdl_dialog_over(const DialogTemplate& layout, SDL_Window* owner, DialogProcedure procedure,
                             intptr_t param, sdl::BoxAnswer* answered = nullptr);

// Whether that dialog draws every character of the text (UTF-8) as a letter of its own,
// not as the '?' its font has for a character it lacks. Needs no display.
bool dialog_draws(std::string_view text);

} // namespace platform::detail
