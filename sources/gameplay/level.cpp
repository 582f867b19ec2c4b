/*
 * Runs one level of play. It owns the physics world loaded from "data/main.world", the list of
 * live shapes and their link graph, and also the fish, cannons, HUD, tutorial, mana and score. The
 * constructor registers the level and the link graph globally, and Start attaches everything to
 * the scene and turns input on. Each Update steps the fish and physics, lets the cannons fire
 * while input is on, deletes dead shapes, relinks nearby shapes and runs queued actions. A tap
 * picks a shape and collects its group, possibly making a starred monster, and changes score and
 * mana. NextStep advances per-turn state, and StartGameOver or StartFinish end the level once.
 */
#include "sources/gameplay/level.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include <utf8.h>

#include <box2d/b2_body.h>
#include <box2d/b2_world.h>

#include "game/input/pointing_device_input.h"
#include "game/screen.h"
#include "physics/world.h"
#include "platform/random.h"
#include "sources/gameplay/action_manager.h"
#include "sources/gameplay/actions.h"
#include "sources/gameplay/balance.h"
#include "sources/gameplay/cheat_codes.h"
#include "sources/gameplay/decorations.h"
#include "sources/gameplay/fish.h"
#include "sources/gameplay/idle_timer.h"
#include "sources/gameplay/instance_registry.h"
#include "sources/gameplay/kinds.h"
#include "sources/gameplay/level_end_sequence.h"
#include "sources/gameplay/level_hud.h"
#include "sources/gameplay/level_profile.h"
#include "sources/gameplay/lightning.h"
#include "sources/gameplay/mana_bar.h"
#include "sources/gameplay/node_helpers.h"
#include "sources/gameplay/shell_services.h"
#include "sources/gameplay/tutorial.h"
#include "sources/gameplay/water_decoration.h"
#include "vadu/dictionary.h"
#include "vadu/lib3d/node/node.h"
#include "vadu/lib3d/node/sprite.h"
#include "vadu/path.h"

