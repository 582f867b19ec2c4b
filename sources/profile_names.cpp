/*
 * Checks that a player's name holds only allowed letters, and converts names between UTF-16 and
 * the narrow bytes a profile stores. The 1251 conversion is used when the locale is "ru" and the
 * default one otherwise. ToUtf8 combines the locale check with ToWide.
 */
#include "sources/profile_names.h"

#include "platform/codepage.h"
#include "vadu/filesystem.h"

namespace profile_names {

bool IsValidName(const std::u16string& text, bool russian)
{
    if (text.empty())
        return false;
    for (char16_t c : text) {
        const bool latin = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        // U+0410 to U+044F are the 32 capital and 32 small basic Russian letters; Ё and ё lie
        // outside this range and are refused.
        const bool cyrillic = russian && c >= 0x0410 && c <= 0x044F;
        if (!latin && !cyrillic)
            return false;
    }
    return true;
}

// Under "ru" the bytes are those of Windows-1251, the code page a Russian system would
// store the same name in; elsewhere the engine's own 1252.
vadu::String ToNarrow(const std::u16string& text, bool russian)
{
    // One output byte per UTF-16 unit, pre-filled with '?', so "Ив" becomes two bytes and any unit
    // the conversion leaves unwritten shows as '?'.
    std::string out(text.size(), '?');
    if (!text.empty()) {
        const int length = static_cast<int>(text.size());
        if (russian)
            platform::wide_to_multibyte_1251(text.data(), length, out.data(), length);
        else
            platform::wide_to_multibyte(text.data(), length, out.data(), length);
    }
    return vadu::String(out.c_str());
}

std::u16string ToWide(const vadu::String& text, bool russian)
{
    std::u16string out(text.size(), u'?');
    if (text.size() != 0) {
        const int length = static_cast<int>(text.size());
        if (russian)
            platform::multibyte_to_wide_1251(text.data(), length, out.data(), length);
        else
            platform::multibyte_to_wide(text.data(), length, out.data(), length);
    }
    return out;
}

bool IsRussianLocale()
{
    return vadu::PlatformInfo::instance().get_locale() == "ru";
}

vadu::String ToUtf8(const vadu::String& name)
{
    return platform::utf16_to_utf8(ToWide(name, IsRussianLocale())).c_str();
}

} // namespace profile_names
