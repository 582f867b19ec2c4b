#pragma once

// TrueType faces damaged the way a bad download or disk damages them: the file still opens
// as a face, but glyphs fail to load. Made from a good face's bytes.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace test_support {

namespace damaged_face_detail {

inline uint32_t read_u32(const std::string& bytes, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes.at(at))) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes.at(at + 1))) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes.at(at + 2))) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes.at(at + 3)));
}

inline uint32_t read_u16(const std::string& bytes, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes.at(at))) << 8 | static_cast<uint8_t>(bytes.at(at + 1));
}

// Offset and length of a table of the face; throws when the face has none.
inline std::pair<uint32_t, uint32_t> find_table(const std::string& face, const char* tag)
{
    const uint32_t count = read_u16(face, 4);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t record = 12 + 16 * static_cast<size_t>(i);
        if (face.compare(record, 4, tag) == 0)
            return {read_u32(face, record + 8), read_u32(face, record + 12)};
    }
    throw std::runtime_error(std::string("the face has no '") + tag + "' table");
}

} // namespace damaged_face_detail

// The face with its font program starting at an ENDF outside any function: FreeType then
// refuses to load any glyph at any size (hinted), the missing glyph included.
inline std::string with_broken_font_program(std::string face)
{
    const auto [offset, length] = damaged_face_detail::find_table(face, "fpgm");
    if (length == 0)
        throw std::runtime_error("the face's font program is empty");
    face[offset] = 0x2D; // ENDF
    return face;
}

// The face with the glyph program of one character's glyph cut: its instruction count
// runs past the glyph, so FreeType refuses that glyph (hinted), and only that one.
inline std::string with_glyph_program_cut(std::string face, char32_t character)
{
    using namespace damaged_face_detail;
    FT_Library library = nullptr;
    FT_Face ft_face = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        throw std::runtime_error("FreeType does not start");
    const FT_Error error = FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(face.data()),
                                              static_cast<FT_Long>(face.size()), 0, &ft_face);
    const FT_UInt glyph = error ? 0 : FT_Get_Char_Index(ft_face, character);
    FT_Done_FreeType(library);
    if (glyph == 0)
        throw std::runtime_error("the face has no glyph for the character");

    const bool long_offsets = read_u16(face, find_table(face, "head").first + 50) != 0;
    const uint32_t loca = find_table(face, "loca").first;
    const uint32_t start = long_offsets ? read_u32(face, loca + 4 * glyph) : 2 * read_u16(face, loca + 2 * glyph);
    const size_t at = find_table(face, "glyf").first + static_cast<size_t>(start);
    const uint32_t contours = read_u16(face, at);
    if (contours == 0 || contours >= 0x8000)
        throw std::runtime_error("the character's glyph is not a simple outline");
    const size_t instruction_count = at + 10 + 2 * static_cast<size_t>(contours);
    face.at(instruction_count) = static_cast<char>(0xFF);
    face.at(instruction_count + 1) = static_cast<char>(0xFF);
    return face;
}

} // namespace test_support
