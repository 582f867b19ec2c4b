#include "sources/Screens/page_dots.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "game/controls/more_controls.h"
#include "game/screen.h"
#include "sources/Screens/menu_screen.h"
#include "sources/game_sizes.h"
#include "sources/gameplay/action_manager.h"
#include "sources/gameplay/actions.h"
#include "vadu/lib3d/node/node.h"

using vadu::lib3d::node::Node;
using vadu::math::Vector3;

namespace {

const vadu::Atom& dot_tag()
{
    static const vadu::Atom tag("DotAnimation");
    return tag;
}

} // namespace

namespace paging {

float DotX(int index, int pages, float scale, float screenWidth)
{
    return (static_cast<float>(index) - static_cast<float>(pages - 1) * 0.5f) * (scale * 60.0f) + screenWidth * 0.5f;
}

void PlaceIfMoved(Node& node, const Vector3& position)
{
    constexpr float epsilon = 1.1920929e-7f;
    const Vector3& now = node.get_position();
    if (std::fabs(now.x - position.x) >= epsilon || std::fabs(now.y - position.y) >= epsilon ||
        std::fabs(now.z - position.z) >= epsilon)
        node.set_position(position);
}

game::controls::Button* MakeButton(game::Screen& screen, Node& node, const game::controls::Button* prototype)
{
    auto control = std::make_unique<game::controls::Button>();
    control->SetName(node.get_name());
    control->SetSceneRoot(screen.GetSceneRoot());
    game::controls::ButtonImpl* impl = control->GetButtonImpl();
    impl->SetLinked(true);
    impl->SetNodeName(node.get_name().get_name());
    if (prototype) {
        game::controls::ButtonImpl* model = prototype->GetButtonImpl();
        const auto& rectangle = model->GetBaseRectangle();
        impl->SetRectangle(rectangle[0], rectangle[1], rectangle[2], rectangle[3]);
        control->SetLayer(prototype->GetLayer());
        if (model->GetStates() && model->GetStates()->GetStateCount() > 0)
            impl->GetStates()->SetStates(*model->GetStates(), &node);
    }
    game::controls::Button* raw = control.get();
    screen.AddControl(std::move(control));
    return raw;
}

void StepPage(game::controls::ScrollImpl& scroll, int pageCount, int step)
{
    const auto page = scroll.GetPage();
    const int next = page.first + step;
    if (next >= 0 && next < pageCount)
        scroll.ScrollToPage({next, page.second}, true);
}

void AnimateMarker(Node& marker, const Node& dot)
{
    const Vector3 scale = marker.get_scale();
    const Vector3 from = marker.get_position();
    Vector3 to = dot.get_position();
    to.z -= 0.1f;
    auto* shrink = new ScaleAction(&marker, 0.1f, scale, {0.4f, 0.4f, 1.0f});
    auto* hop = new MoveAction(&marker, 0.05f, from, to);
    auto* grow = new ScaleAction(&marker, 0.1f, scale, {1.0f, 1.0f, 1.0f});
    ActionManager::Global().RunAction(&marker, new SequenceAction(shrink, hop, grow), dot_tag());
}

} // namespace paging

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
    game::Screen& owner = *screen.GetSite()->GetScreen();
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
        paging::PlaceIfMoved(*each, {paging::DotX(i, pageCount, sizes->scale, sizes->screenWidth), at.y, at.z});
        game::controls::Button* control = paging::MakeButton(owner, *each, nullptr);
        screen.Connect(control->GetButtonImpl(), [this, i](game::controls::Control*) {
            scroll->ScrollToPage({i, 0}, true);
        });
    }
    if (Node* left = screen.FindTopNode("ButtonLeft")) {
        left->set_visible(true);
        const Vector3 at = left->get_position();
        paging::PlaceIfMoved(*left, {dots.front()->get_position().x - 100.0f, at.y, at.z});
    }
    if (Node* right = screen.FindTopNode("ButtonRight")) {
        right->set_visible(true);
        const Vector3 at = right->get_position();
        paging::PlaceIfMoved(*right, {dots.back()->get_position().x + 100.0f, at.y, at.z});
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
        paging::AnimateMarker(*marker, *dot);
}

void PageDots::Step(int step)
{
    if (scroll)
        paging::StepPage(*scroll, pageCount, step);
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
