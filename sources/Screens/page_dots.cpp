#include "sources/Screens/page_dots.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "game/controls/more_controls.h"
#include "sources/Screens/menu_screen.h"
#include "sources/game_sizes.h"
#include "sources/gameplay/action_manager.h"
#include "sources/gameplay/actions.h"
#include "vadu/lib3d/node/node.h"

using vadu::lib3d::node::Node;
using vadu::math::Vector3;

namespace {

// Dots stand 60 apart on a field 960 wide, each a target of its own for a click, and spread
// with a wider field.
constexpr float kDotSpacing = 60.0f;
// The arrows stand clear of the outer dots by more than the spacing, so that neither they
// nor their labels, which lie on their outer side, come near a dot.
constexpr float kArrowOffset = 100.0f;
// The marker's hop, a quarter of a second in all: it shrinks, jumps while small and grows
// back, so that it is never seen whole between two dots.
constexpr float kMarkerShrinkSeconds = 0.1f;
constexpr float kMarkerHopSeconds = 0.05f;
constexpr float kMarkerGrowSeconds = 0.1f;
constexpr float kMarkerShrunk = 0.4f;
// Nearer the camera than the dot (a larger z is farther), so the marker covers it.
constexpr float kMarkerInFront = 0.1f;

const vadu::Atom& dot_tag()
{
    static const vadu::Atom tag("DotAnimation");
    return tag;
}

// x of page dot i: the row centred on the screen.
float dot_x(int index, int pages, float scale, float screenWidth)
{
    return (static_cast<float>(index) - static_cast<float>(pages - 1) * 0.5f) * (scale * kDotSpacing) +
           screenWidth * 0.5f;
}

// A position that moves by less than the float epsilon in every component is not written,
// so the node's transform is not marked changed for nothing.
void place_if_moved(Node& node, const Vector3& position)
{
    constexpr float epsilon = std::numeric_limits<float>::epsilon();
    const Vector3& now = node.get_position();
    if (std::fabs(now.x - position.x) >= epsilon || std::fabs(now.y - position.y) >= epsilon ||
        std::fabs(now.z - position.z) >= epsilon)
        node.set_position(position);
}

// Scrolls one page left (step -1) or right (1), smoothly, staying within the pages.
void step_page(game::controls::ScrollImpl& scroll, int pageCount, int step)
{
    const auto page = scroll.GetPage();
    const int next = page.first + step;
    if (next >= 0 && next < pageCount)
        scroll.ScrollToPage({next, page.second}, true);
}

// The marker shrinks, hops to the dot (just in front of it) and grows again, under
// "DotAnimation" in the global ActionManager.
void animate_marker(Node& marker, const Node& dot)
{
    const Vector3 scale = marker.get_scale();
    const Vector3 from = marker.get_position();
    Vector3 to = dot.get_position();
    to.z -= kMarkerInFront;
    auto* shrink = new ScaleAction(&marker, kMarkerShrinkSeconds, scale, {kMarkerShrunk, kMarkerShrunk, 1.0f});
    auto* hop = new MoveAction(&marker, kMarkerHopSeconds, from, to);
    auto* grow = new ScaleAction(&marker, kMarkerGrowSeconds, scale, {1.0f, 1.0f, 1.0f});
    ActionManager::Global().RunAction(&marker, new SequenceAction(shrink, hop, grow), dot_tag());
}

} // namespace

void PageDots::Build(MenuScreen& screen, game::controls::ScrollImpl& pages, int count)
{
    scroll = &pages;
    pageCount = count;
    marker = screen.FindNode("DotActive");
    Node* dot = screen.FindTopNode("Dot");
    if (pageCount < 2) {
        for (Node* hidden : {dot, screen.FindTopNode("DotActive")}) {
            if (hidden)
                hidden->set_visible(false);
        }
        return;
    }
    if (!dot)
        return;
    GameSizes* sizes = GameSizes::Instance();
    for (int i = 0; i < pageCount; ++i) {
        Node* each = dot;
        if (i > 0) {
            each = dot->duplicate();
            char name[16];
            std::snprintf(name, sizeof(name), "Dot%d", i);
            each->set_name(vadu::Atom(name));
        }
        dots.push_back(each);
        const Vector3 at = each->get_position();
        place_if_moved(*each, {dot_x(i, pageCount, sizes->scale, sizes->screenWidth), at.y, at.z});
        game::controls::Button* control = screen.AddButtonOver(*each);
        screen.Connect(control->GetButtonImpl(), [this, i](game::controls::Control*) {
            scroll->ScrollToPage({i, 0}, true);
        });
    }
    if (Node* left = screen.FindTopNode("ButtonLeft")) {
        left->set_visible(true);
        const Vector3 at = left->get_position();
        place_if_moved(*left, {dots.front()->get_position().x - kArrowOffset, at.y, at.z});
    }
    if (Node* right = screen.FindTopNode("ButtonRight")) {
        right->set_visible(true);
        const Vector3 at = right->get_position();
        place_if_moved(*right, {dots.back()->get_position().x + kArrowOffset, at.y, at.z});
    }
}

Node* PageDots::DotOf(int page) const
{
    if (!marker || page < 0 || static_cast<size_t>(page) >= dots.size())
        return nullptr;
    return dots[static_cast<size_t>(page)];
}

void PageDots::PlaceMarker(int page)
{
    if (Node* dot = DotOf(page))
        marker->set_position(dot->get_position());
}

void PageDots::MoveMarker(int page)
{
    if (Node* dot = DotOf(page))
        animate_marker(*marker, *dot);
}

void PageDots::Step(int step)
{
    if (scroll)
        step_page(*scroll, pageCount, step);
}

void PageDots::AddItem(Node& node, const std::array<float, 4>& rectangle)
{
    items.push_back(Item{&node, rectangle});
}

void PageDots::ShowItemsInView()
{
    if (!scroll)
        return;
    const float at = scroll->GetValue().x;
    if (at == shownAt)
        return;
    shownAt = at;
    const game::controls::RectangleHitArea* area = scroll->GetHitArea();
    for (const Item& item : items) {
        const Vector3& place = item.node->get_position();
        const float left = place.x + item.rectangle[0];
        const float bottom = place.y + item.rectangle[1];
        const bool inView = left <= area->right && left + item.rectangle[2] >= area->left &&
                            bottom <= area->top && bottom + item.rectangle[3] >= area->bottom;
        if (item.node->is_visible() != inView)
            item.node->set_visible(inView);
    }
}
