/*
 * Drives the level's heads-up display: a score label that counts up to each new score, floating
 * texts copied from template labels in the HUD scene, and the mana and star calls, which it passes
 * to the two bars it owns. Every floating text is placed through the texts_ member, which both
 * bars also receive, and is then animated by actions run on the global ActionManager. Score counts
 * hold only a weak reference to the alive_ token, so a count still running after the HUD is
 * destroyed stops writing the label.
 */
#include "sources/gameplay/level_hud.h"

#include <algorithm>

#include "sources/gameplay/action_manager.h"
#include "sources/gameplay/actions.h"
#include "sources/gameplay/format_thousands.h"
#include "sources/gameplay/instance_registry.h"
#include "sources/gameplay/kinds.h"
#include "sources/gameplay/mana_bar.h"
#include "sources/gameplay/monsters_bar.h"
#include "sources/gameplay/node_helpers.h"
#include "sources/gameplay/number_animation.h"
#include "sources/gameplay/shape.h"
#include "vadu/animate/primitive_animation.h"
#include "vadu/dictionary.h"
#include "vadu/font/text.h"

namespace gameplay {

using vadu::Atom;
using vadu::lib3d::node::Node;
using vadu::lib3d::node::Text;
using vadu::math::Vector3;

LevelHud::LevelHud(Node* hudRoot, const LevelSettings* settings)
    : root_(hudRoot), texts_(hudRoot), settings_(settings)
{
    // Registered under both types so a lookup by either finds this HUD; the destructor removes
    // both entries.
    InstanceRegistry::Register<LevelHud>(this);
    InstanceRegistry::Register<RunningHud>(this);
    // Both bars get the HUD's own texts_, so their floating texts and the HUD's look for room
    // among each other.
    mana_ = std::make_unique<ManaBar>(settings, hudRoot, &texts_);
    monsters_ = std::make_unique<MonstersBar>(hudRoot, settings, &texts_);
    shown_score_ = 0;
    if (hudRoot) {
        win_label_.reset(hudRoot->find_child(Atom("WinLabel"), true));
        lose_label_.reset(hudRoot->find_child(Atom("LoseLabel"), true));
        shuffle_label_ = hudRoot->find_child(Atom("ShuffleLabel"), true);
        log_label_ = hudRoot->find_child(Atom("LogLabel"), true);
    }
    score_label_ = FindText(hudRoot, Atom("score_label"));
    added_score_ = FindText(hudRoot, Atom("added_score"));
}

LevelHud::~LevelHud()
{
    InstanceRegistry::Unregister<RunningHud>(this);
    InstanceRegistry::Unregister<LevelHud>(this);
}

std::unique_ptr<LevelHud> LevelHud::Create(Node* hudRoot, const LevelSettings* settings)
{
    return std::make_unique<LevelHud>(hudRoot, settings);
}

// Below 150 the scale is score/500 + 0.7, and from 150 on it is score/2000 + 1, capped at 2.3: 100
// gives 0.9, 149 gives 0.998, 150 jumps to 1.075, and 2600 or more gives 2.3.
float LevelHud::AddedScoreScale(int score)
{
    const float value = static_cast<float>(score);
    const float size = score < 150 ? value / 500.0f + 0.7f : value / 2000.0f + 1.0f;
    return std::min(size, 2.3f);
}

void LevelHud::OnScoreChanged(int score)
{
    // The callback checks the weak copy of alive_ before touching this, so a count outliving the
    // HUD does nothing.
    std::weak_ptr<int> alive = alive_;
    const auto show = [this, alive](int* value) {
        if (!alive.expired())
            SetShownScore(*value);
    };
    // The count starts from the value now shown, so a new score arriving mid-count continues from
    // where the label stands; the same callback runs again on finish.
    auto* count = new NumberAnimation(shown_score_, score, 0.5f, show);
    count->SetOnFinish(show);
    count->SetEasing(std::make_unique<EaseSineOut>());
    ActionManager::Global().RunAction(count->GetTarget(), count, Atom("NumberAnimation"));
}

void LevelHud::SetShownScore(int value)
{
    // Repeated equal steps of the count skip formatting and re-setting the label text.
    if (value == shown_score_)
        return;
    shown_score_ = value;
    if (score_label_)
        score_label_->set_text_utf8(FormatThousands(value), false);
}

Text* LevelHud::CopyTemplate(const Atom& name)
{
    Text* source = FindText(root_, name);
    if (!source)
        return nullptr;
    Text* copy = AsText(source->duplicate());
    if (copy)
        copy->set_visible(true);
    return copy;
}

void LevelHud::RiseAndFade(Text& copy, const Vector3& at, float riseTime, float fade, const Vector3& swell)
{
    // The swell while it fades out is its farewell: it holds no room beyond its own size.
    const FloatingTexts::Float how{.life = riseTime + fade, .riseTime = riseTime, .rise = 20.0f};
    // The text's life covers both the rise and the fade, e.g. 0.8 + 0.2 = 1.0 s for a chain score,
    // so FloatingTexts keeps its spot for the whole time it is on screen.
    texts_.Place(copy, at, how);

    auto* rise = MoveAction::By(&copy, how.riseTime, Vector3{0.0f, how.rise, 0.0f});
    auto* vanish = new GroupAction(&copy, new ScaleAction(&copy, fade, copy.get_scale(), swell),
                                   new FadeAction(&copy, fade, 1), true);
    ActionManager::Global().RunAction(static_cast<Node*>(&copy), new SequenceAction(rise, vanish),
                                      Atom("ScoreAnimation"));
}

void LevelHud::ShowBonusText(const vadu::math::Vector2<float>& position, const vadu::String& text)
{
    Text* copy = CopyTemplate(Atom("BonusLabel"));
    if (!copy)
        return;
    copy->set_text_utf8(text, false);
    copy->set_max_width(400);
    copy->set_scale(Vector3{0.6f, 0.6f, 1.0f});
    copy->set_alignment(vadu::lib3d::node::CENTER);
    // The point is taken as a global position with only the floating-text depth added; the 0.6
    // text swells to 0.8 while it fades and lives 1.8 + 0.4 = 2.2 s.
    RiseAndFade(*copy, Vector3{position.x, position.y, FloatingTextDepth}, 1.8f, 0.4f, Vector3{0.8f, 0.8f, 1.0f});
}

void LevelHud::ShowAddedScore(const std::vector<Shape*>& chain, int score)
{
    std::vector<vadu::math::Vector2<float>> positions;
    positions.reserve(chain.size());
    // Null shapes are skipped, so the middle is the average of the non-null ones only.
    for (const Shape* shape : chain) {
        if (shape)
            positions.push_back(shape->GetPosition());
    }
    ShowAddedScore(positions, score);
}

void LevelHud::ShowAddedScore(const std::vector<vadu::math::Vector2<float>>& positions, int score)
{
    Text* copy = CopyTemplate(Atom("added_score"));
    if (!copy)
        return;
    copy->set_text_utf8(vadu::format("+%i", score), false);
    const float s = AddedScoreScale(score);
    copy->set_scale(Vector3{s, s, s});
    vadu::math::Vector2<float> middle{0.0f, 0.0f};
    for (const auto& position : positions) {
        middle.x += position.x;
        middle.y += position.y;
    }
    // With no positions the middle stays at field point (0, 0), and the division by zero is
    // avoided.
    if (!positions.empty()) {
        middle.x /= static_cast<float>(positions.size());
        middle.y /= static_cast<float>(positions.size());
    }
    const Vector3 at = FieldToScene(root_, middle);
    // The swell grows with the score: 500 points start at scale 1.25 and swell to 500/250 + 1 = 3
    // while fading.
    const float k = static_cast<float>(score) / 250.0f + 1.0f;
    RiseAndFade(*copy, Vector3{at.x, at.y, FloatingTextDepth}, 0.8f, 0.2f, Vector3{k, k, k});
}

void LevelHud::ShowCombo(int combo, const vadu::math::Vector2<float>& position)
{
    Text* copy = CopyTemplate(Atom("BonusLabel"));
    if (!copy)
        return;
    copy->set_alignment(vadu::lib3d::node::CENTER);
    // The localised "combo" text followed by " x" and the count, e.g. combo 3 ends in " x3".
    vadu::WString text = vadu::lookup_text("combo");
    text += u" x";
    text.append_narrow(vadu::format("%d", combo));
    copy->set_text(text, false);
    const Vector3 at = FieldToScene(root_, position);
    PopUp(*copy, Vector3{at.x, at.y, FloatingTextDepth}, 80.0f, Atom("ComboAnimation"), &texts_);
}

void PopUp(Node& label, const Vector3& at, float rise, const Atom& tag, FloatingTexts* texts)
{
    auto* pop = new AnimationAction(&label, "game/level_end.anim");
    const EaseSineIn slowStart;
    FloatingTexts::Float how{.delay = 0.5f, .riseTime = 2.5f, .rise = rise, .easing = &slowStart,
                             .sizing = &pop->GetAnimation()};
    // The label lives as long as the delayed rise, 0.5 + 2.5 = 3 s, or as long as the pop
    // animation if that is longer; the animation also gives FloatingTexts the label's size.
    how.life = std::max(how.delay + how.riseTime, static_cast<float>(pop->GetAnimation().get_length()));
    Text* text = AsText(&label);
    // Only a Text can be placed by FloatingTexts; any other node, or a call without FloatingTexts,
    // is put exactly at the point.
    if (texts != nullptr && text != nullptr)
        texts->Place(*text, at, how);
    else
        label.set_global_position(at);

    auto* up = MoveAction::By(&label, how.riseTime, Vector3{0.0f, how.rise, 0.0f});
    up->SetEasing(std::make_unique<EaseSineIn>());
    // The rise waits out the delay while the pop animation plays from the start alongside it.
    auto* group = new GroupAction(&label, new SequenceAction(new DelayAction(how.delay), up), pop, true);
    ActionManager::Global().RunAction(&label, group, tag);
}

// These RunningHud calls pass straight to the bars the constructor creates; the HUD keeps no state
// of its own for them.
bool LevelHud::HasBottle() const { return mana_->IsEnabled(); }

void LevelHud::FlyBottle(Node* node) { mana_->FlyBottle(node); }

void LevelHud::UsePoints(int amount) { mana_->UsePoints(amount); }

void LevelHud::ResetPoints() { mana_->ResetPoints(); }

void LevelHud::ReduceMonster(StarredMonster& monster) { monsters_->ReduceMonster(monster); }

int LevelHud::StarsCollected() const { return monsters_->Collected(); }

bool LevelHud::CountsStars() const { return monsters_->IsEnabled(); }

const std::vector<int>& LevelHud::StarColours() const { return monsters_->Colours(); }

} // namespace gameplay
