#pragma once

// The corners of a draw's primitives as its transformed vertices place them: clipping
// against the guard band, where they land on the screen, the rows and columns they can
// cover and whether two triangles make one quad. Shared by the recording of primitives
// (raster_record.cpp) and their drawing (raster_geometry.cpp); not for users of the
// rasterizer.

#include "platform/gfx/raster_draw.h"

#include <algorithm>
#include <cmath>

namespace platform::gfx::raster::detail {

// Where a transformed vertex lands on the screen: a ScreenVertex without its attributes.
struct ScreenPoint {
    int64_t X = 0, Y = 0; // snapped, in 1/256 pixel
    double x = 0, y = 0;  // the same in pixels
    double z = 0;
    double rhw = 1;
};

// The plane of a value through three corners (ScreenVertex or ScreenPoint) whose doubled
// area, in pixels, is `det`.
template <class Vertex>
Plane make_plane(const Vertex& a, const Vertex& b, const Vertex& c, double va, double vb, double vc, double det)
{
    Plane p;
    const double d1 = vb - va;
    const double d2 = vc - va;
    p.a = (d1 * (c.y - a.y) - d2 * (b.y - a.y)) / det;
    p.b = (d2 * (b.x - a.x) - d1 * (c.x - a.x)) / det;
    p.c = va;
    p.ox = a.x;
    p.oy = a.y;
    return p;
}

// The corners of one draw's primitives as its transformed vertices place them.
class Corners {
public:
    explicit Corners(const Processed& draw)
        : setup_(draw.setup), pixel_(draw.setup.pixel), processed_(draw.vertices), first_(draw.first)
    {
    }

    void bounds(const uint32_t* indices, int count, int64_t& y0, int64_t& y1, int64_t& x0, int64_t& x1) const
    {
        ScreenPoint screen[4];
        for (int i = 0; i < count; ++i) {
            const ClipVertex& v = processed_[indices[i] - first_];
            if (!finite(v) || outcode(v) != 0) {
                y0 = x0 = INT64_MIN;
                y1 = x1 = INT64_MAX;
                return;
            }
            screen[i] = position(v);
        }
        corner_bounds(screen, count, y0, y1, x0, x1);
    }

    // The rows a point sprite can cover, or every row when its centre needs clipping (it
    // is then not drawn) or is no number.
    void point_rows(uint32_t index, int64_t& y0, int64_t& y1) const
    {
        const ClipVertex& v = processed_[index - first_];
        if (!finite(v) || outcode(v) != 0) {
            y0 = INT64_MIN;
            y1 = INT64_MAX;
            return;
        }
        const ScreenPoint centre = position(v);
        const double half = 0.5 * point_size(v);
        y0 = floor_div(round_half_away((centre.y - half) * kSubpixel), kSubpixel) - 1;
        y1 = ceil_div(round_half_away((centre.y + half) * kSubpixel), kSubpixel) + 1;
    }

    // See forms_quad; an accepted quad's rows and columns are those bounds() gives its corners.
    bool is_quad(uint32_t p, uint32_t s, uint32_t q, uint32_t r, int64_t& y0, int64_t& y1, int64_t& x0,
                 int64_t& x1) const
    {
        const ClipVertex* c[4] = {&processed_[p - first_], &processed_[s - first_], &processed_[q - first_],
                                  &processed_[r - first_]};
        const double tolerance = 1e-6 * std::abs(c[0]->w);
        for (const ClipVertex* v : c) {
            if (!finite(*v) || outcode(*v) != 0 || !(std::abs(v->w - c[0]->w) <= tolerance))
                return false;
        }
        const ScreenPoint sv[4] = {position(*c[0]), position(*c[1]), position(*c[2]), position(*c[3])};
        const ScreenPoint &P = sv[0], &S = sv[1], &Q = sv[2], &R = sv[3];
        const int64_t first = area2(P, Q, R);
        const int64_t second = area2(Q, P, S);
        if (first == 0 || second == 0 || (first > 0) != (second > 0))
            return false;
        if (!culled(first) && !convex_on_planes(sv, c, first))
            return false;
        corner_bounds(sv, 4, y0, y1, x0, x1);
        return true;
    }

protected:
    // --- clipping

