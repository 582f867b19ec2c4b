#include "sources/gameplay/floating_texts.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sources/gameplay/action.h"
#include "sources/gameplay/action_manager.h"
#include "sources/gameplay/node_helpers.h"
#include "sources/gameplay/shell_services.h"
#include "vadu/animate/primitive_animation.h"
#include "vadu/font/text.h"
#include "vadu/lib3d/node/sprite.h"

namespace gameplay {

using vadu::lib3d::node::Node;
using vadu::lib3d::node::Sprite;
using vadu::lib3d::node::Text;
using vadu::math::Matrix4;
using vadu::math::Vector3;
using Box = FloatingTexts::Box;

namespace {

// Room kept between two things, and between a text and the view's edge (scene units).
constexpr float Gap = 4.0f;
// How finely the paths are followed (seconds).
constexpr float Step = 0.05f;
// The HUD's pieces that stand over the field, each with the texts written on it.
constexpr const char* Pieces[] = {"score_label",   "ManaBar",     "ManaBarBottle",
                                  "ManaPointsBar", "MonstersBar", "PauseButton"};

Box Union(const Box& a, const Box& b)
{
    return {std::min(a.left, b.left), std::min(a.bottom, b.bottom), std::max(a.right, b.right),
            std::max(a.top, b.top)};
}

bool Empty(const Box& box) { return !(box.left < box.right && box.bottom < box.top); }

// A point of a node's frame through its global matrix (the scene's matrices take column
// vectors, the translation in their last column).
Vector3 Through(const Matrix4& m, const Vector3& v)
{
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3], m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7],
            m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11]};
}

// What a text's picture covers around its position, unscaled.
Box Letters(const Text& text)
{
    const std::array<float, 4> extent = text.get_extent();
    return {extent[0], extent[1], extent[2], extent[3]};
}

// What the node draws (a picture or letters) in the scene, as a box; an empty one for
// nodes that draw neither.
Box Drawn(Node& node)
{
    Box local{0.0f, 0.0f, 0.0f, 0.0f};
    if (Text* text = AsText(&node)) {
        local = Letters(*text);
    } else if (Sprite* sprite = AsSprite(&node)) {
        const vadu::math::Vector2<float> corner = sprite->get_anchor_offset();
        local = {corner.x, corner.y, corner.x + static_cast<float>(sprite->get_width()),
                 corner.y + static_cast<float>(sprite->get_height())};
    }
    if (Empty(local))
        return local;
    const Matrix4 m = node.get_global_matrix(true);
    const float inf = std::numeric_limits<float>::infinity();
    Box box{inf, inf, -inf, -inf};
    for (const Vector3& corner : {Vector3{local.left, local.bottom, 0.0f}, Vector3{local.right, local.bottom, 0.0f},
                                  Vector3{local.left, local.top, 0.0f}, Vector3{local.right, local.top, 0.0f}}) {
        const Vector3 at = Through(m, corner);
        box = Union(box, Box{at.x, at.y, at.x, at.y});
    }
    return box;
}

// What the node and the nodes shown under it draw.
Box Covered(Node& node)
{
    Box box = Drawn(node);
    for (Node* child : node.get_children()) {
        if (!child->is_visible())
            continue;
        const Box part = Covered(*child);
        if (!Empty(part))
            box = Empty(box) ? part : Union(box, part);
    }
    return box;
}

bool Shown(const Node* node)
{
    for (; node != nullptr; node = node->get_parent()) {
        if (!node->is_visible())
            return false;
    }
    return true;
}

// The animation's track of "Scale"; null without one.
const vadu::animate::Track<Vector3>* ScaleTrack(const vadu::animate::PrimitiveAnimation* animation)
{
    if (animation == nullptr)
        return nullptr;
    static const vadu::Atom scale("Scale");
    for (const auto& track : animation->get_vector_tracks()) {
        if (track.param == scale)
            return &track;
    }
    return nullptr;
}

// Samples every Step from 0 to the end, both included: at least two.
size_t Samples(float seconds)
{
    return static_cast<size_t>(std::max(1.0f, std::ceil(seconds / Step))) + 1;
}

// The text's box every Step of its float, around the point it stands at.
std::vector<Box> PathOf(Text& text, const FloatingTexts::Float& how)
{
    const Box letters = Letters(text);
    const Vector3 own = text.get_scale();
    const vadu::animate::Track<Vector3>* sizing = ScaleTrack(how.sizing);
    std::vector<Box> path;
    const size_t count = Samples(how.life);
    path.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const float age = static_cast<float>(i) * Step;
        const Vector3 s = sizing != nullptr ? sizing->evaluate(age) : own;
        float progress = age >= how.delay ? 1.0f : 0.0f;
        if (how.riseTime > 0.0f)
            progress = std::clamp((age - how.delay) / how.riseTime, 0.0f, 1.0f);
        const float y = how.rise * (how.easing != nullptr ? (*how.easing)(progress) : progress);
        path.push_back({letters.left * s.x, letters.bottom * s.y + y, letters.right * s.x, letters.top * s.y + y});
    }
    return path;
}

