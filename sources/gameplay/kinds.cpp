/*
 * Builds and runs the concrete shape kinds: monsters, their starred, frozen, soap-bubble and
 * bottle variants, and the obstacles. Every monster kind's CreateSceneNode calls LoadCharacter
 * first, which builds the character sprite and its looped animation. Frozen monsters and soap
 * bubbles then stack overlay sprites in their own layers; Update keeps those overlays on the
 * character, and OverlaysHold hit-tests them. Groups come from flood_fill over the global
 * LinkGraph, which both UpdateGroup (highlighting) and ShapeList::Collect (what a tap takes) use.
 * Collect records the shape in the chain's current turn and calls Die; RemoveLinks then detaches
 * the shape's links, and PlayDying flies a copy into mergeTarget when one is set.
 */
#include "sources/gameplay/kinds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_set>

#include <box2d/b2_body.h>

#include "sources/gameplay/instance_registry.h"
#include "sources/gameplay/level_settings.h"
#include "sources/gameplay/link_graph.h"
#include "sources/gameplay/running_level.h"
#include "sources/gameplay/shell_services.h"
#include "sources/gameplay/action_manager.h"
#include "sources/gameplay/actions.h"
#include "sources/gameplay/shared_animations.h"
#include "vadu/animate/primitive_animation.h"
#include "vadu/lib3d/node/sprite.h"