    // Signed distances to the clip planes; inside is ≥ 0.
    void distances(const ClipVertex& v, double* d) const
    {
        d[0] = v.z;
        d[1] = v.w - v.z;
        d[2] = v.x + setup_.guard_x * v.w;
        d[3] = setup_.guard_x * v.w - v.x;
        d[4] = v.y + setup_.guard_y * v.w;
        d[5] = setup_.guard_y * v.w - v.y;
        d[6] = v.w - kMinimumW;
    }

    static constexpr int kPlanes = 7;

    uint32_t outcode(const ClipVertex& v) const
    {
        double d[kPlanes];
        distances(v, d);
        uint32_t code = 0;
        for (int i = 0; i < kPlanes; ++i)
            code |= (d[i] < 0.0 ? 1u : 0u) << i;
        return code;
    }

    ClipVertex interpolate(const ClipVertex& inside, const ClipVertex& outside, double t) const
    {
        ClipVertex r;
        r.x = inside.x + t * (outside.x - inside.x);
        r.y = inside.y + t * (outside.y - inside.y);
        r.z = inside.z + t * (outside.z - inside.z);
        r.w = inside.w + t * (outside.w - inside.w);
        for (int i = 0; i < setup_.attribute_count; ++i)
            r.attributes[i] = static_cast<float>(inside.attributes[i]
                                                 + t * (outside.attributes[i] - inside.attributes[i]));
        return r;
    }

    // Clips the polygon against every plane in `code`; returns the vertex count.
    uint32_t clip(ClipVertex* polygon, uint32_t count, uint32_t code) const
    {
        ClipVertex buffer[kMaxClipVertices];
        ClipVertex* in = polygon;
        ClipVertex* out = buffer;
        for (int plane = 0; plane < kPlanes && count >= 3; ++plane) {
            if (!(code >> plane & 1u))
                continue;
            uint32_t produced = 0;
            for (uint32_t i = 0; i < count; ++i) {
                const ClipVertex& a = in[i];
                const ClipVertex& b = in[(i + 1) % count];
                double da[kPlanes], db[kPlanes];
                distances(a, da);
                distances(b, db);
                const bool a_in = da[plane] >= 0.0;
                const bool b_in = db[plane] >= 0.0;
                if (a_in)
                    out[produced++] = a;
                if (a_in != b_in && produced < kMaxClipVertices) {
                    // Always from the inside vertex, so that a shared edge clips the same
                    // way for both of its triangles.
                    if (a_in)
                        out[produced++] = interpolate(a, b, da[plane] / (da[plane] - db[plane]));
                    else
                        out[produced++] = interpolate(b, a, db[plane] / (db[plane] - da[plane]));
                }
                if (produced >= kMaxClipVertices - 1)
                    break;
            }
            count = produced;
            std::swap(in, out);
        }
        if (in != polygon)
            std::copy(in, in + count, polygon);
        return count;
    }

    ScreenPoint position(const ClipVertex& v) const
    {
        const Viewport& vp = setup_.viewport;
        ScreenPoint s;
        s.rhw = 1.0 / v.w;
        const double x = vp.x + (1.0 + v.x * s.rhw) * vp.width * 0.5;
        const double y = vp.y + (1.0 - v.y * s.rhw) * vp.height * 0.5;
        s.z = vp.min_z + v.z * s.rhw * (static_cast<double>(vp.max_z) - vp.min_z);
        s.X = round_half_away(x * kSubpixel);
        s.Y = round_half_away(y * kSubpixel);
        s.x = static_cast<double>(s.X) / kSubpixel;
        s.y = static_cast<double>(s.Y) / kSubpixel;
        return s;
    }

    ScreenVertex to_screen(const ClipVertex& v) const
    {
        const ScreenPoint p = position(v);
        ScreenVertex s;
        s.X = p.X;
        s.Y = p.Y;
        s.x = p.x;
        s.y = p.y;
        s.z = p.z;
        s.rhw = p.rhw;
        std::copy(v.attributes, v.attributes + setup_.attribute_count, s.attributes);
        return s;
    }