namespace gameplay {

namespace {

constexpr const char* WorldFile = "data/main.world";
// At or below 15 mana, and only in levels with energy, a monster tap costs the red-zone price.
constexpr float RedZoneMana = 15.0f;

// True for any kind reporting Monster, which includes starred monsters and bottles.
bool IsCollectable(const Shape& shape)
{
    return shape.IsKind(ShapeKind::Monster);
}

// A bottle gives 15; other monsters and non-monsters give 0.
float ManaValueOf(const Shape& shape)
{
    const auto* monster = dynamic_cast<const Monster*>(&shape);
    return monster != nullptr ? monster->GetManaBonus() : 0.0f;
}

// A frozen monster still holding two or more cubes does not count toward a star.
bool CountsForStar(const Shape& shape)
{
    return shape.CanBeCollected();
}

// A shape that is not a Monster gives colour 0.
int ColourOf(const Shape& shape)
{
    const auto* monster = dynamic_cast<const Monster*>(&shape);
    return monster != nullptr ? monster->GetColour() : 0;
}

// At EndlessManaPoints or more, mana starts at 100 and never drains.
bool EndlessMana()
{
    return ShellServices::Get().GetPoints() >= Level::EndlessManaPoints;
}

} // namespace

Level::Level()
    : world_(physics::World::CreateFromResource(vadu::filesystem::String(WorldFile, true))), chain_(this)
{
    // Registered so that the kinds and the HUD code find the running level. The links become the
    // graph that flood_fill walks.
    InstanceRegistry::Register<RunningLevel>(this);
    LinkGraph::SetGlobal(&links_);
    decorations_ = std::make_unique<Decorations>();
    // The cheat goes through AddMana, so it stops at 100 and does nothing in levels without
    // energy.
    cheat_connection_ = CheatCodes::Instance().ManaCode().Connect([this] { AddMana(100.0f); });
    cheat_connected_ = true;
}

Level::~Level()
{
    // Actions are cleared first, so none runs on nodes being torn down below.
    ActionManager::Global().Clear();
    ShellServices::Get().SetLevel(nullptr);
    if (cheat_connected_)
        CheatCodes::Instance().ManaCode().Disconnect(cheat_connection_);
    tutorial_.reset();
    decorations_.reset();
    fish_.clear();
    // The link sprites would destroy the joints the world destroys with the bodies.
    links_.ReleaseJoints();
    world_.reset();
    shapes.clear();
    cannon_set_.reset();
    hud_.reset();
    // The global is cleared only if it still points at this level's graph.
    if (LinkGraph::Global() == &links_)
        LinkGraph::SetGlobal(nullptr);
    InstanceRegistry::Unregister<RunningLevel>(this);
}

RunningHud* Level::Hud()
{
    return InstanceRegistry::Get<RunningHud>();
}

// Converts play-area pixels into scene coordinates through the scene root.
vadu::math::Vector3 Level::FieldToScene(const vadu::math::Vector2<float>& point) const
{
    return gameplay::FieldToScene(scene_root_, point);
}

void Level::SetDecorations(std::unique_ptr<Decorations> decorations)
{
    decorations_ = std::move(decorations);
}

void Level::SetManaNotify(float value)
{
    mana_.Set(value);
}

void Level::SetMana(float mana)
{
    const float old = mana_.Get();
    mana_.Set(mana);
    // When the new value equals the old one, Changed is still emitted here with it.
    if (old == mana)
        mana_.Changed.Emit(mana_.Get());
}

void Level::AddScore(int points)
{
    const int value = score_.Get() + points;
    score_.Set(value);
}

void Level::ApplyGravity()
{
    const int countdown = static_cast<int>(settings.probabilityFishSpawn);
    // A positive spawn probability, or 0, sets the countdown to 0, so a fish can come on the first
    // step. A negative one stays negative, and NextStep's check for >= 0 then never spawns a fish.
    fish_countdown_ = countdown > 0 ? 0 : countdown;
    // Strength 0 means uniform gravity: a gravity of 10 gives b2Vec2(0, -10). Otherwise the
    // world's gravity is zero and bodies are drawn to the attraction point.
    if (settings.gravityPointStrength == 0.0f) {
        world_->AttractionEnabled = false;
        world_->AttractionStrength = settings.gravity;
        world_->GetWorld().SetGravity(b2Vec2(0.0f, -settings.gravity));
    } else {
        world_->AttractionEnabled = true;
        world_->AttractionPoint = {settings.gravityPointX, settings.gravityPointY};
        world_->AttractionStrength = settings.gravityPointStrength;
        world_->GetWorld().SetGravity(b2Vec2(0.0f, 0.0f));
    }
    if (mana_.Get() != 0.0f)
        mana_.Set(0.0f);
}

void Level::LoadTutorial(const vadu::String& name, TutorialSource source)
{
    // This needs the root and screen that Start sets; before Start it does nothing.
    if (screen_ == nullptr || scene_root_ == nullptr)
        return;
    std::unique_ptr<Tutorial> loaded = Tutorial::Load(name, scene_root_, *screen_, source);
    tutorial_ = std::move(loaded);
    // The mark is cleared for any new tutorial; CheckManaDanger sets it again for its own.
    tutorial_is_mana_danger_ = false;
}

void Level::Start(vadu::lib3d::node::Node* sceneRoot, game::Screen* screen)
{
    scene_root_ = sceneRoot;
    screen_ = screen;
    if (makeHud) {
        // Any previous HUD goes first. The lambdas below hold the new HUD's raw pointer.
        hud_.reset();
        hud_ = LevelHud::Create(sceneRoot, &settings);
        if (hud_) {
            score_.Changed.Connect([hud = hud_.get()](const int& value) { hud->OnScoreChanged(value); });
            // The mana bar is connected only in levels with energy.
            if (settings.levelEnergy != 0)
                mana_.Changed.Connect([hud = hud_.get()](const float& value) { hud->GetManaBar().Update(value); });
        }
    }
    if (sceneRoot != nullptr) {
        for (physics::Node* node : std::vector<physics::Node*>(world_->GetNodes()))
            node->SetRootNode(sceneRoot);
        // attach is false because the loop above has already given every world node the root.
        for (Shape* shape : shapes)
            JoinScene(*shape, false);
    }

    // The cannons move into the set, and the member list is emptied.
    cannon_set_ = std::make_unique<CannonSet>(&settings, std::move(cannons));
    cannons.clear();

    field_root_ = sceneRoot != nullptr ? Shape::FindLayer(sceneRoot, "FieldLayer") : nullptr;
    // Decorations are built only when a "FieldLayer" is found.
    if (decorations_ && field_root_ != nullptr) {
        decorations_->Create(field_root_);
        if (WaterDecoration* water = decorations_->GetWater())
            water->SetTimings(settings.waterLevelRaise, settings.waterUpTime, settings.waterDownTime,
                              settings.waterUpTransitionTime);
        // The scene's rock on the field's corner bumper stands among the scenery: at night it
        // is as dark as the decorations around it, not lit as by day.
        if (auto* rock = dynamic_cast<vadu::lib3d::node::Sprite*>(
                field_root_->find_child(vadu::Atom("CornerRock"), false))) {
            const vadu::math::Vector3& tint = decorations_->GetTint();
            rock->set_color(tint.x, tint.y, tint.z);
        }
    }

    if (record_ != nullptr) {
        LoadTutorial(record_->fileName, TutorialSource::Level);
        // The tutorial's first event is fed the chain as it stands at the start.
        if (tutorial_)
            tutorial_->OnEvent(chain_);
    }

    links_.SetScene(world_.get(), sceneRoot);

    ShellServices::Get().SetLevel(record_);
    ShellServices::Get().OnLevelStart();

    // Levels with no energy start at 0, and AddMana then ignores every change.
    const float mana = EndlessMana() ? 100.0f : static_cast<float>(settings.levelEnergy);
    SetManaNotify(mana);

    input_enabled_ = true;
    level_time_ = 0.0f;
}

void Level::JoinScene(Shape& shape, bool attach)
{
    if (scene_root_ == nullptr)
        return;
    if (attach)
        shape.SetRootNode(scene_root_);
    // The layers may sit anywhere in the scene: a shape keeps its node in play-area pixels
    // within its layer, where the links and the shakes measure too.
    shape.SetGlobalCoordinates(false);
    if (vadu::lib3d::node::Node* node = shape.GetNode()) {
        // The kinds that build their picture straight under the root (starred and orange
        // monsters, obstacles) join the shapes' layer: the root's origin is the screen's
        // middle, not the field's corner.
        vadu::lib3d::node::Node* layer = Shape::FindLayer(scene_root_, "CharactersLayer");
        // A node is moved only if it sits directly under the root and a distinct layer exists.
        if (node->get_parent() == scene_root_ && layer != scene_root_)
            layer->add_child(node, true);
        const float z = node->get_position().z;
        // Truncation keeps whole pixels toward zero: 12.7 becomes 12 and -3.4 becomes -3. The
        // node's depth is kept.
        node->set_position({std::trunc(shape.GetPosition().x), std::trunc(shape.GetPosition().y), z});
    }
}

void Level::DeleteDeadShapes()
{
    for (auto it = shapes.begin(); it != shapes.end();) {
        Shape* shape = *it;
        if (shape->IsDead()) {
            // The shape is erased before it is deleted, and iteration continues from erase's
            // result.
            it = shapes.erase(it);
            delete shape;
        } else {
            ++it;
        }
    }
}

void Level::Update(float dt)
{
    ShellServices::Get().OnLevelFrame();

    for (auto it = fish_.begin(); it != fish_.end();) {
        // Fish off screen are dropped without a last update.
        if ((*it)->IsOffScreen()) {
            it = fish_.erase(it);
        } else {
            (*it)->Update(dt);
            ++it;
        }
    }

    level_time_ += dt;
    const auto stepStart = std::chrono::steady_clock::now();
    world_->Step(dt);
    // The physics step's wall-clock time, in milliseconds.
    last_step_ms_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stepStart).count();
    if (decorations_)
        decorations_->Update(dt);
    // The tutorial clock runs only while a hint is current.
    if (tutorial_ && tutorial_->CurrentHint() != nullptr) {
        tutorial_->clock += dt;
        tutorial_->FollowShape();
    }

