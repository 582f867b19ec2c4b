#pragma once

// The dots under a menu's paged scroll: one dot a page, each a button that scrolls to its
// page, the arrows either side of them, and the marker that hops to the current page's dot;
// and which pages of the scroll's content show.

#include <array>
#include <limits>
#include <vector>

class MenuScreen;

namespace game::controls {
class ScrollImpl;
}
namespace vadu::lib3d::node {
class Node;
}

class PageDots {
public:
    // With one page the screen's "Dot" and "DotActive" are hidden. With more, "Dot" and
    // copies of it ("Dot1", "Dot2", ...) stand a page each across the screen and scroll to
    // their page when clicked, and "ButtonLeft" and "ButtonRight" show 100 left of the first
    // and right of the last; without a "Dot" there are no dots. "DotActive" is the marker.
    void Build(MenuScreen& screen, game::controls::ScrollImpl& scroll, int pageCount);

    // The marker on the page's dot at once, or hopping to it; nothing for a page without a
    // dot or without a marker.
    void PlaceMarker(int page);
    void MoveMarker(int page);
    // Scrolls one page left (step -1) or right (1), staying within the pages.
    void Step(int step);

    // The pages lie side by side, so the scroll's area meets an item by its column alone: a
    // band this high across the item's middle is all of it that an item's rectangle needs.
    static constexpr float kItemBand = 20.0f;

    // A node of the scroll's content and its rectangle (x, y, width, height, from the
    // node's position), as the scroll itself takes them.
    void AddItem(vadu::lib3d::node::Node& node, const std::array<float, 4>& rectangle);
    // Shows the items whose rectangle meets the scroll's area and hides the others, as the
    // scroll does once it has been pressed, but from the start: on a screen wider than a
    // page the items of the pages beside it stay hidden in the margins, and while the
    // scroll moves, items show as they cross into its area. Writes nothing while the
    // scroll stands where it stood at the last call.
    void ShowItemsInView();

    const std::vector<vadu::lib3d::node::Node*>& GetDots() const noexcept { return dots; }

private:
    vadu::lib3d::node::Node* DotOf(int page) const;

    game::controls::ScrollImpl* scroll = nullptr;
    int pageCount = 1;
    vadu::lib3d::node::Node* marker = nullptr;
    std::vector<vadu::lib3d::node::Node*> dots;
    struct Item {
        vadu::lib3d::node::Node* node;
        std::array<float, 4> rectangle;
    };
    std::vector<Item> items;
    float shownAt = std::numeric_limits<float>::quiet_NaN();
};