// Where a point may not stand while a box around it is to keep clear of another box.
Box Keep(const Box& other, const Box& around)
{
    return {other.left - Gap - around.right, other.bottom - Gap - around.top,
            other.right + Gap - around.left, other.top + Gap - around.bottom};
}

bool Inside(const Box& box, float x, float y)
{
    return x > box.left && x < box.right && y > box.bottom && y < box.top;
}

// Two boxes closer than the room kept between things.
bool Near(const Box& a, const Box& b)
{
    return a.left < b.right + Gap && b.left < a.right + Gap && a.bottom < b.top + Gap && b.bottom < a.top + Gap;
}

// What the boxes from..to (both included, within the list) cover: between two samples a
// thing may stand anywhere between them.
Box Span(const std::vector<Box>& boxes, size_t from, size_t to)
{
    Box box = boxes[from];
    for (size_t i = from + 1; i <= to; ++i)
        box = Union(box, boxes[i]);
    return box;
}

} // namespace

FloatingTexts::FloatingTexts(Node* root) : root_(root)
{
    if (root == nullptr)
        return;
    for (const char* name : Pieces) {
        if (Node* piece = root->find_child(vadu::Atom(name), true))
            pieces_.emplace_back(piece);
    }
}

void FloatingTexts::Prune(double now)
{
    std::erase_if(moving_, [now](const Moving& moving) {
        const double age = now - moving.born;
        return !moving.node || age < 0.0 ||
               age > static_cast<double>(moving.wait) + static_cast<double>(moving.boxes.size() - 1) * Step;
    });
}

long FloatingTexts::Index(const Moving& moving, double now)
{
    return static_cast<long>(std::floor((now - moving.born - static_cast<double>(moving.wait)) / Step));
}