    if (input_enabled_) {
        if (cannon_set_)
            cannon_set_->Cool(dt);
        // Cannons fire only below maxShapeCount, and not while the tutorial holds them.
        if (static_cast<int>(shapes.size()) < settings.maxShapeCount && !(tutorial_ && tutorial_->HoldsCannons()))
            SpawnShapes();
        UpdateIdleHint(idleTimer, *this, dt);
    }

    // Dead shapes are deleted before placements and relinking, so no link is made to a deleted
    // shape.
    DeleteDeadShapes();
    links_.UpdatePlacements();
    UpdateLinks();
    if (!ended_)
        ShellServices::Get().OnShapesUpdated();
    ActionManager::Global().Update(dt);
}

void Level::AddSpawned(std::unique_ptr<Shape> shape, float speedFactor)
{
    if (!shape)
        return;
    if (speedFactor != 1.0f) {
        // Example: factor 0.5 halves the launch velocity; a shape without a body keeps its speed.
        if (b2Body* body = shape->GetBody())
            body->SetLinearVelocity(speedFactor * body->GetLinearVelocity());
    }
    JoinScene(*shape, false);
    // The list takes the raw pointer; DeleteDeadShapes deletes it once it is dead.
    shapes.push_back(shape.release());
}

void Level::SpawnShapes()
{
    // Every spawn attempt restarts the idle timer. A null from Fire is ignored by AddSpawned.
    idleTimer = 0.0f;
    if (cannon_set_)
        AddSpawned(cannon_set_->Fire(scene_root_), 1.0f);
}

