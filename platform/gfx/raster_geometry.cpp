// The rasterizer's geometry stage: culling, triangle and point set-up and the scan
// conversion that hands rows of pixels to the span shader (the clipping, and where corners
// land on the screen, are raster_corners.h's).

#include "platform/gfx/raster_corners.h"

#include <algorithm>
#include <cmath>

namespace platform::gfx::raster::detail {

namespace {

struct PolygonBounds {
    int top;
    int64_t min_x, min_y, max_x, max_y;
};

PolygonBounds polygon_bounds(const ScreenVertex* const* v, int count)
{
    PolygonBounds b{0, v[0]->X, v[0]->Y, v[0]->X, v[0]->Y};
    for (int i = 1; i < count; ++i) {
        if (v[i]->Y < b.min_y) {
            b.min_y = v[i]->Y;
            b.top = i;
        }
        b.max_y = std::max(b.max_y, v[i]->Y);
        b.min_x = std::min(b.min_x, v[i]->X);
        b.max_x = std::max(b.max_x, v[i]->X);
    }
    return b;
}


// The first pixel column at or right of an edge, row by row, in exact integer steps:
// for the edge (X0, Y0)-(X1, Y1) and the row sampled at y = j, x is the smallest
// integer with x ≥ X0 + (j − Y0)·(X1 − X0)/(Y1 − Y0) (all in 1/256 pixel).
class EdgeStepper {
public:
    EdgeStepper() = default;
    EdgeStepper(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t row)
    {
        const int64_t dx = x1 - x0;
        const int64_t dy = y1 - y0;
        denominator_ = kSubpixel * dy;
        const int64_t numerator = x0 * dy + (row * kSubpixel - y0) * dx;
        x_ = ceil_div(numerator, denominator_);
        remainder_ = x_ * denominator_ - numerator;
        const int64_t increment = kSubpixel * dx;
        step_ = floor_div(increment, denominator_);
        step_remainder_ = increment - step_ * denominator_;
    }
    int64_t x() const { return x_; }
    void next()
    {
        x_ += step_;
        remainder_ -= step_remainder_;
        if (remainder_ < 0) {
            remainder_ += denominator_;
            ++x_;
        }
    }

private:
    int64_t denominator_ = 1;
    int64_t x_ = 0;
    int64_t remainder_ = 0;
    int64_t step_ = 0;
    int64_t step_remainder_ = 0;
};

// Draws the primitives of one draw from its transformed vertices.
class Drawer : private Corners {
public:
    explicit Drawer(const Processed& draw) : Corners(draw), shader_(pixel_) {}

    // Only rows [y0, y1) are drawn.
    void set_band(int64_t y0, int64_t y1)
    {
        band_y0_ = y0;
        band_y1_ = y1;
    }

    // Only the pixels of these column ranges (in order, apart) are drawn; null: all.
    void set_columns(const Columns* columns, size_t count)
    {
        columns_ = columns;
        column_count_ = count;
    }

    // Whether columns [x0, x1) meet those drawn.
    bool in_columns(int64_t x0, int64_t x1) const
    {
        if (columns_ == nullptr)
            return true;
        for (size_t i = 0; i < column_count_; ++i) {
            if (columns_[i].x0 < x1 && x0 < columns_[i].x1)
                return true;
        }
        return false;
    }

    void triangle(uint32_t a, uint32_t b, uint32_t c)
    {
        draw_triangle(processed_[a - first_], processed_[b - first_], processed_[c - first_]);
    }

    void point(uint32_t index) { draw_point(processed_[index - first_]); }

    void op(const Op& op)
    {
        switch (op.kind) {
        case Op::triangle: triangle(op.v[0], op.v[1], op.v[2]); break;
        case Op::quad: quad(op.v[0], op.v[1], op.v[2], op.v[3]); break;
        case Op::point: point(op.v[0]); break;
        }
    }

