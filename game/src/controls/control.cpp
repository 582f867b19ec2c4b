/*
 * Gives controls their rectangular hit areas and their XML loading. ControlImpl reads a HitTest
 * rectangle and a property list, binds to a scene node by name, and on each Update either takes
 * the rectangle from a sprite's global rect or shifts the loaded rectangle by how far the node has
 * moved since it was bound. HitTester copies a hit area's bounds through AcceptBy and Visit, and
 * answers point tests from that copy. ControlStatesImpl keeps named animations bound to one root
 * node, one of them current, and ControlStateLoader reads one such state. The pointer handler's
 * operations default to doing nothing.
 */
#include "game/controls/control.h"

#include <algorithm>

#include "game/diagnostics.h"
#include "vadu/converter.h"
#include "vadu/exception.h"
#include "vadu/lib3d/node/sprite.h"

namespace game::input {

// Every pointer operation does nothing by default, so a handler overrides only those it reacts to.
void PointingDeviceHandler::OnClick(const Point&) {}
void PointingDeviceHandler::OnPress(const Point&) {}
void PointingDeviceHandler::OnRelease(const Point&) {}
void PointingDeviceHandler::OnDrag(const Point&) {}
void PointingDeviceHandler::OnSecondPress(const Point&) {}
void PointingDeviceHandler::OnSecondRelease(const Point&) {}
void PointingDeviceHandler::OnSecondDrag(const Point&) {}
void PointingDeviceHandler::OnEnter() {}
void PointingDeviceHandler::OnLeave() {}

} // namespace game::input