void Level::UpdateLinks()
{
    const float distance = LinkDistance * ShellServices::Get().GetScale();
    // Squared distances are compared, so no root is taken: a reach of 60 gives a limit of 3600.
    const float limit = distance * distance;
    for (size_t i = 0; i < shapes.size(); ++i) {
        Shape* a = shapes[i];
        for (size_t j = i + 1; j < shapes.size(); ++j) {
            Shape* b = shapes[j];
            const float dx = a->GetPosition().x - b->GetPosition().x;
            const float dy = a->GetPosition().y - b->GetPosition().y;
            if (dx * dx + dy * dy > limit || !a->CanLinkTo(*b))
                continue;
            links_.CreateLink(a, b);
            // The group is refreshed from the first shape after each new link; a same-colour
            // partner is in that group too.
            a->UpdateGroup();
        }
    }
}

std::optional<vadu::math::Vector2<float>> Level::FieldPoint(float axisX, float axisY) const
{
    game::input::PointingDeviceInputManagerImpl* pointer = screen_ != nullptr ? screen_->GetInputManager() : nullptr;
    if (pointer == nullptr || scene_root_ == nullptr)
        return std::nullopt;
    // Unprojects into "CharactersLayer", where shape positions are measured. It gives no point
    // without a screen, an input manager or a root.
    return pointer->UnprojectInto(*Shape::FindLayer(scene_root_, "CharactersLayer"), axisX, axisY);
}

void Level::TapAxes(float axisX, float axisY)
{
    if (const std::optional<vadu::math::Vector2<float>> point = FieldPoint(axisX, axisY))
        Tap(*point);
}

void Level::OnInput(vadu::input::Event& event)
{
    if (!input_enabled_ || !(event.device == "Mouse"))
        return;
    // Only a released left mouse button taps.
    if (!(event.control == "Left Button") || event.kind != vadu::input::Event::released)
        return;
    const auto axisX = static_cast<float>(vadu::input::Manager::get_value("Mouse", "Axis_X"));
    const auto axisY = static_cast<float>(vadu::input::Manager::get_value("Mouse", "Axis_Y"));
    TapAxes(axisX, axisY);
}

