#pragma once

// Where the texts that float over the field stand: a chain's score, a combo, "Lightning!" and
// the win bonus. Each rises from where the game puts it (the chain, the tap, the new bomb, the
// starred monster), but a text over another reads as neither, and one cut by the screen's
// edge or hidden under the HUD does not read at all. So each new text takes the place
// nearest its own from which, for as long as it floats, it stays wholly inside the view,
// off the HUD's bars and buttons, and clear of every text still floating, of every monster
// or bottle taking off for the bars and of the level's end label while it pops up, as all of
// them move (once on its way, a flying piece only passes by). Texts already shown never
// move; the end label, which stands where the scene puts it, is the only thing they give
// way to.

#include <vector>

#include "game/node_ref.h"
#include "vadu/math.h"

class Easing;

namespace vadu::animate {
class PrimitiveAnimation;
} // namespace vadu::animate
namespace vadu::lib3d::node {
class Node;
class Text;
} // namespace vadu::lib3d::node

namespace gameplay {

class FloatingTexts {
public:
    // How a text floats from the moment it is placed: it waits `delay` seconds, then rises
    // `rise` units over `riseTime` seconds along `easing` (evenly without one), and is gone
    // `life` seconds after it came. It keeps its own scale, unless `sizing` plays a "Scale"
    // track on it. Both pointers are read only while the text is placed.
    struct Float {
        float life = 0.0f;
        float delay = 0.0f;
        float riseTime = 0.0f;
        float rise = 0.0f;
        const Easing* easing = nullptr;
        const vadu::animate::PrimitiveAnimation* sizing = nullptr;
    };

    // The scene's root: the view is the layout's screen around the root's origin.
    explicit FloatingTexts(vadu::lib3d::node::Node* root);

    // Puts the text where it floats clear, nearest the global point (whose depth it takes),
    // and keeps it in mind while it floats.
    void Place(vadu::lib3d::node::Text& text, const vadu::math::Vector3& at, const Float& how);

    // The node's pictures fly from now, from where they stand to a point of the node's
    // parent's frame, along the easing, their scale played by `sizing`'s "Scale" track when
    // given. Texts placed while they take off keep clear of them.
    void AddFlight(vadu::lib3d::node::Node& node, const vadu::math::Vector3& to, float duration, const Easing& easing,
                   const vadu::animate::PrimitiveAnimation* sizing = nullptr);

    // The level's end label ("Well done!", "Game over") pops up where it stands `delay`
    // seconds from now, sized by `pop`'s "Scale" track for as long as that plays: texts
    // placed from now on keep clear of it. Read only while called.
    void Expect(vadu::lib3d::node::Text& label, float delay, const vadu::animate::PrimitiveAnimation& pop);
    // The expected label pops up now: the texts still floating that it would meet give way
    // to it (they go).
    void MakeWay(const vadu::lib3d::node::Node& label);

    // Scene units: left, bottom, right, top.
    struct Box {
        float left;
        float bottom;
        float right;
        float top;
    };

private:
    // Something that moves: its boxes at even steps of time from `wait` seconds after it
    // came, while it counts. Only floating texts give way.
    struct Moving {
        vadu::lib3d::node::NodeRef node;
        double born;
        std::vector<Box> boxes;
        float wait = 0.0f;
        bool text = false;
    };

    // Forgets what has gone or ended.
    void Prune(double now);
    // Which of its boxes the thing stands at now (negative while it is still to come).
    static long Index(const Moving& moving, double now);

    vadu::lib3d::node::Node* root_;
    std::vector<vadu::lib3d::node::NodeRef> pieces_;
    std::vector<Moving> moving_;
};

} // namespace gameplay
