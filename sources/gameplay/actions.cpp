/*
 * Implements the concrete actions that the ActionManager runs. The node tweens (fade, move, scale,
 * rotate, specular, follow, shake) turn a progress value p into writes on their target node
 * through Apply(). GroupAction runs its children side by side on one shared target and is finished
 * when all of them are. SequenceAction runs its children one at a time, finishing and deleting
 * each before moving on. AnimationAction plays an animation from SharedAnimations bound to its
 * node, and FloatTweenAction tweens a plain float with an optional callback.
 */
#include "sources/gameplay/actions.h"

#include <cfloat>
#include <cmath>

#include "platform/random.h"
#include "sources/gameplay/shared_animations.h"
#include "vadu/animate/primitive_animation.h"
#include "vadu/atom.h"
#include "vadu/lib3d/node/node.h"

using vadu::lib3d::node::Node;
using vadu::math::Vector3;

namespace {

// p = 0 gives start and p = 1 gives end; for example, start 0, end 10 and p 0.25 give 2.5 per
// component. p is not clamped here.
Vector3 Lerp(const Vector3& start, const Vector3& end, float p)
{
    return {start.x + (end.x - start.x) * p, start.y + (end.y - start.y) * p, start.z + (end.z - start.z) * p};
}

// Vectors are written only when they change, so an idle tween leaves the transform clean.
void WritePosition(Node& node, const Vector3& position)
{
    if (!(node.get_position() == position))
        node.set_position(position);
}

void WriteScale(Node& node, const Vector3& scale)
{
    if (!(node.get_scale() == scale))
        node.set_scale(scale);
}

void WriteRotation(Node& node, const Vector3& rotation)
{
    if (!(node.get_rotation() == rotation))
        node.set_rotation(rotation);
}

// Visits each node before its children, depth first; self_only stops after the node itself.
template <class Visit>
void ForSubtree(Node& node, bool self_only, const Visit& visit)
{
    visit(node);
    if (self_only)
        return;
    for (Node* child : node.get_children())
        ForSubtree(*child, false, visit);
}

const vadu::Atom& TransparencyName()
{
    // Static, so the Atom is built once and shared by every fade.
    static const vadu::Atom name("Transparency");
    return name;
}

} // namespace

// --- Fade -------------------------------------------------------------------------------

FadeAction::FadeAction(Node* target, float duration, int direction, bool self_only)
    : NodeAction(target, duration), direction_(direction), self_only_(self_only)
{
}

void FadeAction::Apply(float p)
{
    Node* node = GetNode();
    if (!node)
        return;
    // direction_ 1 raises Transparency from 0 to 1; any other value lowers it from 1 to 0, so p
    // 0.3 gives 0.7.
    const double value = direction_ == 1 ? p : 1.0 - p;
    ForSubtree(*node, self_only_, [value](Node& each) { each.change_attribute(TransparencyName(), value); });
}

void FadeAction::Start()
{
    // Both directions first make every node in scope visible, so hidden nodes show while they
    // fade.
    if (Node* node = GetNode())
        ForSubtree(*node, self_only_, [](Node& each) { each.set_visible(true); });
}

void FadeAction::Finish()
{
    // Only the direction that ends fully transparent hides the nodes; a fade the other way leaves
    // them visible.
    if (direction_ != 1)
        return;
    if (Node* node = GetNode())
        ForSubtree(*node, self_only_, [](Node& each) { each.set_visible(false); });
}

// --- Transform tweens -------------------------------------------------------------------

MoveAction::MoveAction(Node* target, float duration, const Vector3& start, const Vector3& end)
    : NodeAction(target, duration), start_(start), end_(end)
{
}

MoveAction* MoveAction::By(Node* target, float duration, const Vector3& delta)
{
    // The start position is read when the action is created, not when it starts, so a move queued
    // behind another begins from where the node was at creation.
    const Vector3 start = target ? target->get_position() : Vector3{};
    return new MoveAction(target, duration, start, {start.x + delta.x, start.y + delta.y, start.z + delta.z});
}

void MoveAction::Apply(float p)
{
    if (Node* node = GetNode())
        WritePosition(*node, Lerp(start_, end_, p));
}

ScaleAction::ScaleAction(Node* target, float duration, const Vector3& start, const Vector3& end)
    : NodeAction(target, duration), start_(start), end_(end)
{
}

void ScaleAction::Apply(float p)
{
    if (Node* node = GetNode())
        WriteScale(*node, Lerp(start_, end_, p));
}

RotateAction::RotateAction(Node* target, float duration, float start, float end)
    : NodeAction(target, duration), start_(start), end_(end)
{
}

