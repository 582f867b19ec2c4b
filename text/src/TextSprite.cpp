/*
 * Keeps a sprite's text and layout settings, lays the text out lazily and draws it. Each setter
 * drops the cached layout. GetMetrics, GetLayout and Draw call Update when the layout is missing;
 * Update lays out the text, merges every drawer's bounds into the sprite's metrics and stores the
 * layout. Draw then renders each drawer in order and blits its image, shifted so the merged bounds
 * start at the given point.
 */
#include "text/TextSprite.h"

#include <algorithm>
#include <climits>

namespace TrueText {

struct TextSprite::Impl {
    int32_t max_width = -1;
    std::u16string text;
    std::shared_ptr<const Layout> layout;
    std::shared_ptr<FontImpl> font;
    std::vector<std::shared_ptr<GlyphDrawer>> drawers;
    TextSpriteMetrics metrics;
    int32_t alignment = kAlignLeft;
    int32_t line_gap = 0;
    // Held by pointer, so the source passed to SetWordSplitter must outlive its use by this
    // sprite.
    const WordSplitterSource* splitter = &DefaultWordSplitterSource();
};

TextSprite::TextSprite(const TextFont& font) : impl_(std::make_shared<Impl>())
{
    impl_->font = font.Impl();
    impl_->drawers = MakeDrawers(impl_->font);
}

void TextSprite::SetText(const std::u16string& text)
{
    impl_->text = text;
    impl_->layout.reset();
}

void TextSprite::SetMaxWidth(int32_t width)
{
    impl_->max_width = width;
    impl_->layout.reset();
}

void TextSprite::SetAlignment(int32_t alignment)
{
    impl_->alignment = alignment;
    impl_->layout.reset();
}

void TextSprite::SetLineGap(int32_t gap)
{
    // Negative gaps are clamped to 0.
    impl_->line_gap = std::max(gap, 0);
    impl_->layout.reset();
}

void TextSprite::SetWordSplitter(const WordSplitterSource& source)
{
    impl_->splitter = &source;
    impl_->layout.reset();
}

const std::u16string& TextSprite::GetText() const
{
    return impl_->text;
}

void TextSprite::Update()
{
    Impl& s = *impl_;
    Layouter layouter(*s.splitter, s.font);
    std::shared_ptr<TrueText::Layout> laid_out = layouter.Layout(s.text, s.max_width, s.alignment);
    laid_out->line_gap = s.line_gap;
    std::shared_ptr<const Layout> layout = std::move(laid_out);

    // Bounds are merged in 64 bits so the subtractions below cannot overflow.
    int64_t min_x = INT32_MAX, min_y = INT32_MAX, max_x = INT32_MIN, max_y = INT32_MIN;
    for (const auto& drawer : s.drawers) {
        const Bounds b = drawer->GetBounds(*layout);
        min_x = std::min<int64_t>(min_x, b.min_x);
        min_y = std::min<int64_t>(min_y, b.min_y);
        max_x = std::max<int64_t>(max_x, b.max_x);
        max_y = std::max<int64_t>(max_y, b.max_y);
    }
    const double size = s.font->GetSize();
    TextSpriteMetrics m;
    // Each extent gets 2 extra pixels. The origin is the offset that moves the minimum corner of
    // the merged bounds to 0.
    m.width = static_cast<int32_t>(max_x - min_x + 2);
    m.height = static_cast<int32_t>(max_y - min_y + 2);
    m.origin_x = static_cast<int32_t>(-min_x);
    m.origin_y = static_cast<int32_t>(-min_y);
    // The first baseline is the truncated font size below the origin, matching the layout's line
    // height.
    m.first_baseline = static_cast<int32_t>(size * 72.0 / 72.0 + m.origin_y);
    const auto lines = static_cast<uint32_t>(layout->lines.size());
    const int32_t gaps = lines > 1 ? s.line_gap * static_cast<int32_t>(lines - 1) : 0;
    // bottom_gap is the space left below the last line. For example, size 16, 2 lines, gap 4,
    // height 40 and origin_y 2 give 40 - 2 - 32 - 4 = 2.
    m.bottom_gap = m.height - m.origin_y - static_cast<int32_t>(size * 72.0 / 72.0 * lines) - gaps;
    s.metrics = m;
    s.layout = std::move(layout);
}

const TextSpriteMetrics& TextSprite::GetMetrics()
{
    if (!impl_->layout)
        Update();
    return impl_->metrics;
}

std::shared_ptr<const Layout> TextSprite::GetLayout()
{
    if (!impl_->layout)
        Update();
    return impl_->layout;
}

void TextSprite::Draw(const PixelBuffer& buffer, int32_t x, int32_t y)
{
    if (!impl_->layout)
        Update();
    Impl& s = *impl_;
    for (const auto& drawer : s.drawers) {
        std::shared_ptr<SpanImage> image = drawer->Render(*s.layout);
        // Adding to the offset keeps a shadow's own offset while placing the image at the sprite's
        // origin.
        image->offset_x += x + s.metrics.origin_x;
        image->offset_y += y + s.metrics.origin_y;
        image->Blit(buffer);
    }
}

} // namespace TrueText
