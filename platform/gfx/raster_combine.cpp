// The rasterizer's combining: the texture stages run over runs of pixels, the blends that
// no vector kernel does, and the reading and writing of target pixels in any format.

#include "platform/gfx/raster_arith.h"
#include "platform/gfx/raster_kernels.h"
#include "platform/gfx/raster_pixels.h"

#include <algorithm>
#include <cstring>

namespace platform::gfx::raster::detail {

// --- blending: result = source × source factor + destination × destination factor, for
// the factors and operations the vector kernels' three blends do not cover.

uint32_t blend_factor(uint32_t factor, uint32_t s, uint32_t d, int c, bool source)
{
    // Gives the 0 to 255 weight for channel c (3 is alpha). The saturated factor weighs colour
    // channels by min(sa, 255 - da) but alpha by 255. The two "both" factors pick their value from
    // the `source` flag, whichever slot names them: as a destination factor, both_src_alpha weighs
    // by 255 - sa. Unknown factors act as one for the source and zero for the destination.
    const uint32_t sa = channel(s, 3);
    const uint32_t da = channel(d, 3);
    switch (factor) {
    case blend::zero: return 0;
    case blend::one: return 255;
    case blend::src_color: return channel(s, c);
    case blend::inv_src_color: return 255 - channel(s, c);
    case blend::src_alpha: return sa;
    case blend::inv_src_alpha: return 255 - sa;
    case blend::dest_alpha: return da;
    case blend::inv_dest_alpha: return 255 - da;
    case blend::dest_color: return channel(d, c);
    case blend::inv_dest_color: return 255 - channel(d, c);
    case blend::src_alpha_saturated: return c == 3 ? 255 : std::min(sa, 255 - da);
    case blend::both_src_alpha: return source ? sa : 255 - sa;
    case blend::both_inv_src_alpha: return source ? 255 - sa : sa;
    default: return source ? 255 : 0;
    }
}

// Each product x or y is a channel times a factor, at most 255 × 255. Add caps at 255 and the
// subtractions floor at 0. Minimum and maximum compare the raw channels and ignore both factors.
// Example with add, src_alpha and inv_src_alpha, source 200 at alpha 128 over destination 100: x =
// 25600, y = 100 × 127 = 12700, and div255(38300) comes to about 150.
void blend_generic(const PixelState& state, uint32_t* out, const uint32_t* src, const uint32_t* dst, int n)
{
    for (int k = 0; k < n; ++k) {
        const uint32_t s = src[k];
        const uint32_t d = dst[k];
        out[k] = per_channel([&](int c) {
            const uint32_t x = channel(s, c) * blend_factor(state.src_blend, s, d, c, true);
            const uint32_t y = channel(d, c) * blend_factor(state.dest_blend, s, d, c, false);
            switch (state.blend_op) {
            case blend_op::subtract: return x > y ? div255(x - y) : 0u;
            case blend_op::reverse_subtract: return y > x ? div255(y - x) : 0u;
            case blend_op::minimum: return std::min(channel(s, c), channel(d, c));
            case blend_op::maximum: return std::max(channel(s, c), channel(d, c));
            default: return std::min(255u, div255(x + y));
            }
        });
    }
}

namespace {

// Runs the texture stages over n pixels. A Value is either one colour for all of them or a pointer
// to a run. Runs are written into a ring of temps_ buffers, so no stage allocates.
class Combiner {
public:
    Combiner(const PixelState& state, uint32_t (*temps)[kChunk], int n) : state_(state), temps_(temps), n_(n) {}

    Value run(Value diffuse, const Value* textures)
    {
        Value current = diffuse;
        for (uint32_t i = 0; i < state_.stage_count; ++i) {
            const Stage& stage = state_.stages[i];
            // The stage reads `current` throughout, so temp() must not hand out its buffer while
            // this stage evaluates.
            protected_ = current.pixels;
            Value color = evaluate(stage.color_op, stage.color_arg, current, diffuse, textures[i], stage);
            Value alpha = color;
            // Alpha gets its own evaluation only when its operation or arguments differ. Otherwise
            // the colour result already holds the right alpha.
            if (!same_operation(stage))
                alpha = evaluate(stage.alpha_op, stage.alpha_arg, current, diffuse, textures[i], stage);
            current = merge(color, alpha);
        }
        return current;
    }

private:
    // Bit i is set when argument i is read. Only lerp and multiply_add read argument 0.
    static uint32_t used_arguments(uint32_t op)
    {
        switch (op) {
        case texture_op::select_arg1: return 0b010;
        case texture_op::select_arg2: return 0b100;
        case texture_op::lerp:
        case texture_op::multiply_add: return 0b111;
        default: return 0b110;
        }
    }

