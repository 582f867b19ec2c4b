// The rasterizer's vertex stage: vertex layouts, and the transform and lighting of the
// vertices a draw reads (fixed function), with the texture coordinates its stages use.

#include "platform/gfx/raster_draw.h"

#include <algorithm>
#include <cmath>

namespace platform::gfx::raster::detail {

// Works out where each vertex field sits from the FVF bits, in the fixed order position, normal,
// point size, diffuse, specular, then the texture sets, and totals the stride. The result has ok
// false when the position bits are anything but plain xyz or more than 8 sets are asked for. For
// example, normal plus diffuse plus one two-float set puts the normal at 12, diffuse at 24, set 0
// at 28, and gives a size of 36.
Layout parse_layout(uint32_t fvf)
{
    Layout layout;
    if ((fvf & fvf::position_mask) != fvf::xyz)
        return layout;
    // The three position floats always take the first 12 bytes.
    uint32_t offset = 12;
    if (fvf & fvf::normal) {
        layout.normal = static_cast<int>(offset);
        offset += 12;
    }
    if (fvf & fvf::psize) {
        layout.psize = static_cast<int>(offset);
        offset += 4;
    }
    if (fvf & fvf::diffuse) {
        layout.diffuse = static_cast<int>(offset);
        offset += 4;
    }
    if (fvf & fvf::specular) {
        layout.specular = static_cast<int>(offset);
        offset += 4;
    }
    layout.sets = (fvf & fvf::tex_count_mask) >> fvf::tex_count_shift;
    if (layout.sets > 8)
        return layout;
    for (uint32_t i = 0; i < layout.sets; ++i) {
        static constexpr uint32_t kFloats[4] = {2, 3, 4, 1};
        layout.set_offset[i] = offset;
        // Each set has a two-bit size field starting at bit 16. Codes 0, 1, 2 and 3 give 2, 3, 4
        // and 1 floats.
        layout.set_floats[i] = kFloats[(fvf >> (16 + 2 * i)) & 3u];
        offset += 4 * layout.set_floats[i];
    }
    layout.size = offset;
    layout.ok = true;
    return layout;
}

namespace {

// Turns the raw bytes of one vertex into a ClipVertex: clip position, point size, colour and
// per-stage texture coordinates. It keeps references to its three inputs, so it must not outlive
// them.
class VertexProcessor {
public:
    VertexProcessor(const DrawSetup& setup, const RasterState& state, const Layout& layout)
        : setup_(setup), state_(state), layout_(layout), pixel_(setup.pixel)
    {
        // Where each stage that samples a texture finds its coordinates, worked out once
        // for all the vertices.
        for (uint32_t i = 0; i < pixel_.stage_count; ++i) {
            const Stage& stage = pixel_.stages[i];
            // Only stages marked varying get an input, so inputs_ is packed and its order follows
            // the stage order.
            if (!stage.varying)
                continue;
            StageInput& input = inputs_[input_count_++];
            input.slot = stage.slot;
            // The low three bits of the index pick the set. If that set is not in the layout,
            // floats stays 0 and one stays -1, so the stage reads all zeros.
            const uint32_t set = stage_state(state_, i, TextureStageState::texcoord_index) & 7u;
            if (set < layout_.sets) {
                input.floats = layout_.set_floats[set];
                input.offset = layout_.set_offset[set];
                // The first missing component is 1.
                if (input.floats < 4)
                    input.one = static_cast<int>(input.floats);
            }
            const uint32_t flags = stage_state(state_, i, TextureStageState::texture_transform_flags) & 0xFFu;
            // Transform flags 1 to 4 send the coordinates through the stage's texture matrix; any
            // other value leaves them as stored.
            if (flags >= 1 && flags <= 4)
                input.transform = &state_.texture_transforms[i];
        }
    }

    // With color_vertex on, a source of color1 or color2 takes the vertex's diffuse or specular
    // word when the layout has it. In every other case the material's own value is used.
    Color4 material_color(uint32_t source, const uint8_t* v, const ColorValue& material) const
    {
        if (state_.render_states[rs::color_vertex] != 0) {
            if (source == material_source::color1 && layout_.diffuse >= 0)
                return from_word(read_word(v + layout_.diffuse));
            if (source == material_source::color2 && layout_.specular >= 0)
                return from_word(read_word(v + layout_.specular));
        }
        return from_value(material);
    }

