/*
 * Draws a flat ribbon along a TCB curve read from the node's element, with a shader material
 * parsed from the same element. On each render the curve is sampled adaptively into points and
 * unit tangents, every pair of neighbouring points becomes a two-triangle quad whose sides are
 * offset across the tangent in the XY plane, the vertex buffers are refilled and one render record
 * is added. The material can also be found by name through find_object.
 */
#include "vadu/lib3d/node/trace.h"

#include <algorithm>
#include <cmath>

#include "vadu/lib3d/hard/render_list.h"
#include "vadu/log.h"

namespace vadu::lib3d::node {

namespace {

math::Vector3 unit(const math::Vector3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero-length vector comes back unchanged, so where the curve's derivative is zero the side
    // offset is zero and the ribbon pinches to a line.
    if (length == 0.0f)
        return v;
    return math::Vector3{v.x / length, v.y / length, v.z / length};
}

} // namespace

Trace::Trace(const Atom& name, Node* parent) : Node(name, parent)
{
    // Uses the same "Trace" string as the type name, which is also the name in the registry's
    // table.
    element_name_ = get_type_name();
}

Trace::~Trace() = default;

Atom Trace::get_type_name() const
{
    static const Atom type("Trace");
    return type;
}

Node* Trace::clone() const
{
    return new Node(*this);
}

animate::Animatable* Trace::find_object(const Atom& name, bool recursive)
{
    if (name == material_.get_name())
        return &material_;
    return Node::find_object(name, recursive);
}

bool Trace::OnNode(xml::Provider& provider, const String& name)
{
    // The curve and the material come from child elements; any other child is handled as for a
    // plain node.
    if (name == "Shader")
        return provider.ParseObject(material_);
    if (name == "EnvelopeTCB")
        return provider.ParseObject(curve_);
    return Node::OnNode(provider, name);
}

void Trace::sample(std::vector<math::Vector3>& points, std::vector<math::Vector3>& directions) const
{
    points.clear();
    directions.clear();
    // Starts at one tenth of the curve per step; the step halves on a jump and doubles after each
    // accepted sample.
    float t = 0.0f;
    float step = 0.1f;
    math::Vector3 p = curve_.evaluate(0.0f);
    points.push_back(p);
    directions.push_back(unit(curve_.derivative(0.0f)));
    int tries = 0;
    while (t < 1.0f) {
        const float next = std::min(t + step, 1.0f);
        const math::Vector3 q = curve_.evaluate(next);
        // A jump is a move larger than largest_jump along any one axis between two consecutive
        // samples.
        const bool jump = std::fabs(q.x - p.x) > largest_jump || std::fabs(q.y - p.y) > largest_jump ||
                          std::fabs(q.z - p.z) > largest_jump;
        // Refinement stops once the step is at most smallest_step or tries passes sample_cap, so a
        // curve that really jumps cannot make the loop halve for ever; tries only counts while the
        // step is still above smallest_step.
        const bool bounded = step <= smallest_step || ++tries > sample_cap;
        if (jump && !bounded) {
            // Example: from a step of 0.1 a jump retries at 0.05, then 0.025, without moving t.
            step *= 0.5f;
            continue;
        }
        if (jump && !warned_) {
            // Only a curve that jumps gets here: say so once instead of sampling for ever.
            warned_ = true;
            logs::note("Trace \"", get_name().get_name(),
                       "\": the curve jumps (keys out of order?); drawn with coarse samples\n");
        }
        // Grows after every accepted sample, so smooth stretches are covered with coarse steps.
        step *= 2.0f;
        // next is clamped to 1, so the last sample lands exactly on the curve's end and the loop
        // stops there.
        t = next;
        p = q;
        points.push_back(q);
        directions.push_back(unit(curve_.derivative(next)));
    }
}

uint32_t Trace::update_buffer()
{
    std::vector<math::Vector3> points;
    std::vector<math::Vector3> directions;
    sample(points, directions);
    positions_.clear();
    colours_.clear();
    uvs_.clear();
    // sample always pushes the start point and at least one more, so there is at least one
    // segment.
    const size_t segments = points.size() - 1;
    // Six vertices per segment, each with 3 position floats, 4 colour floats and 2 texture floats.
    positions_.reserve(segments * 18);
    colours_.reserve(segments * 24);
    uvs_.reserve(segments * 12);
    float u = 0.0f;
    for (size_t i = 0; i < segments; ++i) {
        const math::Vector3& a = points[i];
        const math::Vector3& b = points[i + 1];
        // The tangent turned a quarter turn in the XY plane and scaled by half_width; z plays no
        // part, so the ribbon's width always lies in XY.
        const math::Vector3 oa{-directions[i].y * half_width, directions[i].x * half_width, 0.0f};
        const math::Vector3 ob{-directions[i + 1].y * half_width, directions[i + 1].x * half_width, 0.0f};
        const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
        // u runs along the length: a segment 5 units long with texture_length 10 moves u from 0 to
        // 0.5, so the texture repeats every texture_length units.
        const float next_u = u + std::sqrt(dx * dx + dy * dy + dz * dz) / texture_length;
        // Two triangles per segment, (a+, b-, a-) and (a+, b+, b-); v is 1 on the + side and 0 on
        // the - side.
        const math::Vector3 corners[6] = {
            {a.x + oa.x, a.y + oa.y, a.z}, {b.x - ob.x, b.y - ob.y, b.z}, {a.x - oa.x, a.y - oa.y, a.z},
            {a.x + oa.x, a.y + oa.y, a.z}, {b.x + ob.x, b.y + ob.y, b.z}, {b.x - ob.x, b.y - ob.y, b.z},
        };
        const float texture[6][2] = {{u, 1.0f}, {next_u, 0.0f}, {u, 0.0f}, {u, 1.0f}, {next_u, 1.0f}, {next_u, 0.0f}};
        for (int k = 0; k < 6; ++k) {
            positions_.insert(positions_.end(), {corners[k].x, corners[k].y, corners[k].z});
            colours_.insert(colours_.end(), {1.0f, 1.0f, 1.0f, 0.5f});
            uvs_.insert(uvs_.end(), {texture[k][0], texture[k][1]});
        }
        u = next_u;
    }
    buffers_.fill_all(positions_, colours_, uvs_, "vadu::lib3d::node::Trace::update_buffer",
                      "it->second->update() failed");
    // The record's primitive count: two triangles per segment.
    return static_cast<uint32_t>(2 * segments);
}

void Trace::render_to_list(hard::Hardware& hardware, hard::RenderList& list)
{
    // Without a buffer for this device the trace itself is not drawn, but its children still
    // render.
    hard::VertexBuffer* buffer = buffers_.buffer_for(hardware);
    if (buffer) {
        hard::RenderRecord record;
        record.world = get_cached_global_matrix();
        // The buffer is rebuilt on every render, so the curve's current keys are drawn each time.
        record.primitive_count = update_buffer();
        record.first_primitive = 0;
        record.first_vertex = 0;
        record.vertex_count = 0;
        material_.fill_render_material(hardware, record);
        record.vertex_buffer = buffer;
        list.add_record(record);
    }
    Node::render_to_list(hardware, list);
}

} // namespace vadu::lib3d::node