void Level::Tap(const vadu::math::Vector2<float>& point)
{
    if (!input_enabled_)
        return;
    // While a blocking hint shows, the tap only advances the tutorial.
    if (tutorial_ && tutorial_->CurrentHint() != nullptr && tutorial_->DisablesGameActions()) {
        tutorial_->OnEvent(chain_);
        return;
    }
    physics::Node* picked = PickAt(point);
    // A body's UserPointer carries its Shape; the field's own bodies carry none.
    Shape* shape = picked != nullptr ? static_cast<Shape*>(picked->UserPointer) : nullptr;
    // A tap on no shape may still hit a fish.
    if (shape == nullptr) {
        OnFishTap(point.x, point.y);
        return;
    }
    if (!IsCollectable(*shape) || shape->IsDead())
        return;
    std::vector<Shape*> group = ShapeList::Collect(*shape);
    // Too short a group shakes and plays the failure sound, and no mana is charged.
    if (static_cast<int>(group.size()) < settings.minChain) {
        for (Shape* member : group)
            member->HintShake(true);
        ShellServices::Get().Play(SoundId::RemoveFailed);
        return;
    }
    // The tap point is stored in the current record; SpawnLightningBonus places bombs near it.
    chain_.Current().x = shape->GetPosition().x;
    chain_.Current().y = shape->GetPosition().y;
    for (Shape* member : group) {
        // A bomb anywhere in the group strikes lightning instead; nothing is collected here.
        if (member->GetKind() == ShapeKind::Bomb) {
            StartLightning(*this, chain_, static_cast<Bomb&>(*member));
            ShellServices::Get().Play(SoundId::LightningStrike);
            return;
        }
    }
    CollectChain(group, shape);
    // A tap that collects no starred monster costs mana.
    if (chain_.Current().count == 0)
        ChargeTap();
    chain_.Append();
}

physics::Node* Level::PickAt(const vadu::math::Vector2<float>& point)
{
    // An exact hit on a body wins first.
    if (physics::Node* under = world_->Pick(point, 0.0f))
        return under;
    // A frozen monster's ice cubes and a soap bubble's bubbles are drawn larger than its
    // body: a tap where one shows was aimed at that monster, though another's outline lie
    // nearer. The overlays stand in the scene's layers, the point in the play area. Where
    // two monsters' overlays overlap, the one whose middle is nearer.
    const vadu::math::Vector3 at = FieldToScene(point);
    Monster* covered = nullptr;
    float nearest = 0.0f;
    for (Shape* shape : shapes) {
        auto* monster = dynamic_cast<Monster*>(shape);
        if (monster == nullptr || !monster->OverlaysHold(at))
            continue;
        const float dx = monster->GetPosition().x - point.x;
        const float dy = monster->GetPosition().y - point.y;
        // The distance is measured from each monster's position to the point in play-area
        // coordinates.
        if (covered == nullptr || dx * dx + dy * dy < nearest) {
            covered = monster;
            nearest = dx * dx + dy * dy;
        }
    }
    if (covered != nullptr)
        return covered;
    // The field's own bodies (its floor, its walls, the corner bumper drawn as a rock) have no
    // shape: a tap never aims at them, and a near miss beside one was aimed at the shape there.
    return world_->Pick(point, physics::World::NearMissReach,
                        [](const physics::Node& body) { return body.UserPointer != nullptr; });
}

void Level::ChargeTap()
{
    const Balance& balance = Balance::Instance();
    // Example: mana 15 pays the red-zone price, and mana 15.5 the normal price.
    const bool redZone = settings.levelEnergy != 0 && mana_.Get() <= RedZoneMana;
    const int cost = redZone ? balance.ManaPerMonsterTapInRedZone : balance.ManaPerMonsterTap;
    AddMana(-static_cast<float>(cost));
}

void Level::AddMana(float amount)
{
    if (settings.levelEnergy == 0)
        return;
    // In endless mode, losses are ignored and gains still count.
    if (amount < 0.0f && EndlessMana())
        return;
    const float updated = mana_.Get() + amount;
    // Example: 90 + 20 caps at 100. 5 - 10 floors at 0 and starts the game over, as does reaching
    // exactly 0.
    if (updated >= 100.0f) {
        SetManaNotify(100.0f);
    } else if (updated <= 0.0f) {
        SetManaNotify(0.0f);
        StartGameOver();
    } else {
        SetManaNotify(updated);
    }
}

