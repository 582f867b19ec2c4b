#pragma once

// Shared by the rasterizer's geometry (vertices, clipping, scan conversion), its per-draw
// set-up and its recording of draws; not for users of the rasterizer.

#include "platform/gfx/raster_internal.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform::gfx::raster::detail {

// Screen positions are snapped to 1/256 pixel.
constexpr int kSubpixelBits = 8;
constexpr int64_t kSubpixel = int64_t{1} << kSubpixelBits;
// Triangles are clipped to this many pixels around the viewport's centre, which keeps
// the fixed-point edge arithmetic far from overflow.
constexpr double kGuardPixels = 8192.0;
constexpr double kMinimumW = 1e-6;
// Largest viewport or target coordinate drawn.
constexpr int64_t kMaxCoordinate = 32768;
constexpr uint32_t kMaxClipVertices = 16;

namespace rs {
constexpr uint32_t number(RenderState state)
{
    return static_cast<uint32_t>(state);
}
constexpr uint32_t zenable = number(RenderState::zenable);
constexpr uint32_t zwrite = number(RenderState::zwrite_enable);
constexpr uint32_t alpha_test = number(RenderState::alpha_test_enable);
constexpr uint32_t src_blend = number(RenderState::src_blend);
constexpr uint32_t dest_blend = number(RenderState::dest_blend);
constexpr uint32_t cull = number(RenderState::cull_mode);
constexpr uint32_t zfunc = number(RenderState::zfunc);
constexpr uint32_t alpha_ref = number(RenderState::alpha_ref);
constexpr uint32_t alpha_func = number(RenderState::alpha_func);
constexpr uint32_t alpha_blend = number(RenderState::alpha_blend_enable);
constexpr uint32_t texture_factor = number(RenderState::texture_factor);
constexpr uint32_t lighting = number(RenderState::lighting);
constexpr uint32_t ambient = number(RenderState::ambient);
constexpr uint32_t color_vertex = number(RenderState::color_vertex);
constexpr uint32_t normalize_normals = number(RenderState::normalize_normals);
constexpr uint32_t diffuse_source = number(RenderState::diffuse_material_source);
constexpr uint32_t ambient_source = number(RenderState::ambient_material_source);
constexpr uint32_t emissive_source = number(RenderState::emissive_material_source);
constexpr uint32_t point_size = number(RenderState::point_size);
constexpr uint32_t point_sprite = number(RenderState::point_sprite_enable);
constexpr uint32_t multisample_antialias = number(RenderState::multisample_antialias);
constexpr uint32_t multisample_mask = number(RenderState::multisample_mask);
constexpr uint32_t point_size_max = number(RenderState::point_size_max);
constexpr uint32_t color_write = number(RenderState::color_write_enable);
constexpr uint32_t blend_op = number(RenderState::blend_op);
} // namespace rs

inline uint32_t stage_state(const RasterState& state, uint32_t stage, TextureStageState which)
{
    return state.stage_states[stage][static_cast<uint32_t>(which)];
}

inline uint32_t sampler_state(const RasterState& state, uint32_t stage, SamplerState which)
{
    return state.sampler_states[stage][static_cast<uint32_t>(which)];
}

inline float word_float(uint32_t word) { return std::bit_cast<float>(word); }

struct Color4 {
    double r = 0, g = 0, b = 0, a = 0;
};

inline Color4 from_value(const ColorValue& c) { return {c.r, c.g, c.b, c.a}; }

