/*
 * Draws a layout's glyphs as filled coverage spans in the font's colour, and chooses the set of
 * drawers for a font. TextDrawer's bounds and render paths share one walk over the glyphs and
 * differ only in feeding a bounds collector or an image builder. MakeDrawers returns the drawers
 * in paint order, with the plain text drawer always last.
 */
#include "text/AtlasLayouter.h"
#include "text/GlyphDrawer.h"

#include "drawing.h"

#include <algorithm>
#include <climits>

namespace TrueText {

namespace {

constexpr ErrorSite kTextSite{"drawing text"};

} // namespace

TextDrawer::TextDrawer(std::shared_ptr<FontImpl> font) : GlyphDrawer(kBlendReplace), font_(std::move(font)) {}

Bounds TextDrawer::GetBounds(const Layout& layout)
{
    BoundsCollector bounds;
    font_->LookupSize();
    WalkLayout(*font_, layout, [&](ftcache::Strike& strike, FT_UInt index, int32_t x, int32_t baseline) {
        const ftcache::CachedGlyph& glyph = strike.Glyph(index, kTextSite);
        bounds.Add(glyph.spans, x, baseline);
    });
    return bounds.Result();
}

std::shared_ptr<SpanImage> TextDrawer::Render(const Layout& layout)
{
    auto image = std::make_shared<SpanImage>();
    ImageBuilder builder(*image);
    font_->LookupSize();
    WalkLayout(*font_, layout, [&](ftcache::Strike& strike, FT_UInt index, int32_t x, int32_t baseline) {
        const ftcache::CachedGlyph& glyph = strike.Glyph(index, kTextSite);
        builder.Add(strike, glyph.spans, x, baseline);
    });
    // The colour is read from the font on each render rather than stored in the drawer.
    image->color = font_->GetColor();
    image->blend_mode = blend_mode_;
    return image;
}

std::shared_ptr<SpanImage> TextDrawer::Render(const AtlasLayout& layout)
{
    auto image = std::make_shared<SpanImage>();
    ImageBuilder builder(*image);
    // One strike serves the whole atlas layout, since face, height and flags come from the layout
    // itself.
    ftcache::Strike& strike = ftcache::GetStrike(layout.face_id, layout.height, layout.load_flags);
    for (const auto& line : layout.lines) {
        for (const AtlasDrawItem& item : line) {
            const ftcache::CachedGlyph& glyph = strike.Glyph(item.glyph_index, kTextSite);
            builder.Add(strike, glyph.spans, item.origin_x, item.origin_y);
        }
    }
    image->color = font_->GetColor();
    image->blend_mode = blend_mode_;
    return image;
}

std::vector<std::shared_ptr<GlyphDrawer>> MakeDrawers(const std::shared_ptr<FontImpl>& font)
{
    std::vector<std::shared_ptr<GlyphDrawer>> drawers;
    auto text = std::make_shared<TextDrawer>(font);
    // An outline takes precedence over a shadow: when both are enabled, only the outline is drawn.
    // The outline is painted first, and the text is drawn over it with kBlendOver.
    if (font->Outline().enabled) {
        drawers.push_back(std::make_shared<OutlineDrawer>(font, font->Outline().width, font->Outline().color));
        text->SetBlendMode(kBlendOver);
    } else if (font->Shadow().enabled) {
        const ShadowSettings& shadow = font->Shadow();
        // The shadow gets a raw pointer to the text drawer; the returned vector owns the text
        // drawer and keeps it alive alongside the shadow.
        drawers.push_back(std::make_shared<ShadowDrawer>(text.get(), shadow.offset_x, shadow.offset_y, shadow.color));
    }
    drawers.push_back(text);
    return drawers;
}

} // namespace TrueText