    // From now on primitives are set up into `list` for the bands to come, not drawn.
    void prepare_into(PreparedList* list) { prepared_ = list; }

    // Draws the band's rows of the polygon set up already at `at` of `list`; returns where
    // the next one starts.
    uint32_t polygon(const PreparedList& list, uint32_t at)
    {
        Outline o;
        const uint32_t next = list.get(setup_, at, o, triangle_);
        walk(o, triangle_);
        return next;
    }

    // Draws in one pass the quad p, s, q, r that is_quad accepted.
    void quad(uint32_t p, uint32_t s, uint32_t q, uint32_t r)
    {
        const ScreenVertex P = to_screen(processed_[p - first_]);
        const ScreenVertex S = to_screen(processed_[s - first_]);
        const ScreenVertex Q = to_screen(processed_[q - first_]);
        const ScreenVertex R = to_screen(processed_[r - first_]);
        const int64_t first = area2(P, Q, R);
        if (culled(first))
            return;
        const ScreenVertex* order[4] = {&P, &S, &Q, &R};
        rasterize(order, 4, first, P, Q, R, first, true);
    }

private:
    void draw_triangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c)
    {
        // Positions that are not numbers draw nothing.
        if (!finite(a) || !finite(b) || !finite(c))
            return;
        const uint32_t ca = outcode(a), cb = outcode(b), cc = outcode(c);
        if (ca & cb & cc)
            return;
        // Perspective correction only where w really varies.
        const double tolerance = 1e-6 * std::abs(a.w);
        const bool affine = std::abs(b.w - a.w) <= tolerance && std::abs(c.w - a.w) <= tolerance;
        if ((ca | cb | cc) == 0) {
            const ScreenVertex s[3] = {to_screen(a), to_screen(b), to_screen(c)};
            const int64_t area = area2(s[0], s[1], s[2]);
            if (!culled(area))
                rasterize(s[0], s[1], s[2], area, affine);
            return;
        }
        ClipVertex polygon[kMaxClipVertices] = {a, b, c};
        const uint32_t count = clip(polygon, 3, ca | cb | cc);
        if (count < 3)
            return;
        ScreenVertex s[kMaxClipVertices];
        for (uint32_t i = 0; i < count; ++i)
            s[i] = to_screen(polygon[i]);
        int64_t area = 0;
        for (uint32_t i = 1; i + 1 < count; ++i)
            area += area2(s[0], s[i], s[i + 1]);
        if (culled(area))
            return;
        for (uint32_t i = 1; i + 1 < count; ++i) {
            const int64_t part = area2(s[0], s[i], s[i + 1]);
            // Slivers that snapping flipped or flattened add nothing.
            if ((part > 0) == (area > 0) && part != 0)
                rasterize(s[0], s[i], s[i + 1], part, affine);
        }
    }

    void draw_point(const ClipVertex& v)
    {
        if (!finite(v) || !(v.w > kMinimumW) || v.z < 0.0 || v.z > v.w || std::abs(v.x) > setup_.guard_x * v.w
            || std::abs(v.y) > setup_.guard_y * v.w)
            return;
        const double size = point_size(v);
        const ScreenVertex centre = to_screen(v);
        ScreenVertex corners[4];
        for (int i = 0; i < 4; ++i) {
            ScreenVertex& s = corners[i];
            s = centre;
            const double x = centre.x + (i & 1 ? 0.5 : -0.5) * size;
            const double y = centre.y + (i & 2 ? 0.5 : -0.5) * size;
            s.X = round_half_away(x * kSubpixel);
            s.Y = round_half_away(y * kSubpixel);
            s.x = static_cast<double>(s.X) / kSubpixel;
            s.y = static_cast<double>(s.Y) / kSubpixel;
            if (setup_.point_sprites) {
                for (uint32_t k = 0; k < pixel_.stage_count; ++k) {
                    const Stage& stage = pixel_.stages[k];
                    if (stage.varying) {
                        s.attributes[stage.slot] = i & 1 ? 1.0f : 0.0f;
                        s.attributes[stage.slot + 1] = i & 2 ? 1.0f : 0.0f;
                    }
                }
            }
        }
        // Corners 0 1 / 2 3: both triangles clockwise on the screen.
        rasterize(corners[0], corners[1], corners[2], area2(corners[0], corners[1], corners[2]), true);
        rasterize(corners[1], corners[3], corners[2], area2(corners[1], corners[3], corners[2]), true);
    }

