#pragma once

// Players' names: the letters a name may hold, and the code page a profile keeps it in.

#include <string>

#include "vadu/string.h"

namespace profile_names {
// A name may hold A-Z, a-z and 0-9, and under the locale "ru" also U+0410 to U+044F.
bool IsValidName(const std::u16string& text, bool russian);
// Profiles keep narrow names: Windows-1251 under "ru" (the 1252 page has no Cyrillic),
// else the engine's 1252.
vadu::String ToNarrow(const std::u16string& text, bool russian);
std::u16string ToWide(const vadu::String& text, bool russian);
// Whether the system locale is "ru".
bool IsRussianLocale();
// A profile's name as UTF-8, the text of the log and of the boxes, in the code page the
// locale stores names in (ToWide).
vadu::String ToUtf8(const vadu::String& name);
} // namespace profile_names
