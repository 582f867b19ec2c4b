#pragma once

// The vector kernels of the rasterizer's pixel stage, one set per clone the program is
// built in (platform/vector_clones.h), and beside them a plain version of each, channel
// by channel, that every clone must equal bit for bit. Drawing uses the widest set the
// processor runs. Colours are packed ARGB words (bytes B, G, R, A in memory).

#include "platform/gfx/raster_internal.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace platform::gfx::raster::detail {

// Pixels a kernel works on at most per call (as the span shader's chunks).
constexpr int kKernelRun = 128;

// Bilinear filtering of a run: per pixel the four texels around the sample, the weights
// towards the right and lower ones (0..255, repeated in the pixel's four 16-bit lanes)
// and the filtered colour. Room is left up to the next multiple of four.
struct Quads {
    alignas(16) uint32_t c00[kKernelRun], c10[kKernelRun], c01[kKernelRun], c11[kKernelRun];
    alignas(16) uint64_t fx[kKernelRun], fy[kKernelRun];
    alignas(16) uint32_t result[kKernelRun];
};

// A weight of a bilinear quad in all four lanes.
inline uint64_t spread_weight(uint32_t w)
{
    return w * 0x0001000100010001ull;
}

// Texel index for a coordinate outside the level; -1 selects the border colour.
inline int64_t address(int64_t i, int64_t size, uint32_t mode)
{
    if (i >= 0 && i < size)
        return i;
    switch (mode) {
    case texture_address::mirror: {
        int64_t m = i % (2 * size);
        if (m < 0)
            m += 2 * size;
        return m < size ? m : 2 * size - 1 - m;
    }
    case texture_address::clamp:
        return i < 0 ? 0 : size - 1;
    case texture_address::border:
        return -1;
    case texture_address::mirror_once: {
        const int64_t m = i < 0 ? -i - 1 : i;
        return std::min(m, size - 1);
    }
    default: { // wrap
        int64_t m = i % size;
        return m < 0 ? m + size : m;
    }
    }
}

// A bilinear run over one level of a 32-bit texture: pixel k's footprint has its
// top-left texel at (u + k·du, v + k·dv), 16.16, the half texel to the centres taken off;
// its four texels go through the stage's address modes.
struct LinearRun {
    const Stage* stage = nullptr;
    const Level* level = nullptr;
    int64_t u = 0, v = 0, du = 0, dv = 0;
    uint32_t pad = 0; // ORed into every texel (X8R8G8B8); not into the border colour
    // Pixels [inside_from, inside_to) have all four texels inside the level, where every
    // address mode leaves the coordinates as they are. Coordinates move linearly along
    // the run, so those pixels are one stretch and its ends tell.
    int inside_from = 0;
    int inside_to = 0;
};

LinearRun linear_run(const Stage& stage, const Level& level, int64_t u, int64_t v, int64_t du, int64_t dv, int n,
                     uint32_t pad);

// Where the texels of a painted run come from: colours given one per pixel, point samples
// of a level whose sides are powers of two, wrapping, its rows back to back, or bilinear
// samples of a 32-bit level.
struct TexelRun {
    enum class Kind : uint8_t { given, point, linear };
    Kind kind = Kind::given;
    // Given: n colours. Point: the level's texels; pixel k takes texel
    // ((v + k·dv) >> 16 & y_mask) << shift | ((u + k·du) >> 16 & x_mask), the
    // coordinates 16.16 modulo 2^32.
    const uint32_t* texels = nullptr;
    uint32_t u = 0, v = 0, du = 0, dv = 0;
    uint32_t shift = 0, x_mask = 0, y_mask = 0;
    uint32_t pad = 0; // given and point: ORed into every texel
    const LinearRun* linear = nullptr;
};

// What a painted run does with its texels: each times `colors` in turn, channel by
// channel, then into the row by `blend` (copy, alpha, add or add_alpha, as the blends
// below), `pad` ORed into every result.
struct Paint {
    uint32_t colors[2] = {};
    int color_count = 0;
    BlendKind blend = BlendKind::copy;
    uint32_t pad = 0;
};

struct Kernels {
    const char* name;
    // Blends over n 32-bit pixels; `out` may be `dst` itself; `pad` is ORed into every
    // result (the unused byte of X8R8G8B8). Source × its alpha + destination × (1 − alpha):
    void (*blend_src_alpha)(uint8_t* out, const uint32_t* src, const uint8_t* dst, int n, uint32_t pad);
    // Source + destination, each channel at most 255:
    void (*blend_add)(uint8_t* out, const uint32_t* src, const uint8_t* dst, int n, uint32_t pad);
    // Source × its alpha + destination, at most 255:
    void (*blend_add_src_alpha)(uint8_t* out, const uint32_t* src, const uint8_t* dst, int n, uint32_t pad);
    // The texels of n pixels, painted over a 32-bit row (a copy writes them: the row may
    // be an array of colours).
    void (*paint)(const TexelRun& texels, const Paint& paint, uint8_t* row, int n);
    // Fills q.result[0, n) from the quads; entries up to the next multiple of four are
    // set to zero first and computed too.
    void (*bilerp_span)(Quads& q, int n);
    // out = out × (256 − weight) + spare × weight, in 1/256, channel by channel.
    void (*blend_levels)(uint32_t weight, uint32_t* out, const uint32_t* spare, int n);
};

// The sets this processor runs, the one built for every processor first.
const std::vector<const Kernels*>& runnable_kernels();
// The set drawing uses: the last of those.
const Kernels& kernels();
// The plain versions.
const Kernels& reference_kernels();

} // namespace platform::gfx::raster::detail