void RotateAction::Apply(float p)
{
    // Only the z rotation is driven; x and y are written as 0.
    if (Node* node = GetNode())
        WriteRotation(*node, {0.0f, 0.0f, start_ + (end_ - start_) * p});
}

SpecularAction::SpecularAction(Node* target, float duration, float period)
    : NodeAction(target, duration), period_(period)
{
}

void SpecularAction::Apply(float p)
{
    Node* node = GetNode();
    // A period that is zero, negative or NaN leaves the node untouched; the negated comparison
    // also rejects NaN.
    if (!node || !(period_ > 0.0f))
        return;
    static const vadu::Atom specular("SpecularLevel");
    // Counts the whole periods elapsed and toggles between 0 and 1: duration 2, period 0.5 and p
    // 0.6 give trunc(2.4) = 2, so the level is 0.
    const long n = static_cast<long>(std::trunc(duration_ * p / period_));
    node->change_attribute(specular, static_cast<double>(n % 2));
}

FollowAction::FollowAction(Node* target, const Vector3& offset, float duration, Node* followed)
    : NodeAction(target, duration), offset_(offset)
{
    followed_.assign(followed);
    if (followed) {
        const Vector3 position = followed->get_global_position();
        // The destination is computed here only when a followed node is given.
        destination_ = {position.x + offset.x, position.y + offset.y, position.z + offset.z};
    }
}

void FollowAction::Apply(float p)
{
    Node* node = GetNode();
    if (!node)
        return;
    // The follower and the followed may hang in layers placed apart (a catch in the shapes'
    // layer, its fish in the field's, further back): the offset is taken in the scene.
    if (auto* followed = static_cast<Node*>(followed_.get())) {
        const Vector3 position = followed->get_global_position();
        destination_ = {position.x + offset_.x, position.y + offset_.y, position.z + offset_.z};
    }
    // Each frame moves a fraction p of the remaining distance from the node's current position,
    // not from a fixed start; when followed_ yields null, the last destination is kept.
    node->set_global_position(Lerp(node->get_global_position(), destination_, p));
}

// --- Shake ------------------------------------------------------------------------------

ShakeAction::ShakeAction(Node* target, float duration, float magnitude, const vadu::math::Vector2<float>* center,
                         vadu::math::Vector2<float>* output, bool linear_decay)
    : NodeAction(target, duration), magnitude_(magnitude), center_(center), output_(output),
      linear_decay_(linear_decay)
{
}

void ShakeAction::Apply(float)
{
    Node* node = GetNode();
    if (!node || !center_)
        return;
    float factor = 1.0f;
    // A looping shake keeps its full magnitude. Otherwise the radius decays with elapsed_, either
    // linearly to 0 or along a sine that rises and falls; for duration 2 and elapsed 0.5, linear
    // gives 0.75 and the sine gives about 0.71.
    if (!loop_) {
        // A zero duration gives no shake instead of dividing by zero.
        if (!(duration_ > 0.0f))
            factor = 0.0f;
        else if (linear_decay_)
            factor = 1.0f - elapsed_ / duration_;
        else
            factor = std::sin(elapsed_ * 3.1415f / duration_);
    }
    const float r = factor * magnitude_;
    const vadu::math::Vector2<float> c = *center_;
    // The y draw comes first: replays depend on the order of the draws.
    const float u = static_cast<float>(platform::random()) / static_cast<float>(platform::random_max);
    const float v = static_cast<float>(platform::random()) / static_cast<float>(platform::random_max);
    // Each coordinate is drawn uniformly in [c - r, c + r]: c.x 100, r 10 and v 0.25 give x = 90 +
    // 5 = 95.
    const float x = (c.x - r) + v * 2.0f * r;
    const float y = (c.y - r) + u * 2.0f * r;
    // z is kept; only x and y shake.
    WritePosition(*node, {x, y, node->get_position().z});
    // The shaken position is also written to output_ when one is given.
    if (output_)
        *output_ = {x, y};
}

// --- Group ------------------------------------------------------------------------------

GroupAction::GroupAction(Node* target, BaseAnimation* first, BaseAnimation* second, bool owns_target)
    : NodeAction(target, 1.0f, owns_target)
{
    Add(first);
    Add(second);
}

GroupAction::~GroupAction()
{
    for (BaseAnimation* child : children_)
        delete child;
}

void GroupAction::Add(BaseAnimation* child)
{
    if (!child)
        return;
    children_.push_back(child);
    // Children that need a target are pointed at the group's node; the cast assumes NeedsTarget()
    // means the child is a NodeAction.
    Node* node = GetNode();
    if (node && child->NeedsTarget())
        static_cast<NodeAction*>(child)->SetTarget(node);
}

