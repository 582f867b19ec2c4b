// The rasterizer's sampling: texel access and addressing, point and bilinear sampling of
// runs of pixels, the blend between two mip levels, the choice of levels and filter for a
// triangle, and the one pass that samples, colours and blends most sprites and particles.

#include "platform/gfx/raster_arith.h"
#include "platform/gfx/raster_kernels.h"
#include "platform/gfx/raster_pixels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace platform::gfx::raster::detail {

// --- texel access

template <Fetch K>
inline uint32_t texel(const Level& level, int x, int y, Format format)
{
    // The row offset is computed in ptrdiff_t so that y times pitch cannot overflow int on tall or
    // wide levels.
    const uint8_t* row = level.pixels + static_cast<ptrdiff_t>(y) * level.pitch;
    // Packed formats read a 32-bit word directly; xrgb forces the top byte to 0xFF so the texel is
    // opaque; any other format is decoded from level.bytes bytes per texel.
    if constexpr (K == Fetch::argb)
        return reinterpret_cast<const Word*>(row)[x];
    else if constexpr (K == Fetch::xrgb)
        return reinterpret_cast<const Word*>(row)[x] | 0xFF000000u;
    else
        return decode_color(format, row + static_cast<ptrdiff_t>(x) * level.bytes);
}

template <Fetch K>
inline uint32_t texel_addressed(const Stage& stage, const Level& level, int64_t x, int64_t y)
{
    x = address(x, level.width, stage.address_u);
    y = address(y, level.height, stage.address_v);
    // A negative index from address means the coordinate has no texel under the stage's addressing
    // mode, so the stage's border colour stands in.
    if (x < 0 || y < 0)
        return stage.border;
    return texel<K>(level, static_cast<int>(x), static_cast<int>(y), stage.format);
}

// Point samples of a level whose sides are powers of two and whose rows lie back to back:
// the texel index is (y << shift) | x. The coordinates only matter modulo the level's
// size, so 32 bits of them suffice.
TexelRun point_run(const Level& level, int64_t u, int64_t v, int64_t du, int64_t dv, uint32_t pad)
{
    TexelRun run;
    run.kind = TexelRun::Kind::point;
    run.texels = reinterpret_cast<const uint32_t*>(level.pixels);
    // Truncating to 32 bits keeps the low bits, which are the only ones the masks below look at,
    // so wrapping stays exact.
    run.u = static_cast<uint32_t>(u);
    run.v = static_cast<uint32_t>(v);
    run.du = static_cast<uint32_t>(du);
    run.dv = static_cast<uint32_t>(dv);
    // The width is a power of two, so the shift is its log2. For example, width 256 gives shift 8
    // and x_mask 255, and the texel index is (y << 8) | x.
    run.shift = static_cast<uint32_t>(std::countr_zero(static_cast<uint32_t>(level.width)));
    run.x_mask = static_cast<uint32_t>(level.width - 1);
    run.y_mask = static_cast<uint32_t>(level.height - 1);
    run.pad = pad;
    return run;
}

// Coordinates are texel units of the level in 16.16 fixed point; a point sample takes
// the texel the coordinate lies in, a linear one the four around it (texel centres
// at +0.5).
template <Fetch K, bool Pow2>
void sample_point(const Stage& stage, const Level& level, int64_t u, int64_t v, int64_t du, int64_t dv,
                  uint32_t* __restrict out, int n)
{
    if constexpr (Pow2) {
        const int wm = level.width - 1;
        const int hm = level.height - 1;
        // Packed words in rows that lie back to back go straight to the paint kernel with an empty
        // Paint. The unscaled, axis-aligned case is excluded and handled below.
        if (K != Fetch::other && level.pitch == level.width * 4 && !(du == 65536 && dv == 0)) {
            kernels().paint(point_run(level, u, v, du, dv, K == Fetch::xrgb ? 0xFF000000u : 0u), Paint{},
                            reinterpret_cast<uint8_t*>(out), n);
            return;
        }
        // This path is also reached when rows are padded (pitch differs from width * 4), since it
        // indexes through the pitch.
        if (du == 65536 && dv == 0 && K != Fetch::other) {
            // Unscaled and axis-aligned: runs of one texel row.
            const Word* row = reinterpret_cast<const Word*>(
                level.pixels + static_cast<ptrdiff_t>(static_cast<int>(v >> 16) & hm) * level.pitch);
            int x = static_cast<int>(u >> 16) & wm;
            int k = 0;
            while (k < n) {
                // Each copy stops at the row's end and then restarts at x = 0. For example, width
                // 8, x = 6, n = 5 copies texels 6 and 7, then 0, 1 and 2.
                const int run = std::min(n - k, level.width - x);
                for (int i = 0; i < run; ++i)
                    out[k + i] = row[x + i] | (K == Fetch::xrgb ? 0xFF000000u : 0u);
                k += run;
                x = 0;
            }
            return;
        }
        // Other formats, or packed ones with padded rows and a scaled or rotated step, mask each
        // coordinate per pixel.
        for (int k = 0; k < n; ++k) {
            out[k] = texel<K>(level, static_cast<int>(u >> 16) & wm, static_cast<int>(v >> 16) & hm, stage.format);
            u += du;
            v += dv;
        }
    } else {
        // Sides that are not powers of two go through address() for every texel, which handles
        // wrapping, clamping and the border.
        for (int k = 0; k < n; ++k) {
            out[k] = texel_addressed<K>(stage, level, u >> 16, v >> 16);
            u += du;
            v += dv;
        }
    }
}





