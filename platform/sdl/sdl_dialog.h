#pragma once

#include "platform/dialog.h"

#include <string_view>

namespace platform::detail {

// The dialog_box of the SDL back end: a window of its own, in front of its owner, until
// the procedure ends the dialog; closing the window or pressing Escape cancels it, and
// Enter clicks its OK button.
// dialog_failed, with a line on stderr, when no window can be opened.
intptr_t run_sdl_dialog(const DialogTemplate& layout, WindowHandle owner, DialogProcedure procedure, intptr_t param);

// Whether that dialog draws every character of the text (UTF-8) as a letter of its own,
// not as the '?' its font has for a character it lacks. Needs no display.
bool dialog_draws(std::string_view text);

} // namespace platform::detail