void GroupAction::SetTarget(Node* target)
{
    // A null target is stored on the group but not passed down, so the children keep their
    // previous target.
    NodeAction::SetTarget(target);
    for (BaseAnimation* child : children_) {
        if (target && child->NeedsTarget())
            static_cast<NodeAction*>(child)->SetTarget(target);
    }
}

void GroupAction::Apply(float p)
{
    for (BaseAnimation* child : children_)
        child->Apply(p);
}

void GroupAction::Update(float dt)
{
    // Finished children are not advanced again while the others keep running.
    for (BaseAnimation* child : children_) {
        if (!child->IsFinished())
            child->Update(dt);
    }
}

// An empty group counts as finished.
bool GroupAction::IsFinished() const
{
    for (BaseAnimation* child : children_) {
        if (!child->IsFinished())
            return false;
    }
    return true;
}

// --- Sequence ---------------------------------------------------------------------------

SequenceAction::SequenceAction(BaseAnimation* a, BaseAnimation* b, BaseAnimation* c, BaseAnimation* d)
{
    Add(a);
    Add(b);
    Add(c);
    Add(d);
}

SequenceAction::~SequenceAction()
{
    for (BaseAnimation* child : children_)
        delete child;
}

void SequenceAction::Add(BaseAnimation* child)
{
    if (child)
        children_.push_back(child);
}

void* SequenceAction::GetTarget()
{
    // The sequence reports its current child's target, so the target changes as children finish.
    return children_.empty() ? nullptr : children_.front()->GetTarget();
}

void SequenceAction::Update(float dt)
{
    if (children_.empty())
        return;
    BaseAnimation* front = children_.front();
    // start_front_ was set when the previous child finished, so the next child is started just
    // before its first advance.
    if (start_front_)
        front->Start();
    front->Update(dt);
    if (front->IsFinished()) {
        // Out of the list before its callback runs; time past its end is not carried on.
        children_.pop_front();
        front->Finish();
        delete front;
        start_front_ = true;
    } else {
        start_front_ = false;
    }
}

bool SequenceAction::IsFinished() const
{
    // Finished once every child has been finished and deleted; an empty sequence is finished at
    // once.
    return children_.empty();
}

BaseAnimation* SequenceAction::Front() const
{
    return children_.empty() ? nullptr : children_.front();
}

float SequenceAction::FrontDuration() const
{
    return children_.empty() ? 0.0f : children_.front()->GetDuration();
}

// --- Animation playback -----------------------------------------------------------------

AnimationAction::AnimationAction(Node* target, const vadu::String& name, bool owns_target)
    : NodeAction(target, 1.0f, owns_target), animation_(SharedAnimations::Instance().Load(name))
{
    // Binds only when a target is given; otherwise SetTarget() binds later.
    if (target)
        animation_->bind(target, true);
}

AnimationAction::AnimationAction(const vadu::animate::PrimitiveAnimation& prototype)
    : NodeAction(nullptr), animation_(std::make_unique<vadu::animate::PrimitiveAnimation>(prototype))
{
}

AnimationAction::AnimationAction(const vadu::String& name)
    : NodeAction(nullptr), animation_(SharedAnimations::Instance().Load(name))
{
}

AnimationAction::~AnimationAction() = default;

void AnimationAction::SetTarget(Node* target)
{
    NodeAction::SetTarget(target);
    if (target)
        animation_->bind(target, true);
}

void AnimationAction::Update(float dt)
{
    // Without a node the animation does not advance, and IsFinished() reports true, so the manager
    // removes it.
    if (!GetNode())
        return;
    if (loop_)
        animation_->advance_looped(dt);
    else
        animation_->advance(dt);
}

bool AnimationAction::IsFinished() const
{
    if (!GetNode())
        return true;
    // Finished when the animation's time is within DBL_EPSILON of its length.
    return std::fabs(animation_->get_time() - animation_->get_length()) < DBL_EPSILON;
}

// --- Float tween ------------------------------------------------------------------------

FloatTweenAction::FloatTweenAction(float* value, float target, float duration, std::function<void(float)> callback)
    : BaseAnimation(duration), value_(value), target_(target), callback_(std::move(callback))
{
}

void FloatTweenAction::Start()
{
    // The start value is captured at Start(), not at construction, so the tween begins from
    // whatever the value holds by then.
    if (value_)
        start_ = *value_;
}

void FloatTweenAction::Apply(float p)
{
    if (!value_)
        return;
    *value_ = start_ + (target_ - start_) * p;
    if (callback_)
        callback_(*value_);
}