template <Fetch K, bool Pow2>
void sample_linear(const Stage& stage, const Level& level, int64_t u, int64_t v, int64_t du, int64_t dv,
                   uint32_t* __restrict out, int n)
{
    // Moves the start back half a texel (32768 is 0.5 in 16.16), so the integer part names the
    // top-left of the four texels and the fraction is the weight toward the next one. For example,
    // u = 3.75 texels becomes 3.25: x0 = 3, and the sample lies a quarter of the way to x1 = 4.
    u -= 32768;
    v -= 32768;
    if constexpr (K != Fetch::other) {
        // Packed formats hand the whole run to linear_run and the paint kernel. out is written as
        // a byte row with no colouring.
        const LinearRun linear = linear_run(stage, level, u, v, du, dv, n, K == Fetch::xrgb ? 0xFF000000u : 0u);
        TexelRun run;
        run.kind = TexelRun::Kind::linear;
        run.linear = &linear;
        kernels().paint(run, Paint{}, reinterpret_cast<uint8_t*>(out), n);
    } else {
        Quads q;
        if constexpr (Pow2) {
            const uint32_t wm = static_cast<uint32_t>(level.width - 1);
            const uint32_t hm = static_cast<uint32_t>(level.height - 1);
            // Coordinates only matter modulo the level's size: 32 bits of them suffice.
            uint32_t uu = static_cast<uint32_t>(u), vv = static_cast<uint32_t>(v);
            const uint32_t duu = static_cast<uint32_t>(du), dvv = static_cast<uint32_t>(dv);
            for (int k = 0; k < n; ++k) {
                const uint32_t x0 = (uu >> 16) & wm, y0 = (vv >> 16) & hm;
                // The neighbour wraps through the mask, so a texel at x0 = wm pairs with x1 = 0.
                const uint32_t x1 = (x0 + 1) & wm, y1 = (y0 + 1) & hm;
                const uint8_t* row0 = level.pixels + static_cast<ptrdiff_t>(y0) * level.pitch;
                const uint8_t* row1 = level.pixels + static_cast<ptrdiff_t>(y1) * level.pitch;
                q.c00[k] = decode_color(stage.format, row0 + x0 * level.bytes);
                q.c10[k] = decode_color(stage.format, row0 + x1 * level.bytes);
                q.c01[k] = decode_color(stage.format, row1 + x0 * level.bytes);
                q.c11[k] = decode_color(stage.format, row1 + x1 * level.bytes);
                // The weight is bits 8 to 15 of the 16.16 coordinate, the top 8 bits of the
                // fraction. For example, a fraction of 0x4000 (a quarter) gives 0x40 = 64.
                q.fx[k] = spread_weight((uu >> 8) & 0xFFu);
                q.fy[k] = spread_weight((vv >> 8) & 0xFFu);
                uu += duu;
                vv += dvv;
            }
        } else {
            for (int k = 0; k < n; ++k) {
                const int64_t x0 = u >> 16;
                const int64_t y0 = v >> 16;
                q.c00[k] = texel_addressed<K>(stage, level, x0, y0);
                q.c10[k] = texel_addressed<K>(stage, level, x0 + 1, y0);
                q.c01[k] = texel_addressed<K>(stage, level, x0, y0 + 1);
                q.c11[k] = texel_addressed<K>(stage, level, x0 + 1, y0 + 1);
                q.fx[k] = spread_weight(static_cast<uint32_t>(u >> 8) & 0xFFu);
                q.fy[k] = spread_weight(static_cast<uint32_t>(v >> 8) & 0xFFu);
                u += du;
                v += dv;
            }
        }
        // bilerp_span mixes the four corners of each pixel by fx and fy into q.result, which is
        // then copied out.
        kernels().bilerp_span(q, n);
        std::memcpy(out, q.result, static_cast<size_t>(n) * sizeof(uint32_t));
    }
}