namespace game::controls {

using vadu::lib3d::node::Node;

// Only y is sorted, with top taking the larger value and bottom the smaller. x1 becomes left and
// x2 right as given, so Contains expects x1 <= x2.
void RectangleHitArea::SetCorners(float x1, float y1, float x2, float y2)
{
    left = x1;
    right = x2;
    top = std::max(y1, y2);
    bottom = std::min(y1, y2);
}

// (x, y) is the bottom-left corner: (10, 20, 30, 40) gives left 10, right 40, bottom 20, top 60. A
// negative height still works, since SetCorners sorts y.
void RectangleHitArea::SetRectangle(float x, float y, float width, float height)
{
    SetCorners(x, y + height, x + width, y);
}

// Points on the edges count as inside.
bool RectangleHitArea::Contains(double x, double y) const
{
    return left <= x && x <= right && bottom <= y && y <= top;
}

// Hands this area to the tester, which copies its bounds in HitTester::Visit.
bool RectangleHitArea::AcceptBy(HitTester& tester) const
{
    return tester.Visit(*this);
}

// The bounds are copied, so later changes to the area reach the tester only through another
// AcceptBy.
bool HitTester::Visit(const RectangleHitArea& area)
{
    left_ = area.left;
    top_ = area.top;
    right_ = area.right;
    bottom_ = area.bottom;
    valid_ = true;
    return true;
}

// False for every point until a rectangle has been visited.
bool HitTester::Test(double x, double y) const
{
    return valid_ && left_ <= x && x <= right_ && bottom_ <= y && y <= top_;
}

Control::~Control() = default;

// The static empty string keeps the returned reference valid for a control without an impl.
const vadu::String& Control::GetNodeName()
{
    static const vadu::String empty;
    ControlImpl* impl = GetImpl();
    return impl ? impl->GetNodeName() : empty;
}

// Asking a control without an impl for its properties is a failure. Should GAME_FAIL return, the
// caller gets one shared empty list.
vadu::xml::PropertyList& Control::GetProperties()
{
    if (ControlImpl* impl = GetImpl())
        return impl->GetProperties();
    GAME_FAIL("Control doesn't have an impl");
    static vadu::xml::PropertyList empty;
    return empty;
}

// With an impl, the change goes through it so the impl can react to it. Without one, only the
// owner's flag is set.
void Control::SetEnabled(bool enabled)
{
    if (ControlImpl* impl = GetImpl())
        impl->SetEnabled(enabled);
    else
        SetEnabledFlag(enabled);
}

ControlImpl::ControlImpl(Control& owner) : owner_(owner), properties_(std::make_unique<vadu::xml::PropertyList>()) {}

ControlImpl::~ControlImpl() = default;

namespace {

// "Rectangle Value": x, y, width, height.
class RectangleElement : public vadu::xml::ObjectANSI {
public:
    // A "Value" that to_rect cannot read still returns true, so the parse goes on; has_value
    // records whether it was read.
    bool OnAttribute(vadu::xml::Provider&, const vadu::String& name, const vadu::String& value) override
    {
        if (!(name == "Value"))
            return false;
        has_value = vadu::converter::to_rect(value, rect);
        return true;
    }
    float rect[4] = {};
    bool has_value = false;
};

// Reads the Rectangle children of a HitTest element. Each one sets the control's rectangle, so the
// last one read wins.
class HitTestElement : public vadu::xml::ObjectANSI {
public:
    explicit HitTestElement(ControlImpl& control) : control_(control) {}
    bool OnNode(vadu::xml::Provider& provider, const vadu::String& name) override
    {
        if (!(name == "Rectangle"))
            return false;
        RectangleElement element;
        if (!provider.ParseObject(element))
            return false;
        control_.SetRectangle(element.rect[0], element.rect[1], element.rect[2], element.rect[3]);
        return true;
    }

private:
    ControlImpl& control_;
};

} // namespace

// A false return tells the provider the element is not handled here. ScrollImpl::OnNode and
// SimpleControl::OnNode pass their elements on to this one.
bool ControlImpl::OnNode(vadu::xml::Provider& provider, const vadu::String& name)
{
    if (name == "HitTest") {
        HitTestElement element(*this);
        return provider.ParseObject(element);
    }
    if (name == "Properties")
        return provider.ParseObject(*properties_);
    return false;
}

namespace {

// A control whose sprite has no picture is invisible and cannot be hit: the screen cannot
// be used, so the failure ends the game with the file named, as any missing resource does.
void RequirePicture(vadu::lib3d::node::Sprite& sprite, const Control& owner)
{
    // A sprite without a texture has nothing to check.
    vadu::lib3d::material::TextureHandle* texture = sprite.get_texture();
    if (!texture)
        return;
    vadu::String why;
    // get_failed_file gives the file that failed to load and puts the reason in why. When the
    // reason is empty, the message points to the log instead.
    if (const vadu::filesystem::String* file = texture->get_failed_file(&why))
        throw vadu::GluckBadResource("game::controls::ControlImpl::Update",
                                     "The picture of the control \"" + owner.GetName().get_name() + "\" did not load" +
                                         (why.empty() ? vadu::String(" (the log says why)") : ": " + why),
                                     *file);
}

} // namespace

// Runs each frame and rebuilds the hit area from the bound node; without a bound node nothing
// changes.
void ControlImpl::Update(double)
{
    Node* node = bound_node_.get();
    if (!node)
        return;
    // Creates the hit area if needed, so the hit_area_ dereferences below are never null.
    GetHitArea();
    // A sprite node's hit area follows its global rectangle every frame. This path leaves
    // rectangle_ and base_rectangle_ untouched.
    if (vadu::lib3d::node::Sprite* sprite = vadu::lib3d::node::sprite_cast(node)) {
        RequirePicture(*sprite, owner_);
        const auto rect = sprite->get_global_rect();
        hit_area_->SetRectangle(rect[0], rect[1], rect[2], rect[3]);
        return;
    }
    // Only the first visible child is looked at. If it is a sprite, it gives the hit area;
    // anything else ends the search.
    for (Node* child : node->get_children()) {
        if (!child->is_visible())
            continue;
        if (vadu::lib3d::node::Sprite* sprite = vadu::lib3d::node::sprite_cast(child)) {
            RequirePicture(*sprite, owner_);
            const auto rect = sprite->get_global_rect();
            hit_area_->SetRectangle(rect[0], rect[1], rect[2], rect[3]);
            return;
        }
        break;
    }
    // Other nodes keep the loaded rectangle, shifted by how far the node has moved since BindNode.
    // A node bound at (100, 50) and now at (110, 45), with base (0, 0, 40, 20), gives (10, -5, 40,
    // 20).
    const vadu::math::Vector3 position = node->get_global_position();
    const vadu::math::Vector3 offset{position.x - bound_position_.x, position.y - bound_position_.y,
                                     position.z - bound_position_.z};
    // Back at the bound position, one more move with a zero offset returns the rectangle to its
    // base and clears moved_. After that, a node that stays put costs nothing.
    if (!(position == bound_position_)) {
        MoveRectangle(offset);
        moved_ = 1;
    } else if (moved_) {
        MoveRectangle(offset);
        moved_ = 0;
    }
}

// Width and height stay those of the base; only the corner moves.
void ControlImpl::MoveRectangle(const vadu::math::Vector3& offset)
{
    GetHitArea()->SetRectangle(base_rectangle_[0] + offset.x, base_rectangle_[1] + offset.y, base_rectangle_[2],
                               base_rectangle_[3]);
    rectangle_ = {base_rectangle_[0] + offset.x, base_rectangle_[1] + offset.y, base_rectangle_[2], base_rectangle_[3]};
    if (marker_) {
        // The marker sits at the rectangle's corner at depth 0.8 and is only moved when that place
        // changes.
        const vadu::math::Vector3 place{rectangle_[0], rectangle_[1], 0.8f};
        if (!(marker_->get_position() == place))
            marker_->set_position(place);
    }
}

// Created on first use, with an empty rectangle at the origin.
RectangleHitArea* ControlImpl::GetHitArea()
{
    if (!hit_area_) {
        hit_area_ = std::make_unique<RectangleHitArea>();
        hit_area_->SetRectangle(0.0f, 0.0f, 0.0f, 0.0f);
    }
    return hit_area_.get();
}

// Does nothing unless linked_. The global position taken here is what Update measures moves from.
// A name that is not found unbinds the node.
void ControlImpl::BindNode()
{
    if (!linked_)
        return;
    Node* root = owner_.GetSceneRoot();
    Node* node = root ? root->find_child(vadu::Atom(node_name_), true) : nullptr;
    bound_node_.reset(node);
    if (node)
        bound_position_ = node->get_global_position();
}

vadu::xml::PropertyList& ControlImpl::GetProperties()
{
    return *properties_;
}

Node* ControlImpl::GetNode()
{
    return bound_node_.get();
}

// The base control has no states.
ControlStatesImpl* ControlImpl::GetStates()
{
    return nullptr;
}

void ControlImpl::OnNodeNameChanged()
{
    BindNode();
}

void ControlImpl::SetEnabled(bool enabled)
{
    owner_.SetEnabledFlag(enabled);
}

// The address check lets a caller pass node_name_ itself. The node is rebound even when the name
// is unchanged.
void ControlImpl::SetNodeName(const vadu::String& name)
{
    if (&name != &node_name_)
        node_name_ = name;
    OnNodeNameChanged();
}

// The rectangle also becomes the new base, so node moves in Update are measured from it from now
// on.
void ControlImpl::SetRectangle(float x, float y, float width, float height)
{
    GetHitArea()->SetRectangle(x, y, width, height);
    rectangle_ = {x, y, width, height};
    base_rectangle_ = rectangle_;
}

void ControlImpl::SetMarker(std::unique_ptr<Node> marker)
{
    marker_ = std::move(marker);
}

ControlStatesImpl::~ControlStatesImpl()
{
    ReleaseStates();
}

// Each State element becomes one named animation bound to root_. A state that loaded no animation
// is skipped but does not fail the parse.
bool ControlStatesImpl::OnNode(vadu::xml::Provider& provider, const vadu::String& name)
{
    if (!(name == "State"))
        return false;
    ControlStateLoader loader(root_);
    if (!provider.ParseObject(loader))
        return false;
    if (loader.animation)
        states_.emplace_back(loader.name, std::move(loader.animation));
    return true;
}

bool ControlStatesImpl::OnEndNode(vadu::xml::Provider&)
{
    MakeFirstCurrent();
    return true;
}

// The first state is shown at its end time, so it appears in its final pose instead of playing.
void ControlStatesImpl::MakeFirstCurrent()
{
    if (states_.empty())
        return;
    current_ = 0;
    vadu::animate::PrimitiveAnimation& animation = *states_.front().second;
    animation.set_time(animation.get_length());
}

// The copy, not the given animation, is bound to root_. On a missing root or a failed bind it
// throws, and no state is added.
void ControlStatesImpl::AddState(const vadu::Atom& name, const vadu::animate::PrimitiveAnimation& animation)
{
    auto copy = std::make_unique<vadu::animate::PrimitiveAnimation>(animation);
    if (!root_ || !copy->bind(root_, true))
        throw vadu::Gluck("game::controls::ControlStatesImpl::AddState", "Failed to bind animation to a node");
    states_.emplace_back(name, std::move(copy));
}

// The self check matters, because ReleaseStates would otherwise empty the very list being copied.
// Each state is then copied and bound to the new root.
void ControlStatesImpl::SetStates(const ControlStatesImpl& other, Node* root)
{
    if (&other == this)
        return;
    ReleaseStates();
    root_ = root;
    for (const auto& [name, animation] : other.states_)
        AddState(name, *animation);
    MakeFirstCurrent();
}

// Asking for the current state again does not restart it, and an unknown name keeps the current
// state.
void ControlStatesImpl::SwitchState(const vadu::Atom& name)
{
    if (current_ >= 0 && states_[current_].first == name)
        return;
    for (size_t i = 0; i < states_.size(); ++i) {
        if (states_[i].first == name) {
            current_ = static_cast<int>(i);
            vadu::animate::PrimitiveAnimation& animation = *states_[i].second;
            // Starts a thousandth of its length before zero: an animation of length 2 starts at
            // -0.002.
            animation.set_time(-0.001 * animation.get_length());
            return;
        }
    }
}

// A current_ of -1 means no state, so the getters below give null and an empty Atom.
void ControlStatesImpl::ReleaseStates()
{
    states_.clear();
    current_ = -1;
}

vadu::animate::PrimitiveAnimation* ControlStatesImpl::GetCurrentAnimation() const
{
    return current_ >= 0 ? states_[current_].second.get() : nullptr;
}

vadu::Atom ControlStatesImpl::GetCurrentName() const
{
    return current_ >= 0 ? states_[current_].first : vadu::Atom();
}

// A null root throws, since every loaded animation is bound to it.
ControlStateLoader::ControlStateLoader(Node* root) : root_(root)
{
    if (!root)
        throw vadu::Gluck("game::controls::ControlStateLoader::ControlStateLoader",
                          "AnimationRoot must not be null in ControlStateLoader constructor");
}

bool ControlStateLoader::OnAttribute(vadu::xml::Provider&, const vadu::String& attribute, const vadu::String& value)
{
    if (!(attribute == "Name"))
        return false;
    name = vadu::Atom(value);
    return true;
}

// Only one Animation per state is allowed, and a second one throws. A failed parse returns false,
// while a failed bind throws.
bool ControlStateLoader::OnNode(vadu::xml::Provider& provider, const vadu::String& element)
{
    if (!(element == "Animation"))
        return false;
    if (animation)
        throw vadu::Gluck("game::controls::ControlStateLoader::OnNode",
                          "Failed to load state animation because there already exists one");
    auto loaded = std::make_unique<vadu::animate::PrimitiveAnimation>();
    if (!provider.ParseObject(*loaded))
        return false;
    if (!loaded->bind(root_, true))
        throw vadu::Gluck("game::controls::ControlStateLoader::OnNode", "Failed to bind animation to a node");
    animation = std::move(loaded);
    return true;
}

} // namespace game::controls
