/*
 * Runs a level's tutorial script. Load reads data/tutorials/<name>.tutorial as XML, creates one
 * hidden hint per Hint element with its scene, flags and show and hide conditions, and points
 * current at the first hint. Events are matched only against the current hint: its show condition
 * shows it once, and its hide condition advances current. The old hint then either fades out or
 * cross-fades into the next one, when that hint's show condition holds for the same event. A shown
 * hint enables a screen button over its frame whose click hides it, and hints may stand on a named
 * shape and follow it.
 */
#include "sources/gameplay/tutorial.h"

#include <cmath>
#include <string>
#include <vector>

#include <box2d/b2_body.h>

#include "game/controls/button.h"
#include "game/screen.h"
#include "sources/gameplay/action_manager.h"
#include "sources/gameplay/actions.h"
#include "sources/gameplay/instance_registry.h"
#include "sources/gameplay/kinds.h"
#include "sources/gameplay/level_settings.h"
#include "sources/gameplay/node_helpers.h"
#include "sources/gameplay/running_level.h"
#include "sources/gameplay/shape.h"
#include "sources/gameplay/shell_services.h"
#include "sources/gameplay/tutorial_nodes.h"
#include "vadu/converter.h"
#include "vadu/filesystem.h"
#include "vadu/lib3d/node/registry.h"
#include "vadu/lib3d/node/sprite.h"
#include "vadu/log.h"
#include "vadu/xml_document.h"