// A linear sample that stays on texel centres is a point sample.
inline bool on_centres(int64_t u, int64_t v, int64_t du, int64_t dv)
{
    // Start coordinates exactly half a texel past an integer, with whole-texel steps, keep every
    // sample on a centre, so both bilinear weights are zero. For example, u = 0x28000 (2.5) with
    // du = 0x10000 qualifies.
    return ((u - 32768) & 0xFFFF) == 0 && ((v - 32768) & 0xFFFF) == 0 && (du & 0xFFFF) == 0 && (dv & 0xFFFF) == 0;
}

template <Fetch K>
void sample_level_as(const Stage& stage, Filter filter, const Level& level, int64_t u, int64_t v, int64_t du,
                     int64_t dv, uint32_t* out, int n)
{
    // Downgrading to point gives the same colours with one fetch per pixel instead of four.
    if (filter == Filter::linear && on_centres(u, v, du, dv))
        filter = Filter::point;
    if (filter == Filter::point) {
        if (stage.wrap_pow2)
            sample_point<K, true>(stage, level, u, v, du, dv, out, n);
        else
            sample_point<K, false>(stage, level, u, v, du, dv, out, n);
    } else {
        if (stage.wrap_pow2)
            sample_linear<K, true>(stage, level, u, v, du, dv, out, n);
        else
            sample_linear<K, false>(stage, level, u, v, du, dv, out, n);
    }
}

void sample_level(const Stage& stage, Filter filter, const Level& level, int64_t u, int64_t v, int64_t du,
                  int64_t dv, uint32_t* out, int n)
{
    // Turns the stage's runtime fetch kind into the template argument, so the per-texel branch on
    // format is resolved at compile time.
    switch (stage.fetch) {
    case Fetch::argb: sample_level_as<Fetch::argb>(stage, filter, level, u, v, du, dv, out, n); break;
    case Fetch::xrgb: sample_level_as<Fetch::xrgb>(stage, filter, level, u, v, du, dv, out, n); break;
    case Fetch::other: sample_level_as<Fetch::other>(stage, filter, level, u, v, du, dv, out, n); break;
    }
}

inline int64_t to_fixed(double texels)
{
    // Far outside any texture; keeps the conversion defined for absurd coordinates.
    constexpr double kLimit = 1e11;
    // The clamp keeps the product near 6.6e15, well inside int64_t, before rounding.
    return round_half_away(std::clamp(texels, -kLimit, kLimit) * 65536.0);
}

// 16.16 from a value in 1/2^32, rounded.


// Samples n pixels of a row of an affine triangle; (dx, dy) is the first pixel's
// offset from the triangle's reference pixel.
void sample_span(const Stage& stage, const Sampler& sampler, int64_t dx, int64_t dy, uint32_t* out,
                 uint32_t* spare, int n)
{
    // A second level is sampled only when there is a blend weight. It lands in spare and
    // blend_levels mixes it into out by mip_weight.
    const int levels = sampler.mip_weight != 0 ? 2 : 1;
    for (int i = 0; i < levels; ++i) {
        const FixedPlane& pu = sampler.u[i];
        const FixedPlane& pv = sampler.v[i];
        // Each plane gives a coordinate as ref plus dx and dy multiples of its per-pixel steps.
        // Along a row only x advances, so pu.dx and pv.dx are the steps. to_16 brings all of them
        // to 16.16.
        sample_level(stage, sampler.filter, sampler.level[i], to_16(pu.ref + dx * pu.dx + dy * pu.dy),
                     to_16(pv.ref + dx * pv.dx + dy * pv.dy), to_16(pu.dx), to_16(pv.dx), i == 0 ? out : spare, n);
    }
    if (levels == 2)
        kernels().blend_levels(sampler.mip_weight, out, spare, n);
}

// One sample at normalised (u, v).
void sample_at(const Stage& stage, const Sampler& sampler, double u, double v, uint32_t* out, uint32_t* spare)
{
    const int levels = sampler.mip_weight != 0 ? 2 : 1;
    for (int i = 0; i < levels; ++i) {
        const Level& level = sampler.level[i];
        // Normalised coordinates are scaled by each level's own size, since the two levels differ
        // in size. The step is zero because only one sample is taken.
        sample_level(stage, sampler.filter, level, to_fixed(u * level.width), to_fixed(v * level.height), 0, 0,
                     i == 0 ? out : spare, 1);
    }
    if (levels == 2)
        kernels().blend_levels(sampler.mip_weight, out, spare, 1);
}

// --- the stages and the blend of most sprites and particles in one pass: a texture, or
// a texture times one or two colours, blended into a 32-bit row

