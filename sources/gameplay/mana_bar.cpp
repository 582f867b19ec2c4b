/*
 * Drives the HUD mana bar. The constructor looks up the bar's named sprites and texts once, or
 * hides the bar and stays disabled when the level has no energy. Update turns each new mana value
 * into a half-second count whose steps call SetShownMana, and it switches the warning state when
 * the value crosses DangerLevel. UsePoints counts the points label down while storing the new
 * stock at once, then adds the amount to the running level's mana. FlyBottle clones a collected
 * node under the bar and flies it in. Counts hold a weak pointer to alive_, so steps that arrive
 * after the bar is gone do nothing.
 */
#include "sources/gameplay/mana_bar.h"

#include <algorithm>
#include <cmath>

#include "sources/gameplay/action_manager.h"
#include "sources/gameplay/actions.h"
#include "sources/gameplay/floating_texts.h"
#include "sources/gameplay/instance_registry.h"
#include "sources/gameplay/level_settings.h"
#include "sources/gameplay/node_helpers.h"
#include "sources/gameplay/number_animation.h"
#include "sources/gameplay/running_level.h"
#include "sources/gameplay/shell_services.h"
#include "vadu/font/text.h"
#include "vadu/lib3d/node/sprite.h"
#include "vadu/log.h"

namespace gameplay {

using vadu::Atom;
using vadu::lib3d::node::Node;
using vadu::math::Vector3;

namespace {

// Runs the action on the target under the tag.
void Run(const void* target, BaseAnimation* action, const char* tag)
{
    ActionManager::Global().RunAction(target, action, Atom(tag));
}

// Node actions are keyed by the node as a Node, whatever the node's own type.
void Run(Node* target, BaseAnimation* action, const char* tag)
{
    Run(static_cast<const void*>(target), action, tag);
}

void Stop(Node* target, const char* tag) { ActionManager::Global().StopAction(target, Atom(tag)); }

// Through the attribute, as scene animations set frames too.
void SetFrame(vadu::lib3d::node::Sprite* sprite, const char16_t* frame)
{
    sprite->change_attribute(Atom("Frame"), vadu::WString(frame));
}

// Null when no running level is registered; every caller checks before use.
RunningLevel* Level() { return InstanceRegistry::Get<RunningLevel>(); }

} // namespace

// A null settings pointer skips the energy check, so the bar is enabled just as for a level that
// has energy.
ManaBar::ManaBar(const LevelSettings* settings, Node* hudRoot, FloatingTexts* texts)
    : settings_(settings), texts_(texts)
{
    // The bar is looked up before the energy check so that a level without mana can still hide it.
    bar_ = FindSprite(hudRoot, Atom("ManaBar"));
    if (settings_ && settings_->levelEnergy == 0) {
        // A level without mana: nothing else is looked up, so the bar stays inert.
        if (bar_ && bar_->is_visible())
            bar_->set_visible(false);
        enabled_ = false;
        return;
    }
    enabled_ = true;
    slider_ = FindSprite(hudRoot, Atom("ManaBarSlider"));
    bottle_ = FindSprite(hudRoot, Atom("ManaBarBottle"));
    label_ = FindText(hudRoot, Atom("ManaLabel"));
    points_bar_ = FindSprite(hudRoot, Atom("ManaPointsBar"));
    points_label_ = FindText(hudRoot, Atom("ManaPointsLabel"));
    // All six nodes are checked only after every lookup. Only the first missing one is logged, and
    // the bar keeps working with the nodes it did find.
    Require(bar_, "ManaBar");
    Require(slider_, "ManaBarSlider");
    Require(bottle_, "ManaBarBottle");
    Require(label_, "ManaLabel");
    Require(points_bar_, "ManaPointsBar");
    Require(points_label_, "ManaPointsLabel");
    // Runs last because ResetPoints returns at once unless enabled_ is already true.
    ResetPoints();
}

ManaBar::~ManaBar() = default;

bool ManaBar::Require(const void* node, const char* name) const
{
    if (node)
        return true;
    // missing_logged_ is mutable so that the const Require can latch it; later misses stay silent.
    if (!missing_logged_) {
        missing_logged_ = true;
        vadu::logs::note("ManaBar: the HUD scene has no node \"", name,
                         "\" of the right type; the parts of the bar that need it are skipped\n");
    }
    return false;
}

void ManaBar::Update(float mana)
{
    // shown_mana_ is the value on screen, which the count moves step by step. A repeat of the
    // shown value starts no new count.
    if (!slider_ || mana == shown_mana_)
        return;
    // Only the top is clamped: 130 counts to 100, and the warning checks use the clamped value.
    const float v = std::min(mana, 100.0f);
    // The danger_ flag makes each switch fire once per crossing. Exactly 15 is danger, while 15.1
    // is not.
    if (v <= DangerLevel && !danger_)
        WarningOn();
    else if (v > DangerLevel && danger_)
        WarningOff();

    // The lambda holds only a weak pointer to alive_. Once the bar is destroyed, the count's later
    // steps find it expired and leave the nodes alone.
    const auto show = [this, alive = std::weak_ptr<int>(alive_)](float* value) {
        if (!alive.expired())
            SetShownMana(*value);
    };
    // Counts from the shown value to v over 0.5 s, and each step passes the current value to show.
    // Example: shown 40 and mana 25 count down to 25, and because 25 < 40 the slider highlight
    // also plays.
    auto* count = new FloatNumberAnimation(shown_mana_, v, 0.5f, show);
    Run(count->GetTarget(), count, "NumberAnimation");

    // The count has not started yet: this compares with what the bar showed before.
    if (v < shown_mana_)
        Run(slider_, new AnimationAction(slider_, "game/mana_highlight.anim"), "Highlight");
}

void ManaBar::WarningOn()
{
    // The level hears of the danger before the theme switches and the slider takes its danger
    // frame and looping blink.
    if (RunningLevel* level = Level())
        level->CheckManaDanger();
    ShellServices::Get().PlayDangerTheme();
    SetFrame(slider_, u"mana_fill_danger");
    auto* blink = new AnimationAction(slider_, "game/mana_danger.anim");
    blink->SetLoop(true);
    Run(slider_, blink, "DangerAnimation");
    if (label_) {
        // Red tint and a looping pulse; WarningOff stops the pulse and resets colour, transparency
        // and scale.
        label_->change_attribute(Atom("Color"), Vector3{1.0f, 0.3f, 0.3f});
        auto* pulse = new AnimationAction(label_, "game/mana_label_danger.anim");
        pulse->SetLoop(true);
        Run(label_, pulse, "LabelDangerAnimation");
    }
    danger_ = true;
}

void ManaBar::WarningOff()
{
    if (RunningLevel* level = Level())
        level->OnManaNotDanger();
    ShellServices::Get().PlayMainTheme();
    if (label_) {
        Stop(label_, "LabelDangerAnimation");
        label_->change_attribute(Atom("Color"), Vector3{1.0f, 1.0f, 1.0f});
        label_->change_attribute(Atom("Transparency"), 0.0);
        label_->set_scale(Vector3{1.0f, 1.0f, 1.0f});
    }
    // The blink is stopped before the frame and transparency are reset, so a running loop cannot
    // set them again.
    Stop(slider_, "DangerAnimation");
    SetFrame(slider_, u"mana_fill");
    slider_->set_transparency(0.0f);
    danger_ = false;
}

void ManaBar::SetShownMana(float value)
{
    // The label shows the truncated whole number, so 14.9 reads "14/100". The slider's x scale is
    // value/100, so 50 mana gives half width.
    shown_mana_ = value;
    if (label_)
        label_->set_text_utf8(vadu::format("%d/100", static_cast<int>(std::trunc(value))), false);
    if (slider_)
        slider_->set_scale(Vector3{value / 100.0f, 1.0f, 1.0f});
}

void ManaBar::ShowPoints(int points)
{
    if (!slider_ || !points_label_)
        return;
    // Any stock of 100000 or more is drawn as the infinity sign instead of a number.
    const bool infinite = points >= InfinitePoints;
    // A standing 8, turned a quarter and stretched, reads as the infinity sign.
    points_label_->set_rotation(Vector3{0.0f, 0.0f, infinite ? 1.57075f : 0.0f});
    points_label_->set_scale(infinite ? Vector3{1.0f, 1.35f, 1.0f} : Vector3{1.0f, 1.0f, 1.0f});
    points_label_->set_text_utf8(infinite ? vadu::String("8") : vadu::format("%d", points), false);
    if (points_bar_) {
        // The plate's width follows the text width. For example, a 50-pixel label at scale 1 gives
        // 50/25 + 0.5 = 2.5.
        const float width = points_label_->get_width(points_label_->get_text());
        const float scale = ShellServices::Get().GetScale();
        points_bar_->set_scale(Vector3{width / (scale * 25.0f) + 0.5f, 1.0f, 1.0f});
    }
}

void ManaBar::ResetPoints()
{
    if (!enabled_)
        return;
    // Stops every action with this tag in the global manager, so a running count cannot overwrite
    // the value drawn next.
    ActionManager::Global().StopActionsByTag(Atom("ManaPoints Animation"));
    ShowPoints(ShellServices::Get().GetPoints());
}

void ManaBar::UsePoints(int amount)
{
    if (!enabled_)
        return;
    ShellServices& shell = ShellServices::Get();
    const int points = shell.GetPoints();
    // An infinite stock is neither counted nor spent, but the level still gets the mana below.
    // Example: 30 points and amount 10 count the label from 30 to 20 over 0.4 s, while the stock
    // becomes 20 at once.
    if (points < InfinitePoints) {
        const auto show = [this, alive = std::weak_ptr<int>(alive_)](int* value) {
            if (!alive.expired())
                ShowPoints(*value);
        };
        auto* count = new NumberAnimation(points, points - amount, 0.4f, show);
        Run(count->GetTarget(), count, "ManaPoints Animation");
        // The count only animates the label; the stock changes now.
        shell.SetPoints(points - amount);
    }
    // The level gets the full amount, whether or not the points were spent.
    if (RunningLevel* level = Level())
        level->AddMana(static_cast<float>(amount));
}

void ManaBar::FlyBottle(Node* source)
{
    // Both the source and the bar are required; the bottle animation below is checked on its own.
    if (!enabled_ || !source || !Require(bar_, "ManaBar"))
        return;
    const Vector3 from = source->get_global_position();
    // The clone moves under the bar but keeps its place on screen: its global position is read
    // before reparenting and set again after it, raised to z 2.5.
    Node* clone = source->clone();
    bar_->add_child(clone, true);
    // Marks the transform stale, so the global position set next is computed against the new
    // parent.
    clone->mark_transform_changed();
    clone->set_global_position(Vector3{from.x, from.y, 2.5f});

    const float s = ShellServices::Get().GetScale();
    // The end point is in bar-local space and scaled like the HUD; at scale 2 it is (280, -70).
    const Vector3 end{140.0f * s, -35.0f * s, -0.1f};
    auto* move = new MoveAction(clone, 1.0f, clone->get_position(), end);
    move->SetEasing(std::make_unique<EaseQuartInOut>());
    // Floating texts learn the flight's end, duration and easing so they can keep clear of the
    // bottle.
    if (texts_ != nullptr)
        texts_->AddFlight(*clone, end, move->GetDuration(), move->GetEasing());
    auto* highlight = new AnimationAction(clone, "monsters/monster_highlight.anim");
    // The fade owns the clone: it goes when the flight ends.
    auto* fade = new FadeAction(clone, 0.5f, 1);
    fade->SetOwnsTarget(true);
    // The flight runs in order: move, then highlight, then a fade that deletes the clone.
    Run(clone, new SequenceAction(move, highlight, fade), "move");

    // The one-second delay matches the flight's duration, so the bottle plays as the clone
    // arrives.
    if (Require(bottle_, "ManaBarBottle"))
        Run(bottle_, new SequenceAction(new DelayAction(1.0f), new AnimationAction(bottle_, "game/bottle.anim")),
            "bottle");
}

} // namespace gameplay