    template <class Vertex>
    static int64_t area2(const Vertex& a, const Vertex& b, const Vertex& c)
    {
        return (b.X - a.X) * (c.Y - a.Y) - (c.X - a.X) * (b.Y - a.Y);
    }

    bool culled(int64_t area) const
    {
        // Positive area: clockwise on the screen (y down).
        if (area == 0)
            return true;
        if (setup_.cull == cull::counter_clockwise)
            return area < 0;
        if (setup_.cull == cull::clockwise)
            return area > 0;
        return false;
    }

    // A point sprite's width and height in pixels.
    double point_size(const ClipVertex& v) const
    {
        const float limit = setup_.point_size_max;
        const double size = std::isfinite(v.size) ? v.size : 1.0;
        return std::clamp(size, 1.0, std::isfinite(limit) ? std::clamp<double>(limit, 1.0, 64.0) : 64.0);
    }

    static bool finite(const ClipVertex& v)
    {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
    }

    const DrawSetup& setup_;
    const PixelState& pixel_;
    const std::vector<ClipVertex>& processed_;
    uint32_t first_ = 0;

private:
    static void corner_bounds(const ScreenPoint* screen, int count, int64_t& y0, int64_t& y1, int64_t& x0,
                              int64_t& x1)
    {
        int64_t low = INT64_MAX, high = INT64_MIN, left = INT64_MAX, right = INT64_MIN;
        for (int i = 0; i < count; ++i) {
            low = std::min(low, screen[i].Y);
            high = std::max(high, screen[i].Y);
            left = std::min(left, screen[i].X);
            right = std::max(right, screen[i].X);
        }
        // A pixel's samples lie within half a pixel of it.
        y0 = floor_div(low, kSubpixel) - 1;
        y1 = ceil_div(high, kSubpixel) + 1;
        x0 = floor_div(left, kSubpixel) - 1;
        x1 = ceil_div(right, kSubpixel) + 1;
    }

    // Whether the quad P, S, Q, R (its corners `sv`, from `c`) of the triangles (P, Q, R),
    // of doubled area `first`, and (Q, P, S) is convex with S on the first one's planes.
    bool convex_on_planes(const ScreenPoint* sv, const ClipVertex* const* c, int64_t first) const
    {
        const ScreenPoint &P = sv[0], &S = sv[1], &Q = sv[2], &R = sv[3];
        for (int i = 0; i < 4; ++i) {
            const int64_t turn = area2(sv[i], sv[(i + 1) % 4], sv[(i + 2) % 4]);
            if (turn != 0 && (turn > 0) != (first > 0))
                return false;
        }
        // Snapping moves corners by up to 1/512 pixel, so the fourth corner may miss the
        // plane by what the attribute changes over such a distance.
        const double det = static_cast<double>(first) / (kSubpixel * kSubpixel);
        auto on_plane = [&](double p, double q, double r, double value, double slack) {
            // Alike at the three corners, the plane is flat: its steps are zeros and it
            // holds p everywhere, so that the test below comes to this one, without its
            // divisions (an infinite value fails both; one that is no number is never alike).
            if (p == q && q == r)
                return std::abs(p - value) <= slack;
            const Plane plane = make_plane(P, Q, R, p, q, r, det);
            const double limit = (std::abs(plane.a) + std::abs(plane.b)) / 256.0 + slack;
            return std::abs(plane.at(S.x, S.y) - value) <= limit;
        };
        if (!on_plane(P.z, Q.z, R.z, S.z, 1e-7))
            return false;
        for (int i = 0; i < setup_.attribute_count; ++i) {
            if (!on_plane(c[0]->attributes[i], c[2]->attributes[i], c[3]->attributes[i], c[1]->attributes[i],
                          i < kColorAttributes ? 0.01 : 1e-6))
                return false;
        }
        return true;
    }
};

} // namespace platform::gfx::raster::detail