inline Color4 from_word(uint32_t argb)
{
    return {((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
            (argb >> 24) / 255.0};
}

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double length(Vec3 a) { return std::sqrt(dot(a, a)); }

using Matrix4d = std::array<std::array<double, 4>, 4>;

inline Matrix4d to_double(const Matrix& m)
{
    Matrix4d r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i][j] = m.m[i][j];
    return r;
}

inline Matrix4d product(const Matrix4d& a, const Matrix4d& b)
{
    Matrix4d r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
    return r;
}

struct Layout {
    bool ok = false;
    uint32_t size = 0;
    int normal = -1;
    int psize = -1;
    int diffuse = -1;
    int specular = -1;
    uint32_t sets = 0;
    uint32_t set_offset[8] = {};
    uint32_t set_floats[8] = {};
};

Layout parse_layout(uint32_t fvf);


inline float read_float(const uint8_t* p)
{
    float value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

inline uint32_t read_word(const uint8_t* p)
{
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

struct ClipVertex {
    double x = 0, y = 0, z = 0, w = 1;
    float size = 1.0f; // point size
    float attributes[kMaxAttributes] = {};
};

struct ScreenVertex {
    int64_t X = 0, Y = 0; // snapped, in 1/256 pixel
    double x = 0, y = 0;  // the same in pixels
    double z = 0;
    double rhw = 1;
    float attributes[kMaxAttributes] = {};
};


// ceil(n / d) for d > 0.
inline int64_t ceil_div(int64_t n, int64_t d)
{
    const int64_t q = n / d;
    return q + ((n % d) > 0 ? 1 : 0);
}

inline int64_t floor_div(int64_t n, int64_t d)
{
    const int64_t q = n / d;
    return q - ((n % d) < 0 ? 1 : 0);
}

inline bool valid_samples(uint32_t samples)
{
    return samples == 1 || samples == 2 || samples == 4;
}

// Per draw, worked out once when it is recorded: what its pixels need (the texture stages,
// the tests, the blend, the targets), the rectangle it may draw in, and how its vertices
// are transformed and lit.
struct DrawSetup {
    PixelState pixel;
    bool drawable = false;
    // Values of a transformed vertex that the pixels read: diffuse, then the coordinates
    // of the stages that sample a texture.
    int attribute_count = kColorAttributes;
    int scissor_x0 = 0, scissor_y0 = 0, scissor_x1 = 0, scissor_y1 = 0;
    Viewport viewport;
    float point_size_max = 64.0f;

    Matrix4d wvp{};
    Matrix4d world{};
    Matrix4d normal_matrix{};
    bool lighting = false;
    double guard_x = 1.0, guard_y = 1.0;
    uint32_t cull = cull::counter_clockwise;
    bool point_sprites = false;
};

// Works out `setup` for a draw of `state` into `targets`. The textures of the state must
// stay where they are as long as the set-up is used.
void setup_draw(DrawSetup& setup, const Targets& targets, const RasterState& state);
// Reads again the colours of the one-texel textures, whose memory recorded work may have
// changed since the set-up.
void reread_texture_colors(DrawSetup& setup);

// Transforms (and lights) the vertices of [from, to) that `used` marks (vertex v by entry
// v - first; null: every one) into `processed`, vertex v at v - first.
void process_vertices(const DrawSetup& setup, const RasterState& state, const Layout& layout,
                      const VertexData& vertices, uint32_t first, uint32_t from, uint32_t to, const uint8_t* used,
                      ClipVertex* processed);

// One primitive of a draw, in drawing order, with the rows and columns it may touch.
struct Op {
    enum Kind : uint8_t { triangle, quad, point };
    Kind kind = triangle;
    uint32_t v[4] = {};
    int64_t y0 = 0;
    int64_t y1 = 0;
    int64_t x0 = INT64_MIN;
    int64_t x1 = INT64_MAX;
    // Its kind and its corners as transformed: what its pixels depend on besides the draw.
    uint64_t hash = 0;
};

// The transformed vertices of a draw: vertex number `first` + i is `vertices[i]`.
struct Processed {
    const DrawSetup& setup;
    const std::vector<ClipVertex>& vertices;
    uint32_t first = 0;
};

// A superset of the rows [y0, y1) and the columns [x0, x1) the corners can cover, or all of
// them when one corner needs clipping (or is no number).
void primitive_bounds(const Processed& draw, const uint32_t* corners, int count, int64_t& y0, int64_t& y1,
                      int64_t& x0, int64_t& x1);
// A superset of the rows the square of a point sprite can cover, or every row when its
// centre needs clipping (or is no number).
void point_rows(const Processed& draw, uint32_t point, int64_t& y0, int64_t& y1);

// Whether the quad p, s, q, r (screen order) made of the triangles (p, q, r) and (q, p, s)
// can be drawn in one pass with the same picture: no clipping, no perspective, convex, and
// the second triangle on the first one's planes. A quad's bounds are then those
// primitive_bounds gives its corners.
bool forms_quad(const Processed& draw, uint32_t p, uint32_t s, uint32_t q, uint32_t r, int64_t& y0, int64_t& y1,
                int64_t& x0, int64_t& x1);

// A corner of a polygon on the screen, in 1/256 pixel.
struct Corner {
    int64_t X = 0, Y = 0;
};

// Polygons reach the scan conversion as triangles (clipped ones cut into triangles) and quads.
constexpr int kMaxOutlineCorners = 4;

// A convex polygon of a primitive in screen order (clockwise when `area` > 0), its bounds,
// and the rows and columns it may cover (the rows within the scissor), for the whole target.
struct Outline {
    Corner corners[kMaxOutlineCorners];
    int count = 0;
    int top = 0; // the corner highest on the screen
    int64_t area = 0;
    int64_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    int64_t first_row = 0, end_row = 0;
    // The columns it may cover (of any sample).
    int64_t first_column = 0, end_column = 0;
};

// Polygons with their triangles set up once for every band that draws them, kept from flush
// to flush so that their memory is reused. Each is a record of words, one after another: its
// outline, then of its triangle only what drawing it reads (of an affine one, the fixed-point
// planes and the samplers of the stages that sample a texture; of one in perspective, its
// planes), so that a band drawing it reads a few cache lines rather than a whole triangle.
class PreparedList {
public:
    void clear() { used_ = 0; }
    // Keeps a polygon of a draw set up as `setup`; returns where its record starts.
    uint32_t add(const DrawSetup& setup, const Outline& outline, const Triangle& triangle);
    // The polygon whose record starts at `at`, of a draw set up as `setup`, into `outline` and
    // `triangle` (what drawing it does not read is left as it was); returns where the next
    // record starts.
    uint32_t get(const DrawSetup& setup, uint32_t at, Outline& outline, Triangle& triangle) const;
    // The words the records take.
    uint32_t size() const { return used_; }

private:
    std::vector<uint64_t> words_;
    uint32_t used_ = 0;
};

// Where the polygons of a prepared primitive lie: the records of `list` from word `begin` to
// `end` (a culled one has none). No list: not prepared, each band sets it up for itself.
struct PreparedOp {
    const PreparedList* list = nullptr;
    uint32_t begin = 0;
    uint32_t end = 0;
};

// Sets up, once for all bands, the primitives of `ops` (`count` of them) that `wanted` marks
// (one entry each): their polygons go to `list`, and where they lie to `prepared` (one per op;
// the others get no list).
void prepare_ops(const Processed& draw, const Op* ops, size_t count, const uint8_t* wanted, PreparedList& list,
                 PreparedOp* prepared);

// Columns [x0, x1) of a target.
struct Columns {
    int64_t x0 = 0;
    int64_t x1 = 0;
    bool operator==(const Columns&) const = default;
};

// Draws the primitives over rows [y0, y1) only. Everything else about a primitive (its
// planes, its reference pixel, its sampling) is worked out as for the whole target, so
// that drawing in bands gives the very same pixels; `prepared` (one per op, or null): the
// primitives set up already. Given `column_count` column ranges (in order, apart), only
// their pixels are written: the others keep what they hold, and those drawn are the ones
// drawing the whole rows gives. Given `only` (`only_count` op numbers in order), the other
// ops are known to meet none of the rows and are not looked at.
void draw_ops(const Processed& draw, const std::vector<Op>& ops, int64_t y0, int64_t y1,
              const PreparedOp* prepared = nullptr, const Columns* columns = nullptr, size_t column_count = 0,
              const uint32_t* only = nullptr, size_t only_count = 0);

} // namespace platform::gfx::raster::detail