std::vector<Shape*> Level::FindStarred(const std::vector<Shape*>& chain)
{
    std::vector<Shape*> starred;
    for (Shape* shape : chain) {
        if (shape->GetKind() == ShapeKind::Starred)
            starred.push_back(shape);
    }
    return starred;
}

void Level::CollectChain(std::vector<Shape*>& chain, Shape* tapped)
{
    // A chain already holding a starred monster never makes another.
    if (FindStarred(chain).empty()) {
        int counting = 0;
        for (Shape* shape : chain) {
            if (CountsForStar(*shape))
                ++counting;
        }
        RunningHud* hud = Hud();
        const int filled = hud != nullptr ? hud->StarsCollected() : 0;
        // Example: starChain 7 and a chain of 8 holding one frozen monster with 3 cubes counts 7,
        // so a star is made unless the goal is already met.
        if (counting >= settings.starChain && (settings.starCountGoal == 0 || filled < settings.starCountGoal)) {
            // It is made before the members are collected, so their PlayDying flies them into it.
            CreateStarredMonster(tapped, chain);
            chain_.Current().created += 1;
        }
    }
    // Tap passes the tapped shape, so this sound plays only for callers that pass null.
    if (tapped == nullptr)
        ShellServices::Get().Play(SoundId::GroupRemoved);
    ShellServices::Get().ChainCollected(chain);

    // Collecting may grow the list (starred monsters are made before); walk a copy.
    float gain = 0.0f;
    for (Shape* shape : std::vector<Shape*>(chain)) {
        if (!IsCollectable(*shape))
            continue;
        if (auto* monster = dynamic_cast<Monster*>(shape))
            monster->Collect(chain_);
        // Besides the bottles' 15, each starred monster adds StarManaBonus.
        gain += ManaValueOf(*shape);
        if (shape->GetKind() == ShapeKind::Starred)
            gain += StarManaBonus;
    }
    AddMana(gain);
    // Scored after collection, so the current record's count already includes this chain's starred
    // monsters.
    const int points = ScoreChain(chain);
    AddScore(points);
    if (hud_)
        hud_->ShowAddedScore(chain, points);
}

int Level::ScoreChain(const std::vector<Shape*>& chain) const
{
    const int length = static_cast<int>(chain.size());
    const int starred = ended_ ? 0 : static_cast<int>(FindStarred(chain).size());
    // Example: 6 shapes with 1 starred give perShape 50 and base 200 + 300 = 500.
    const int perShape = length < 5 ? 25 : (length < 10 ? 50 : 75);
    const int base = starred * 200 + length * perShape;
    const int current = chain_.Current().count;
    if (starred == 0 || current == 0)
        return base;
    int multiplier = current;
    // The multiplier adds the counts of earlier records up to the first with none. Continuing the
    // example, current 2 and then earlier records of 1 and 0 make 3 x 500 = 1500.
    for (const ShapeChain::Record& earlier : chain_.History()) {
        if (earlier.count == 0)
            break;
        multiplier += earlier.count;
    }
    return multiplier * base;
}

void Level::CreateStarredMonster(Shape* tapped, std::vector<Shape*>& chain)
{
    Shape* source = tapped;
    if (source == nullptr) {
        // Without a tapped shape, the chain's first shape is used, and it must be a monster.
        if (chain.empty() || !IsCollectable(*chain.front()))
            return;
        source = chain.front();
    }
    auto* starred = new StarredMonster(world_.get(), vadu::Atom(), ColourOf(*source));
    starred->SetPosition(source->GetPosition());
    // The new monster takes the source's angle as well as its position.
    if (b2Body* body = starred->GetBody(); body != nullptr && source->GetBody() != nullptr)
        body->SetTransform(body->GetPosition(), source->GetBody()->GetAngle());
    // Attaching gives it the root, which builds its star-style character.
    JoinScene(*starred, true);
    shapes.push_back(starred);
    for (Shape* shape : chain) {
        if (auto* monster = dynamic_cast<Monster*>(shape))
            monster->mergeTarget.reset(starred->GetSceneNode());
    }
}