    // --- triangles and quads

    // Walks one side of a convex polygon from its top vertex downwards.
    class Chain {
    public:
        Chain() = default;
        Chain(const Corner* vertices, int count, int direction, int top, int64_t row)
            : vertices_(vertices), count_(count), direction_(direction), current_(top)
        {
            seek(row);
        }
        int64_t x(int64_t row)
        {
            if (row * kSubpixel >= end_y_)
                seek(row);
            return stepper_.x();
        }
        void next() { stepper_.next(); }

    private:
        // Moves to the edge that spans the row (there is one: the row lies above the
        // polygon's lowest vertex).
        void seek(int64_t row)
        {
            for (int i = 0; i < count_; ++i) {
                const int next = (current_ + direction_ + count_) % count_;
                const Corner& a = vertices_[current_];
                const Corner& b = vertices_[next];
                if (b.Y > row * kSubpixel) {
                    stepper_ = EdgeStepper(a.X, a.Y, b.X, b.Y, row);
                    end_y_ = b.Y;
                    return;
                }
                current_ = next;
            }
            end_y_ = INT64_MAX;
        }

        const Corner* vertices_ = nullptr;
        int count_ = 0;
        int direction_ = 1;
        int current_ = 0;
        EdgeStepper stepper_;
        int64_t end_y_ = 0;
    };

    // The outline of a convex polygon given in screen order; false when it covers nothing
    // within the scissor. Multisampled targets: the rows and columns of any sample.
    bool outline(const ScreenVertex* const* v, int count, int64_t area, Outline& o) const
    {
        o.count = count;
        o.area = area;
        for (int i = 0; i < count; ++i)
            o.corners[i] = {v[i]->X, v[i]->Y};
        const PolygonBounds b = polygon_bounds(v, count);
        o.top = b.top;
        o.min_x = b.min_x;
        o.min_y = b.min_y;
        o.max_x = b.max_x;
        o.max_y = b.max_y;
        if (pixel_.samples > 1) {
            int64_t first_row = INT64_MAX, end_row = INT64_MIN, low_x = INT64_MAX, high_x = INT64_MIN;
            for (uint32_t i = 0; i < pixel_.samples; ++i) {
                const int64_t ox = pixel_.offset_x[i], oy = pixel_.offset_y[i];
                first_row = std::min(first_row,
                                     std::max<int64_t>(ceil_div(b.min_y - oy, kSubpixel), setup_.scissor_y0));
                end_row = std::max(end_row, std::min<int64_t>(ceil_div(b.max_y - oy, kSubpixel), setup_.scissor_y1));
                low_x = std::min(low_x, ceil_div(b.min_x - ox, kSubpixel));
                high_x = std::max(high_x, ceil_div(b.max_x - ox, kSubpixel));
            }
            o.first_row = first_row;
            o.end_row = end_row;
            o.first_column = low_x;
            o.end_column = high_x;
            return first_row < end_row && high_x > setup_.scissor_x0 && low_x < setup_.scissor_x1;
        }
        o.first_row = std::max<int64_t>(ceil_div(b.min_y, kSubpixel), setup_.scissor_y0);
        o.end_row = std::min<int64_t>(ceil_div(b.max_y, kSubpixel), setup_.scissor_y1);
        if (o.first_row >= o.end_row)
            return false;
        // Covered columns lie in [ceil(min x), ceil(max x)).
        o.first_column = ceil_div(b.min_x, kSubpixel);
        o.end_column = ceil_div(b.max_x, kSubpixel);
        return o.end_column > setup_.scissor_x0 && o.first_column < setup_.scissor_x1;
    }