    Color4 light_vertex(const uint8_t* v, const Vec3& position) const
    {
        const RasterState& s = state_;
        const Color4 md = material_color(s.render_states[rs::diffuse_source], v, s.material.diffuse);
        const Color4 ma = material_color(s.render_states[rs::ambient_source], v, s.material.ambient);
        const Color4 me = material_color(s.render_states[rs::emissive_source], v, s.material.emissive);
        const Color4 ga = from_word(s.render_states[rs::ambient]);

        // Without a normal in the layout, the normal stays as its default.
        Vec3 normal;
        if (layout_.normal >= 0) {
            const Vec3 n{read_float(v + layout_.normal), read_float(v + layout_.normal + 4),
                         read_float(v + layout_.normal + 8)};
            const auto& m = setup_.normal_matrix;
            // The normal is treated as a row vector times the upper 3×3 of normal_matrix, and is
            // renormalised only if normalize_normals is set and its length is nonzero.
            normal = {n.x * m[0][0] + n.y * m[1][0] + n.z * m[2][0], n.x * m[0][1] + n.y * m[1][1] + n.z * m[2][1],
                      n.x * m[0][2] + n.y * m[1][2] + n.z * m[2][2]};
            if (s.render_states[rs::normalize_normals] != 0) {
                const double len = length(normal);
                if (len > 0.0)
                    normal = {normal.x / len, normal.y / len, normal.z / len};
            }
        }

        // The colour starts as emissive plus global ambient times material ambient. Alpha is the
        // diffuse alpha and no light changes it.
        Color4 c{me.r + ga.r * ma.r, me.g + ga.g * ma.g, me.b + ga.b * ma.b, md.a};
        // Only the first max_active_lights lights count, however large light_count is.
        for (uint32_t i = 0; i < std::min(s.light_count, max_active_lights); ++i) {
            const Light& light = s.lights[i];
            double attenuation = 1.0;
            Vec3 to_light;
            if (light.type == LightType::directional) {
                const Vec3 d{light.direction.x, light.direction.y, light.direction.z};
                const double len = length(d);
                if (len > 0.0)
                    to_light = {-d.x / len, -d.y / len, -d.z / len};
            } else {
                // Point lights (spot lights are lit as point lights).
                const Vec3 offset = Vec3{light.position.x, light.position.y, light.position.z} - position;
                const double distance = length(offset);
                // Vertices past the range get nothing from this light, not even its ambient term.
                if (distance > light.range)
                    continue;
                if (distance > 0.0)
                    to_light = {offset.x / distance, offset.y / distance, offset.z / distance};
                const double denominator = light.attenuation0 + light.attenuation1 * distance
                                           + light.attenuation2 * distance * distance;
                // The attenuation is 1 / (a0 + a1·d + a2·d²). For example, a0 = 1, a2 = 0.25 and d
                // = 2 give 1/2 = 0.5. A denominator that is not positive falls back to 1.
                attenuation = denominator > 0.0 ? 1.0 / denominator : 1.0;
            }
            // The dot product is clamped at zero, so faces turned away from the light get only its
            // ambient term. The ambient term is scaled by the attenuation too.
            const double lambert = std::max(0.0, dot(normal, to_light));
            c.r += attenuation * (ma.r * light.ambient.r + md.r * light.diffuse.r * lambert);
            c.g += attenuation * (ma.g * light.ambient.g + md.g * light.diffuse.g * lambert);
            c.b += attenuation * (ma.b * light.ambient.b + md.b * light.diffuse.b * lambert);
        }
        return c;
    }