void Level::OnFishTap(float x, float y)
{
    // The tap is in play-area pixels, the fish's rectangle in the scene's: the fish swim in
    // the field's layer, which the scene may place anywhere.
    const vadu::math::Vector3 at = FieldToScene({x, y});
    for (auto it = fish_.begin(); it != fish_.end(); ++it) {
        vadu::lib3d::node::Sprite* sprite = (*it)->GetNode();
        if (sprite == nullptr)
            continue;
        const std::array<float, 4> rect = sprite->get_global_rect();
        // The hit test uses the fish sprite's global rectangle, with no margin.
        if (at.x < rect[0] || at.x > rect[0] + rect[2] || at.y < rect[1] || at.y > rect[1] + rect[3])
            continue;
        // A duplicate fades and flashes while the fish itself is erased, and the loop ends at
        // once.
        vadu::lib3d::node::Node* copy = sprite->duplicate();
        auto* dying = new GroupAction(copy, new FadeAction(copy, 0.1f, 1), new SpecularAction(copy, 0.5f, 0.05f), true);
        ActionManager::Global().RunAction(copy, dying, vadu::Atom("dyingFish"));
        AddMana(-static_cast<float>(Balance::Instance().ManaPerFishTap));
        fish_.erase(it);
        ShellServices::Get().Play(SoundId::LightningStrike);
        return;
    }
}

void Level::NextStep(ShapeChain& chain)
{
    const int step = chain.StepNumber();
    // A countdown of 0 spawns a fish at step 0. The next fish comes about probabilityFishSpawn
    // steps later.
    if (fish_countdown_ >= 0 && fish_countdown_ <= step) {
        // Straight swimmers belong to the underwater levels; elsewhere fish jump in arcs.
        const bool underwater = settings.backgroundType == BackgroundUnderwater || (record_ != nullptr && record_->type == "Underwater");
        if (field_root_ != nullptr)
            fish_.push_back(std::make_unique<Fish>(*this, field_root_, underwater ? Fish::Straight : Fish::Arc));
        fish_countdown_ = static_cast<int>(settings.probabilityFishSpawn) + step + (platform::random() % 3 - 1);
    }
    // Lightning comes when the score passes the threshold. SpawnLightningBonus raises the
    // threshold each time.
    if (!settings.disableLightning && settings.backgroundType != BackgroundNight && score_.Get() > lightning_threshold_ && !ended_)
        SpawnLightningBonus(chain);

    // Example: a grow speed of 5 adds 0.05 per step, capped at MaxGrownChance.
    settings.probabilityBonusColor =
        std::min(settings.probabilityBonusColor + settings.probabilityBonusColorGrowSpeed / 100.0f, MaxGrownChance);
    settings.probabilityRock = std::min(settings.probabilityRock + settings.probabilityRockGrowSpeed / 100.0f, MaxGrownChance);

    if (cannon_set_)
        cannon_set_->stepCounter -= 1;
    idleTimer = 0.0f;

    RunningHud* hud = Hud();
    // Reaching the star goal finishes the level and asks every shape to melt, so frozen monsters
    // drop all their cubes.
    if (settings.starCountGoal != 0 && hud != nullptr && hud->StarsCollected() >= settings.starCountGoal) {
        StartFinish();
        for (Shape* shape : std::vector<Shape*>(shapes))
            shape->RequestMelt();
    }
    if (tutorial_)
        tutorial_->OnEvent(chain);
    ShellServices::Get().PlayStepSounds(chain);
    ShellServices::Get().OnLevelStep(chain);
}