void FloatingTexts::Place(Text& text, const Vector3& at, const Float& how)
{
    const double now = ActionManager::Global().Clock();
    Prune(now);
    const std::vector<Box> path = PathOf(text, how);

    // The points from which the text stays in the view all along: the layout's screen, which
    // a frame of any shape shows whole.
    const Vector3 centre = root_ != nullptr ? root_->get_global_position() : Vector3{};
    const vadu::math::Vector2<float> screen = ShellServices::Get().GetScreenSize();
    const Box view{centre.x - screen.x * 0.5f + Gap, centre.y - screen.y * 0.5f + Gap,
                   centre.x + screen.x * 0.5f - Gap, centre.y + screen.y * 0.5f - Gap};
    const float inf = std::numeric_limits<float>::infinity();
    Box room{-inf, -inf, inf, inf};
    for (const Box& box : path) {
        room = {std::max(room.left, view.left - box.left), std::max(room.bottom, view.bottom - box.bottom),
                std::min(room.right, view.right - box.right), std::min(room.top, view.top - box.top)};
    }
    // A text larger than the view stands in its middle.
    if (room.left > room.right)
        room.left = room.right = (room.left + room.right) * 0.5f;
    if (room.bottom > room.top)
        room.bottom = room.top = (room.bottom + room.top) * 0.5f;

    // The points from which it would come near something else at some moment. Between two
    // samples both may have moved a Step, so each moment takes in the next ones. Runs of
    // moments with the same sides (a text rising straight up past another) make one box.
    // Something still to come (first < 0) counts from its first box on.
    std::vector<Box> keep;
    const auto avoid = [&](const std::vector<Box>& other, long first) {
        const size_t run = keep.size();
        const long last = static_cast<long>(other.size()) - 1;
        for (size_t k = 0; k + 1 < path.size() && first + static_cast<long>(k) <= last; ++k) {
            const long at = first + static_cast<long>(k);
            if (at + 2 < 0)
                continue;
            const Box near =
                Span(other, static_cast<size_t>(std::max(at, 0L)), static_cast<size_t>(std::min(at + 2, last)));
            const Box box = Keep(near, Union(path[k], path[k + 1]));
            if (keep.size() > run && keep.back().left == box.left && keep.back().right == box.right)
                keep.back() = Union(keep.back(), box);
            else
                keep.push_back(box);
        }
    };
    for (const vadu::lib3d::node::NodeRef& piece : pieces_) {
        if (!piece || !Shown(piece.get()))
            continue;
        Box covered = Drawn(*piece.get());
        for (Node* child : piece->get_children()) {
            if (AsText(child) != nullptr && child->is_visible())
                covered = Empty(covered) ? Drawn(*child) : Union(covered, Drawn(*child));
        }
        if (!Empty(covered))
            avoid(std::vector<Box>(path.size() + 2, covered), 0);
    }
    for (const Moving& moving : moving_)
        avoid(moving.boxes, Index(moving, now));

    // The nearest free point lies at the wanted one, or on the edges of the boxes to keep
    // clear of or of the room, so those are the only ones to try, nearest first.
    const auto clampX = [&room](float x) { return std::clamp(x, room.left, room.right); };
    const auto clampY = [&room](float y) { return std::clamp(y, room.bottom, room.top); };
    std::vector<float> xs{clampX(at.x), room.left, room.right};
    std::vector<float> ys{clampY(at.y), room.bottom, room.top};
    for (const Box& box : keep) {
        xs.push_back(clampX(box.left));
        xs.push_back(clampX(box.right));
        ys.push_back(clampY(box.bottom));
        ys.push_back(clampY(box.top));
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    struct Candidate {
        float distance;
        float x;
        float y;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(xs.size() * ys.size());
    for (float x : xs) {
        for (float y : ys)
            candidates.push_back({(x - at.x) * (x - at.x) + (y - at.y) * (y - at.y), x, y});
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    // Where nothing is free, the text stays in the view at least.
    Vector3 place{clampX(at.x), clampY(at.y), at.z};
    for (const Candidate& candidate : candidates) {
        const bool free = std::none_of(keep.begin(), keep.end(), [&candidate](const Box& box) {
            return Inside(box, candidate.x, candidate.y);
        });
        if (free) {
            place = {candidate.x, candidate.y, at.z};
            break;
        }
    }

    text.set_global_position(place);
    Moving placed{.node = vadu::lib3d::node::NodeRef(&text), .born = now, .boxes = path, .text = true};
    for (Box& box : placed.boxes)
        box = {box.left + place.x, box.bottom + place.y, box.right + place.x, box.top + place.y};
    moving_.push_back(std::move(placed));
}

void FloatingTexts::Expect(Text& label, float delay, const vadu::animate::PrimitiveAnimation& pop)
{
    const double now = ActionManager::Global().Clock();
    Prune(now);
    const Float how{.life = static_cast<float>(pop.get_length()), .sizing = &pop};
    Moving expected{
        .node = vadu::lib3d::node::NodeRef(&label), .born = now, .boxes = PathOf(label, how), .wait = delay};
    const Vector3 at = label.get_global_position();
    for (Box& box : expected.boxes)
        box = {box.left + at.x, box.bottom + at.y, box.right + at.x, box.top + at.y};
    moving_.push_back(std::move(expected));
}

void FloatingTexts::MakeWay(const Node& label)
{
    const double now = ActionManager::Global().Clock();
    Prune(now);
    const auto popping = std::find_if(moving_.begin(), moving_.end(),
                                      [&label](const Moving& moving) { return moving.node.get() == &label; });
    if (popping == moving_.end())
        return;
    const std::vector<Box>& its = popping->boxes;
    const long start = Index(*popping, now);
    std::vector<Node*> going;
    for (const Moving& moving : moving_) {
        if (!moving.text)
            continue;
        const long at = Index(moving, now);
        const long last = static_cast<long>(moving.boxes.size()) - 1;
        for (long i = std::max(start, 0L); i + 1 < static_cast<long>(its.size()); ++i) {
            const long j = at + i - start;
            if (j >= last)
                break;
            if (j < 0)
                continue;
            if (Near(Span(its, static_cast<size_t>(i), static_cast<size_t>(i + 1)),
                     Span(moving.boxes, static_cast<size_t>(j), static_cast<size_t>(j + 1)))) {
                going.push_back(moving.node.get());
                break;
            }
        }
    }
    // Their actions find them gone and end.
    for (Node* node : going)
        delete node;
    Prune(now);
}

void FloatingTexts::AddFlight(Node& node, const Vector3& to, float duration, const Easing& easing,
                              const vadu::animate::PrimitiveAnimation* sizing)
{
    const double now = ActionManager::Global().Clock();
    Prune(now);
    const Box start = Covered(node);
    if (Empty(start))
        return;
    const Vector3 from = node.get_global_position();
    Node* parent = node.get_parent();
    const Vector3 end = parent != nullptr ? Through(parent->get_global_matrix(true), to) : to;
    // Its picture around it at its own scale, which the sizing's track may change.
    const float own = node.get_scale().x;
    const Box around{start.left - from.x, start.bottom - from.y, start.right - from.x, start.top - from.y};
    const vadu::animate::Track<Vector3>* track = ScaleTrack(sizing);
    // Only the take-off counts: once the piece has left its own place it only flies past.
    Moving flight{vadu::lib3d::node::NodeRef(&node), now, {}};
    for (size_t i = 0; i < Samples(duration); ++i) {
        const float age = static_cast<float>(i) * Step;
        const float f = easing(duration > 0.0f ? std::min(1.0f, age / duration) : 1.0f);
        const float k = track != nullptr && own > 0.0f ? track->evaluate(age).x / own : 1.0f;
        const float x = from.x + (end.x - from.x) * f;
        const float y = from.y + (end.y - from.y) * f;
        const Box box{x + around.left * k, y + around.bottom * k, x + around.right * k, y + around.top * k};
        flight.boxes.push_back(box);
        const Box& place = flight.boxes.front();
        if (box.left >= place.right || box.right <= place.left || box.bottom >= place.top || box.top <= place.bottom)
            break;
    }
    moving_.push_back(std::move(flight));
}

} // namespace gameplay
