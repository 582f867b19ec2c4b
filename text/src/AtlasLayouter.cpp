/*
 * Packs the glyphs of a string, plain or stroked, into rows of a given pixel width for a symbol
 * atlas. Both strategies only pick a line height and whether to stroke, then call Pack. Pack walks
 * the text once with a pen and a baseline in 26.6 units. For each character it fills a
 * GlyphRecord, an AtlasRect and a draw item in the current row.
 */
#include "text/AtlasLayouter.h"

#include "drawing.h"
#include "ftcache.h"

#include <cmath>

namespace TrueText {

namespace {

constexpr ErrorSite kAtlasSite{"packing a glyph atlas"};

// Packs the glyphs; `stroker` is null for plain glyphs. line_height is 26.6.
std::shared_ptr<AtlasLayoutResult> Pack(const FontImpl& font, const std::u16string& text, int32_t width,
                                        FT_Pos line_height, ftcache::LazyStroker* stroker)
{
    auto result = std::make_shared<AtlasLayoutResult>();
    result->table = std::make_shared<GlyphTable>();
    // The 26.6 value is divided by 64 and truncated, so a line height of 800 (12.5 px) is stored
    // as 12.
    result->table->line_height = static_cast<int32_t>(line_height / 64);
    result->layout.lines.emplace_back();

    // The atlas scaler rounds size × 64 to the nearest value.
    const auto height = static_cast<unsigned long>(std::lround(static_cast<double>(font.GetSize()) * 64.0));
    result->layout.face_id = font.FaceId();
    result->layout.height = height;
    result->layout.load_flags = kDrawLoadFlags;
    ftcache::Strike& strike = ftcache::GetStrike(font.FaceId(), height, kDrawLoadFlags);

    FT_Pos pen = 0;
    // The first baseline is one line height down, so the first row's glyphs sit above it. At size
    // 16 that baseline is pixel 16.
    FT_Pos baseline = line_height;
    for (const char16_t c : text) {
        // A NUL character ends the packing early.
        if (c == 0)
            break;
        const FT_UInt index = ftcache::CharIndex(font.FaceId(), c);
        FT_BBox box;
        FT_Pos advance;
        if (stroker) {
            box = strike.Stroked(index, *stroker, kAtlasSite).cbox;
            // The advance comes from the unstroked glyph, so stroking never changes it. It is
            // shifted down 10 bits into the 26.6 units that GlyphRecord::advance holds.
            advance = strike.Glyph(index, kAtlasSite).advance_x >> 10;
        } else {
            const ftcache::CachedGlyph& glyph = strike.Glyph(index, kAtlasSite);
            box = glyph.cbox;
            advance = glyph.advance_x >> 10;
        }
        const FT_Pos x_min = ftcache::Floor64(box.xMin), y_min = ftcache::Floor64(box.yMin);
        const FT_Pos x_max = ftcache::Ceil64(box.xMax), y_max = ftcache::Ceil64(box.yMax);
        // Take width 20 and a 9 px box: at pen 10 px, (9+10) is 19, which is below 20, so the
        // glyph stays on this row; at pen 20 px it wraps.
        if (width > 0 && (x_max - x_min + pen) >> 6 >= width) {
            result->layout.lines.emplace_back();
            baseline += line_height;
            pen = 0;
        }
        GlyphRecord record;
        record.h_ref = static_cast<int32_t>((pen + x_min) >> 6);
        record.v_ref = static_cast<int32_t>(baseline >> 6);
        record.advance = static_cast<int32_t>(advance);
        record.depth = static_cast<int32_t>(-y_min >> 6);
        // The box's left is the pen. For a box from x 1 to 10 px and y -3 to 11 px at pen 0 and
        // baseline 16 px, this gives left 0, right 8, top 5, bottom 19 and origin_x -1.
        record.left = static_cast<int32_t>(pen >> 6);
        record.top = static_cast<int32_t>((baseline - y_max) >> 6);
        record.right = static_cast<int32_t>(((pen + x_max - x_min) >> 6) - 1);
        record.bottom = static_cast<int32_t>((baseline - y_min) >> 6);
        // A repeated character overwrites its record. It still adds another placement and draw
        // item.
        result->table->glyphs[c] = record;
        result->placements.push_back({record.left, record.top, record.right, record.bottom});
        result->layout.lines.back().push_back(
            {index, static_cast<int32_t>((pen - x_min) >> 6), static_cast<int32_t>(baseline >> 6)});
        // Each box is followed by a one-pixel gap.
        pen += (x_max - x_min) + 64;
    }
    return result;
}

} // namespace

std::shared_ptr<AtlasLayoutResult> PlainAtlasStrategy::Layout(int32_t width, const std::u16string& text)
{
    // The line height is size × 64, truncated.
    const auto line_height = static_cast<FT_Pos>(font_->GetSize() * 64.0f);
    return Pack(*font_, text, width, line_height, nullptr);
}

std::shared_ptr<AtlasLayoutResult> OutlineAtlasStrategy::Layout(int32_t width, const std::u16string& text)
{
    const OutlineSettings& outline = font_->Outline();
    ftcache::LazyStroker stroker(StrokeRadius(outline.width), kAtlasSite);
    // The row is ceil(size) plus ceil(outline width) pixels tall: size 12.5 with width 1.5 gives
    // 13 + 2 = 15 px.
    const auto line_height = static_cast<FT_Pos>(std::ceil(font_->GetSize()) * 64.0f +
                                                 std::ceil(static_cast<double>(outline.width)) * 64.0);
    return Pack(*font_, text, width, line_height, &stroker);
}

} // namespace TrueText