    void process_vertex(const uint8_t* v, ClipVertex& out) const
    {
        const double px = read_float(v), py = read_float(v + 4), pz = read_float(v + 8);
        const auto& m = setup_.wvp;
        // The position is a row vector with w = 1 times wvp, which gives clip-space x, y, z and w.
        out.x = px * m[0][0] + py * m[1][0] + pz * m[2][0] + m[3][0];
        out.y = px * m[0][1] + py * m[1][1] + pz * m[2][1] + m[3][1];
        out.z = px * m[0][2] + py * m[1][2] + pz * m[2][2] + m[3][2];
        out.w = px * m[0][3] + py * m[1][3] + pz * m[2][3] + m[3][3];
        // A per-vertex point size wins over the render state.
        out.size = layout_.psize >= 0 ? read_float(v + layout_.psize) : word_float(state_.render_states[rs::point_size]);

        if (setup_.lighting) {
            const auto& w = setup_.world;
            // Lighting works on the world-space position, which is the same row-vector product
            // with the world matrix.
            const Vec3 position{px * w[0][0] + py * w[1][0] + pz * w[2][0] + w[3][0],
                                px * w[0][1] + py * w[1][1] + pz * w[2][1] + w[3][1],
                                px * w[0][2] + py * w[1][2] + pz * w[2][2] + w[3][2]};
            const Color4 c = light_vertex(v, position);
            const double channels[4] = {c.r, c.g, c.b, c.a};
            for (int i = 0; i < 4; ++i)
                out.attributes[i] = static_cast<float>(std::clamp(channels[i], 0.0, 1.0) * 255.0);
        } else if (layout_.diffuse >= 0) {
            // The vertex's own colour: byte / 255 × 255 is the byte again.
            const uint32_t argb = read_word(v + layout_.diffuse);
            out.attributes[0] = static_cast<float>(argb >> 16 & 0xFFu);
            out.attributes[1] = static_cast<float>(argb >> 8 & 0xFFu);
            out.attributes[2] = static_cast<float>(argb & 0xFFu);
            // The word is ARGB with alpha in the top byte, while attributes 0 to 3 are R, G, B and
            // A.
            out.attributes[3] = static_cast<float>(argb >> 24);
        } else {
            // With no lighting and no vertex colour, the vertex is opaque white.
            for (int i = 0; i < 4; ++i)
                out.attributes[i] = 255.0f;
        }

        for (int i = 0; i < input_count_; ++i) {
            const StageInput& input = inputs_[i];
            double t[4] = {0, 0, 0, 0};
            for (uint32_t k = 0; k < input.floats; ++k)
                t[k] = read_float(v + input.offset + 4 * k);
            // For example, a two-float set gives t = (u, v, 1, 0), so row 2 of the texture matrix
            // acts as the translation.
            if (input.one >= 0)
                t[input.one] = 1.0;
            double u = t[0], w = t[1];
            if (input.transform != nullptr) {
                const Matrix& tm = *input.transform;
                u = t[0] * tm.m[0][0] + t[1] * tm.m[1][0] + t[2] * tm.m[2][0] + t[3] * tm.m[3][0];
                w = t[0] * tm.m[0][1] + t[1] * tm.m[1][1] + t[2] * tm.m[2][1] + t[3] * tm.m[3][1];
            }
            // Only the first two results are kept, in slot and slot + 1.
            out.attributes[input.slot] = static_cast<float>(u);
            out.attributes[input.slot + 1] = static_cast<float>(w);
        }
    }
private:
    // A stage's texture coordinates: `floats` of them at `offset` in the vertex, component
    // `one` (if any) 1 and the others 0, through `transform` when it has one.
    struct StageInput {
        int slot = 0;
        uint32_t floats = 0;
        uint32_t offset = 0;
        int one = -1;
        const Matrix* transform = nullptr;
    };
    // One entry per varying stage, filled by the constructor. input_count_ is the number in use.
    StageInput inputs_[max_texture_stages];
    int input_count_ = 0;

    const DrawSetup& setup_;
    const RasterState& state_;
    const Layout& layout_;
    const PixelState& pixel_;
};

} // namespace

// Processes vertex indices from..to (to excluded). Both the used mask and processed are indexed
// relative to first, so they must cover at least to − first entries. A null used means every
// vertex is processed. Otherwise a zero entry leaves that output untouched.
void process_vertices(const DrawSetup& setup, const RasterState& state, const Layout& layout,
                      const VertexData& vertices, uint32_t first, uint32_t from, uint32_t to, const uint8_t* used,
                      ClipVertex* processed)
{
    // The stage inputs are worked out once here for the whole range rather than once per vertex.
    const VertexProcessor processor(setup, state, layout);
    for (uint32_t v = from; v < to; ++v) {
        // The index is widened to size_t before the stride multiply, so the byte offset is not
        // computed in 32 bits.
        if (used == nullptr || used[v - first] != 0)
            processor.process_vertex(vertices.bytes + static_cast<size_t>(v) * vertices.stride, processed[v - first]);
    }
}

} // namespace platform::gfx::raster::detail
