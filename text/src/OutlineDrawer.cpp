/*
 * Draws the stroked outline of a layout's glyphs, and a drop shadow of another drawer's output.
 * OutlineDrawer walks the layout, or the atlas layout's draw items, and feeds each glyph's stroked
 * spans to a bounds collector or an image builder. Those spans are cached per stroke radius in the
 * strike. ShadowDrawer asks its inner drawer for bounds and an image, moves both by its offset and
 * recolours the image.
 */
#include "text/AtlasLayouter.h"
#include "text/GlyphDrawer.h"

#include "drawing.h"

namespace TrueText {

namespace {

constexpr ErrorSite kOutlineSite{"drawing text outlines"};

} // namespace

OutlineDrawer::OutlineDrawer(std::shared_ptr<FontImpl> font, float width, const Color& color)
    : GlyphDrawer(kBlendReplace), font_(std::move(font)), width_(width), color_(color)
{
}

Bounds OutlineDrawer::GetBounds(const Layout& layout)
{
    BoundsCollector bounds;
    font_->LookupSize();
    // The FreeType stroker is only made when a glyph's stroke at this radius is not already
    // cached.
    ftcache::LazyStroker stroker(StrokeRadius(width_), kOutlineSite);
    WalkLayout(*font_, layout, [&](ftcache::Strike& strike, FT_UInt index, int32_t x, int32_t baseline) {
        bounds.Add(strike.Stroked(index, stroker, kOutlineSite).spans, x, baseline);
    });
    return bounds.Result();
}

std::shared_ptr<SpanImage> OutlineDrawer::Render(const Layout& layout)
{
    auto image = std::make_shared<SpanImage>();
    ImageBuilder builder(*image);
    font_->LookupSize();
    ftcache::LazyStroker stroker(StrokeRadius(width_), kOutlineSite);
    WalkLayout(*font_, layout, [&](ftcache::Strike& strike, FT_UInt index, int32_t x, int32_t baseline) {
        builder.Add(strike, strike.Stroked(index, stroker, kOutlineSite).spans, x, baseline);
    });
    image->color = color_;
    image->blend_mode = blend_mode_;
    return image;
}

std::shared_ptr<SpanImage> OutlineDrawer::Render(const AtlasLayout& layout)
{
    auto image = std::make_shared<SpanImage>();
    ImageBuilder builder(*image);
    ftcache::LazyStroker stroker(StrokeRadius(width_), kOutlineSite);
    // An atlas layout names its own face, height and load flags, so the strike comes from the
    // layout rather than from the font. Item origins are used as given.
    ftcache::Strike& strike = ftcache::GetStrike(layout.face_id, layout.height, layout.load_flags);
    for (const auto& line : layout.lines) {
        for (const AtlasDrawItem& item : line)
            builder.Add(strike, strike.Stroked(item.glyph_index, stroker, kOutlineSite).spans, item.origin_x,
                        item.origin_y);
    }
    image->color = color_;
    image->blend_mode = blend_mode_;
    return image;
}

// The inner drawer is held by raw pointer and not owned, so it must outlive this drawer.
ShadowDrawer::ShadowDrawer(GlyphDrawer* inner, int32_t offset_x, int32_t offset_y, const Color& color)
    : GlyphDrawer(kBlendMaximum), inner_(inner), offset_x_(offset_x), offset_y_(offset_y), color_(color)
{
}

Bounds ShadowDrawer::GetBounds(const Layout& layout)
{
    // Only the position moves; the shadow's ink has the same size as the inner drawer's.
    Bounds bounds = inner_->GetBounds(layout);
    bounds.min_x += offset_x_;
    bounds.max_x += offset_x_;
    bounds.min_y += offset_y_;
    bounds.max_y += offset_y_;
    return bounds;
}

std::shared_ptr<SpanImage> ShadowDrawer::Render(const Layout& layout)
{
    // The inner drawer's image is reused. Its colour and blend mode are replaced, and its offset
    // is set rather than added, before the caller adds its own position.
    std::shared_ptr<SpanImage> image = inner_->Render(layout);
    image->blend_mode = blend_mode_;
    image->color = color_;
    image->offset_x = offset_x_;
    image->offset_y = offset_y_;
    return image;
}

} // namespace TrueText