    // Scan-converts a convex polygon given in screen order (clockwise when `area` > 0)
    // with the attribute planes of the triangle (a, b, c), whose doubled area is
    // `plane_area`; while preparing, sets it up for the bands to come instead.
    void rasterize(const ScreenVertex* const* v, int count, int64_t area, const ScreenVertex& a,
                   const ScreenVertex& b, const ScreenVertex& c, int64_t plane_area, bool affine)
    {
        if (area == 0 || plane_area == 0)
            return;
        Outline o;
        if (!outline(v, count, area, o))
            return;
        const double det = static_cast<double>(plane_area) / (kSubpixel * kSubpixel);
        if (prepared_ != nullptr) {
            setup_triangle(triangle_, a, b, c, det, affine, floor_div(o.min_x, kSubpixel), o.first_row);
            prepared_->add(setup_, o, triangle_);
            return;
        }
        // The band's rows; the set-up still starts at the first row of the target.
        if (std::max(o.first_row, band_y0_) >= std::min(o.end_row, band_y1_))
            return;
        setup_triangle(triangle_, a, b, c, det, affine, floor_div(o.min_x, kSubpixel), o.first_row);
        walk(o, triangle_);
    }

    // Shades the band's rows of a polygon set up as `t`, within the columns drawn.
    void walk(const Outline& o, const Triangle& t)
    {
        if (!in_columns(o.first_column, o.end_column))
            return;
        const int64_t band_first = std::max(o.first_row, band_y0_);
        const int64_t band_end = std::min(o.end_row, band_y1_);
        if (band_first >= band_end)
            return;
        if (pixel_.samples > 1) {
            walk_samples(o, t, band_first, band_end);
            return;
        }
        // Going forward from the top of a clockwise polygon walks its right side.
        Chain right(o.corners, o.count, o.area > 0 ? 1 : -1, o.top, band_first);
        Chain left(o.corners, o.count, o.area > 0 ? -1 : 1, o.top, band_first);
        for (int64_t row = band_first; row < band_end; ++row) {
            const int64_t x0 = std::max<int64_t>(left.x(row), setup_.scissor_x0);
            const int64_t x1 = std::min<int64_t>(right.x(row), setup_.scissor_x1);
            left.next();
            right.next();
            if (x0 < x1) {
                const int y = static_cast<int>(row);
                shade_columns(row, x0, x1, [&](int64_t c0, int64_t c1) {
                    shader_.shade(t, y, static_cast<int>(c0), static_cast<int>(c1));
                });
            }
        }
    }