    // Arguments that the operation never reads may differ without splitting the stage.
    static bool same_operation(const Stage& stage)
    {
        if (stage.color_op != stage.alpha_op)
            return false;
        const uint32_t used = used_arguments(stage.color_op);
        for (int i = 0; i < 3; ++i) {
            // Alpha replication changes nothing in the alpha channel.
            if ((used >> i & 1u) && (stage.color_arg[i] & ~0x20u) != (stage.alpha_arg[i] & ~0x20u))
                return false;
        }
        return true;
    }

    // Hands out the next buffer in the ring, skipping the protected one. If the buffer is the one
    // scaled_ describes, that record is dropped, since its run is about to be overwritten.
    uint32_t* temp()
    {
        uint32_t* t = temps_[next_++ % kTemps];
        if (t == protected_)
            t = temps_[next_++ % kTemps];
        if (t == scaled_.out)
            scaled_ = {};
        return t;
    }

    // Kernels take runs only, so a uniform operand is filled out into a temp first.
    const uint32_t* pixels(Value v)
    {
        if (v.varying())
            return v.pixels;
        uint32_t* t = temp();
        fill(t, v.color, n_);
        return t;
    }

    // The low four bits pick the source. 0x20 copies alpha into all four channels, and 0x10 then
    // inverts each channel. Example: 0x40112233 replicates to 0x40404040, then complements to
    // 0xBFBFBFBF.
    Value argument(uint32_t code, Value current, Value diffuse, Value texture, const Stage& stage)
    {
        Value v;
        switch (code & 0x0Fu) {
        case texture_arg::diffuse: v = diffuse; break;
        case texture_arg::current: v = current; break;
        case texture_arg::texture: v = texture; break;
        case texture_arg::texture_factor: v.color = state_.texture_factor; break;
        case texture_arg::constant: v.color = stage.constant; break;
        default: v.color = 0; break; // specular and temp hold black here
        }
        if (code & 0x20u) { // alpha replicate
            if (v.varying()) {
                uint32_t* t = temp();
                replicate_alpha(t, v.pixels, n_);
                v.pixels = t;
            } else {
                v.color = (v.color >> 24) * 0x01010101u;
            }
        }
        if (code & 0x10u) { // complement
            if (v.varying()) {
                uint32_t* t = temp();
                complement(t, v.pixels, n_);
                v.pixels = t;
            } else {
                v.color = ~v.color;
            }
        }
        return v;
    }

    Value evaluate(uint32_t op, const uint32_t* codes, Value current, Value diffuse, Value texture,
                   const Stage& stage)
    {
        Value a[3];
        const uint32_t used = used_arguments(op);
        for (int i = 0; i < 3; ++i) {
            if (used >> i & 1u)
                a[i] = argument(codes[i], current, diffuse, texture, stage);
        }
        switch (op) {
        case texture_op::select_arg1: return a[1];
        case texture_op::select_arg2: return a[2];
        case texture_op::modulate:
            // Modulating by opaque white changes nothing, so the other operand is returned as is,
            // and no buffer is used.
            if (!a[1].varying() && a[1].color == kWhite)
                return a[2];
            if (!a[2].varying() && a[2].color == kWhite)
                return a[1];
            if (a[1].varying() != a[2].varying()) {
                const Value& run = a[1].varying() ? a[1] : a[2];
                const uint32_t color = a[1].varying() ? a[2].color : a[1].color;
                Value result;
                // Saved first, because the temp() below may clear scaled_.
                const ScaledRun before = scaled_;
                uint32_t* out = temp();
                modulate_by(out, run.pixels, color, n_);
                // A run times a colour that was itself a source times one: that source
                // times both.
                if (before.count == 1 && run.pixels == before.out && out != before.out)
                    scaled_ = {before.source, {before.colors[0], color}, 2, out};
                else
                    scaled_ = {run.pixels, {color, 0}, 1, out};
                result.pixels = out;
                return result;
            }
            return binary(a[1], a[2], op_modulate, modulate);
        case texture_op::modulate_2x: return binary(a[1], a[2], op_modulate2x, modulate2x);
        case texture_op::lerp: return ternary(a[0], a[1], a[2], op_lerp, lerp);
        case texture_op::multiply_add: return ternary(a[0], a[1], a[2], op_multiply_add, multiply_add);
        // The weight is always the texture's own alpha, whatever the argument codes say.
        case texture_op::blend_texture_alpha: {
            Value f;
            if (texture.varying()) {
                uint32_t* t = temp();
                replicate_alpha(t, texture.pixels, n_);
                f.pixels = t;
            } else {
                f.color = (texture.color >> 24) * 0x01010101u;
            }
            return ternary(f, a[1], a[2], op_lerp, lerp);
        }
        default: return current; // unknown operations leave the colour as it is
        }
    }