void sample_paint(const Stage& stage, const Sampler& sampler, int64_t dx, int64_t dy, const Paint& paint,
                  uint8_t* row, uint32_t* texels, uint32_t* spare, int n)
{
    TexelRun run;
    // The fast paths need a single level and packed words. Everything else falls to the general
    // path at the end, which samples into texels first.
    if (sampler.mip_weight == 0 && stage.fetch != Fetch::other) {
        const FixedPlane& pu = sampler.u[0];
        const FixedPlane& pv = sampler.v[0];
        const int64_t u = to_16(pu.ref + dx * pu.dx + dy * pu.dy), v = to_16(pv.ref + dx * pv.dx + dy * pv.dy);
        const int64_t du = to_16(pu.dx), dv = to_16(pv.dx);
        const Level& level = sampler.level[0];
        const uint32_t pad = stage.fetch == Fetch::xrgb ? 0xFF000000u : 0u;
        const bool linear = sampler.filter == Filter::linear && !on_centres(u, v, du, dv);
        if (linear) {
            // The half-texel shift is applied here because linear_run is called directly rather
            // than through sample_linear.
            const LinearRun filtered = linear_run(stage, level, u - 32768, v - 32768, du, dv, n, pad);
            run.kind = TexelRun::Kind::linear;
            // run.linear points at a local, so it is valid only for the paint call that follows;
            // returning at once keeps it so.
            run.linear = &filtered;
            kernels().paint(run, paint, row, n);
            return;
        }
        if (stage.wrap_pow2 && level.pitch == level.width * 4) {
            const int x = static_cast<int>(u >> 16) & (level.width - 1);
            if (du == 65536 && dv == 0) {
                // Unscaled and axis-aligned: a stretch of one texel row, unless it wraps.
                if (x + n <= level.width) {
                    const int y = static_cast<int>(v >> 16) & (level.height - 1);
                    // The kernel reads straight from the texture row, with no copy into texels.
                    run.texels = reinterpret_cast<const uint32_t*>(level.pixels + static_cast<ptrdiff_t>(y) * level.pitch) + x;
                    run.pad = pad;
                    kernels().paint(run, paint, row, n);
                    return;
                }
            } else {
                kernels().paint(point_run(level, u, v, du, dv, pad), paint, row, n);
                return;
            }
        }
    }
    // General path: the texels are sampled, and blended between levels if needed, into the texels
    // buffer, and then painted from there.
    sample_span(stage, sampler, dx, dy, texels, spare, n);
    run.texels = texels;
    kernels().paint(run, paint, row, n);
}

// --- sampler choice

Sampler choose_sampler(const Stage& stage, double dudx, double dvdx, double dudy, double dvdy)
{
    Sampler sampler;
    const TextureView& view = *stage.texture;
    // rho2 is the squared length of the longer of the two derivative vectors, one per screen axis.
    // Above 1 the footprint covers more than one texel per pixel.
    const double rho2 = std::max(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy);
    uint32_t filter = stage.mag_filter;
    int level = 0;
    uint32_t weight = 0;
    // Without levels to choose between, only the filter depends on the footprint's size.
    if (rho2 > 1.0 && std::isfinite(rho2)) {
        filter = stage.min_filter;
        if (stage.mip_filter != texture_filter::none) {
            // lambda is log2 of sqrt(rho2). For example, rho2 = 16 gives lambda = 2, and point mip
            // selection picks floor(2.5) = 2, capped at the last level.
            const double lambda = 0.5 * std::log2(rho2);
            const int last = static_cast<int>(view.level_count) - 1;
            if (stage.mip_filter == texture_filter::point) {
                level = static_cast<int>(std::min<double>(last, std::floor(lambda + 0.5)));
            } else {
                // With linear mip blending, rho2 = 32 gives lambda = 2.5, so base = 2 and weight =
                // 128 between levels 2 and 3. Past the last level it stays on the last level with
                // weight 0.
                const double base = std::floor(lambda);
                if (base >= last) {
                    level = last;
                } else {
                    level = static_cast<int>(base);
                    // The cap keeps the weight in 8 bits: a fraction just under 1 would otherwise
                    // give 256.
                    weight = std::min(255u, static_cast<uint32_t>((lambda - base) * 256.0));
                }
            }
        }
    }
    // Both none and point map to point sampling; any other filter value means linear.
    sampler.filter = filter == texture_filter::none || filter == texture_filter::point ? Filter::point : Filter::linear;
    auto make_level = [&](int index) {
        const LevelView& source = view.levels[static_cast<size_t>(index)];
        Level result;
        result.pixels = source.pixels;
        result.pitch = source.pitch;
        result.width = static_cast<int32_t>(source.width);
        result.height = static_cast<int32_t>(source.height);
        // Bytes per texel come from the texture's format, which is the same for every level.
        result.bytes = static_cast<int32_t>(bytes_per_pixel(view.format));
        return result;
    };
    sampler.level[0] = make_level(level);
    // level + 1 exists here, since a nonzero weight is set only when base < last.
    if (weight != 0) {
        sampler.level[1] = make_level(level + 1);
        sampler.mip_weight = weight;
    }
    return sampler;
}
} // namespace platform::gfx::raster::detail