    // walk() for multisampled targets: sample i of pixel (x, y) lies at (x, y) + its
    // offset, so it is covered when (x, y) lies in the polygon moved by minus the offset;
    // each sample walks its own moved polygon with the same exact steps.
    void walk_samples(const Outline& o, const Triangle& t, int64_t band_first, int64_t band_end)
    {
        const int samples = static_cast<int>(pixel_.samples);
        struct SampleWalk {
            Corner corners[kMaxOutlineCorners];
            int64_t start = 0, end = 0; // rows with this sample's coverage in the band, cut to the scissor
            Chain left, right;
        };
        SampleWalk walks[4];
        for (int i = 0; i < samples; ++i) {
            SampleWalk& w = walks[i];
            const int64_t ox = pixel_.offset_x[i], oy = pixel_.offset_y[i];
            for (int k = 0; k < o.count; ++k)
                w.corners[k] = {o.corners[k].X - ox, o.corners[k].Y - oy};
            w.start = std::max({ceil_div(o.min_y - oy, kSubpixel), int64_t{setup_.scissor_y0}, band_first});
            w.end = std::min<int64_t>(ceil_div(o.max_y - oy, kSubpixel), setup_.scissor_y1);
            if (w.start < w.end) {
                w.right = Chain(w.corners, o.count, o.area > 0 ? 1 : -1, o.top, w.start);
                w.left = Chain(w.corners, o.count, o.area > 0 ? -1 : 1, o.top, w.start);
            }
        }
        for (int64_t row = band_first; row < band_end; ++row) {
            int64_t spans[4][2];
            int64_t x0 = INT64_MAX, x1 = INT64_MIN;
            for (int i = 0; i < samples; ++i) {
                SampleWalk& w = walks[i];
                spans[i][0] = spans[i][1] = 0;
                if (row < w.start || row >= w.end)
                    continue;
                spans[i][0] = std::max<int64_t>(w.left.x(row), setup_.scissor_x0);
                spans[i][1] = std::min<int64_t>(w.right.x(row), setup_.scissor_x1);
                w.left.next();
                w.right.next();
                if (spans[i][0] < spans[i][1]) {
                    x0 = std::min(x0, spans[i][0]);
                    x1 = std::max(x1, spans[i][1]);
                }
            }
            if (x0 >= x1)
                continue;
            // Between the edges every sample is covered: that part skips the coverage.
            int64_t inner0 = x0, inner1 = x1;
            for (int i = 0; i < samples; ++i) {
                inner0 = std::max(inner0, spans[i][0]);
                inner1 = std::min(inner1, spans[i][1]);
            }
            if (inner0 >= inner1 || (pixel_.sample_mask + 1u) >> samples == 0)
                inner0 = inner1 = x1;
            const int y = static_cast<int>(row);
            auto edge = [&](int64_t from, int64_t to) {
                shader_.shade_samples(t, y, static_cast<int>(from), static_cast<int>(to), spans, false);
            };
            if (x0 < inner0)
                shade_columns(row, x0, inner0, edge);
            if (inner0 < inner1) {
                shade_columns(row, inner0, inner1, [&](int64_t from, int64_t to) {
                    shader_.shade_samples(t, y, static_cast<int>(from), static_cast<int>(to), spans, true);
                });
            }
            if (inner1 < x1)
                shade_columns(row, inner1, x1, edge);
        }
    }

    // Shades pixels [x0, x1) of a row, within the columns drawn, through shade(from, to),
    // which shades [from, to) in chunks of kChunk pixels from `from`. Depths and colours
    // step from the start of their chunk, so a pixel is shaded as drawing the whole rows
    // shades it only in the same chunk: the chunks that the columns cut are shaded whole,
    // and what they wrote outside the columns is put back.
    template <class Shade>
    void shade_columns(int64_t row, int64_t x0, int64_t x1, const Shade& shade)
    {
        if (columns_ == nullptr) {
            shade(x0, x1);
            return;
        }
        for (size_t i = 0; i < column_count_ && columns_[i].x0 < x1; ++i) {
            const int64_t from = std::max(x0, columns_[i].x0);
            const int64_t to = std::min(x1, columns_[i].x1);
            if (from >= to)
                continue;
            int64_t x = x0 + (from - x0) / kChunk * kChunk;
            int64_t whole = -1; // the first of the whole chunks not shaded yet
            while (x < to) {
                const int64_t end = std::min(x + kChunk, x1);
                if (x >= from && end <= to) {
                    if (whole < 0)
                        whole = x;
                } else {
                    if (whole >= 0)
                        shade(whole, x);
                    whole = -1;
                    shade_chunk_part(row, x, end, std::max(from, x), std::min(to, end), shade);
                }
                x = end;
            }
            if (whole >= 0)
                shade(whole, x);
        }
    }