void Level::SpawnLightningBonus(ShapeChain& chain)
{
    // The threshold rises even when no monster qualifies.
    lightning_threshold_ += LightningStep;
    const vadu::math::Vector2<float> tap{chain.Current().x, chain.Current().y};
    Shape* nearest = nullptr;
    float best = NearestBonusLimit;
    for (Shape* shape : shapes) {
        // Only plain monsters qualify (starred monsters and bottles do not), in a group of at
        // least minChain, nearer than NearestBonusLimit.
        if (shape->IsDead() || shape->GetKind() != ShapeKind::Monster || shape->GetGroupSize() < settings.minChain)
            continue;
        const float dx = shape->GetPosition().x - tap.x;
        const float dy = shape->GetPosition().y - tap.y;
        const float distance = std::sqrt(dx * dx + dy * dy);
        if (distance < best) {
            best = distance;
            nearest = shape;
        }
    }
    if (nearest == nullptr)
        return;
    const vadu::math::Vector2<float> position = nearest->GetPosition();
    auto* bomb = new Bomb(*nearest);
    JoinScene(*bomb, true);
    shapes.push_back(bomb);

    ShellServices& shell = ShellServices::Get();
    // The bomb tutorial shows only the first time ever.
    if (shell.GetBombHints() == 0) {
        LoadTutorial("bomb", TutorialSource::Game);
        shell.SetBombHints(shell.GetBombHints() + 1);
    }
    if (RunningHud* hud = Hud()) {
        const vadu::WString& phrase = vadu::lookup_text("bonus_lightning");
        std::string utf8;
        // The looked-up text is UTF-16 and is converted for vadu::String.
        utf8::utf16to8(phrase.data(), phrase.data_end(), std::back_inserter(utf8));
        const vadu::math::Vector3 at = FieldToScene(position);
        hud->ShowBonusText({at.x, at.y}, vadu::String(utf8.c_str()));
    }
}

void Level::CheckManaDanger()
{
    // A mana-danger hint that is already showing stays.
    if (tutorial_ && tutorial_is_mana_danger_ && tutorial_->hintShowing)
        return;
    // Any other hint that is showing is hidden for it.
    if (tutorial_ && tutorial_->hintShowing && tutorial_->CurrentHint() != nullptr)
        tutorial_->HideHint(*tutorial_->CurrentHint());
    ShellServices& shell = ShellServices::Get();
    // The mana-danger tutorial loads only once ever; after that, this only hides hints.
    if (shell.GetManaDangerHints() < 1) {
        LoadTutorial("mana_danger", TutorialSource::Game);
        tutorial_is_mana_danger_ = tutorial_ != nullptr;
        if (tutorial_)
            tutorial_->isManaDanger = true;
        shell.SetManaDangerHints(shell.GetManaDangerHints() + 1);
    }
}

void Level::OnManaNotDanger()
{
    // Only the mana-danger hint is hidden; the tutorial then gets the named event either way.
    if (tutorial_ && tutorial_is_mana_danger_ && tutorial_->hintShowing && tutorial_->CurrentHint() != nullptr)
        tutorial_->HideHint(*tutorial_->CurrentHint());
    if (tutorial_)
        tutorial_->OnNamedEvent(vadu::Atom("ManaNotDanger"));
}

void Level::StartGameOver()
{
    // The level ends once; a later game over or finish does nothing.
    if (ended_)
        return;
    input_enabled_ = false;
    ended_ = true;
    lost_ = true;
    if (tutorial_)
        tutorial_->Abort();
    ShellServices::Get().OnLevelEnd(score_.Get(), false);
    ShellServices::Get().Play(SoundId::LevelLost);
    ActionManager::Global().RunAction(scene_root_, LoseLabelAnimation(*this), vadu::Atom("GameoverAnimation"));
}

void Level::StartFinish()
{
    // lost_ stays false, so OnLevelEnd records a win.
    if (ended_)
        return;
    input_enabled_ = false;
    ended_ = true;
    if (tutorial_)
        tutorial_->Abort();
    ShellServices::Get().OnLevelEnd(score_.Get(), true);
    ShellServices::Get().Play(SoundId::LevelComplete);
    ActionManager::Global().RunAction(scene_root_, WinLabelAnimation(*this), vadu::Atom("FinishAnimation"));
}

void Level::OnLevelEnd()
{
    // A win is always recorded; a loss is recorded only in Zen mode.
    if (record_ != nullptr && (!lost_ || record_->mode == Zen))
        ShellServices::Get().RecordResult(*record_, score_.Get(), !lost_);
    if (endHandler)
        endHandler(score_.Get(), !lost_);
}

} // namespace gameplay
