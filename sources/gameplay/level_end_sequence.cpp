/*
 * Builds a level's end sequences from actions run in order. A win gets a pause, the win label's
 * pop, one score bonus per live starred shape, another pause, then collect steps that clear the
 * field. A loss gets a pause, the lose label's pop and a pause. When the last action ends, Finish
 * hands control back to the level's OnLevelEnd. Both builders turn input off first, so no tap
 * changes the field the steps walk.
 */
#include "sources/gameplay/level_end_sequence.h"

#include "sources/gameplay/level.h"
#include "sources/gameplay/level_hud.h"
#include "sources/gameplay/node_helpers.h"
#include "vadu/font/text.h"
#include "vadu/converter.h"
#include "vadu/lib3d/node/node.h"

namespace gameplay {

namespace {

constexpr float Pause = 1.0f;
constexpr const char* EndAnimation = "game/level_end.anim";

vadu::lib3d::node::Node* FindLabel(Level& level, const char* name)
{
    vadu::lib3d::node::Node* root = level.SceneRoot();
    // Null without a scene root, and every caller then skips its label.
    return root != nullptr ? root->find_child(vadu::Atom(name), true) : nullptr;
}

FloatingTexts* TextsOf(Level& level)
{
    LevelHud* hud = level.GetLevelHud();
    // Null when the level has no HUD of its own (makeHud off); callers then skip the floating
    // texts.
    return hud != nullptr ? &hud->GetFloatingTexts() : nullptr;
}

// The label's pop, which owns it (the HUD holds it weakly). The label shows only as its
// animation begins: shown before, it would stand still at the animation's first size all
// through the pause, under whatever floats there. As it pops, the texts floating where it
// grows give way.
class LabelPop : public AnimationAction {
public:
    LabelPop(Level& level, vadu::lib3d::node::Node& label)
        : AnimationAction(&label, EndAnimation, true), level_(level)
    {
    }

    void Start() override
    {
        vadu::lib3d::node::Node* label = GetNode();
        if (label == nullptr)
            return;
        label->set_visible(true);
        if (FloatingTexts* texts = TextsOf(level_))
            texts->MakeWay(*label);
    }

private:
    Level& level_;
};

// The sequence goes on with a pause, then the label pops up; texts placed till then keep
// clear of it.
void ShowLabelAfterPause(LevelEndSequence& sequence, Level& level, const char* name)
{
    sequence.Add(new DelayAction(Pause));
    vadu::lib3d::node::Node* label = FindLabel(level, name);
    // Without the label only the pause is kept, so the sequence still runs and ends.
    if (label == nullptr)
        return;
    auto* pop = new LabelPop(level, *label);
    vadu::lib3d::node::Text* text = AsText(label);
    // The floating texts learn the pop's animation now, at build time, so texts placed during the
    // pause already keep clear of where the label will grow.
    if (FloatingTexts* texts = TextsOf(level); texts != nullptr && text != nullptr)
        texts->Expect(*text, Pause, pop->GetAnimation());
    sequence.Add(pop);
}

// The template's text is the prefix.
void AppendText(vadu::lib3d::node::Node& node, int value)
{
    vadu::lib3d::node::Text* text = AsText(&node);
    if (text == nullptr)
        return;
    char digits[24];
    // The digits are widened one by one to UTF-16 and appended after the template's prefix; 250
    // appends "2", "5", "0".
    const int length = vadu::converter::print_int(digits, value);
    vadu::WString shown = text->get_text();
    for (int i = 0; i < length; ++i) {
        const char16_t c = static_cast<char16_t>(digits[i]);
        shown += vadu::WString(&c, &c + 1);
    }
    text->set_text(shown, false);
}

} // namespace

void LevelEndSequence::Finish()
{
    level_.OnLevelEnd();
}

void BonusStep::Start()
{
    // index_ counts only live starred shapes in list order. With three live ones, step 2 scores
    // the third. If fewer remain than when the steps were built, the step does nothing.
    int live = 0;
    for (Shape* shape : level_.Shapes()) {
        if (shape->GetKind() != ShapeKind::Starred || shape->IsDead())
            continue;
        if (live++ != index_)
            continue;
        level_.AddScore(Bonus);
        vadu::lib3d::node::Node* label = FindLabel(level_, "BonusLabel");
        if (label == nullptr)
            return;
        // The hidden BonusLabel serves as a template: each bonus pops a visible copy at the
        // shape's place, at the floating-text depth.
        vadu::lib3d::node::Node* copy = label->duplicate();
        copy->set_visible(true);
        vadu::math::Vector3 at = level_.FieldToScene(shape->GetPosition());
        at.z = FloatingTextDepth;
        AppendText(*copy, Bonus);
        PopUp(*copy, at, 70.0f, vadu::Atom("BonusAnimation"), TextsOf(level_));
        return;
    }
}

void CollectStep::Start()
{
    // Takes the live monster with the greatest y and passes its whole group to CollectChain with
    // no tapped shape. With no monster left the step does nothing.
    Shape* highest = nullptr;
    for (Shape* shape : level_.Shapes()) {
        if (shape->GetKind() != ShapeKind::Monster || shape->IsDead())
            continue;
        if (highest == nullptr || shape->GetPosition().y > highest->GetPosition().y)
            highest = shape;
    }
    if (highest == nullptr)
        return;
    std::vector<Shape*> group = ShapeList::Collect(*highest);
    level_.CollectChain(group, nullptr);
}

LevelEndSequence* WinLabelAnimation(Level& level)
{
    level.SetInputEnabled(false);
    auto* sequence = new LevelEndSequence(level);
    ShowLabelAfterPause(*sequence, level, "WinLabel");
    int index = 0;
    for (Shape* shape : level.Shapes()) {
        if (shape->GetKind() == ShapeKind::Starred && !shape->IsDead())
            sequence->Add(new BonusStep(level, index++));
    }
    sequence->Add(new DelayAction(Pause));
    // One step per shape live now gives at least as many steps as monster groups. Steps that find
    // nothing left are harmless.
    for (Shape* shape : level.Shapes()) {
        if (!shape->IsDead())
            sequence->Add(new CollectStep(level));
    }
    return sequence;
}

LevelEndSequence* LoseLabelAnimation(Level& level)
{
    level.SetInputEnabled(false);
    auto* sequence = new LevelEndSequence(level);
    ShowLabelAfterPause(*sequence, level, "LoseLabel");
    sequence->Add(new DelayAction(Pause));
    return sequence;
}

} // namespace gameplay