    // Shades the chunk [x0, x1) of a row, of which only [from, to) keeps what it wrote. No
    // other thread touches the row meanwhile: the drawing threads share out whole rows.
    template <class Shade>
    void shade_chunk_part(int64_t row, int64_t x0, int64_t x1, int64_t from, int64_t to, const Shade& shade)
    {
        // Pixels [0, before) and [after, n) of the chunk are put back.
        const auto n = static_cast<size_t>(x1 - x0);
        const auto before = static_cast<size_t>(from - x0);
        const auto after = static_cast<size_t>(to - x0);
        const size_t samples = pixel_.samples;
        const size_t color_bytes = size_t{pixel_.color_bytes} * samples;
        const size_t depth_bytes = samples * sizeof(float);
        uint8_t* color = nullptr;
        uint8_t* depth = nullptr;
        auto keep = [&](uint8_t* saved, const uint8_t* pixels, size_t bytes) {
            std::memcpy(saved, pixels, before * bytes);
            std::memcpy(saved + after * bytes, pixels + after * bytes, (n - after) * bytes);
        };
        if (pixel_.has_color) {
            color = pixel_.color.pixels + row * pixel_.color.pitch + x0 * static_cast<int64_t>(color_bytes);
            keep(saved_color_, color, color_bytes);
        }
        if (pixel_.has_depth) {
            depth = reinterpret_cast<uint8_t*>(pixel_.depth.depth + row * int64_t{pixel_.depth.pitch}
                                               + x0 * static_cast<int64_t>(samples));
            keep(saved_depth_, depth, depth_bytes);
        }
        shade(x0, x1);
        if (color != nullptr)
            keep(color, saved_color_, color_bytes);
        if (depth != nullptr)
            keep(depth, saved_depth_, depth_bytes);
    }

    void rasterize(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, int64_t area, bool affine)
    {
        const ScreenVertex* v[3] = {&a, &b, &c};
        rasterize(v, 3, area, a, b, c, area, affine);
    }

    static FixedPlane fixed_plane(const Plane& plane, double scale, int64_t x, int64_t y)
    {
        auto fixed = [](double value, double limit) {
            return std::isfinite(value) ? round_half_away(std::clamp(value, -limit, limit)) : 0;
        };
        FixedPlane f;
        f.ref = fixed(plane.at(static_cast<double>(x), static_cast<double>(y)) * scale, kFixedValueLimit);
        f.dx = fixed(plane.a * scale, kFixedStepLimit);
        f.dy = fixed(plane.b * scale, kFixedStepLimit);
        return f;
    }

    void setup_triangle(Triangle& t, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, double det,
                        bool affine, int64_t ref_x, int64_t ref_y)
    {
        t.affine = affine;
        t.z = make_plane(a, b, c, a.z, b.z, c.z, det);
        t.skip_depth_test = pixel_.depth_passes && std::isfinite(t.z.a) && std::isfinite(t.z.b)
                            && std::isfinite(t.z.c);
        if (!affine)
            t.rhw = make_plane(a, b, c, a.rhw, b.rhw, c.rhw, det);
        for (int i = 0; i < setup_.attribute_count; ++i) {
            double va = a.attributes[i], vb = b.attributes[i], vc = c.attributes[i];
            if (!affine) {
                va *= a.rhw;
                vb *= b.rhw;
                vc *= c.rhw;
            }
            t.attributes[i] = make_plane(a, b, c, va, vb, vc, det);
        }

        // One colour for the whole triangle when its corners agree.
        uint32_t words[3];
        const ScreenVertex* corners[3] = {&a, &b, &c};
        for (int k = 0; k < 3; ++k) {
            const float* at = corners[k]->attributes;
            auto byte = [](float value) {
                return static_cast<uint32_t>(std::clamp<int64_t>(round_half_away(value), 0, 255));
            };
            words[k] = (byte(at[3]) << 24) | (byte(at[0]) << 16) | (byte(at[1]) << 8) | byte(at[2]);
        }
        t.constant_diffuse = words[0] == words[1] && words[0] == words[2];
        t.diffuse = words[0];

        if (affine) {
            constexpr double kScale = 4294967296.0; // 2^32
            t.ref_x = ref_x;
            t.ref_y = ref_y;
            if (!t.constant_diffuse) {
                for (int i = 0; i < 4; ++i)
                    t.color[i] = fixed_plane(t.attributes[i], kScale, ref_x, ref_y);
            }
            for (uint32_t i = 0; i < pixel_.stage_count; ++i) {
                const Stage& stage = pixel_.stages[i];
                if (!stage.varying)
                    continue;
                const Plane& pu = t.attributes[stage.slot];
                const Plane& pv = t.attributes[stage.slot + 1];
                const double w = stage.texture->levels[0].width;
                const double h = stage.texture->levels[0].height;
                Sampler& sampler = t.samplers[i];
                sampler = choose_sampler(stage, pu.a * w, pv.a * h, pu.b * w, pv.b * h);
                for (int k = 0; k < (sampler.mip_weight != 0 ? 2 : 1); ++k) {
                    sampler.u[k] = fixed_plane(pu, sampler.level[k].width * kScale, ref_x, ref_y);
                    sampler.v[k] = fixed_plane(pv, sampler.level[k].height * kScale, ref_x, ref_y);
                }
            }
        }
        shader_.prepare(t);
    }