namespace gameplay {

namespace {

using vadu::lib3d::node::Node;
using XmlNode = vadu::xml::parser::Node;

// Function-local statics: each tag is built on first use and shared afterwards.
const vadu::Atom& ShowTag()
{
    static const vadu::Atom tag("ShowTutorialHint");
    return tag;
}
const vadu::Atom& HideTag()
{
    static const vadu::Atom tag("HideTutorialHint");
    return tag;
}
const vadu::Atom& FastAppearTag()
{
    static const vadu::Atom tag("Fast Appear");
    return tag;
}
const vadu::Atom& ShowAndHideTag()
{
    static const vadu::Atom tag("ShowHintAndHidePrevious");
    return tag;
}

bool IsVisible(const TutorialHint& hint)
{
    const Node* scene = hint.Scene();
    return scene && scene->is_visible();
}

void FadeIn(Node* node, const vadu::Atom& tag)
{
    if (node)
        ActionManager::Global().RunAction(node, new FadeAction(node, Tutorial::FadeTime, 0), tag);
}

void FadeOut(Node* node, const vadu::Atom& tag)
{
    if (node)
        ActionManager::Global().RunAction(node, new FadeAction(node, Tutorial::FadeTime, 1), tag);
}

// A bool attribute; a word the converter does not know leaves the default and is logged.
void ReadBool(const XmlNode& element, const char* name, bool& value, const vadu::String& path)
{
    const vadu::String text = element.get_attribute(name);
    if (text.empty())
        return;
    if (!vadu::converter::convert(text, &value))
        vadu::logs::note("Tutorial: \"", text.c_str(), "\" is not a bool for \"", name, "\" in ", path.c_str(),
                         ", the default is kept\n");
}

void ReadFloat(const XmlNode& element, const char* name, float& value, const vadu::String& path)
{
    const vadu::String text = element.get_attribute(name);
    if (text.empty())
        return;
    if (!vadu::converter::convert(text, &value))
        vadu::logs::note("Tutorial: \"", text.c_str(), "\" is not a number for \"", name, "\" in ", path.c_str(),
                         ", the default is kept\n");
}

Shape* StoodOn(const TutorialHint& hint)
{
    // Null when standsOn holds no Shape or the shape is dead.
    auto* shape = dynamic_cast<Shape*>(hint.standsOn.get());
    return shape != nullptr && !shape->IsDead() ? shape : nullptr;
}

// Whether a tap on the shape collects its group now, or may yet: the monsters of its colour
// on the field are enough for a group and one of them, or the shape, is still on its way
// (the level links a group only once its members have come close, a frame after placing
// them). Once its partners are gone (tapped away in another group, struck by lightning,
// drowned), or lie still apart from it, the hint waits for a tap that can do nothing.
bool GroupCollectable(Shape& shape)
{
    RunningLevel* level = InstanceRegistry::Get<RunningLevel>();
    auto* monster = dynamic_cast<Monster*>(&shape);
    if (level == nullptr || monster == nullptr || !shape.IsKind(ShapeKind::Monster))
        return false;
    // Example with minChain 3: a chain of 3 is collectable at once. Otherwise, 4 live monsters of
    // that colour with one awake body still count, while 4 that are all asleep do not.
    const int least = level->Settings().minChain;
    if (static_cast<int>(ShapeList::Collect(shape).size()) >= least)
        return true;
    const auto moving = [](const Shape& one) { return one.GetBody() != nullptr && one.GetBody()->IsAwake(); };
    int alike = 0;
    bool underway = false;
    for (Shape* other : level->Shapes()) {
        auto* partner = dynamic_cast<Monster*>(other);
        if (partner == nullptr || partner->IsDead() || !partner->IsKind(ShapeKind::Monster) ||
            partner->GetColour() != monster->GetColour())
            continue;
        ++alike;
        underway = underway || moving(*partner);
    }
    return alike >= least && underway;
}

// The running level's live shape of that name; null (and said) when there is none.
Shape* FindShape(const vadu::Atom& name)
{
    if (RunningLevel* level = InstanceRegistry::Get<RunningLevel>()) {
        for (Shape* shape : level->Shapes()) {
            if (!shape->IsDead() && shape->GetName() == name)
                return shape;
        }
    }
    vadu::logs::note("Tutorial: no shape \"", name.get_name().c_str(),
                     "\" on the field, the hint stays where its scene puts it\n");
    return nullptr;
}

} // namespace

TutorialHint::~TutorialHint()
{
    // The hint owns its scene node.
    delete Scene();
}

// current starts at the end, so CurrentHint is null until Load points it at the first hint.
Tutorial::Tutorial(Node* parent, game::Screen& screen) : current(hints.end()), parent_(parent), screen_(&screen)
{
    auto button = std::make_unique<game::controls::Button>();
    button_ = button.get();
    // The screen's control-added listeners (its pointer input among them) hear of it here.
    screen.AddControl(std::move(button));
    // The button stays disabled until a hint shows.
    button_->GetButtonImpl()->SetEnabled(false);
    // A click on the bubble is the hint's, not the game's.
    button_->GetButtonImpl()->SetConsumesClick(true);
}

Tutorial::~Tutorial()
{
    // The button belongs to the screen, which outlives the script: a click after this
    // must not find a callback into it.
    Disconnect();
    button_->GetButtonImpl()->SetEnabled(false);
    screen_->RemoveControl(button_);
    button_ = nullptr;
}

void Tutorial::Disconnect()
{
    if (connected_ && button_)
        button_->GetButtonImpl()->GetClickSignal().Disconnect(clickConnection_);
    connected_ = false;
    clickConnection_ = 0;
}

std::unique_ptr<Tutorial> Tutorial::Load(const vadu::String& name, Node* parent, game::Screen& screen,
                                         TutorialSource source)
{
    const vadu::String path = vadu::String("data/tutorials/") + name + ".tutorial";
    const vadu::filesystem::String file(path, true);
    std::unique_ptr<vadu::Stream> stream = vadu::filesystem::open(file);
    if (!stream) {
        // Only the levels that teach something have a script of their own, so its absence
        // says nothing; a script the game names itself is part of the game's data.
        if (source == TutorialSource::Game)
            vadu::logs::note("Tutorial: \"", path.c_str(), "\" is not there; the level plays without it\n");
        return nullptr;
    }
    // The buffer is sized from the stream and then cut to the bytes actually read.
    std::vector<char> buffer(stream->get_size());
    const uint32_t read = buffer.empty() ? 0 : stream->read(buffer.data(), static_cast<uint32_t>(buffer.size()));
    buffer.resize(read);
    stream.reset();

    const vadu::xml::parser::Document document(buffer.data(), buffer.size());
    if (document.get_root().is_null()) {
        // A script that does not parse teaches nothing; the level plays on without it.
        vadu::logs::note("Tutorial: \"", path.c_str(), "\" does not parse (", document.get_error().c_str(),
                         "); the level plays without it\n");
        return nullptr;
    }

    auto tutorial = std::make_unique<Tutorial>(parent, screen);
    for (const XmlNode& element : document.get_root().get_children("Hint")) {
        auto hint = std::make_unique<TutorialHint>();
        const vadu::String scene = element.get_attribute("Scene");
        if (!scene.empty()) {
            // Each scene is created under the tutorial's parent and stays hidden until its hint
            // shows.
            Node* node = vadu::lib3d::node::create_from_resource(vadu::Atom("TutorialHint"), parent,
                                                                 vadu::filesystem::String(scene, true));
            node->set_visible(false);
            hint->SetScene(node);
        }
        // An attribute that is absent leaves the hint's default in place.
        ReadBool(element, "DisableOnEndlessMana", hint->disableOnEndlessMana, path);
        ReadFloat(element, "MinimumTime", hint->minimumTime, path);
        ReadBool(element, "FastAppear", hint->fastAppear, path);
        ReadBool(element, "DisableGameActions", hint->disableGameActions, path);
        if (const vadu::String shape = element.get_attribute("Shape"); !shape.empty())
            hint->shape = vadu::Atom(shape);
        const XmlNode show = element.find_child("ShowAction");
        if (!show.is_null())
            hint->showCondition = ReadCondition(show);
        const XmlNode hide = element.find_child("HideAction");
        if (!hide.is_null())
            hint->hideCondition = ReadCondition(hide);
        tutorial->hints.push_back(std::move(hint));
    }
    // An empty script leaves current at the end, so the first event marks the tutorial finished.
    tutorial->current = tutorial->hints.begin();
    return tutorial;
}

std::unique_ptr<TutorialCondition> Tutorial::ReadCondition(const XmlNode& element)
{
    const vadu::String value = element.get_attribute("Value");
    std::unique_ptr<TutorialCondition> condition;
    // Values that no branch knows become named-event conditions. Every condition keeps its Value
    // as its name, which OnNamedEvent compares.
    if (value == "StartLevel") {
        condition = std::make_unique<StartLevelCondition>();
    } else if (value == "FinishLevel") {
        condition = std::make_unique<FinishLevelCondition>();
    } else if (value == "PreviousHintHide" || value == "Any") {
        condition = std::make_unique<AlwaysCondition>();
    } else if (value == "CollectMonster") {
        int colour = -1;
        const vadu::String text = element.get_attribute("Color");
        // A missing or non-numeric Color gives -1.
        if (!text.empty() && !vadu::converter::convert(text, &colour))
            colour = -1;
        condition = std::make_unique<CollectMonsterCondition>(colour);
    } else if (value == "CreateMonster") {
        condition = std::make_unique<CreateMonsterCondition>();
    } else if (value == "ShapesCollectedForMonster") {
        condition = std::make_unique<ShapesCollectedForMonsterCondition>();
    } else if (value == "AfterStepsCount") {
        int steps = 0;
        const vadu::String text = element.get_attribute("StepsCount");
        if (!vadu::converter::convert(text, &steps)) {
            steps = 0;
            vadu::logs::note("Tutorial: \"AfterStepsCount\" without a usable \"StepsCount\" (\"", text.c_str(),
                             "\"), it holds from the first turn\n");
        }
        condition = std::make_unique<AfterStepsCountCondition>(steps);
    } else if (value == "ManaDanger") {
        condition = std::make_unique<ManaDangerCondition>();
    } else {
        condition = std::make_unique<NamedEventCondition>();
    }
    condition->name = vadu::Atom(value);
    return condition;
}

TutorialHint* Tutorial::CurrentHint() const
{
    return current == hints.end() ? nullptr : current->get();
}

bool Tutorial::DisablesGameActions() const
{
    const TutorialHint* hint = CurrentHint();
    // True only while the current hint is on screen and its script asked for game actions to be
    // blocked.
    return hint && hintShowing && hint->disableGameActions;
}

void Tutorial::OnEvent(const ShapeChain& history)
{
    if (current == hints.end()) {
        finished = true;
        return;
    }
    TutorialHint& hint = **current;
    // The show check comes first and returns, so a single event cannot both show and hide a hint;
    // notShownYet limits showing to once.
    if (hint.showCondition && hint.showCondition->Check(history) && hint.notShownYet) {
        ShowHint(hint, true);
        return;
    }
    // Example: a hint shown at clock 2 with minimumTime 3 ignores hide conditions until clock 5.
    // OnNamedEvent has no such wait.
    if (clock - hint.shownAt < hint.minimumTime)
        return;
    if (hint.hideCondition && hint.hideCondition->Check(history) && !hint.notShownYet) {
        ++current;
        TutorialHint* next = CurrentHint();
        // current is advanced before Pass, so the next hint is tested against the same history.
        Pass(hint, next && next->showCondition && next->showCondition->Check(history));
    }
}

void Tutorial::OnNamedEvent(const vadu::Atom& name)
{
    if (current == hints.end()) {
        finished = true;
        return;
    }
    TutorialHint& hint = **current;
    if (hint.showCondition && hint.showCondition->name == name && hint.notShownYet) {
        ShowHint(hint, true);
        return;
    }
    if (hint.hideCondition && hint.hideCondition->name == name && !hint.notShownYet) {
        ++current;
        TutorialHint* next = CurrentHint();
        Pass(hint, next && next->showCondition && next->showCondition->name == name);
    }
}

void Tutorial::Pass(TutorialHint& hint, bool nextShows)
{
    // Callers pass true only when a next hint exists, so current can be dereferenced here as the
    // next hint.
    if (nextShows)
        ShowHintAndHidePrevious(hint, **current);
    else
        HideHint(hint);
}

void Tutorial::ShowHint(TutorialHint& hint, bool withFade)
{
    // With endless mana such a hint is skipped: the current hint's scene is hidden and current
    // moves on without anything showing.
    if (hint.disableOnEndlessMana && ShellServices::Get().GetPoints() >= EndlessManaPoints) {
        if (current != hints.end()) {
            if (Node* scene = (*current)->Scene())
                scene->set_visible(false);
            ++current;
        }
        return;
    }
    if (withFade)
        FadeIn(hint.Scene(), ShowTag());
    hint.notShownYet = false;
    hint.shownAt = clock;
    hintShowing = true;

    if (hint.shape != vadu::Atom()) {
        hint.standsOn.assign(FindShape(hint.shape));
        StandOnShape(hint);
    }
    // The old click connection is cut before the new one is made, so one click never hides two
    // hints. The callback holds the hint by pointer and the tutorial owns the hints.
    PlaceButton(hint);
    Disconnect();
    TutorialHint* shown = &hint;
    clickConnection_ =
        button_->GetButtonImpl()->GetClickSignal().Connect([this, shown](game::controls::Control*) { HideHint(*shown); });
    connected_ = true;
    button_->GetButtonImpl()->SetEnabled(true);
}

void Tutorial::HideHint(TutorialHint& hint)
{
    if (Node* scene = hint.Scene()) {
        // A fade-in that has not started yet would bring the hidden hint back.
        ActionManager& manager = ActionManager::Global();
        // Only a fade-in that has not started is cancelled; one already running is left to the
        // fade-out.
        if (BaseAnimation* pending = manager.FindAction(scene, ShowTag()); pending && !pending->IsStarted())
            manager.StopAction(scene, ShowTag());
        if (scene->is_visible())
            FadeOut(scene, HideTag());
    }
    button_->GetButtonImpl()->SetEnabled(false);
    hintShowing = false;
}

void Tutorial::ShowHintAndHidePrevious(TutorialHint& previous, TutorialHint& next)
{
    // A fast hint appears at once while the previous one fades. Otherwise both fade in sequence,
    // or just one fades when only one scene is there. ShowHint then runs without a fade of its
    // own.
    if (next.fastAppear) {
        if (IsVisible(previous))
            FadeOut(previous.Scene(), FastAppearTag());
        if (Node* scene = next.Scene())
            scene->set_visible(true);
    } else if (IsVisible(previous) && next.Scene()) {
        auto* sequence = new SequenceAction(new FadeAction(previous.Scene(), FadeTime, 1),
                                            new FadeAction(next.Scene(), FadeTime, 0));
        ActionManager::Global().RunAction(sequence->GetTarget(), sequence, ShowAndHideTag());
    } else if (IsVisible(previous)) {
        FadeOut(previous.Scene(), ShowAndHideTag());
    } else {
        FadeIn(next.Scene(), ShowAndHideTag());
    }
    ShowHint(next, false);
}

void Tutorial::Abort()
{
    // A hint that has been shown is hidden; the script then ends whatever hints remain.
    if (TutorialHint* hint = CurrentHint(); hint && !hint->notShownYet)
        HideHint(*hint);
    current = hints.end();
    finished = true;
}

void Tutorial::PlaceButton(TutorialHint& hint)
{
    Node* scene = hint.Scene();
    // Frame is searched for at any depth. Without a frame or its corner, the button keeps its
    // previous rectangle.
    TutorialNode* frame = scene ? AsTutorialNode(scene->find_child(vadu::Atom("Frame"), true)) : nullptr;
    if (frame && frame->CornerLB()) {
        const vadu::math::Vector3 corner = frame->CornerLB()->get_global_position();
        button_->GetButtonImpl()->SetRectangle(corner.x, corner.y, frame->GetWidth(), frame->GetHeight());
    }
}

bool Tutorial::StandOnShape(TutorialHint& hint)
{
    Shape* shape = StoodOn(hint);
    Node* scene = hint.Scene();
    if (shape == nullptr || scene == nullptr)
        return false;
    // Where the shape's picture stands: its node keeps whole pixels.
    const vadu::math::Vector2<float>& p = shape->GetPosition();
    // Uses the same truncated pixels as the shape's node, and returns true only when the scene
    // actually moved, which is when FollowShape re-places the button.
    const vadu::math::Vector3 at = FieldToScene(parent_, {std::trunc(p.x), std::trunc(p.y)});
    const vadu::math::Vector3 own = scene->get_global_position();
    if (own.x == at.x && own.y == at.y)
        return false;
    scene->set_global_position({at.x, at.y, own.z});
    return true;
}

void Tutorial::FollowShape()
{
    TutorialHint* hint = CurrentHint();
    if (hint == nullptr || !hintShowing)
        return;
    if (StandOnShape(*hint))
        PlaceButton(*hint);
}

bool Tutorial::HoldsCannons() const
{
    const TutorialHint* hint = CurrentHint();
    Shape* shape = hint != nullptr && hintShowing ? StoodOn(*hint) : nullptr;
    // True only while a shown hint stands on a live monster whose group can still be collected.
    return shape != nullptr && GroupCollectable(*shape);
}

TutorialNode* AsTutorialNode(Node* node)
{
    // The type name is checked first; the dynamic_cast then gives the typed pointer.
    if (!node || !(node->get_type_name() == TutorialNode::TypeName()))
        return nullptr;
    return dynamic_cast<TutorialNode*>(node);
}

} // namespace gameplay
