#pragma once

// The ANSI code page of the engine: Windows-1252, as a fixed table both ways; and
// Windows-1251, the Cyrillic code page, for the texts that are stored as its bytes; and the
// UTF-8 of the file system's names and of the desktop's boxes.

#include <string>
#include <string_view>

namespace platform {

// Both conversions map one unit to one unit and return the number written; 0 means
// failure (null pointers, negative or zero lengths, or a target shorter than the
// source), in which case nothing is written. A wide unit with no 1252 byte becomes '?'
// and the call still succeeds. The five bytes 1252 leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) stand for the control code points of the same value, both ways.
int multibyte_to_wide(const char* src, int src_len, char16_t* dst, int dst_len);
int wide_to_multibyte(const char16_t* src, int src_len, char* dst, int dst_len);

// The same contract over Windows-1251: 0xC0-0xFF are U+0410-U+044F, 0x80-0xBF the
// Cyrillic letters of the other Slavic alphabets and the 1252 punctuation; the one byte
// 1251 leaves undefined (0x98) stands for U+0098, both ways.
int multibyte_to_wide_1251(const char* src, int src_len, char16_t* dst, int dst_len);
int wide_to_multibyte_1251(const char16_t* src, int src_len, char* dst, int dst_len);

// Lower-cases a zero-terminated text in place: ASCII letters and the 1252 capitals
// (0x8A, 0x8C, 0x8E, 0x9F, 0xC0-0xDE except 0xD7). A null text is left alone.
void char_lower(char* text);
char char_lower(char c);

// UTF-8 whole: each invalid sequence (a stray byte of another code page, a cut sequence)
// becomes U+FFFD, so that a box shows it as what it is, and shows the rest.
std::string valid_utf8(std::string_view text);
// UTF-8 as UTF-16, each invalid sequence as U+FFFD (valid_utf8).
std::u16string utf8_to_utf16(std::string_view text);
// UTF-16 as UTF-8; an unpaired surrogate becomes `unpaired` (U+FFFD by default; a writer
// whose format cannot carry U+FFFD gives its own).
std::string utf16_to_utf8(std::u16string_view text, char16_t unpaired = u'\uFFFD');

} // namespace platform