    SpanShader shader_;
    Triangle triangle_;
    int64_t band_y0_ = INT64_MIN;
    int64_t band_y1_ = INT64_MAX;
    const Columns* columns_ = nullptr;
    size_t column_count_ = 0;
    // What a chunk cut by the columns held before it was shaded: up to 4 samples of 4 bytes.
    uint8_t saved_color_[kChunk * 4 * 4];
    uint8_t saved_depth_[kChunk * 4 * sizeof(float)];
    PreparedList* prepared_ = nullptr;
};

} // namespace

void primitive_bounds(const Processed& draw, const uint32_t* corners, int count, int64_t& y0, int64_t& y1,
                      int64_t& x0, int64_t& x1)
{
    Corners(draw).bounds(corners, count, y0, y1, x0, x1);
}

void point_rows(const Processed& draw, uint32_t point, int64_t& y0, int64_t& y1)
{
    Corners(draw).point_rows(point, y0, y1);
}

bool forms_quad(const Processed& draw, uint32_t p, uint32_t s, uint32_t q, uint32_t r, int64_t& y0, int64_t& y1,
                int64_t& x0, int64_t& x1)
{
    return Corners(draw).is_quad(p, s, q, r, y0, y1, x0, x1);
}

namespace {

// The start of a prepared polygon's record: its outline, and what drawing any triangle reads.
struct PreparedHead {
    Outline outline;
    Plane z;
    int64_t ref_x = 0;
    int64_t ref_y = 0;
    uint32_t diffuse = 0;
    uint32_t result = 0;
    uint32_t scale[2] = {};
    int scales = 0;
    Shortcut shortcut = Shortcut::stages;
    bool affine = true;
    bool skip_depth_test = false;
    bool constant_diffuse = false;
};

constexpr uint32_t words_of(size_t bytes)
{
    return static_cast<uint32_t>((bytes + 7) / 8);
}

// The words of a record whose triangle is affine or not, of one colour or not.
uint32_t record_words(const DrawSetup& setup, bool affine, bool constant_diffuse)
{
    uint32_t words = words_of(sizeof(PreparedHead));
    if (!affine)
        return words + words_of(sizeof(Plane)) * static_cast<uint32_t>(1 + setup.attribute_count);
    if (!constant_diffuse)
        words += words_of(sizeof(Triangle::color));
    for (uint32_t i = 0; i < setup.pixel.stage_count; ++i) {
        if (setup.pixel.stages[i].varying)
            words += words_of(sizeof(Sampler));
    }
    return words;
}

// What a record keeps of a triangle besides its outline, copied either way.
template <typename To, typename From>
void copy_kept(To& to, const From& from)
{
    to.z = from.z;
    to.ref_x = from.ref_x;
    to.ref_y = from.ref_y;
    to.diffuse = from.diffuse;
    to.result = from.result;
    to.scale[0] = from.scale[0];
    to.scale[1] = from.scale[1];
    to.scales = from.scales;
    to.shortcut = from.shortcut;
    to.affine = from.affine;
    to.skip_depth_test = from.skip_depth_test;
    to.constant_diffuse = from.constant_diffuse;
}

// The parts of a record after its head, in order: `move(pointer, bytes)` writes or reads each,
// so that the two directions cannot disagree on the layout.
template <typename T, typename Move>
void move_body(const DrawSetup& setup, T& t, Move move)
{
    if (t.affine) {
        if (!t.constant_diffuse)
            move(t.color, sizeof t.color);
        for (uint32_t i = 0; i < setup.pixel.stage_count; ++i) {
            if (setup.pixel.stages[i].varying)
                move(&t.samplers[i], sizeof(Sampler));
        }
    } else {
        move(&t.rhw, sizeof(Plane));
        move(t.attributes, sizeof(Plane) * static_cast<size_t>(setup.attribute_count));
    }
}

} // namespace