namespace gameplay {

namespace {

// The mass of the kinds that fall. Frozen monsters and stones set 0 instead, and FrozenMonster
// sets it back to 0 after LoadCharacter has set this value.
constexpr float DynamicMass = 0.1f;
// Depth given to TakeNode and MakePictureNode for plain characters and obstacles; the starred
// character and the bubble overlays use 9.5.
constexpr float ShapeDepth = 10.0f;
constexpr float StarredDepth = 9.5f;
constexpr float BubbleDepth = 9.5f;

// Indexed by colour_ 0..4, which LoadCharacter checks first. The words build paths such as
// "monsters/normal_blue.anim" and frame names such as "blue0" for colour 2.
const char* const colour_words[] = {"red", "yellow", "blue", "purple", "orange"};

// Where the overlays' pictures show, which takes a tap on them. The ice cube's picture: an
// 84-pixel square with corners rounded 14 pixels, 2 clear of each edge of its 88 (the whole
// square's corners lie some 9 pixels past the drawn ones). The bubble's: a ring 92 pixels
// across, 2 clear of each edge of its 96.
constexpr float IceCubeMargin = 2.0f / 88.0f;
constexpr float IceCubeCorner = 14.0f / 88.0f;
constexpr float BubbleMargin = 2.0f / 96.0f;
// The square inside the margins is 96 - 2 x 2 = 92 across, and the corner radius 46 is half of
// that, so the bubble's outline is a disc.
constexpr float BubbleCorner = 46.0f / 96.0f;

using SceneNode = vadu::lib3d::node::Node;
using vadu::lib3d::node::Sprite;

// The level registered under RunningLevel in InstanceRegistry, or null when none is registered.
RunningLevel* running_level()
{
    return InstanceRegistry::Get<RunningLevel>();
}

// The same-colour collectable group of a monster, the monster first, in fill order: depth
// first, each link followed to its end before the next link of the monster that reached it
// (the order a tap collects, animates and counts the group in). The path is kept by hand, as
// a group may be long.
std::vector<Monster*> flood_fill(Monster& start)
{
    // The start is always in the group, so without a graph a monster forms a group of one.
    std::vector<Monster*> group{&start};
    const LinkGraph* graph = LinkGraph::Global();
    if (graph == nullptr)
        return group;
    // Keeps each monster once even where links form cycles, such as A-B, B-C, C-A.
    std::unordered_set<const Shape*> seen{&start};
    // Each monster on the way down, with the index of its next link to follow.
    std::vector<std::pair<Monster*, size_t>> path{{&start, 0}};
    while (!path.empty()) {
        // A shape with no links gives null here; its entry is popped just like one whose links are
        // used up.
        const std::vector<Shape*>* neighbours = graph->Neighbours(path.back().first);
        // The post-increment moves the cursor before the link is looked at, so an entry the walk
        // returns to resumes at its next link.
        const size_t link = path.back().second++;
        if (neighbours == nullptr || link >= neighbours->size()) {
            path.pop_back();
            continue;
        }
        // A neighbour joins only if it is a Monster reporting the Monster kind and has the start's
        // colour. Starred monsters and bottles report Monster too, and a bottle is colour 1, so it
        // joins yellow groups.
        auto* monster = dynamic_cast<Monster*>((*neighbours)[link]);
        if (monster == nullptr || !monster->IsKind(ShapeKind::Monster) || monster->GetColour() != start.GetColour())
            continue;
        // A monster already seen is neither added again nor descended into.
        if (seen.insert(monster).second) {
            group.push_back(monster);
            path.emplace_back(monster, 0);
        }
    }
    return group;
}

} // namespace

Monster::Monster(physics::World* world, const vadu::Atom& name, int colour) : Shape(world, name), colour_(colour)
{
    SetMass(DynamicMass);
}

// The overlays sit under other layers, not under the character node, so they are deleted here.
Monster::~Monster()
{
    DeleteOverlays();
    animation_.reset();
}

bool Monster::CreateSceneNode(SceneNode*)
{
    return LoadCharacter(false);
}

bool Monster::LoadCharacter(bool starStyle)
{
    // Without a colour there is nothing to draw, and no empty sprite is left behind.
    if (colour_ < 0 || colour_ > 4)
        return false;
    // There is no root until the shape joins a scene through SetRootNode.
    SceneNode* root = GetRootNode();
    if (root == nullptr)
        return false;
    const vadu::String colour = colour_words[colour_];
    vadu::String atlas;
    vadu::String animation;
    // Only the non-orange plain characters move under "CharactersLayer"; star-style and orange
    // characters stay under the root (Level::JoinScene later moves them).
    SceneNode* parent = root;
    if (starStyle) {
        atlas = vadu::String("data/monsters/monster_") + colour + ".atlas";
        animation = "monsters/monster.anim";
    } else {
        // Example for colour 2 in plain style: atlas normal_bpry, animation
        // "monsters/normal_blue.anim", frame "blue0". In star style it is
        // "data/monsters/monster_blue.atlas" with frame "star0".
        atlas = colour_ == 4 ? vadu::String("data/monsters/normal_orange.atlas")
                             : vadu::String("data/monsters/normal_bpry.atlas");
        animation = vadu::String("monsters/normal_") + colour + ".anim";
        if (colour_ != 4)
            parent = FindLayer(root, "CharactersLayer");
    }
    // Loaded before anything is built: a missing file leaves the shape as it was.
    std::unique_ptr<vadu::animate::PrimitiveAnimation> loaded = SharedAnimations::Instance().Load(animation);
    auto* sprite = new Sprite(GetName(), parent);
    sprite->set_atlas_texture(atlas, starStyle ? vadu::Atom("star0") : vadu::Atom(colour + "0"));
    // The old animation is dropped before TakeNode installs the new sprite. The loaded one is
    // bound only after that, so it drives the new sprite.
    animation_.reset();
    TakeNode(sprite, starStyle ? StarredDepth : ShapeDepth);
    animation_ = std::move(loaded);
    animation_->bind(sprite, false);
    // This pushes the unhighlighted speed of 0 into the fresh animation.
    SetHighlighted(false);
    SetMass(DynamicMass);
    return true;
}

void Monster::Update(float dt)
{
    // The animation advances before the shape's own update. The overlays are repositioned last, so
    // they match the position that update leaves.
    if (animation_)
        animation_->advance_looped(dt);
    Shape::Update(dt);
    KeepOverlaysOnCharacter();
}

void Monster::KeepOverlaysOnCharacter()
{
    SceneNode* character = GetNode();
    if (character == nullptr || overlays_.empty())
        return;
    // The overlays' layers need not share the characters' origin: they follow by the
    // global point, keeping their own depth.
    const vadu::math::Vector3 at = character->get_global_position();
    for (SceneNode* overlay : GetOverlays()) {
        const vadu::math::Vector3 own = overlay->get_global_position();
        // Only x and y follow the character; each overlay keeps the z it has in its own layer.
        if (own.x != at.x || own.y != at.y)
            overlay->set_global_position({at.x, at.y, own.z});
    }
}

std::vector<vadu::lib3d::node::Node*> Monster::GetOverlays() const
{
    std::vector<SceneNode*> live;
    // Entries whose node is gone, or that DeleteFirstOverlay has nulled, are skipped, so the
    // result holds only live overlays, in creation order.
    for (const vadu::WeakPtr& overlay : overlays_) {
        if (overlay.get() != nullptr)
            live.push_back(static_cast<SceneNode*>(overlay.get()));
    }
    return live;
}

bool Monster::OverlaysHold(const vadu::math::Vector3& at) const
{
    for (SceneNode* overlay : GetOverlays()) {
        auto* picture = dynamic_cast<Sprite*>(overlay);
        if (picture == nullptr)
            continue;
        // The quad around the overlay's place, scaled about that place (the later overlays
        // are drawn smaller); the outline within it.
        const std::array<float, 4> rect = picture->get_global_rect();
        const vadu::math::Vector3 place = picture->get_global_position();
        const vadu::math::Vector3 scale = picture->get_scale();
        const float width = rect[2] * scale.x;
        const float height = rect[3] * scale.y;
        // A picture that has not loaded has zero size and holds no point.
        if (width <= 0.0f || height <= 0.0f)
            continue;
        // Example: rect {100,100,88,88}, place (144,144), scale 0.9 gives width 79.2 and middle
        // 144 + (144 - 144) x 0.9 = 144. With the ice-cube outline, corner = 14/88 x 79.2 = 12.6
        // and inset = 1.8 + 12.6 = 14.4.
        const float middleX = place.x + (rect[0] + rect[2] * 0.5f - place.x) * scale.x;
        const float middleY = place.y + (rect[1] + rect[3] * 0.5f - place.y) * scale.y;
        const float side = std::min(width, height);
        const float corner = overlay_outline_.corner * side;
        const float inset = overlay_outline_.margin * side + corner;
        // How far the point lies past the square whose corners are the corner circles' middles.
        const float pastX = std::max(std::abs(at.x - middleX) - (width * 0.5f - inset), 0.0f);
        const float pastY = std::max(std::abs(at.y - middleY) - (height * 0.5f - inset), 0.0f);
        // Continuing the example, the inner half-width is 39.6 - 14.4 = 25.2. The point (174,144)
        // gives pastX 4.8: 23.04 <= 158.76, so it is held. The point (183,183) gives 13.8 on both
        // axes: 380.88 > 158.76, so it is not held.
        if (pastX * pastX + pastY * pastY <= corner * corner)
            return true;
    }
    return false;
}

void Monster::AddOverlays(const char* layer, const char* picture, const OverlayOutline& outline, int count,
                          float first_z)
{
    SceneNode* character = GetNode();
    SceneNode* parent = FindLayer(GetRootNode(), layer);
    // Without a character or the layer, nothing is added and the previous outline stays.
    if (character == nullptr || parent == nullptr)
        return;
    // One outline serves all overlays; a later call replaces it for the earlier ones too.
    overlay_outline_ = outline;
    const vadu::math::Vector3 at = character->get_global_position();
    overlays_.reserve(overlays_.size() + static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto* sprite = new Sprite(GetName(), parent);
        sprite->set_texture(picture, false);
        // The global x and y put the sprite on the character; the depth is then set in the layer's
        // local space.
        sprite->set_global_position({at.x, at.y, 0.0f});
        vadu::math::Vector3 local = sprite->get_position();
        // Example with three cubes: depths first_z, first_z + 0.05, first_z + 0.1, and scales 1.0,
        // 0.9, 0.8.
        local.z = first_z + static_cast<float>(i) * 0.05f;
        sprite->set_position(local);
        const float scale = 1.0f - static_cast<float>(i) * 0.1f;
        sprite->set_scale({scale, scale, 1.0f});
        overlays_.emplace_back();
        overlays_.back().assign(sprite);
    }
}

void Monster::DeleteFirstOverlay()
{
    for (vadu::WeakPtr& overlay : overlays_) {
        if (SceneNode* node = static_cast<SceneNode*>(overlay.get())) {
            // The entry is nulled rather than erased, so the next call finds the following
            // overlay.
            overlay.assign(nullptr);
            delete node;
            return;
        }
    }
}

void Monster::DeleteOverlays()
{
    for (vadu::WeakPtr& overlay : overlays_) {
        SceneNode* node = static_cast<SceneNode*>(overlay.get());
        // An entry whose node is already gone yields null, and deleting null does nothing.
        overlay.assign(nullptr);
        delete node;
    }
    overlays_.clear();
}

vadu::String Monster::GetColorName() const
{
    static const char* const names[] = {"Red", "Yellow", "Blue", "Purple", "Orange"};
    return colour_ >= 0 && colour_ < 5 ? vadu::String(names[colour_]) : vadu::String();
}

void Monster::UpdateGroup()
{
    const std::vector<Monster*> group = flood_fill(*this);
    RunningLevel* level = running_level();
    // Without a running level, a group of 2 is enough.
    const int threshold = level != nullptr ? level->Settings().minChain : 2;
    const int size = static_cast<int>(group.size());
    for (Monster* member : group) {
        // Every member gets the same size and highlight. Example: a group of 3 with minChain 3
        // puts all three at speed 1000.
        member->groupSize = size;
        member->SetHighlighted(size >= threshold);
    }
}

void Monster::SetHighlighted(bool on)
{
    highlight_speed_ = on ? 1000.0f : 0.0f;
    if (animation_)
        animation_->set_speed(highlight_speed_);
}

void Monster::AppendItem(ShapeChain& chain)
{
    ShapeChain::Item item;
    item.kind = GetKind();
    item.x = GetPosition().x;
    item.y = GetPosition().y;
    // Shapes that do not report the Monster kind keep the item's defaults for colour, frozen and
    // bubble.
    if (IsKind(ShapeKind::Monster)) {
        item.colour = colour_;
        item.frozen = IsFrozen();
        item.bubble = IsBubble();
    }
    chain.Current().items.push_back(item);
}

void Monster::Collect(ShapeChain& chain)
{
    AppendItem(chain);
    Die();
}

bool Monster::MonsterRemove()
{
    if (RunningLevel* level = running_level()) {
        const PlayArea& area = level->Settings().playArea;
        // A y beyond area.y + area.height counts as leaving the play area and is reported through
        // ShapeLeft.
        if (GetPosition().y > area.y + area.height)
            ShellServices::Get().ShapeLeft(*this);
    }
    if (LinkGraph* graph = LinkGraph::Global())
        graph->RemoveShapeLinks(this);
    // Always true: a plain monster leaves on its first removal.
    return true;
}

bool Monster::RemoveLinks()
{
    return MonsterRemove();
}

void Monster::PlayDying()
{
    // Merging and dying both run once, whoever asks again.
    if (dying_played_)
        return;
    // The flag is set before anything can return, so a second call does nothing. dying_runs_ can
    // therefore reach at most 1.
    dying_played_ = true;
    ++dying_runs_;
    SceneNode* target = mergeTarget.get();
    // If no target was set, or the target's node is gone, the shape dies in place.
    if (target == nullptr) {
        Shape::PlayDying();
        return;
    }
    // Without a node there is nothing to copy, but the dying still counts as played.
    if (GetNode() == nullptr)
        return;
    // The copy flies into the merge target while it shrinks, and goes when both are done.
    auto reborn = std::make_unique<AnimationAction>(nullptr, "monsters/reborn.anim", false);
    SceneNode* clone = CloneForDying();
    // Only the monster itself goes into what takes it (a newborn starred monster, a fish's
    // mouth): the pictures a power-up wears on it (its lightning, its bottle) would show on
    // the starred monster, which would then look like the power-up.
    clone->delete_children();
    reborn->SetTarget(clone);
    const vadu::math::Vector3 offset{mergeOffset.x, mergeOffset.y, mergeOffset.z + 0.5f};
    // The follow lasts as long as the reborn animation, so the copy reaches the target as the
    // shrinking ends.
    const auto flight = static_cast<float>(reborn->GetAnimation().get_length());
    auto* follow = new FollowAction(clone, offset, flight, target);
    RunDying(clone, new GroupAction(clone, follow, reborn.release(), true));
}

std::vector<Shape*> ShapeList::Collect(Shape& shape)
{
    auto* monster = dynamic_cast<Monster*>(&shape);
    // A shape that is not a Monster forms a group of one.
    if (monster == nullptr)
        return {&shape};
    const std::vector<Monster*> group = flood_fill(*monster);
    // The group keeps fill order, with the tapped shape first.
    return {group.begin(), group.end()};
}

Shape* Monster::FindFirstStarred(Shape& shape)
{
    // Searches the group in fill order.
    for (Shape* member : ShapeList::Collect(shape)) {
        if (member->GetKind() == ShapeKind::Starred)
            return member;
    }
    return nullptr;
}

StarredMonster::StarredMonster(physics::World* world, const vadu::Atom& name, int colour)
    : Monster(world, name, colour)
{
}

bool StarredMonster::CreateSceneNode(SceneNode*)
{
    if (!LoadCharacter(true))
        return false;
    SceneNode* node = GetNode();
    // The born animation runs on the new character under the tag "born".
    ActionManager::Global().RunAction(node, new AnimationAction(node, "monsters/monster_born.anim"), "born");
    return true;
}

void StarredMonster::Collect(ShapeChain& chain)
{
    RunningLevel* level = running_level();
    RunningHud* hud = InstanceRegistry::Get<RunningHud>();
    // A goal of 0 means no goal, so below_goal is always true.
    const int goal = level != nullptr ? level->Settings().starCountGoal : 0;
    const bool counting = hud != nullptr && hud->CountsStars();
    const auto below_goal = [&] { return goal == 0 || (hud != nullptr && hud->StarsCollected() < goal); };
    // The count rises whether or not the star is counted. ScoreChain and Level::Tap read it as
    // "starred monsters collected this turn".
    chain.Current().count += 1;
    AppendItem(chain);
    // A star is counted only while the HUD counts stars and the goal is not yet met. If it is not
    // counted, collected_ stays false, and RemoveLinks later treats the star as lost.
    if (below_goal() && counting) {
        if (below_goal())
            hud->ReduceMonster(*this);
        ShellServices::Get().StarCollected(*this);
        collected_ = true;
    }
    Die();
}

bool StarredMonster::RemoveLinks()
{
    // An uncollected star leaving plays the died sound and reports StarLost; on night backgrounds
    // it also ends the game.
    if (!collected_) {
        ShellServices::Get().Play(SoundId::MonsterDied);
        RunningLevel* level = running_level();
        if (level != nullptr && level->Settings().backgroundType == BackgroundNight)
            level->StartGameOver();
        ShellServices::Get().StarLost(*this);
    }
    return MonsterRemove();
}

void StarredMonster::PlayDying()
{
    // A collected star shows no dying animation.
    if (!collected_)
        Monster::PlayDying();
}

FrozenMonster::FrozenMonster(physics::World* world, const vadu::Atom& name, int colour, int layers)
    : Monster(world, name, colour), layers_(layers), cubes_(std::max(layers, 1))
{
    SetMass(0.0f);
}

bool FrozenMonster::CreateSceneNode(SceneNode*)
{
    if (!LoadCharacter(false))
        return false;
    const float z = GetNode()->get_position().z;
    // The cubes stack from 0.2 below the character's depth. GetNode is set because LoadCharacter
    // succeeded.
    AddOverlays("FrozenLayer", "data/shapes/ice_cube", {IceCubeMargin, IceCubeCorner}, cubes_, z - 0.2f);
    SetMass(0.0f);
    return true;
}

bool FrozenMonster::CanLinkTo(const Shape& other) const
{
    if (!Shape::CanLinkTo(other))
        return false;
    if (!other.IsKind(ShapeKind::Monster))
        return true;
    const auto* monster = dynamic_cast<const Monster*>(&other);
    // A frozen monster never links to another frozen one. Non-monster kinds only need the base
    // check.
    return monster == nullptr || !monster->IsFrozen();
}

bool FrozenMonster::RemoveLinks()
{
    // Links go on every removal, even when the monster stays.
    MonsterRemove();
    if (meltRequested) {
        // A melt drops all cubes at once, so the monster leaves on this call.
        cubes_ = 0;
        DeleteOverlays();
    }
    // Example with 3 cubes: the first call leaves 2 (false), the second leaves 1 (false), and the
    // third returns true. CanBeCollected turns true once 1 remains.
    if (cubes_ < 2)
        return true;
    --cubes_;
    DeleteFirstOverlay();
    return false;
}

SoapBubble::SoapBubble(physics::World* world, const vadu::Atom& name, int colour, float bubbleCount)
    : Monster(world, name, colour), bubble_count_(bubbleCount),
      bubbles_(std::max(static_cast<int>(std::trunc(bubbleCount)), 1))
{
    // A negative gravity scale makes the body rise, faster with more bubbles: 2.7 gives -2.7.
    if (GetBody() != nullptr)
        GetBody()->SetGravityScale(-bubbleCount);
}

bool SoapBubble::CreateSceneNode(SceneNode*)
{
    if (!LoadCharacter(false))
        return false;
    // Unlike the ice cubes, the bubbles use a fixed depth, not one relative to the character.
    AddOverlays("BubblesLayer", "data/shapes/bubble", {BubbleMargin, BubbleCorner}, bubbles_, BubbleDepth);
    return true;
}

// Colour 1 makes a yellow character with the shared atlas under "CharactersLayer".
Bottle::Bottle(physics::World* world, const vadu::Atom& name) : Monster(world, name, 1) {}

Bottle::~Bottle()
{
    bottle_animation_.reset();
}

SceneNode* Bottle::GetBottleNode() const
{
    return static_cast<SceneNode*>(bottle_node_.get());
}

bool Bottle::CreateSceneNode(SceneNode*)
{
    if (!LoadCharacter(false))
        return false;
    std::unique_ptr<vadu::animate::PrimitiveAnimation> rocking =
        SharedAnimations::Instance().Load("shapes/bottle.anim");
    // The bottle is a child of the character node, so it moves with it, 0.2 below it in depth.
    auto* sprite = new Sprite(vadu::Atom("Bottle"), GetNode());
    sprite->set_texture("data/shapes/bottle", false);
    sprite->set_position({0.0f, 0.0f, -0.2f});
    // Held weakly: GetBottleNode returns null once the node is gone.
    bottle_node_.assign(sprite);
    bottle_animation_ = std::move(rocking);
    bottle_animation_->bind(sprite, false);
    return true;
}

void Bottle::Update(float dt)
{
    Monster::Update(dt);
    // The rocking advances only while the bottle sprite lives.
    if (bottle_animation_ && GetBottleNode() != nullptr)
        bottle_animation_->advance_looped(dt);
}

void Bottle::Collect(ShapeChain& chain)
{
    RunningHud* hud = InstanceRegistry::Get<RunningHud>();
    // The bottle adds no chain item; it is counted in the turn's bottles. Level::CollectChain adds
    // its mana bonus of 15.
    if (hud != nullptr && hud->HasBottle())
        hud->FlyBottle(GetSceneNode());
    chain.Current().bottles += 1;
    Die();
}

Indestructible::Indestructible(physics::World* world, const vadu::Atom& name) : Shape(world, name)
{
    SetMass(DynamicMass);
}

bool Indestructible::CreateSceneNode(SceneNode* root)
{
    MakePictureNode(root, "data/shapes/indestructible", ShapeDepth);
    return true;
}

Stone::Stone(physics::World* world, const vadu::Atom& name, int number) : Shape(world, name), number_(number)
{
    SetMass(0.0f);
}

bool Stone::CreateSceneNode(SceneNode* root)
{
    // Example: number 3 gives "data/stones/stone3".
    const std::string picture = "data/stones/stone" + std::to_string(number_);
    MakePictureNode(root, picture.c_str(), ShapeDepth);
    return true;
}

bool Stone::CanLinkTo(const Shape& other) const
{
    return Shape::CanLinkTo(other) && other.GetKind() != ShapeKind::Stone;
}

Rock::Rock(physics::World* world, const vadu::Atom& name) : Shape(world, name)
{
    SetMass(DynamicMass);
}

bool Rock::CreateSceneNode(SceneNode* root)
{
    MakePictureNode(root, "data/shapes/gray", ShapeDepth);
    return true;
}

bool Rock::RemoveLinks()
{
    // Unlike MonsterRemove, the rock is reported whatever its position.
    ShellServices::Get().RockLeft(*this);
    if (LinkGraph* graph = LinkGraph::Global())
        graph->RemoveShapeLinks(this);
    return true;
}

} // namespace gameplay
