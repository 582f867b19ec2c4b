/*
 * Implements the scroll area and several one-object controls that turn pointer presses, drags and
 * releases into motion and signals. A scroll area moves the nodes it was given opposite to the
 * pointer and hides those wholly outside its hit area. It also flings on release, snaps to pages,
 * and asks the most recently built input manager to cancel its content controls' presses once a
 * drag starts. A slider maps the pointer's x across its track to a value, a move button recentres
 * on the pointer, a tag button drags into a neighbouring cell of its grid and animates the swap,
 * and a pan area moves a node vertically within limits. Each Update advances its control's own
 * motion first and then lets ControlImpl::Update refresh the hit area.
 */
#include "game/controls/more_controls.h"

#include <algorithm>
#include <cmath>

#include "game/input/pointing_device_input.h"
#include "vadu/converter.h"

namespace game::controls {

using input::Point;
using vadu::lib3d::node::Node;

namespace {

// An element whose "Value" holds two numbers; unreadable text leaves 0, 0.
class SizeElement : public vadu::xml::ObjectANSI {
public:
    // A "Value" that does not convert keeps the previous size (0, 0 at first) and still counts as
    // read.
    bool OnAttribute(vadu::xml::Provider&, const vadu::String& name, const vadu::String& value) override
    {
        if (!(name == "Value"))
            return false;
        vadu::math::Vector2<float> size;
        if (vadu::converter::convert(value, &size))
            this->size = size;
        return true;
    }
    vadu::math::Vector2<float> size{0.0f, 0.0f};
};

// Gives the squared length of (x, y), so thresholds are compared squared: 400 means 20 units.
float squared(float x, float y)
{
    return x * x + y * y;
}

} // namespace

// Scroll areas.

ScrollImpl::~ScrollImpl()
{
    entries_.clear();
    content_controls_.clear();
}

// ContentSize sets the scrollable extent and PageSize the paging step. Other elements go to
// ControlImpl, so a HitTest element gives the visible area.
bool ScrollImpl::OnNode(vadu::xml::Provider& provider, const vadu::String& name)
{
    if (name == "ContentSize" || name == "PageSize") {
        SizeElement element;
        if (!provider.ParseObject(element))
            return false;
        if (name == "ContentSize")
            content_ = element.size;
        else
            SetPageSize(element.size.x, element.size.y);
        return true;
    }
    return ControlImpl::OnNode(provider, name);
}

void ScrollImpl::SetPageSize(float width, float height)
{
    page_size_ = {width, height};
    // A page narrower than one unit would divide by zero: such an area is not paged.
    paged_ = std::trunc(width) >= 1.0f;
}

// Runs on each add. The area keeps, weakly, the manager of the screen built last and later asks it
// to cancel presses when a drag starts.
void ScrollImpl::RememberInputManager()
{
    input_manager_.assign(input::PointingDeviceInputManagerImpl::GetMostRecent());
}

// The manager is remembered even when the node is null.
void ScrollImpl::AddNode(Node* node, const std::array<float, 4>& rectangle)
{
    RememberInputManager();
    if (!node)
        return;
    const vadu::math::Vector3 position = node->get_position();
    // An all-zero rectangle means SetValue never hides the node.
    const bool has_rectangle = rectangle[0] != 0.0f || rectangle[1] != 0.0f || rectangle[2] != 0.0f || rectangle[3] != 0.0f;
    // The stored base is the node's position at scroll zero. At a value x of 30, a node at x 10
    // gets base 40, so SetValue keeps it at 10 for a value of 30 and moves it to 40 for a value of
    // 0.
    entries_.push_back(Entry{vadu::lib3d::node::NodeRef(node), Point{position.x + value_.x, position.y + value_.y},
                             has_rectangle, rectangle});
}

// A control already held is skipped. One without an impl or a node is still held, so its presses
// can be cancelled, but it is not moved.
void ScrollImpl::AddControl(Control* control, const std::array<float, 4>& rectangle)
{
    RememberInputManager();
    if (!control || std::any_of(content_controls_.begin(), content_controls_.end(),
                                [control](const ControlRef<>& held) { return held.get() == control; }))
        return;
    content_controls_.emplace_back(control);
    if (ControlImpl* impl = control->GetImpl()) {
        if (Node* node = impl->GetNode())
            AddNode(node, rectangle);
    }
}

// Keeps the scroll between zero and the content size less the visible size: content 500 wide over
// a 200 wide area allows 0 to 300. The lower bound is applied last, so content smaller than the
// area always gives 0.
Point ScrollImpl::Clamp(Point value)
{
    const RectangleHitArea* area = GetHitArea();
    const float visible_width = area->right - area->left;
    const float visible_height = area->top - area->bottom;
    value.x = std::min(value.x, content_.x - visible_width);
    value.y = std::min(value.y, content_.y - visible_height);
    value.x = std::max(value.x, 0.0f);
    value.y = std::max(value.y, 0.0f);
    return value;
}

// Each entry goes to its base less the scroll, with z kept, and is only set when it changes.
void ScrollImpl::SetValue(const Point& offset)
{
    value_ = Clamp(offset);
    const RectangleHitArea* area = GetHitArea();
    for (Entry& entry : entries_) {
        Node* node = entry.node.get();
        if (!node)
            continue;
        const vadu::math::Vector3 old = node->get_position();
        const vadu::math::Vector3 place{entry.base.x - value_.x, entry.base.y - value_.y, old.z};
        if (!(old == place))
            node->set_position(place);
        // Hiding starts only after the first press. An entry is hidden when its rectangle, placed
        // relative to the node, lies wholly outside the hit area, and shown again when any part of
        // it is inside.
        if (pressed_once_ && entry.has_rectangle) {
            const float left = place.x + entry.rectangle[0];
            const float bottom = place.y + entry.rectangle[1];
            const float right = left + entry.rectangle[2];
            const float top = bottom + entry.rectangle[3];
            const bool outside = left > area->right || bottom > area->top || right < area->left || top < area->bottom;
            if (node->is_visible() == outside)
                node->set_visible(!outside);
        }
    }
}

void ScrollImpl::ScrollToPage(const Page& page, bool animated)
{
    if (!paged_)
        return;
    // The last page index is the content width divided by the page width, both truncated. Content
    // 1000 wide with pages of 300 gives pages 0 to 3, and the value for page 3 (900) is then
    // clamped by SetValue.
    const int32_t count = static_cast<int32_t>(std::trunc(content_.x)) / static_cast<int32_t>(std::trunc(page_size_.x));
    page_ = {std::clamp(page.first, 0, std::max(count, 0)), page.second};
    // Without animation the value jumps at once and the target follows it, leaving Update nothing
    // to ease. With animation only the target's x changes, and Update eases toward it.
    if (!animated) {
        SetValue(Point{page_.first * page_size_.x, value_.y});
        target_ = value_;
    } else {
        target_.x = page_.first * page_size_.x;
        animating_ = true;
    }
    // Without a callback there is nobody to tell. The callback may remove the area, and
    // with it the callback (and the page, when it was the area's own).
    if (on_scroll_) {
        const auto callback = on_scroll_;
        const Page told = page;
        callback(told);
    }
}

// A press stops any easing and starts a fresh drag measured from here. It also turns on hiding of
// entries outside the area.
void ScrollImpl::OnPress(const Point& point)
{
    press_point_ = point;
    press_value_ = value_;
    dragging_ = false;
    animating_ = false;
    pressed_once_ = true;
}

void ScrollImpl::OnDrag(const Point& point)
{
    if (!dragging_) {
        // The pointer must travel more than 20 units from the press before the area starts
        // dragging.
        if (squared(point.x - press_point_.x, point.y - press_point_.y) > 400.0f) {
            dragging_ = true;
            dragged_once_ = true;
            // From then on the content's controls lose their press, so a button dragged along with
            // the content does not click on release.
            if (auto* manager = static_cast<input::PointingDeviceInputManagerImpl*>(input_manager_.get())) {
                // Content that a handler took off the screen since is gone from the list.
                for (const ControlRef<>& control : content_controls_)
                    if (control)
                        manager->CancelPress(control.get());
            }
        }
        if (!dragging_)
            return;
    }
    // Samples go in newest first, and only the 50 newest are kept for the fling.
    history_.push_front(Sample{clock_, point});
    if (history_.size() > 50)
        history_.pop_back();
    // Content follows the pointer: moving 40 units left of the press raises the value by 40.
    SetValue(Point{press_value_.x - (point.x - press_point_.x), press_value_.y - (point.y - press_point_.y)});
}

void ScrollImpl::OnRelease(const Point& point)
{
    // dragged_once_ is set by the first drag and never cleared here, so only an area that was
    // never dragged ignores releases.
    if (!dragged_once_)
        return;
    // A fling needs the oldest kept sample to be at least 0.01 s old. It uses the newest sample
    // that is at least 0.2 s old, or else the oldest one and its real age.
    if (dragging_ && !history_.empty() && history_.back().clock <= clock_ - 0.01f) {
        const Sample* sample = nullptr;
        float span = 0.2f;
        for (const Sample& candidate : history_) {
            if (candidate.clock <= clock_ - 0.2f) {
                sample = &candidate;
                break;
            }
        }
        if (!sample) {
            sample = &history_.back();
            span = clock_ - sample->clock;
        }
        // The target goes further by 0.6 of the pointer's speed: a pointer that moved 100 units
        // left in 0.2 s puts the target x 300 beyond the value, then clamped.
        target_ = Clamp(Point{value_.x - (point.x - sample->point.x) * 0.6f / span,
                              value_.y - (point.y - sample->point.y) * 0.6f / span});
        history_.clear();
    }
    dragging_ = false;
    animating_ = true;
    if (paged_) {
        const int32_t width = static_cast<int32_t>(std::trunc(page_size_.x));
        // Adding half a page rounds to the nearest page. With pages of 300, a target x of 480
        // gives 630 / 300 = 2; that is then kept within one page of the current page, so from page
        // 0 it becomes 1.
        int32_t n = static_cast<int32_t>(std::trunc(page_size_.x * 0.5f + target_.x)) / width;
        n = std::clamp(n, page_.first - 1, page_.first + 1);
        const bool changed = n != page_.first;
        page_.first = n;
        target_.x = n * page_size_.x;
        // The callback is told only when the page changed.
        if (changed && on_scroll_) {
            // The callback may remove the area, and with it the callback and the page.
            const auto callback = on_scroll_;
            const Page page = page_;
            callback(page);
        }
    }
}

void ScrollImpl::Update(double seconds)
{
    clock_ += static_cast<float>(seconds);
    // Each frame covers a share of 4 × seconds of the distance left, about 6.7 percent at 60
    // frames a second. Within 1 unit the value lands on the target and easing stops.
    if (animating_) {
        const float step = static_cast<float>(4.0 * seconds);
        SetValue(Point{value_.x + (target_.x - value_.x) * step, value_.y + (target_.y - value_.y) * step});
        if (squared(value_.x - target_.x, value_.y - target_.y) < 1.0f) {
            animating_ = false;
            SetValue(target_);
        }
    }
    // Runs last, so the hit area follows the node after this frame's moves.
    ControlImpl::Update(seconds);
}

vadu::Atom Scroll::GetTypeName() const
{
    static const vadu::Atom type("Scroll");
    return type;
}

// The one-object controls.

bool SimpleControl::OnNode(vadu::xml::Provider& provider, const vadu::String& name)
{
    // After each element the base handled, loaded_ and placed_ both take the base rectangle, so
    // the last such element's rectangle stays.
    if (!ControlImpl::OnNode(provider, name))
        return false;
    loaded_ = GetBaseRectangle();
    placed_ = loaded_;
    return true;
}

vadu::Atom Slider::GetTypeName() const
{
    static const vadu::Atom type("Slider");
    return type;
}

// The track is the hit area as it is now. It is read again before each use because
// ControlImpl::Update moves the hit area with the node.
void Slider::UpdateTrack()
{
    const RectangleHitArea* area = GetHitArea();
    track_left_ = area->left;
    track_bottom_ = area->bottom;
    track_width_ = area->right - area->left;
    track_height_ = area->top - area->bottom;
}

// Right of the track the value is 1 and the thumb sits at the track's right end. Elsewhere the
// value is the point's share of the width: track left 100, width 200 and x 150 give 0.25.
bool Slider::MoveThumb(const Point& point)
{
    UpdateTrack();
    if (point.x >= track_left_ + track_width_) {
        thumb_ = {track_left_ + track_width_, point.y};
        value_ = 1.0f;
    } else {
        thumb_ = point;
        // A track without width has no position along it.
        value_ = track_width_ > 0.0f ? (point.x - track_left_) / track_width_ : 0.0f;
    }
    // A false return from Fire stops here, before the check below for a point left of the track.
    // That check sets the value to 0, puts the thumb at the left end and fires again.
    if (!Fire(value_changed, this, value_))
        return false;
    if (point.x < track_left_) {
        thumb_ = {track_left_, point.y};
        value_ = 0.0f;
        return Fire(value_changed, this, value_);
    }
    return true;
}

void Slider::Update(double seconds)
{
    UpdateTrack();
    // The fill shows the value's share of its picture once the thumb has non-zero coordinates and
    // a fill exists.
    if (IsEnabled() && thumb_.x != 0.0f && thumb_.y != 0.0f && fill_)
        fill_->set_fragment(0.01f, 0.01f, value_, 1.0f);
    ControlImpl::Update(seconds);
}

void Slider::OnClick(const Point& point)
{
    if (IsEnabled())
        thumb_ = point;
}

// When disabled, the slider still emits pressed without changing its value. When enabled, a false
// Fire keeps pressed from being emitted.
void Slider::OnPress(const Point& point)
{
    if (IsEnabled()) {
        UpdateTrack();
        thumb_ = point;
        value_ = track_width_ > 0.0f ? (point.x - track_left_) / track_width_ : 0.0f;
        if (!Fire(value_changed, this, value_))
            return;
    }
    pressed.Emit(this);
}

// When disabled, released is emitted without moving the thumb. When enabled, it is emitted only if
// both MoveThumb and let_go's Fire return true.
void Slider::OnRelease(const Point& point)
{
    if (IsEnabled() && (!MoveThumb(point) || !Fire(let_go, this)))
        return;
    released.Emit(this);
}

void Slider::OnDrag(const Point& point)
{
    if (IsEnabled() && MoveThumb(point))
        dragged.Emit(this);
}

vadu::Atom MoveButton::GetTypeName() const
{
    static const vadu::Atom type("MoveButton");
    return type;
}

// Centres the loaded size on the point: a loaded width of 40, a height of 20 and the point (100,
// 50) give (80, 40, 40, 20).
void MoveButton::Recentre(const Point& point)
{
    const float width = loaded_[2];
    const float height = loaded_[3];
    SetRectangle(point.x - width / 2.0f, point.y - height / 2.0f, width, height);
}

// restore_ puts the loaded rectangle back once before the press. While held the button sits at
// depth 5, and on release at depth 8, which Update applies to the node.
void MoveButton::OnPress(const Point& point)
{
    if (!IsEnabled())
        return;
    if (restore_) {
        SetRectangle(loaded_[0], loaded_[1], loaded_[2], loaded_[3]);
        restore_ = false;
    }
    point_ = point;
    depth_ = 5.0f;
    Recentre(point);
    grabbed_or_moved.Emit(this);
}

void MoveButton::OnRelease(const Point& point)
{
    if (!IsEnabled())
        return;
    point_ = point;
    depth_ = 8.0f;
    Recentre(point);
    released.Emit(this);
}

void MoveButton::OnDrag(const Point& point)
{
    if (!IsEnabled())
        return;
    point_ = point;
    Recentre(point);
    grabbed_or_moved.Emit(this);
}

// Nothing is placed while either coordinate of point_ is zero. Otherwise the node goes to the
// point, and placed_ records the rectangle.
void MoveButton::Update(double seconds)
{
    if (IsEnabled() && point_.x != 0.0f && point_.y != 0.0f) {
        if (Node* node = GetNode())
            node->set_position(vadu::math::Vector3{point_.x, point_.y, depth_});
        placed_ = GetRectangle();
    }
    ControlImpl::Update(seconds);
}

// A tag destroyed in the middle of a swap re-enables its neighbour, so the neighbour is not left
// disabled.
TagButton::~TagButton()
{
    GiveBackNeighbour();
}

vadu::Atom TagButton::GetTypeName() const
{
    static const vadu::Atom type("TagButton");
    return type;
}

// Horizontal directions (2 and 3) move by the width, vertical ones by the height.
float TagButton::CellSize(int32_t direction) const
{
    const auto& rectangle = GetRectangle();
    return direction >= 2 ? rectangle[2] : rectangle[3];
}

// Direction 1 is down (-y), 2 right (+x) and 3 left (-x). direction ^ 1 gives the opposite
// direction, as OnRelease and Update use.
Point TagButton::Step(int32_t direction, float distance)
{
    switch (direction) {
    case 0: // up: row − 1, drawn higher
        return {0.0f, distance};
    case 1:
        return {0.0f, -distance};
    case 2:
        return {distance, 0.0f};
    case 3:
        return {-distance, 0.0f};
    default:
        return {0.0f, 0.0f};
    }
}

// Moves this tag's node to current_ and the neighbour's node the same distance the other way from
// its start, so the two trade places. Both nodes keep their depth.
void TagButton::Place()
{
    if (Node* node = GetNode()) {
        const vadu::math::Vector3 old = node->get_position();
        node->set_position(vadu::math::Vector3{current_.x, current_.y, old.z});
    }
    if (TagButton* neighbour = neighbour_.get()) {
        const Point offset{current_.x - start_.x, current_.y - start_.y};
        if (Node* node = neighbour->GetNode()) {
            const vadu::math::Vector3 old = node->get_position();
            node->set_position(vadu::math::Vector3{neighbour_start_.x - offset.x, neighbour_start_.y - offset.y, old.z});
        }
    }
}

// Gives the neighbour its input back and clears its swapping mark.
void TagButton::GiveBackNeighbour()
{
    if (TagButton* neighbour = neighbour_.get()) {
        neighbour->SetEnabled(true);
        neighbour->being_swapped_ = false;
    }
    neighbour_.reset();
}

void TagButton::Undo()
{
    current_ = start_;
    Place();
    GiveBackNeighbour();
    direction_ = -1;
}

// Clears any earlier move and takes the node's position as the point where the move starts.
void TagButton::OnPress(const Point& point)
{
    if (!IsEnabled())
        return;
    direction_ = -1;
    first_direction_ = -1;
    destination_ = {-1.0f, -1.0f};
    animating_ = false;
    if (Node* node = GetNode()) {
        const vadu::math::Vector3 position = node->get_position();
        start_ = current_ = {position.x, position.y};
    }
    press_ = point;
}

void TagButton::OnDrag(const Point& point)
{
    if (!IsEnabled() || animating_ || !grid_)
        return;
    // The distance is measured straight from the press point, not along one axis.
    const float dx = press_.x - point.x;
    const float dy = press_.y - point.y;
    const float distance = std::sqrt(dx * dx + dy * dy);
    // A neighbour taken off the screen meanwhile ends the move as a drag back would.
    if (direction_ >= 0 && (distance <= static_cast<float>(threshold_) || !neighbour_))
        Undo();
    if (distance <= static_cast<float>(threshold_))
        return;
    // The first drag beyond the threshold chooses the direction, and a tie counts as vertical. A
    // pointer lower than the press gives direction 1 and the tag at row + 1; a pointer further
    // left gives direction 3 and the tag at column - 1.
    if (direction_ < 0) {
        int32_t direction;
        TagButton* tag;
        if (std::fabs(dx) <= std::fabs(dy)) {
            direction = dy >= 0.0f ? 1 : 0;
            tag = grid_->GetTag(column_, dy >= 0.0f ? row_ + 1 : row_ - 1);
        } else {
            direction = dx >= 0.0f ? 3 : 2;
            tag = grid_->GetTag(dx >= 0.0f ? column_ - 1 : column_ + 1, row_);
        }
        // With no tag there, or only this one, the direction stays open and a later drag tries
        // again.
        if (!tag || tag == this)
            return;
        direction_ = direction;
        first_direction_ = direction;
        neighbour_.reset(tag);
        if (Node* node = tag->GetNode()) {
            const vadu::math::Vector3 position = node->get_position();
            neighbour_start_ = {position.x, position.y};
        }
        // The neighbour is disabled during the swap and given back by GiveBackNeighbour.
        tag->SetEnabled(false);
        tag->being_swapped_ = true;
        // A false Fire ends this drag step here. The handler may have taken the neighbour off the
        // screen, in which case the move is undone.
        if (!Fire(drag_started, this))
            return;
        if (!neighbour_) {
            Undo();
            return;
        }
    }
    // The tag follows the distance beyond the threshold, up to one cell: a threshold of 10, a
    // distance of 30 and a cell of 64 move it 20.
    const float moved = std::clamp(distance - static_cast<float>(threshold_), 0.0f, CellSize(direction_));
    const Point step = Step(direction_, moved);
    current_ = {start_.x + step.x, start_.y + step.y};
    Place();
}

void TagButton::OnRelease(const Point&)
{
    if (!IsEnabled())
        return;
    // A release without a direction is a tap, so finished is emitted at once.
    if (direction_ < 0) {
        finished.Emit(this);
        return;
    }
    const float cell = CellSize(direction_);
    const float moved = std::fabs(current_.x - start_.x) + std::fabs(current_.y - start_.y);
    // More than a quarter cell completes the swap: with cells of 64, a move of 17 units goes on,
    // while 16 goes back.
    if (moved > 0.25f * cell) {
        const Point step = Step(direction_, cell);
        destination_ = {start_.x + step.x, start_.y + step.y};
    } else {
        destination_ = start_;
        direction_ = direction_ ^ 1; // the opposite direction: 0↔1, 2↔3
    }
    // Being disabled with a direction set is what makes Update animate the tag.
    SetEnabled(false);
    animating_ = true;
}

void TagButton::Update(double seconds)
{
    // Runs only during the release animation, while a direction is set and the control is
    // disabled.
    if (direction_ >= 0 && !Control::IsEnabled()) {
        // Without its neighbour there is nothing to swap with: the tag goes back.
        if (!neighbour_ && direction_ == first_direction_) {
            destination_ = start_;
            direction_ ^= 1;
        }
        // Moves speed_ × seconds along the direction each frame.
        const Point step = Step(direction_, static_cast<float>(speed_ * seconds));
        current_ = {current_.x + step.x, current_.y + step.y};
        const Point left{destination_.x - current_.x, destination_.y - current_.y};
        const Point unit = Step(direction_, 1.0f);
        // The tag has arrived when the distance left, projected on the direction, is zero or less,
        // whether it reached or passed the destination. It then lands exactly on the destination.
        const bool arrived = left.x * unit.x + left.y * unit.y <= 0.0f;
        if (arrived)
            current_ = destination_;
        Place();
        if (arrived) {
            // Only a move that kept its first direction (not turned back) and still has its
            // neighbour swaps places in the grid.
            if (direction_ == first_direction_ && neighbour_ && grid_) {
                int32_t column = column_, row = row_;
                // Finds the neighbour's cell the same way OnDrag does: up is row - 1, down row +
                // 1, right column + 1, left column - 1.
                if (direction_ == 0)
                    --row;
                else if (direction_ == 1)
                    ++row;
                else if (direction_ == 2)
                    ++column;
                else
                    --column;
                const ControlRef<> alive(this);
                grid_->Swap(column_, row_, column, row);
                // The grid's owner may have taken either tag off the screen as they swapped.
                if (!alive)
                    return;
                // The hit rectangles trade places too, so each tag is hit where it now stands.
                if (TagButton* neighbour = neighbour_.get()) {
                    const std::array<float, 4> mine = GetRectangle();
                    const std::array<float, 4> theirs = neighbour->GetRectangle();
                    SetRectangle(theirs[0], theirs[1], theirs[2], theirs[3]);
                    neighbour->SetRectangle(mine[0], mine[1], mine[2], mine[3]);
                }
                if (!Fire(swapped, this))
                    return;
            }
            // Whether it swapped or went back, the move ends here: the neighbour gets its input
            // back and this tag is enabled again.
            GiveBackNeighbour();
            SetEnabled(true);
            direction_ = -1;
            animating_ = false;
            const auto& rectangle = GetRectangle();
            // last_ is the centre of the rectangle: (0, 0, 64, 64) gives (32, 32).
            last_ = {rectangle[0] + rectangle[2] / 2.0f, rectangle[1] + rectangle[3] / 2.0f};
            if (!Fire(finished, this))
                return;
        }
    }
    ControlImpl::Update(seconds);
}

vadu::Atom MouseEventForward::GetTypeName() const
{
    static const vadu::Atom type("MouseEventForward");
    return type;
}

// Each operation stores the point in last_ before emitting its signal; a disabled control ignores
// the pointer.
void MouseEventForward::OnPress(const Point& point)
{
    if (!IsEnabled())
        return;
    last_ = point;
    pressed.Emit(this);
}

void MouseEventForward::OnRelease(const Point& point)
{
    if (!IsEnabled())
        return;
    last_ = point;
    released.Emit(this);
}

void MouseEventForward::OnDrag(const Point& point)
{
    if (!IsEnabled())
        return;
    last_ = point;
    dragged.Emit(this);
}

vadu::Atom PanArea::GetTypeName() const
{
    static const vadu::Atom type("PanArea");
    return type;
}

void PanArea::OnPress(const Point& point)
{
    if (IsEnabled())
        last_ = point;
}

void PanArea::OnRelease(const Point&)
{
    // A release ends panning only if a drag started it.
    if (!IsEnabled() || !panning_)
        return;
    SetLayer(saved_layer_);
    panning_ = false;
}

void PanArea::OnDrag(const Point& point)
{
    if (!IsEnabled())
        return;
    // The first drag raises the area to layer 100 for the pan; the release puts the saved layer
    // back.
    if (!panning_) {
        saved_layer_ = GetLayer();
        SetLayer(100);
        panning_ = true;
    }
    // The pan is clamped to [minimum_, maximum_], and only the clamped change moves the node. At
    // pan 0 with a maximum of 0, dragging 50 up moves nothing, and since last_ still follows the
    // pointer, dragging back down moves the node at once.
    const float wanted = std::clamp(pan_ + (point.y - last_.y), minimum_, maximum_);
    const float move = wanted - pan_;
    pan_ = wanted;
    if (Node* node = panned_.get()) {
        vadu::math::Vector3 position = node->get_position();
        position.y += move;
        node->set_position(position);
    }
    last_ = point;
    panned.Emit();
}

} // namespace game::controls