uint32_t PreparedList::add(const DrawSetup& setup, const Outline& outline, const Triangle& t)
{
    const uint32_t at = used_;
    const uint32_t words = record_words(setup, t.affine, t.constant_diffuse);
    if (at + words > words_.size())
        words_.resize(std::max<size_t>(2 * words_.size(), at + words));
    used_ = at + words;
    PreparedHead head;
    head.outline = outline;
    copy_kept(head, t);
    auto* p = reinterpret_cast<uint8_t*>(words_.data() + at);
    auto put = [&](const void* data, size_t bytes) {
        std::memcpy(p, data, bytes);
        p += 8 * size_t{words_of(bytes)};
    };
    put(&head, sizeof head);
    move_body(setup, t, put);
    return at;
}

uint32_t PreparedList::get(const DrawSetup& setup, uint32_t at, Outline& outline, Triangle& t) const
{
    const auto* p = reinterpret_cast<const uint8_t*>(words_.data() + at);
    auto take = [&](void* data, size_t bytes) {
        std::memcpy(data, p, bytes);
        p += 8 * size_t{words_of(bytes)};
    };
    PreparedHead head;
    take(&head, sizeof head);
    outline = head.outline;
    copy_kept(t, head);
    move_body(setup, t, take);
    return at + record_words(setup, t.affine, t.constant_diffuse);
}

void prepare_ops(const Processed& draw, const Op* ops, size_t count, const uint8_t* wanted, PreparedList& list,
                 PreparedOp* prepared)
{
    Drawer drawer(draw);
    drawer.prepare_into(&list);
    for (size_t k = 0; k < count; ++k) {
        prepared[k] = {};
        if (wanted[k] == 0)
            continue;
        const uint32_t begin = list.size();
        drawer.op(ops[k]);
        prepared[k] = {&list, begin, list.size()};
    }
}

void draw_ops(const Processed& draw, const std::vector<Op>& ops, int64_t y0, int64_t y1, const PreparedOp* prepared,
              const Columns* columns, size_t column_count, const uint32_t* only, size_t only_count)
{
    Drawer drawer(draw);
    drawer.set_band(y0, y1);
    drawer.set_columns(columns, column_count);
    const size_t count = only != nullptr ? only_count : ops.size();
    for (size_t j = 0; j < count; ++j) {
        const size_t k = only != nullptr ? only[j] : j;
        const Op& op = ops[k];
        if (op.y1 <= y0 || op.y0 >= y1 || !drawer.in_columns(op.x0, op.x1))
            continue;
        if (prepared != nullptr && prepared[k].list != nullptr) {
            const PreparedOp& ready = prepared[k];
            for (uint32_t at = ready.begin; at < ready.end;)
                at = drawer.polygon(*ready.list, at);
            continue;
        }
        drawer.op(op);
    }
}

} // namespace platform::gfx::raster::detail