    template <typename Scalar, typename Span>
    Value binary(Value a, Value b, Scalar scalar, Span span)
    {
        Value result;
        // Two uniform operands are combined once, per channel, without touching a buffer.
        if (!a.varying() && !b.varying()) {
            result.color = per_channel([&](int c) { return scalar(channel(a.color, c), channel(b.color, c)); });
            return result;
        }
        uint32_t* out = temp();
        span(out, pixels(a), pixels(b), n_);
        result.pixels = out;
        return result;
    }

    template <typename Scalar, typename Span>
    Value ternary(Value a, Value b, Value c, Scalar scalar, Span span)
    {
        Value result;
        if (!a.varying() && !b.varying() && !c.varying()) {
            result.color = per_channel(
                [&](int i) { return scalar(channel(a.color, i), channel(b.color, i), channel(c.color, i)); });
            return result;
        }
        // Uniform operands are expanded before the output buffer is taken, so that none of them
        // lands in it.
        const uint32_t* pa = pixels(a);
        const uint32_t* pb = pixels(b);
        const uint32_t* pc = pixels(c);
        uint32_t* out = temp();
        span(out, pa, pb, pc, n_);
        result.pixels = out;
        return result;
    }

    // The result takes red, green and blue from `color` and alpha from `alpha`. Example with
    // uniform values: 0x80FF0000 and 0x20000000 give 0x20FF0000.
    Value merge(Value color, Value alpha)
    {
        if (color == alpha)
            return color;
        Value result;
        if (!color.varying() && !alpha.varying()) {
            result.color = (color.color & 0x00FFFFFFu) | (alpha.color & 0xFF000000u);
            return result;
        }
        const uint32_t* pc = pixels(color);
        const uint32_t* pa = pixels(alpha);
        uint32_t* out = temp();
        merge_alpha(out, pc, pa, n_);
        result.pixels = out;
        return result;
    }

public:
    // The last run recorded as a source times one or two colours, or empty if that run's buffer
    // was reused.
    const ScaledRun& scaled() const { return scaled_; }

private:
    const PixelState& state_;
    uint32_t (*temps_)[kChunk];
    int n_;
    // Position in the temps ring. It only grows; temp() takes it modulo kTemps.
    int next_ = 0;
    const uint32_t* protected_ = nullptr;
    ScaledRun scaled_;
};

} // namespace

// Destination pixels as colours; formats without alpha read as opaque.
void load_destination(const ColorView& view, const uint8_t* row, uint32_t* out, int n)
{
    // a8r8g8b8 is copied byte for byte. x8r8g8b8 has its unused byte forced to 0xFF. Every other
    // format is decoded one pixel at a time.
    switch (view.format) {
    case Format::a8r8g8b8: std::memcpy(out, row, static_cast<size_t>(n) * 4); break;
    case Format::x8r8g8b8: {
        const Word* p = reinterpret_cast<const Word*>(row);
        for (int k = 0; k < n; ++k)
            out[k] = p[k] | 0xFF000000u;
        break;
    }
    default: {
        const uint32_t bytes = bytes_per_pixel(view.format);
        for (int k = 0; k < n; ++k)
            out[k] = decode_color(view.format, row + static_cast<size_t>(k) * bytes);
        break;
    }
    }
}

// For the 32-bit formats the mask is applied bit by bit, so a mask can keep some channels of the
// old pixel. Every other format writes or skips whole pixels: any nonzero mask writes all of its
// channels. A null mask writes every pixel.
void store(const ColorView& view, uint8_t* row, const uint32_t* color, const uint32_t* mask, int n)
{
    switch (view.format) {
    case Format::a8r8g8b8:
    case Format::x8r8g8b8: {
        const uint32_t pad = view.format == Format::x8r8g8b8 ? 0xFF000000u : 0u;
        Word* p = reinterpret_cast<Word*>(row);
        if (mask == nullptr) {
            for (int k = 0; k < n; ++k)
                p[k] = color[k] | pad;
        } else {
            for (int k = 0; k < n; ++k)
                p[k] = ((color[k] | pad) & mask[k]) | (p[k] & ~mask[k]);
        }
        break;
    }
    default: {
        const uint32_t bytes = bytes_per_pixel(view.format);
        for (int k = 0; k < n; ++k) {
            if (mask == nullptr || mask[k] != 0)
                encode_color(view.format, color[k], row + static_cast<size_t>(k) * bytes);
        }
        break;
    }
    }
}

// `scaled` may be null when the caller has no use for the record of scaled runs.
Value combine_stages(const PixelState& state, uint32_t (*temps)[kChunk], int n, Value diffuse, const Value* textures,
                     ScaledRun* scaled)
{
    Combiner combiner(state, temps, n);
    const Value result = combiner.run(diffuse, textures);
    if (scaled != nullptr)
        *scaled = combiner.scaled();
    return result;
}

} // namespace platform::gfx::raster::detail
