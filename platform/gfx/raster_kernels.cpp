// The vector kernels of the rasterizer's pixel stage, built once per clone, and their
// plain references channel by channel.

#include "platform/gfx/raster_kernels.h"

#include "platform/gfx/raster_arith.h"

#include <algorithm>
#include <climits>
#include <cstring>

#if QUILLO_HAS_VECTOR_CLONES
// Declares the builtins of the wide units (gathers, the high halves of products), which
// only the kernels built for those units call.
#include <immintrin.h>
#endif

namespace platform::gfx::raster::detail {

namespace {

// C++ division truncates toward zero, so when the remainder is nonzero and the signs differ the
// truncated quotient sits one above the floor. For example, −7 / 2 truncates to −3, the remainder
// −1 is nonzero and the signs differ, so the result is −4. d must not be zero.
int64_t floor_quotient(int64_t n, int64_t d)
{
    const int64_t q = n / d;
    return q - ((n % d != 0 && (n < 0) != (d < 0)) ? 1 : 0);
}

// Truncation already gives the ceiling when the signs differ, so one is added only for an inexact
// quotient of like signs. For example, 7 / 2 gives 3 + 1 = 4, while −7 / 2 stays −3.
int64_t ceil_quotient(int64_t n, int64_t d)
{
    const int64_t q = n / d;
    return q + ((n % d != 0 && (n < 0) == (d < 0)) ? 1 : 0);
}

// Narrows [from, to) to the pixels k whose footprint lies inside a side of `size` texels
// along one axis: 0 ≤ (c + k·d) >> 16 ≤ size − 2, that is 0 ≤ c + k·d ≤ hi.
void inside_along(int64_t c, int64_t d, int64_t size, int64_t& from, int64_t& to)
{
    // hi is the last 16.16 coordinate whose integer part is size − 2, so the right or lower
    // neighbour (size − 1) is still inside. For size 4, hi = 3·65536 − 1 = 196607, and 196607 >>
    // 16 = 2.
    const int64_t hi = (size - 1) * 65536 - 1;
    // With no step every pixel shares the coordinate c, so the whole range is kept or emptied;
    // setting to = from makes it empty.
    if (d == 0) {
        if (c < 0 || c > hi)
            to = from;
        return;
    }
    // k·d ≥ −c and k·d ≤ hi − c; a step of one texel (as unscaled sprites and particles
    // have) needs no division.
    int64_t first, last;
    // The arithmetic shift of c is floor(c / 65536), so its negation is ceil(−c / 65536). For
    // example, c = −32768 (half a texel left), size 4: first = 1, last = (196607 + 32768) >> 16 =
    // 3, so pixels 1..3 are inside.
    if (d == 65536) {
        first = -(c >> 16);
        last = (hi - c) >> 16;
    } else if (d > 0) {
        first = ceil_quotient(-c, d);
        last = floor_quotient(hi - c, d);
    } else {
        first = ceil_quotient(hi - c, d);
        last = floor_quotient(-c, d);
    }
    // This intersects with the range narrowed so far. to is exclusive, hence last + 1, and first >
    // last leaves to ≤ from, an empty range.
    from = std::max(from, first);
    to = std::min(to, last + 1);
}

} // namespace

// The run keeps its inputs for the kernels and marks the pixels [inside_from, inside_to) whose
// whole 2×2 footprint lies in the level. Those are only set when that range is non-empty,
// otherwise they keep LinearRun's initial values.
LinearRun linear_run(const Stage& stage, const Level& level, int64_t u, int64_t v, int64_t du, int64_t dv, int n,
                     uint32_t pad)
{
    LinearRun r;
    r.stage = &stage;
    r.level = &level;
    r.u = u;
    r.v = v;
    r.du = du;
    r.dv = dv;
    r.pad = pad;
    // Inside, the coordinates fit 32 bits unsigned.
    if (level.width < 2 || level.height < 2 || level.width > 65536 || level.height > 65536)
        return r;
    // Start with all n pixels, then narrow by u and then by v. The second pass is skipped once the
    // range is empty.
    int64_t from = 0, to = n;
    inside_along(u, du, level.width, from, to);
    if (from < to)
        inside_along(v, dv, level.height, from, to);
    if (from < to) {
        r.inside_from = static_cast<int>(from);
        r.inside_to = static_cast<int>(to);
    }
    return r;
}

namespace {

// The 32-bit texel (x, y) of a level.
uint32_t level_word(const Level& level, int64_t x, int64_t y)
{
    // pitch is in bytes and a texel is 4 bytes; memcpy reads the word without assuming the row is
    // aligned.
    uint32_t word;
    std::memcpy(&word, level.pixels + y * level.pitch + x * 4, 4);
    return word;
}

// The four texels of a bilinear footprint whose top-left texel is (x0, y0), through the
// stage's address modes: top left, top right, bottom left, bottom right.
void footprint(const LinearRun& r, int64_t x0, int64_t y0, uint32_t (&c)[4])
{
    // A negative index from address() means the texel falls outside under that mode. It then takes
    // the stage's border colour, which is not OR'd with pad, while level texels get r.pad.
    const Level& level = *r.level;
    const Stage& stage = *r.stage;
    const int64_t xs[2] = {address(x0, level.width, stage.address_u), address(x0 + 1, level.width, stage.address_u)};
    const int64_t ys[2] = {address(y0, level.height, stage.address_v),
                           address(y0 + 1, level.height, stage.address_v)};
    for (int i = 0; i < 4; ++i) {
        // Bit 0 of i picks the column and bit 1 the row, giving the order top left, top right,
        // bottom left, bottom right.
        const int64_t x = xs[i & 1], y = ys[i >> 1];
        c[i] = x < 0 || y < 0 ? stage.border : level_word(level, x, y) | r.pad;
    }
}

// The kernels' bodies, built into each clone.
namespace body {

// --- painting: texels (given, point or bilinear samples) times colours, into a row

// Four pixels a step in 16-byte vectors, for every processor; eight in 32-byte ones (two
// halves side by side, see simd::low) where the wide units are, which also gather texels.
struct Four {
    static constexpr int pixels = 4;
    using Bytes = simd::u8x16;
    using Lanes = simd::u16x8; // half of the pixels' channels, widened
    using Words = simd::u32x4;
    using Signed = int32_t __attribute__((vector_size(16)));
    // wide selects, at compile time, the masked loads and stores, gathers and high-half multiply
    // that only Eight's clone is built to run.
    static constexpr bool wide = false;
};
#if QUILLO_HAS_VECTOR_CLONES
struct Eight {
    static constexpr int pixels = 8;
    using Bytes = simd::u8x32;
    using Lanes = simd::u16x16;
    using Words = simd::u32x8;
    using Signed = int32_t __attribute__((vector_size(32)));
    static constexpr bool wide = true;
};
#endif

// The vector {0, 1, …, pixels − 1}, used for per-pixel coordinate ramps and for the masks of
// partial groups.
template <typename W>
[[gnu::always_inline]] inline typename W::Words iota()
{
    typename W::Words v;
    for (int i = 0; i < W::pixels; ++i)
        v[i] = static_cast<uint32_t>(i);
    return v;
}

// The first `count` pixels of a group at p (the rest zeros), and back: the wide units
// load and store the part with a mask.
template <typename W>
[[gnu::always_inline]] inline typename W::Bytes load_group(const void* p, int count)
{
    // Zero-initialised, so on the memcpy path the lanes past count are zeros.
    typename W::Bytes v{};
    if (count == W::pixels) {
        std::memcpy(&v, p, sizeof v);
        return v;
    }
#if QUILLO_HAS_VECTOR_CLONES
    if constexpr (W::wide) {
        using Ints = int __attribute__((vector_size(32)));
        // A vector comparison yields all ones in lanes whose index is below count. maskload reads
        // only those lanes and zeros the others, so nothing past the last pixel is read.
        const auto mask = reinterpret_cast<Ints>(iota<W>() < static_cast<uint32_t>(count));
        return reinterpret_cast<typename W::Bytes>(
            __builtin_ia32_maskloadd256(static_cast<const Ints*>(p), mask));
    }
#endif
    std::memcpy(&v, p, static_cast<size_t>(count) * 4);
    return v;
}
template <typename W>
[[gnu::always_inline]] inline void store_group(void* p, typename W::Bytes v, int count)
{
    // Only the first count pixels are written, so bytes past the end of a short last group keep
    // their values.
    if (count == W::pixels) {
        std::memcpy(p, &v, sizeof v);
        return;
    }
#if QUILLO_HAS_VECTOR_CLONES
    if constexpr (W::wide) {
        using Ints = int __attribute__((vector_size(32)));
        const auto mask = reinterpret_cast<Ints>(iota<W>() < static_cast<uint32_t>(count));
        __builtin_ia32_maskstored256(static_cast<Ints*>(p), mask, reinterpret_cast<Ints>(v));
        return;
    }
#endif
    std::memcpy(p, &v, static_cast<size_t>(count) * 4);
}

// t/255 rounded, t ≤ 255·255 (as simd::div255): one multiply keeping the high half where
// the wide units have it.
template <typename W>
[[gnu::always_inline]] inline typename W::Lanes div255(typename W::Lanes t)
{
#if QUILLO_HAS_VECTOR_CLONES
    if constexpr (W::wide) {
        using Halves = short __attribute__((vector_size(32)));
        // (t + 128)·257 >> 16 rounds t/255 and stays within 16 bits for t ≤ 255·255. For example,
        // t = 128 gives 256·257 = 65792 >> 16 = 1, t = 127 gives 65535 >> 16 = 0, and t = 65025
        // gives 255.
        t += 128;
        return reinterpret_cast<typename W::Lanes>(
            __builtin_ia32_pmulhuw256(reinterpret_cast<Halves>(t), Halves{} + 257));
    }
#endif
    return simd::div255(t);
}

// Texels at word indices of `base`.
template <typename W>
[[gnu::always_inline]] inline typename W::Words fetch(const uint8_t* base, typename W::Words index)
{
#if QUILLO_HAS_VECTOR_CLONES
    if constexpr (W::wide) {
        using Ints = int __attribute__((vector_size(32)));
        // Each lane is loaded from base + index·4 with every lane enabled (mask −1). The indices
        // are taken as signed 32-bit ints, which is why paint_linear checks that its indices fit
        // INT32_MAX before gathering.
        return reinterpret_cast<typename W::Words>(__builtin_ia32_gathersiv8si(
            Ints{}, reinterpret_cast<const int*>(base), reinterpret_cast<Ints>(index), Ints{} - 1, 4));
    }
#endif
    typename W::Words v;
    for (int i = 0; i < W::pixels; ++i) {
        uint32_t word;
        std::memcpy(&word, base + static_cast<size_t>(index[i]) * 4, 4);
        v[i] = word;
    }
    return v;
}

// What a Paint does, in vectors: each colour in every pixel's four lanes.
template <typename W>
struct Brush {
    // There is room for two colours; only the first `colors` entries are set and used.
    typename W::Lanes color[2];
    int colors;
    typename W::Bytes pad;
    [[gnu::always_inline]] explicit Brush(const Paint& paint) : colors(paint.color_count)
    {
        for (int k = 0; k < colors; ++k)
            color[k] = simd::low(reinterpret_cast<typename W::Bytes>(typename W::Words{} + paint.colors[k]));
        pad = reinterpret_cast<typename W::Bytes>(typename W::Words{} + paint.pad);
    }
};

// Paints pixels [0, count) of a group from their colours, split as simd::low and
// simd::high split them, over those at `under` into `at` (most often the same).
template <typename W, BlendKind B>
[[gnu::always_inline]] inline void paint_lanes(typename W::Lanes lo, typename W::Lanes hi, const Brush<W>& brush,
                                               const uint8_t* under, uint8_t* at, int count)
{
    using Lanes = typename W::Lanes;
    // The colours multiply in turn, each product of two bytes (at most 255·255, within 16 bits)
    // rounded back to a byte. For example, texel 200 times colour 128 gives 25600 / 255 = 100.
    for (int k = 0; k < brush.colors; ++k) {
        lo = div255<W>(lo * brush.color[k]);
        hi = div255<W>(hi * brush.color[k]);
    }
    // copy ignores the destination, so `under` is not read.
    if constexpr (B != BlendKind::copy) {
        const typename W::Bytes d = load_group<W>(under, count);
        const Lanes dl = simd::low(d), dh = simd::high(d);
        if constexpr (B == BlendKind::alpha) {
            const Lanes al = simd::alphas(lo), ah = simd::alphas(hi);
            // Source alpha comes from the texel after the brush colours, and it also scales the
            // alpha channel itself. For example, s = 200, a = 128, d = 100 gives (25600 + 12700) /
            // 255 = 150.
            lo = div255<W>(lo * al + dl * (255 - al));
            hi = div255<W>(hi * ah + dh * (255 - ah));
        } else if constexpr (B == BlendKind::add) {
            // Sums reach 510 in the 16-bit lanes and are clamped to 255 before packing to bytes.
            lo += dl;
            hi += dh;
            lo = lo > 255 ? 255 : lo;
            hi = hi > 255 ? 255 : hi;
        } else {
            // add_alpha scales the source by its alpha, adds the destination and clamps at 255.
            lo = div255<W>(lo * simd::alphas(lo)) + dl;
            hi = div255<W>(hi * simd::alphas(hi)) + dh;
            lo = lo > 255 ? 255 : lo;
            hi = hi > 255 ? 255 : hi;
        }
    }
    // pad is OR'd after packing, so its bits are set in every stored pixel whatever the blend
    // produced.
    store_group<W>(at, simd::pack(lo, hi) | brush.pad, count);
}

// Colours given one per pixel, over `under` into `row`.
template <typename W, BlendKind B>
[[gnu::always_inline]] inline void paint_given(const uint32_t* colors, uint32_t pad, const Brush<W>& brush,
                                               const uint8_t* under, uint8_t* row, int n)
{
    const auto pads = reinterpret_cast<typename W::Bytes>(typename W::Words{} + pad);
    for (int p = 0; p < n; p += W::pixels) {
        // The last group can be short. For example, with n = 10 and Four the groups hold 4, 4 and
        // 2 pixels.
        const int count = std::min(W::pixels, n - p);
        // Lanes past count get pad as well but are never stored.
        const typename W::Bytes texels = load_group<W>(colors + p, count) | pads;
        paint_lanes<W, B>(simd::low(texels), simd::high(texels), brush, under + 4 * p, row + 4 * p, count);
    }
}

// The blends of Kernels: source colours over `dst` into `out`.
template <typename W, BlendKind B>
[[gnu::always_inline]] inline void blend(uint8_t* out, const uint32_t* src, const uint8_t* dst, int n, uint32_t pad)
{
    // The source words enter as given texels with no texel pad. The blend's pad is OR'd into each
    // stored word, as blend_plain does.
    Paint plain;
    plain.blend = B;
    plain.pad = pad;
    paint_given<W, B>(src, 0, Brush<W>(plain), dst, out, n);
}

template <typename W, BlendKind B>
[[gnu::always_inline]] inline void paint_point(const TexelRun& t, const Brush<W>& brush, uint8_t* row, int n)
{
    using Words = typename W::Words;
    // Coordinates are 16.16 in unsigned 32-bit lanes and wrap modulo 2^32, as plain_texel's
    // uint32_t arithmetic does. The masks wrap the texel indices and shift places the row.
    const auto* base = reinterpret_cast<const uint8_t*>(t.texels);
    Words u = Words{} + t.u + iota<W>() * t.du, v = Words{} + t.v + iota<W>() * t.dv;
    // Each lane moves on by a whole group per step. For example, with du = 0x8000 (half a texel)
    // and Four, the lanes start at u, u + 0x8000, u + 0x10000, u + 0x18000 and advance by 0x20000.
    const uint32_t step_u = t.du * W::pixels, step_v = t.dv * W::pixels;
    for (int p = 0; p < n; p += W::pixels) {
        const int count = std::min(W::pixels, n - p);
        const Words index = ((v >> 16) & t.y_mask) << t.shift | ((u >> 16) & t.x_mask);
        u += step_u;
        v += step_v;
        const auto texels = reinterpret_cast<typename W::Bytes>(fetch<W>(base, index) | t.pad);
        // The row is both `under` and `at`, so the paint blends in place.
        paint_lanes<W, B>(simd::low(texels), simd::high(texels), brush, row + 4 * p, row + 4 * p, count);
    }
}

// The four texels of a group's pixels, each corner in one vector.
template <typename W>
struct Corners {
    // c10 is the right-hand neighbour (x + 1) and c01 the one below (y + 1), the same order as
    // footprint's c[0..3].
    typename W::Words c00, c10, c01, c11;
};

// A group inside the level, its first pixel's coordinates (uu, vv): each pixel's two
// texel pairs are two 8-byte loads.
template <typename W>
[[gnu::always_inline]] inline Corners<W> inside_loaded(const Level& level, uint32_t uu, uint32_t vv, uint32_t du,
                                                      uint32_t dv)
{
    constexpr int P = W::pixels;
    const ptrdiff_t pitch = level.pitch;
    // top holds each pixel's pair (x, x + 1) from row y, and bottom the same pair from row y + 1.
    alignas(32) uint32_t top[2 * P], bottom[2 * P];
    for (int j = 0; j < P; ++j) {
        // Only full groups inside [inside_from, inside_to) reach here, so both texels of each
        // 8-byte read lie in the level. uu and vv fit 32 bits there because linear_run admits only
        // sides up to 65536.
        const uint8_t* at = level.pixels + static_cast<ptrdiff_t>(vv >> 16) * pitch + (uu >> 16) * 4;
        std::memcpy(top + 2 * j, at, 8);
        std::memcpy(bottom + 2 * j, at + pitch, 8);
        uu += du;
        vv += dv;
    }
    Corners<W> c;
    // This transposes the interleaved pairs into one vector per corner.
    for (int j = 0; j < P; ++j) {
        c.c00[j] = top[2 * j];
        c.c10[j] = top[2 * j + 1];
        c.c01[j] = bottom[2 * j];
        c.c11[j] = bottom[2 * j + 1];
    }
    return c;
}

// The same with the wide units' gathers: the pairs of pixels 0, 1, 4, 5 and of 2, 3, 6, 7
// in two vectors each, whose halves then interleave into corners in pixel order.
template <typename W>
[[gnu::always_inline]] inline Corners<W> inside_gathered(const Level& level, typename W::Words u,
                                                        typename W::Words v)
{
    Corners<W> c{};
#if QUILLO_HAS_VECTOR_CLONES
    if constexpr (W::wide) {
        using Quads = long long __attribute__((vector_size(32)));
        using Index = int __attribute__((vector_size(16)));
        // The word index of each pixel's top-left texel is row·(pitch / 4) + column. A 64-bit
        // gather at that index with scale 4 brings the texel and its right-hand neighbour
        // together.
        const typename W::Words index = (v >> 16) * static_cast<uint32_t>(level.pitch / 4) + (u >> 16);
        const auto first = reinterpret_cast<Index>(__builtin_shufflevector(index, index, 0, 1, 4, 5));
        const auto second = reinterpret_cast<Index>(__builtin_shufflevector(index, index, 2, 3, 6, 7));
        const auto* top = reinterpret_cast<const long long*>(level.pixels);
        // The same indices from a base one pitch further down read the row below.
        const auto* bottom = reinterpret_cast<const long long*>(level.pixels + level.pitch);
        const auto t0 = reinterpret_cast<typename W::Words>(__builtin_ia32_gathersiv4di(Quads{}, top, first, Quads{} - 1, 4));
        const auto t1 = reinterpret_cast<typename W::Words>(__builtin_ia32_gathersiv4di(Quads{}, top, second, Quads{} - 1, 4));
        const auto b0 = reinterpret_cast<typename W::Words>(__builtin_ia32_gathersiv4di(Quads{}, bottom, first, Quads{} - 1, 4));
        const auto b1 = reinterpret_cast<typename W::Words>(__builtin_ia32_gathersiv4di(Quads{}, bottom, second, Quads{} - 1, 4));
        // As words, t0 holds pixels 0, 1, 4, 5 and t1 pixels 2, 3, 6, 7, each as (left, right).
        // Taking the even words gives the left texels in pixel order 0..7, with each 16-byte half
        // drawing only on the same halves of t0 and t1.
        c.c00 = __builtin_shufflevector(t0, t1, 0, 2, 8, 10, 4, 6, 12, 14);
        c.c10 = __builtin_shufflevector(t0, t1, 1, 3, 9, 11, 5, 7, 13, 15);
        c.c01 = __builtin_shufflevector(b0, b1, 0, 2, 8, 10, 4, 6, 12, 14);
        c.c11 = __builtin_shufflevector(b0, b1, 1, 3, 9, 11, 5, 7, 13, 15);
    }
#else
    (void)level, (void)u, (void)v;
#endif
    return c;
}

// Texel indices i and i + 1 along a side of `size` texels, clamped or wrapped (the size
// a power of two).
template <typename Signed>
[[gnu::always_inline]] inline void addressed_axis(Signed i, int32_t size, uint32_t mode, Signed& i0, Signed& i1)
{
    // Under clamp, each of i and i + 1 is held to [0, size − 1]. Otherwise the index wraps by
    // masking with size − 1, which is only correct for a power-of-two side; paint_linear admits
    // only that case. For example, with size 4 and i = −1, clamp gives (0, 0) and wrap gives (3,
    // 0).
    if (mode == texture_address::clamp) {
        i0 = i < 0 ? 0 : i;
        i0 = i0 > size - 1 ? size - 1 : i0;
        i1 = i + 1 < 0 ? 0 : i + 1;
        i1 = i1 > size - 1 ? size - 1 : i1;
    } else {
        i0 = i & (size - 1);
        i1 = (i + 1) & (size - 1);
    }
}

// A group reaching outside the level whose address modes are clamp or wrap over a
// power-of-two side, its coordinates within 32 bits: the texel indices in vectors.
template <typename W>
[[gnu::always_inline]] inline Corners<W> addressed(const LinearRun& r, typename W::Words u, typename W::Words v)
{
    using Signed = typename W::Signed;
    const Level& level = *r.level;
    Signed x0, x1, y0, y1;
    // Reinterpreting as signed makes the shift arithmetic, so a coordinate of −0x8000 gives texel
    // −1 rather than a huge index. This is why paint_linear requires the run's coordinates to fit
    // a signed 32-bit range.
    addressed_axis(reinterpret_cast<Signed>(u) >> 16, level.width, r.stage->address_u, x0, x1);
    addressed_axis(reinterpret_cast<Signed>(v) >> 16, level.height, r.stage->address_v, y0, y1);
    // Row offsets are in words, and fetch scales them by 4.
    const Signed row0 = y0 * (level.pitch / 4), row1 = y1 * (level.pitch / 4);
    using Words = typename W::Words;
    Corners<W> c;
    c.c00 = fetch<W>(level.pixels, reinterpret_cast<Words>(row0 + x0));
    c.c10 = fetch<W>(level.pixels, reinterpret_cast<Words>(row0 + x1));
    c.c01 = fetch<W>(level.pixels, reinterpret_cast<Words>(row1 + x0));
    c.c11 = fetch<W>(level.pixels, reinterpret_cast<Words>(row1 + x1));
    return c;
}

// Each pixel's weight (below 256) in its four lanes, split as simd::low and simd::high.
[[gnu::always_inline]] inline simd::u16x8 weights_low(simd::u32x4 w)
{
    // The weight is below 256, so the low 16-bit half of pixel i's word, at half 2i on a
    // little-endian target, holds all of it. Each pixel's weight is repeated over its four channel
    // lanes.
    const auto h = reinterpret_cast<simd::u16x8>(w);
    return __builtin_shufflevector(h, h, 0, 0, 0, 0, 2, 2, 2, 2);
}
[[gnu::always_inline]] inline simd::u16x8 weights_high(simd::u32x4 w)
{
    const auto h = reinterpret_cast<simd::u16x8>(w);
    return __builtin_shufflevector(h, h, 4, 4, 4, 4, 6, 6, 6, 6);
}
#if QUILLO_HAS_VECTOR_CLONES
[[gnu::always_inline]] inline simd::u16x16 weights_low(simd::u32x8 w)
{
    const auto h = reinterpret_cast<simd::u16x16>(w);
    // Halves 0, 2, 8 and 10 are pixels 0, 1, 4 and 5, matching simd::low's split of the two
    // 16-byte halves; weights_high takes pixels 2, 3, 6 and 7.
    return __builtin_shufflevector(h, h, 0, 0, 0, 0, 2, 2, 2, 2, 8, 8, 8, 8, 10, 10, 10, 10);
}
[[gnu::always_inline]] inline simd::u16x16 weights_high(simd::u32x8 w)
{
    const auto h = reinterpret_cast<simd::u16x16>(w);
    return __builtin_shufflevector(h, h, 4, 4, 4, 4, 6, 6, 6, 6, 12, 12, 12, 12, 14, 14, 14, 14);
}
#endif

// The filtered colours of a group's pixels, split as simd::low and simd::high split them.
template <typename W>
[[gnu::always_inline]] inline typename W::Lanes filter_low(const Corners<W>& c, typename W::Lanes wx,
                                                           typename W::Lanes wy)
{
    using Bytes = typename W::Bytes;
    // Blending runs horizontally along the top and bottom pairs by wx, then vertically by wy, in
    // the same order as plain_texel.
    const auto top = lerp16(simd::low(reinterpret_cast<Bytes>(c.c00)), simd::low(reinterpret_cast<Bytes>(c.c10)), wx);
    const auto bottom =
        lerp16(simd::low(reinterpret_cast<Bytes>(c.c01)), simd::low(reinterpret_cast<Bytes>(c.c11)), wx);
    return lerp16(top, bottom, wy);
}
template <typename W>
[[gnu::always_inline]] inline typename W::Lanes filter_high(const Corners<W>& c, typename W::Lanes wx,
                                                            typename W::Lanes wy)
{
    using Bytes = typename W::Bytes;
    const auto top =
        lerp16(simd::high(reinterpret_cast<Bytes>(c.c00)), simd::high(reinterpret_cast<Bytes>(c.c10)), wx);
    const auto bottom =
        lerp16(simd::high(reinterpret_cast<Bytes>(c.c01)), simd::high(reinterpret_cast<Bytes>(c.c11)), wx);
    return lerp16(top, bottom, wy);
}

template <typename W, BlendKind B>
[[gnu::always_inline]] inline void paint_linear(const LinearRun& r, const Brush<W>& brush, uint8_t* row, int n)
{
    using Words = typename W::Words;
    constexpr int P = W::pixels;
    const Level& level = *r.level;
    const Stage& stage = *r.stage;
    // du and dv are used as unsigned 32-bit steps; the lanes keep the low 32 bits of each
    // coordinate.
    const uint32_t du = static_cast<uint32_t>(r.du), dv = static_cast<uint32_t>(r.dv);
    const Words ramp_u = iota<W>() * du, ramp_v = iota<W>() * dv;
    const Words pad = Words{} + r.pad;
    // Texel indices (rows going down in memory) fit the gathers' 32 bits.
    const bool indexed = level.pitch > 0 && int64_t{level.pitch / 4} * level.height <= INT32_MAX;
    // These are the address modes that `addressed` can apply in vectors.
    auto vector_axis = [](uint32_t mode, int32_t size) {
        return mode == texture_address::clamp || (mode == texture_address::wrap && (size & (size - 1)) == 0);
    };
    // Both the first and the last coordinate must fit int32. The coordinates change linearly with
    // the pixel, so these two ends bound every pixel between them.
    auto within = [](int64_t a, int64_t b) { return std::min(a, b) >= INT32_MIN && std::max(a, b) <= INT32_MAX; };
    const bool vector_edges = indexed && vector_axis(stage.address_u, level.width)
                              && vector_axis(stage.address_v, level.height) && within(r.u, r.u + (n - 1) * r.du)
                              && within(r.v, r.v + (n - 1) * r.dv);
    for (int p = 0; p < n; p += P) {
        const int count = std::min(P, n - p);
        // The start is computed in 64 bits and then truncated; the truncation keeps the low 16-bit
        // fraction intact.
        const uint32_t uu = static_cast<uint32_t>(r.u + p * r.du), vv = static_cast<uint32_t>(r.v + p * r.dv);
        const Words u = Words{} + uu + ramp_u, v = Words{} + vv + ramp_v;
        Corners<W> c;
        // A group lying wholly in the inside range needs no address modes. Groups that straddle
        // its ends go through the other paths.
        if (p >= r.inside_from && p + P <= r.inside_to) {
            if constexpr (W::wide)
                c = indexed ? inside_gathered<W>(level, u, v) : inside_loaded<W>(level, uu, vv, du, dv);
            else
                c = inside_loaded<W>(level, uu, vv, du, dv);
            // Texels read straight from the level take the run's pad here. On the scalar path,
            // footprint has already applied the pad or the border.
            c.c00 |= pad;
            c.c10 |= pad;
            c.c01 |= pad;
            c.c11 |= pad;
        } else if (vector_edges) {
            c = addressed<W>(r, u, v);
            c.c00 |= pad;
            c.c10 |= pad;
            c.c01 |= pad;
            c.c11 |= pad;
        } else {
            // Any other mode, size or coordinate range falls back to footprint per pixel. Lanes
            // past count stay zero.
            c = Corners<W>{};
            for (int j = 0; j < count; ++j) {
                uint32_t t[4];
                footprint(r, (r.u + (p + j) * r.du) >> 16, (r.v + (p + j) * r.dv) >> 16, t);
                c.c00[j] = t[0];
                c.c10[j] = t[1];
                c.c01[j] = t[2];
                c.c11[j] = t[3];
            }
        }
        // The weights are bits 8..15, the upper byte of each 16-bit fraction. For example, u =
        // 0x00028040 gives fx = 0x80, halfway between texels 2 and 3.
        const Words fx = (u >> 8) & 0xFFu, fy = (v >> 8) & 0xFFu;
        paint_lanes<W, B>(filter_low(c, weights_low(fx), weights_low(fy)),
                          filter_high(c, weights_high(fx), weights_high(fy)), brush, row + 4 * p, row + 4 * p, count);
    }
}

template <typename W, BlendKind B>
[[gnu::always_inline]] inline void paint_as(const TexelRun& t, const Paint& paint, uint8_t* row, int n)
{
    // The brush is built once per row, then the texel kind picks the loop.
    const Brush<W> brush(paint);
    switch (t.kind) {
    case TexelRun::Kind::given: paint_given<W, B>(t.texels, t.pad, brush, row, row, n); break;
    case TexelRun::Kind::point: paint_point<W, B>(t, brush, row, n); break;
    case TexelRun::Kind::linear: paint_linear<W, B>(*t.linear, brush, row, n); break;
    }
}

template <typename W>
[[gnu::always_inline]] inline void paint(const TexelRun& t, const Paint& paint, uint8_t* row, int n)
{
    // The runtime blend becomes a template argument, so each loop is built without blend branches.
    // Any value not listed paints as copy.
    switch (paint.blend) {
    case BlendKind::alpha: paint_as<W, BlendKind::alpha>(t, paint, row, n); break;
    case BlendKind::add: paint_as<W, BlendKind::add>(t, paint, row, n); break;
    case BlendKind::add_alpha: paint_as<W, BlendKind::add_alpha>(t, paint, row, n); break;
    default: paint_as<W, BlendKind::copy>(t, paint, row, n); break;
    }
}

// Filters entries [0, n) of the quads; entries up to the next multiple of four are
// filled with zeros first and computed too.

[[gnu::always_inline]] inline void bilerp_span(Quads& q, int n)
{
    // The tail is zero-filled up to the next multiple of four so that the four-entry steps read
    // set values. For example, n = 6 clears entries 6 and 7, then the loop runs at p = 0 and p =
    // 4.
    for (int k = n; k < ((n + 3) & ~3); ++k) {
        q.c00[k] = q.c10[k] = q.c01[k] = q.c11[k] = 0;
        q.fx[k] = q.fy[k] = 0;
    }
    for (int p = 0; p < n; p += 4) {
        const simd::u16x16 c00 = simd::widen(simd::load(q.c00 + p)), c10 = simd::widen(simd::load(q.c10 + p));
        const simd::u16x16 c01 = simd::widen(simd::load(q.c01 + p)), c11 = simd::widen(simd::load(q.c11 + p));
        simd::u16x16 fx, fy;
        std::memcpy(&fx, q.fx + p, 32);
        std::memcpy(&fy, q.fy + p, 32);
        simd::store(q.result + p, simd::narrow(lerp16(lerp16(c00, c10, fx), lerp16(c01, c11, fx), fy)));
    }
}

[[gnu::always_inline]] inline void blend_levels(uint32_t f, uint32_t* out, const uint32_t* spare, int n)
{
    // Four pixels go through each vector step, and the pixels left over go one at a time through
    // the scalar helpers with the same weight f.
    const simd::u16x8 weight = simd::u16x8{} + static_cast<uint16_t>(f);
    int p = 0;
    for (; p + 4 <= n; p += 4) {
        const simd::u8x16 a = simd::load(out + p), b = simd::load(spare + p);
        simd::store(out + p, simd::pack(lerp16(simd::low(a), simd::low(b), weight),
                                        lerp16(simd::high(a), simd::high(b), weight)));
    }
    for (; p < n; ++p)
        out[p] = gather(lerp_lanes(spread(out[p]), spread(spare[p]), f));
}

} // namespace body

// --- the plain versions

uint32_t channel_of(uint32_t color, int c)
{
    // c runs 0..3 over the word's bytes from the lowest, and channel 3 serves as alpha.
    return (color >> (8 * c)) & 0xFFu;
}

// t / 255 rounded to the nearest, halves up.
uint32_t rounded_255(uint32_t t)
{
    // (2t + 255) / 510 is floor(t/255 + 1/2). For example, t = 127 gives 0 and t = 128 gives 1.
    // Callers pass at most 255·255.
    return (2 * t + 255) / 510;
}

uint32_t read_pixel(const uint8_t* p)
{
    uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

void write_pixel(uint8_t* p, uint32_t word)
{
    std::memcpy(p, &word, 4);
}

// The channel blends, one channel: source, destination, source alpha.
uint32_t blend_channel(BlendKind blend, uint32_t s, uint32_t d, uint32_t a)
{
    switch (blend) {
    // The destination keeps the share of 255 that alpha leaves. For example, s = 200, d = 100, a =
    // 128 gives 150.
    case BlendKind::alpha: return rounded_255(s * a + d * (255 - a));
    case BlendKind::add: return std::min(255u, s + d);
    case BlendKind::add_alpha: return std::min(255u, rounded_255(s * a) + d);
    default: return s;
    }
}

void blend_plain(BlendKind blend, uint8_t* out, const uint32_t* src, const uint8_t* dst, int n, uint32_t pad)
{
    // The source word's channel 3 serves as alpha for all four channels, alpha included. Each
    // pixel is read before it is written, so out may equal dst.
    for (int k = 0; k < n; ++k) {
        const uint32_t s = src[k], d = read_pixel(dst + 4 * k);
        uint32_t word = 0;
        for (int c = 0; c < 4; ++c)
            word |= blend_channel(blend, channel_of(s, c), channel_of(d, c), channel_of(s, 3)) << (8 * c);
        // pad is OR'd after blending, as the vector kernels do.
        write_pixel(out + 4 * k, word | pad);
    }
}

void plain_blend_src_alpha(uint8_t* out, const uint32_t* src, const uint8_t* dst, int n, uint32_t pad)
{
    blend_plain(BlendKind::alpha, out, src, dst, n, pad);
}

void plain_blend_add(uint8_t* out, const uint32_t* src, const uint8_t* dst, int n, uint32_t pad)
{
    blend_plain(BlendKind::add, out, src, dst, n, pad);
}

void plain_blend_add_src_alpha(uint8_t* out, const uint32_t* src, const uint8_t* dst, int n, uint32_t pad)
{
    blend_plain(BlendKind::add_alpha, out, src, dst, n, pad);
}

// f runs 0..255 out of 256, so f = 0 gives a, but f = 255 does not quite reach b. For example, a =
// 0, b = 255, f = 255 gives 65025 >> 8 = 254.
uint32_t mix_256(uint32_t a, uint32_t b, uint32_t f)
{
    return (a * (256 - f) + b * f) >> 8;
}

uint32_t plain_texel(const TexelRun& t, int k)
{
    switch (t.kind) {
    case TexelRun::Kind::given: return t.texels[k] | t.pad;
    case TexelRun::Kind::point: {
        // The 32-bit wrapping arithmetic here matches paint_point's lanes.
        const uint32_t u = t.u + static_cast<uint32_t>(k) * t.du, v = t.v + static_cast<uint32_t>(k) * t.dv;
        return t.texels[((v >> 16) & t.y_mask) << t.shift | ((u >> 16) & t.x_mask)] | t.pad;
    }
    case TexelRun::Kind::linear: break;
    }
    const LinearRun& r = *t.linear;
    // Linear coordinates stay in 64 bits, and footprint applies the address modes and the border.
    const int64_t u = r.u + k * r.du, v = r.v + k * r.dv;
    uint32_t c[4];
    footprint(r, u >> 16, v >> 16, c);
    // The weights are the upper byte of each 16-bit fraction, as in paint_linear.
    const uint32_t fx = static_cast<uint32_t>(u >> 8) & 0xFFu, fy = static_cast<uint32_t>(v >> 8) & 0xFFu;
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t top = mix_256(channel_of(c[0], i), channel_of(c[1], i), fx);
        const uint32_t bottom = mix_256(channel_of(c[2], i), channel_of(c[3], i), fx);
        word |= mix_256(top, bottom, fy) << (8 * i);
    }
    return word;
}

void plain_paint(const TexelRun& t, const Paint& paint, uint8_t* row, int n)
{
    for (int k = 0; k < n; ++k) {
        uint32_t s = plain_texel(t, k);
        // The colours multiply in order, each product rounded to a byte.
        for (int i = 0; i < paint.color_count; ++i) {
            uint32_t product = 0;
            for (int c = 0; c < 4; ++c)
                product |= rounded_255(channel_of(s, c) * channel_of(paint.colors[i], c)) << (8 * c);
            s = product;
        }
        // Each pixel is blended in place with the paint's blend, and pad is OR'd in.
        blend_plain(paint.blend, row + 4 * k, &s, row + 4 * k, 1, paint.pad);
    }
}


void plain_bilerp_span(Quads& q, int n)
{
    for (int k = n; k < ((n + 3) & ~3); ++k) {
        q.c00[k] = q.c10[k] = q.c01[k] = q.c11[k] = 0;
        q.fx[k] = q.fy[k] = 0;
    }
    // Tail entries up to the multiple of four are computed too, as in the vector version.
    for (int k = 0; k < ((n + 3) & ~3); ++k) {
        // Only the low 16 bits of each weight entry take part.
        const uint32_t fx = q.fx[k] & 0xFFFFu, fy = q.fy[k] & 0xFFFFu;
        uint32_t word = 0;
        for (int c = 0; c < 4; ++c) {
            const uint32_t top = mix_256(channel_of(q.c00[k], c), channel_of(q.c10[k], c), fx);
            const uint32_t bottom = mix_256(channel_of(q.c01[k], c), channel_of(q.c11[k], c), fx);
            word |= mix_256(top, bottom, fy) << (8 * c);
        }
        q.result[k] = word;
    }
}

void plain_blend_levels(uint32_t weight, uint32_t* out, const uint32_t* spare, int n)
{
    // A weight of 0 keeps out as it is, and larger weights move each channel toward spare.
    for (int k = 0; k < n; ++k) {
        uint32_t word = 0;
        for (int c = 0; c < 4; ++c)
            word |= mix_256(channel_of(out[k], c), channel_of(spare[k], c), weight) << (8 * c);
        out[k] = word;
    }
}

// The entries follow the order the macro uses for its sets: name, the three blends, paint,
// bilerp_span, blend_levels.
const Kernels kPlain = {"plain",     plain_blend_src_alpha, plain_blend_add, plain_blend_add_src_alpha,
                        plain_paint, plain_bilerp_span,     plain_blend_levels};

// One set of kernels built with `TARGET`, painting `WIDTH` pixels a step.
#define QUILLO_RASTER_KERNELS(SET, TARGET, WIDTH, NAME)                                                                     \
    namespace SET {                                                                                                  \
    TARGET void blend_src_alpha(uint8_t* out, const uint32_t* src, const uint8_t* dst, int n, uint32_t pad)          \
    {                                                                                                                \
        body::blend<body::WIDTH, BlendKind::alpha>(out, src, dst, n, pad);                                           \
    }                                                                                                                \
    TARGET void blend_add(uint8_t* out, const uint32_t* src, const uint8_t* dst, int n, uint32_t pad)                \
    {                                                                                                                \
        body::blend<body::WIDTH, BlendKind::add>(out, src, dst, n, pad);                                             \
    }                                                                                                                \
    TARGET void blend_add_src_alpha(uint8_t* out, const uint32_t* src, const uint8_t* dst, int n, uint32_t pad)      \
    {                                                                                                                \
        body::blend<body::WIDTH, BlendKind::add_alpha>(out, src, dst, n, pad);                                       \
    }                                                                                                                \
    TARGET void paint(const TexelRun& texels, const Paint& paint, uint8_t* row, int n)                               \
    {                                                                                                                \
        body::paint<body::WIDTH>(texels, paint, row, n);                                                             \
    }                                                                                                                \
    TARGET void bilerp_span(Quads& q, int n)                                                                         \
    {                                                                                                                \
        body::bilerp_span(q, n);                                                                                     \
    }                                                                                                                \
    TARGET void blend_levels(uint32_t weight, uint32_t* out, const uint32_t* spare, int n)                           \
    {                                                                                                                \
        body::blend_levels(weight, out, spare, n);                                                                   \
    }                                                                                                                \
    const Kernels kernels = {NAME, blend_src_alpha, blend_add, blend_add_src_alpha, paint, bilerp_span,          \
                             blend_levels};                                                                          \
    }

// The set with no target attribute and four-pixel steps. The wide set, built for
// QUILLO_VECTOR_WIDE, paints eight pixels a step.
QUILLO_RASTER_KERNELS(every_processor, , Four, "default")
#if QUILLO_HAS_VECTOR_CLONES
QUILLO_RASTER_KERNELS(wide, QUILLO_VECTOR_WIDE, Eight, "x86-64-v3")
#endif

} // namespace

const std::vector<const Kernels*>& runnable_kernels()
{
    // The list is built once, on the first call. The every-processor set always comes first, and
    // the wide set is appended only when the running processor passes the check, so the last entry
    // is the widest set that can run.
    static const std::vector<const Kernels*> sets = [] {
        std::vector<const Kernels*> runnable{&every_processor::kernels};
#if QUILLO_HAS_VECTOR_CLONES
        if (QUILLO_RUNS_VECTOR_WIDE())
            runnable.push_back(&wide::kernels);
#endif
        return runnable;
    }();
    return sets;
}

const Kernels& kernels()
{
    // The choice is made once and kept for the life of the program.
    static const Kernels& chosen = *runnable_kernels().back();
    return chosen;
}

const Kernels& reference_kernels()
{
    // The scalar, channel-by-channel set, which runnable_kernels never lists.
    return kPlain;
}

} // namespace platform::gfx::raster::detail
