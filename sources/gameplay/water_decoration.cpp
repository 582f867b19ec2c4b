/*
 * Draws the water scene for a level and animates its surface: Load reads the level value from the
 * background description (0 when it has none), builds the scene and collects the "Water1" to
 * "Water4" strips and the "Bubbles" node, and PlaceWater moves the scene to that level. SetTimings
 * arms the rise and fall, and Update drives the level each frame while it scrolls and wraps the
 * wave strips. LoadUnderwater builds a different scene with no level, waves or bubbles, so after
 * it Update moves nothing.
 */
#include "sources/gameplay/water_decoration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sources/gameplay/level_settings.h"
#include "sources/gameplay/shell_services.h"
#include "vadu/filesystem.h"
#include "vadu/lib3d/material/texture_handle.h"
#include "vadu/lib3d/node/registry.h"
#include "vadu/lib3d/node/sprite.h"

namespace gameplay {

namespace {

using SceneNode = vadu::lib3d::node::Node;

const vadu::Atom& RootName()
{
    static const vadu::Atom name("WaterNode");
    return name;
}

// Seconds taken by each rise and by each fall; Update's factor 0.5 is its inverse, so a full rise
// is done after exactly 2 seconds.
constexpr float RiseTime = 2.0f;
// The scene is moved only when the level drifts more than this from its placed y, and that y is
// trunc(level) + 0.5; level 10.3 gives y 10.5, a gap of 0.2, so it stays.
constexpr float PlaceTolerance = 0.4f;

} // namespace

WaterDecoration::~WaterDecoration()
{
    level_.Release();
}

void WaterDecoration::Load(const BackgroundDescription& background, SceneNode* parent)
{
    level_.Release();
    // The level value is shared with the background description, so SetLevel changes the value
    // that description holds; a fresh 0 is used when it has none.
    level_.AddRef(background.waterLevel.get());
    if (level_.get() == nullptr)
        level_.AddRef(new float(0.0f));
    base_level_ = *level_;
    // With raise_ at 0, Update leaves the level alone until SetTimings gives a raise above 1.
    raise_ = 0.0f;
    timer_ = 0.0f;
    root_ = vadu::lib3d::node::create_from_resource(RootName(), parent,
                                                     vadu::filesystem::String("/data/decorations/water.scene", true));
    waves_.clear();
    for (int i = 1; i <= 4; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "Water%d", i);
        // Strips missing from the scene are skipped, so waves_ may hold fewer than four.
        if (SceneNode* wave = root_->find_child(vadu::Atom(name), true))
            waves_.push_back(wave);
    }
    bubbles_ = root_->find_child(vadu::Atom("Bubbles"), true);
    PlaceWater();
}

void WaterDecoration::LoadUnderwater(SceneNode* parent)
{
    level_.Release();
    waves_.clear();
    bubbles_ = nullptr;
    // With level_ released, GetLevel reads 0, SetLevel does nothing and Update never changes the
    // level.
    base_level_ = raise_ = up_time_ = down_time_ = transition_time_ = timer_ = 0.0f;
    root_ = vadu::lib3d::node::create_from_resource(
        RootName(), parent, vadu::filesystem::String("/data/decorations/underwater.scene", true));
}

float WaterDecoration::GetLevel() const
{
    return level_.get() != nullptr ? *level_ : 0.0f;
}

void WaterDecoration::SetLevel(float level)
{
    if (level_.get() != nullptr)
        *level_ = level;
}

void WaterDecoration::SetTimings(float raise, float upTime, float downTime, float transitionTime)
{
    raise_ = raise;
    up_time_ = upTime;
    down_time_ = downTime;
    transition_time_ = transitionTime;
}

void WaterDecoration::PlaceWater()
{
    if (root_ == nullptr)
        return;
    const float s = ShellServices::Get().GetScale();
    const float level = GetLevel();
    root_->set_position({0.0f, std::trunc(level) + 0.5f, 0.0f});
    if (bubbles_ == nullptr)
        return;
    // Bubbles sit at least trunc(72 * s) down, or lower when the level is deeper.
    if (level >= BubblesMinimumLevel * s) {
        bubbles_->set_position({0.0f, -std::max(std::trunc(72.0f * s), level), 1.5f});
    } else if (bubbles_->is_visible()) {
        bubbles_->set_visible(false);
        bubbles_->mark_transform_changed();
    }
}

void WaterDecoration::Update(float dt)
{
    const float s = ShellServices::Get().GetScale();
    // A raise of 1 or less, or no level, turns the rise off; waves still scroll below.
    if (raise_ > 1.0f && level_.get() != nullptr) {
        timer_ += dt;
        float level = GetLevel();
        // Transition times of 1 or less give a cycle: base for down_time_, a 2 s rise, the top for
        // up_time_, a 2 s fall. With d 3, u 5 and raise 40, the period is 12 and t 11 gives base +
        // 20. At the period's end the timer wraps and the level stays put for that frame.
        if (transition_time_ <= 1.0f) {
            const float t = timer_;
            const float d = down_time_;
            const float u = up_time_;
            const float period = d + u + 2.0f * RiseTime;
            if (t < d)
                level = base_level_;
            else if (t < d + RiseTime)
                level = base_level_ + raise_ * (t - d) * 0.5f;
            else if (t < d + RiseTime + u)
                level = base_level_ + raise_;
            else if (t < period)
                level = base_level_ + raise_ * (1.0f - (t - d - RiseTime - u) * 0.5f);
            else
                timer_ -= period;
        } else {
            // Otherwise a steady climb, capped: raise 40, transition 8 and timer 4 give base + 20.
            level = std::min(base_level_ + raise_ * timer_ / transition_time_, SteadyRiseCeiling * s);
        }
        SetLevel(level);
        if (root_ != nullptr && std::fabs(level - root_->get_position().y) > PlaceTolerance)
            PlaceWater();
    }

    for (size_t i = 0; i < waves_.size(); ++i) {
        SceneNode* wave = waves_[i];
        // Each later strip moves faster: 30, 52, 74 and 96 units a second at scale 1.
        const float speed = std::trunc((static_cast<float>(i) * 22.0f + 30.0f) * s);
        vadu::math::Vector3 position = wave->get_position();
        position.x -= speed * dt;
        // A strip is tiled from its picture, so it repeats every picture width on screen.
        float width = 0.0f;
        if (auto* sprite = dynamic_cast<vadu::lib3d::node::Sprite*>(wave)) {
            vadu::lib3d::material::TextureHandle* texture = sprite->get_texture();
            // The texture's width when it is ready, else the sprite's own, times its x scale;
            // nodes that are not sprites get width 0 and never wrap.
            const int32_t picture = texture != nullptr && texture->is_ready() ? texture->get_width() : sprite->get_width();
            width = std::trunc(static_cast<float>(picture) * wave->get_scale().x);
        }
        // A single wrap per frame, so a step larger than one width is not fully undone.
        if (width > 0.0f && position.x < -width)
            position.x += width;
        wave->set_position(position);
    }
}

} // namespace gameplay
