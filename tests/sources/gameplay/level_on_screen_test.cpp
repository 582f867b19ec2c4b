// A running level over the in-level screen's own scene (data/screens/game.scene) and camera,
// with the program's data and its real HUD: where the things a player looks at stand on the
// screen. The field's layers sit at the scene's lower-left corner while the HUD, the hints
// and the camera have their origin in the middle, so every test here measures through the
// camera: a tap on a fish, the floating "+N" and combo texts, the pieces of level 1's
// hints, the shapes of every kind, the HUD's own pieces and the monsters bar's slot.

#include <gtest/gtest.h>

#include <box2d/b2_world.h>

#include "golden_scene_support.h"
#include "support/golden.h"
#include "level_files.h"
#include "play_script.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/node_ref.h"
#include "game/screen.h"
#include "game/text_service.h"
#include "platform/gfx/present.h"
#include "platform/random.h"
#include "sources/gameplay/action_manager.h"
#include "sources/gameplay/actions.h"
#include "sources/gameplay/balance.h"
#include "sources/gameplay/cheat_codes.h"
#include "sources/gameplay/fish.h"
#include "physics/node.h"
#include "physics/world.h"
#include "sources/gameplay/kinds.h"
#include "sources/gameplay/level.h"
#include "sources/gameplay/level_hud.h"
#include "sources/gameplay/level_loader.h"
#include "sources/gameplay/level_profile.h"
#include "sources/gameplay/mana_bar.h"
#include "sources/gameplay/monsters_bar.h"
#include "sources/gameplay/node_helpers.h"
#include "sources/gameplay/shared_animations.h"
#include "sources/gameplay/tutorial.h"
#include "sources/gameplay/tutorial_nodes.h"
#include "support/fake_gameplay.h"
#include "support/log_capture.h"
#include "support/trims.h"
#include "vadu/animate/soul.h"
#include "vadu/filesystem.h"
#include "vadu/font/text.h"
#include "vadu/input.h"
#include "vadu/input_windows.h"
#include "vadu/lib3d/node/camera.h"
#include "vadu/lib3d/node/sprite.h"
#include "vadu/pictureformat/decompressor_png.h"
#include "vadu/pictureformat/format.h"
#include "vadu/view_fit.h"

namespace {

using gameplay::Level;
using gameplay::Shape;
using gameplay::ShapeKind;
using vadu::lib3d::node::Node;
using vadu::lib3d::node::Sprite;
using vadu::lib3d::node::Text;
using vadu::math::Vector2;
using vadu::math::Vector3;

namespace gfx = platform::gfx;
namespace hard = vadu::lib3d::hard;

// The whole 960 x 640 screen, every other pixel.
constexpr int kWidth = 480;
constexpr int kHeight = 320;
constexpr float kStep = 1.0f / 60.0f;

std::string ShippedLevel(const std::string& name)
{
    std::ifstream in(std::filesystem::path(QUILLO_DATA_SOURCE) / "levels" / (name + ".xml"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Level 1's group that waits for the first tap: the three monsters of one colour placed at
// the bottom, whose lowest is the field's lowest shape (none when the field is empty).
std::vector<Shape*> WaitingGroup(const gameplay::ShapeList& shapes)
{
    Shape* lowest = nullptr;
    for (Shape* shape : shapes) {
        if (lowest == nullptr || shape->GetPosition().y < lowest->GetPosition().y)
            lowest = shape;
    }
    return lowest != nullptr ? gameplay::ShapeList::Collect(*lowest) : std::vector<Shape*>{};
}

class LevelOnScreen : public golden_scene::GameScene {
protected:
    LevelOnScreen() : GameScene(7, Hints::With) {}

    void SetUp() override
    {
        GameScene::SetUp();
        screen_.emplace(nullptr);
        // The pointer reaches the scene through the in-level screen's camera, as in the game.
        screen_->SetCamera(std::unique_ptr<vadu::lib3d::node::Camera>(golden_scene::make_game_camera(nullptr)));
    }

    void TearDown() override
    {
        level_.reset();
        screen_.reset();
        gameplay::CheatCodes::ResetForTests();
        GameScene::TearDown();
    }

    // Plays the level of the text anew in windows of the layout's 960 x 640, a wide 1280 x 800
    // and a 1024 x 768, at half size, each frame showing the scene unstretched.
    void InWindowsOfEveryShape(const std::string& text, const std::function<void()>& play)
    {
        struct Case {
            const char* what;
            int width;
            int height;
        } const cases[] = {
            {"the layout's own shape", 480, 320},
            {"wider", 640, 400},
            {"taller", 512, 384},
        };
        vadu::view::set_layout_size(960.0, 640.0);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            width_ = c.width;
            height_ = c.height;
            TearDown();
            SetUp();
            StartLevel(text);
            play();
        }
        vadu::view::set_layout_size(0.0, 0.0);
    }

    // The level of the text started over the scene with its real HUD; with a file name the
    // level also loads that level's tutorial.
    void StartLevel(const std::string& text, const std::string& fileName = "")
    {
        {
            gameplay::LevelLoader loader(text.data(), text.size());
            level_ = loader.CreateLevel();
        }
        if (!fileName.empty()) {
            record_.fileName = fileName.c_str();
            level_->SetRecord(&record_);
        }
        level_->Start(scene_, &*screen_);
    }

    void Run(float seconds)
    {
        for (float t = 0.0f; t < seconds - 1e-4f; t += kStep) {
            level_->Update(kStep);
            vadu::animate::Soul::update_all(kStep);
        }
    }

    // A monster of the level in the scene, at a play-area point.
    template <typename T>
    T* Add(float x, float y, int colour)
    {
        auto* shape = new T(level_->World(), vadu::Atom("Added"), colour);
        shape->SetPosition({x, y});
        shape->SetRootNode(scene_);
        level_->shapes.push_back(shape);
        return shape;
    }
    void Link(const std::vector<Shape*>& chain)
    {
        for (size_t i = 1; i < chain.size(); ++i) {
            level_->Links().CreateLink(chain[i - 1], chain[i]);
            chain[i - 1]->UpdateGroup();
        }
    }

    // Where a global scene point shows in the frame: pixels from the top-left corner,
    // through the camera's place and view (960 x 640 units on 480 x 320 pixels).
    Vector2<float> OnScreen(const Vector3& global) const
    {
        const Vector3 eye = camera_->get_global_position();
        const float sx = kWidth / static_cast<float>(camera_->get_width());
        const float sy = kHeight / static_cast<float>(camera_->get_height());
        return {(global.x - eye.x + static_cast<float>(camera_->get_width()) * 0.5f) * sx,
                (static_cast<float>(camera_->get_height()) * 0.5f - (global.y - eye.y)) * sy};
    }
    // Pixels to a scene unit: the layout's 960 x 640 view fits the frame whole.
    float PixelsPerUnit() const
    {
        return std::min(static_cast<float>(width_) / 960.0f, static_cast<float>(height_) / 640.0f);
    }
    // Where a play-area point shows in the frame: the field in the middle, its corner the
    // lower-left one of a frame of the layout's shape.
    Vector2<float> FieldPixel(const Vector2<float>& point) const
    {
        return {static_cast<float>(width_) * 0.5f + (point.x - 480.0f) * PixelsPerUnit(),
                static_cast<float>(height_) * 0.5f - (point.y - 320.0f) * PixelsPerUnit()};
    }
    // The play-area point a place in the frame shows.
    Vector2<float> FieldPoint(const Vector2<float>& pixel) const
    {
        return {480.0f + (pixel.x - static_cast<float>(width_) * 0.5f) / PixelsPerUnit(),
                320.0f - (pixel.y - static_cast<float>(height_) * 0.5f) / PixelsPerUnit()};
    }

    // The visible copies of a template label (the template itself stays hidden).
    std::vector<Text*> Copies(const char* name) const
    {
        std::vector<Text*> found;
        Node* hud = scene_->find_child(vadu::Atom("Hud"), false);
        for (Node* child : hud->get_children()) {
            if (child->get_name() == vadu::Atom(name) && child->is_visible())
                found.push_back(static_cast<Text*>(child));
        }
        return found;
    }

    // The box (left, top, right, bottom, in pixels) of the pixels two frames differ in;
    // left > right when they are the same.
    static std::array<int, 4> Difference(const gfx::PresentedFrame& a, const gfx::PresentedFrame& b)
    {
        std::array<int, 4> box{static_cast<int>(a.width), static_cast<int>(a.height), -1, -1};
        for (uint32_t y = 0; y < a.height; ++y) {
            for (uint32_t x = 0; x < a.width; ++x) {
                const size_t at = (static_cast<size_t>(y) * a.width + x) * 4;
                if (std::equal(&a.pixels[at], &a.pixels[at] + 3, &b.pixels[at]))
                    continue;
                box[0] = std::min(box[0], static_cast<int>(x));
                box[1] = std::min(box[1], static_cast<int>(y));
                box[2] = std::max(box[2], static_cast<int>(x));
                box[3] = std::max(box[3], static_cast<int>(y));
            }
        }
        return box;
    }

    // A pixel's brightness as the eye weighs its channels (0 to 255).
    static double Luma(const gfx::PresentedFrame& frame, size_t pixel)
    {
        const uint8_t* bgr = &frame.pixels[pixel * 4];
        return 0.114 * bgr[0] + 0.587 * bgr[1] + 0.299 * bgr[2];
    }

    // How far a pixel's colour differs between two frames, over its three channels.
    static int Change(const gfx::PresentedFrame& a, const gfx::PresentedFrame& b, size_t pixel)
    {
        int difference = 0;
        for (size_t channel = 0; channel < 3; ++channel)
            difference += std::abs(a.pixels[pixel * 4 + channel] - b.pixels[pixel * 4 + channel]);
        return difference;
    }

    // How many of the covered picture's own pixels the piece shows over: where the covered
    // picture shows plainly (the frames without the piece, with and without it), the frame
    // with the piece differs from the one without. What shows through the soft edge of a
    // picture in front only tints it, so an opaque piece must change the colour outright;
    // a glass piece (an ice cube) can only tint, and behind an opaque picture it would
    // change nothing at all.
    int ShownOver(Node& piece, Node& covered, bool glass)
    {
        constexpr int Outright = 120;
        constexpr int Tint = 12;
        const gfx::PresentedFrame with = Draw();
        piece.set_visible(false);
        const gfx::PresentedFrame withoutPiece = Draw();
        covered.set_visible(false);
        const gfx::PresentedFrame withoutBoth = Draw();
        covered.set_visible(true);
        piece.set_visible(true);
        int shown = 0;
        for (size_t pixel = 0; pixel < static_cast<size_t>(with.width) * with.height; ++pixel) {
            if (Change(withoutPiece, withoutBoth, pixel) > Outright &&
                Change(with, withoutPiece, pixel) > (glass ? Tint : Outright))
                ++shown;
        }
        return shown;
    }

    // Puts the node's picture half over the other's, keeping its depth: the bodies of
    // overlapping shapes push each other apart, the pictures are what is measured.
    static void Overlap(Node& node, Node& other)
    {
        const Vector3 at = other.get_global_position();
        node.set_global_position({at.x + 30.0f, at.y, node.get_global_position().z});
    }

    Shape* ShapeOfKind(ShapeKind kind, int skip = 0) const
    {
        for (Shape* shape : level_->shapes) {
            if (shape->GetKind() == kind && skip-- == 0)
                return shape;
        }
        return nullptr;
    }

    // The frame's size in pixels: the window's client area.
    gameplay_fakes::FakeShell shell_;
    vadu::input::Manager::Creator input_;
    std::unique_ptr<Level> level_;
    gameplay::LevelProfile record_;
    std::optional<game::Screen> screen_;
};

const char* const NoSpawns = R"(<Property Name="maxShapeCount"><string>0</string></Property>
    <Property Name="starCountGoal"><string>3</string></Property>)";

// A fish is caught where it swims on the screen; a tap where the fish's scene coordinates
// would be, read as play-area pixels, is empty sky and costs nothing.
TEST_F(LevelOnScreen, AFishIsTappedWhereItIsDrawn)
{
    StartLevel(level_files::Fixture("", std::string(NoSpawns) +
                                            R"(<Property Name="probabilityFishSpawn"><string>4</string></Property>)"));
    level_->NextStep(level_->Chain());
    ASSERT_EQ(level_->GetFish().size(), 1u);
    Sprite* fish = level_->GetFish().front()->GetNode();
    // Held still in the field's upper middle, where it is drawn.
    fish->set_position({600.0f, 420.0f, fish->get_position().z});
    golden_scene::pump_pictures([this] { return golden_scene::pictures_ready(*scene_); });
    ASSERT_GT(fish->get_width(), 40);
    const float mana = level_->Mana();
    const Vector3 drawn = fish->get_global_position();
    ASSERT_NEAR(OnScreen(drawn).x, FieldPixel({600.0f, 420.0f}).x, 0.5f);
    ASSERT_NEAR(OnScreen(drawn).y, FieldPixel({600.0f, 420.0f}).y, 0.5f);

    // Where the fish's scene coordinates point to in the field: nothing there.
    level_->Tap({drawn.x, drawn.y});
    EXPECT_EQ(level_->GetFish().size(), 1u);
    EXPECT_EQ(level_->Mana(), mana);

    // On the fish, a little off its middle: caught, and the tap costs its mana.
    level_->Tap({610.0f, 415.0f});
    EXPECT_TRUE(level_->GetFish().empty());
    EXPECT_EQ(level_->Mana(), mana - static_cast<float>(gameplay::Balance::Instance().ManaPerFishTap));
}

// What a fish catches rides in its mouth drawn just in front of the fish (one unit nearer),
// and so on the fish's side of every water strip: behind the strips the fish swims behind.
// The catch hangs in the shapes' layer, the fish and the water in the field's, further back.
TEST_F(LevelOnScreen, AFishsCatchIsDrawnJustInFrontOfTheFishAmongTheWaterStrips)
{
    const std::string water = R"(<Layer Name="Water"><Items><Item Name="WaterRectangle"><Position><X>0</X><Y>500</Y></Position>
        <Width>960</Width><Height>140</Height></Item></Items></Layer>)";
    StartLevel(level_files::Fixture(level_files::Shape("Bait", "Normal", 0, 100, 500),
                                    std::string(NoSpawns) + R"(<Property Name="probabilityFishSpawn"><string>4</string></Property>)",
                                    water));
    level_->World()->GetWorld().SetGravity(b2Vec2(0.0f, 0.0f));
    level_->NextStep(level_->Chain());
    ASSERT_EQ(level_->GetFish().size(), 1u);
    const gameplay::Fish& fish = *level_->GetFish().front();
    Node* waves = scene_->find_child(vadu::Atom("Waves"), true);
    ASSERT_NE(waves, nullptr);
    ASSERT_GE(waves->get_children().size(), 4u);

    // The bait put at the fish's mouth.
    Run(kStep);
    auto* bait = dynamic_cast<gameplay::Monster*>(level_->shapes[0]);
    ASSERT_NE(bait, nullptr);
    const Vector3 at = fish.GetNode()->get_position();
    bait->SetPosition({at.x + fish.GetMouth().x, at.y + fish.GetMouth().y});
    // Eaten, and gone from the field: what is left of it is its dying picture.
    Run(kStep);
    ASSERT_TRUE(level_->shapes.empty());
    // Most of the way into the mouth, before the catch has gone.
    Run(0.3f);
    Node* caught = scene_->find_child(vadu::Atom("CharactersLayer"), false)->find_child(vadu::Atom("Bait"), false);
    ASSERT_NE(caught, nullptr);
    const float fishDepth = fish.GetNode()->get_global_position().z;
    const float depth = caught->get_global_position().z;
    EXPECT_NEAR(depth, fishDepth - 1.0f, 0.05f);
    for (Node* strip : waves->get_children()) {
        SCOPED_TRACE(strip->get_name().get_name().c_str());
        const float stripDepth = strip->get_global_position().z;
        EXPECT_EQ(depth < stripDepth, fishDepth < stripDepth);
    }
}

// The texts that float over the field (a chain's score, a combo, "Lightning!", the win
// bonus), where the player reads them. Each stands near where the game puts it (the chain's
// middle, the tap, the new bomb, the starred monster paid for), wholly inside the frame, in
// front of the shapes, off the HUD's bars, score and pause button, and apart from every
// other text still floating, at every moment of its float; no starred monster or bottle
// taking off for the HUD's bars covers one. In frames of the shapes the game is played in,
// with other faces in the labels, over several seeds. Each piece is measured by the pixels
// it changes. A text that has begun to fade out is on its way (a chain's score swells as it
// goes) and is not measured.
struct TextsSetUp {
    const char* what;
    // The frame, at half the window's size.
    int width;
    int height;
    // Faces for the combo and bonus texts and for the chain's score; null: the game's own.
    const char* labelFont;
    const char* scoreFont;
    unsigned seed;
};

void PrintTo(const TextsSetUp& setUp, std::ostream* out)
{
    *out << setUp.what;
}

// The level in a frame of the set-up's size (its `width` and `height`), which shows the
// layout unstretched, with more of the scene beside or above it.
template <class SetUpOfFrame>
class LevelInFrame : public LevelOnScreen, public ::testing::WithParamInterface<SetUpOfFrame> {
protected:
    void SetUp() override
    {
        width_ = this->GetParam().width;
        height_ = this->GetParam().height;
        vadu::view::set_layout_size(960.0, 640.0);
        LevelOnScreen::SetUp();
    }
    void TearDown() override
    {
        LevelOnScreen::TearDown();
        vadu::view::set_layout_size(0.0, 0.0);
    }
};

class FloatingTextsOnScreen : public LevelInFrame<TextsSetUp> {
protected:
    void SetUp() override
    {
        LevelInFrame::SetUp();
        platform::seed_random(GetParam().seed);
    }

    // A fresh scene and level from the level file, with the set-up's faces, and the HUD's
    // pieces measured.
    void Begin(const std::string& level, bool still)
    {
        TearDown();
        SetUp();
        StartLevel(level);
        if (still)
            level_->World()->GetWorld().SetGravity(b2Vec2(0.0f, 0.0f));
        if (GetParam().labelFont != nullptr)
            gameplay::FindText(scene_, "BonusLabel")->set_font(GetParam().labelFont);
        if (GetParam().scoreFont != nullptr)
            gameplay::FindText(scene_, "added_score")->set_font(GetParam().scoreFont);
        // The shapes appear and link.
        Run(1.0f);
        hud_.clear();
        std::vector<Node*> pieces;
        std::vector<std::string> names;
        for (const char* name : {"ManaBar", "MonstersBar", "PauseButton"}) {
            Node* piece = scene_->find_child(vadu::Atom(name), true);
            if (piece != nullptr && piece->is_visible()) {
                pieces.push_back(piece);
                names.emplace_back(name);
            }
        }
        const std::vector<std::array<int, 4>> boxes = Boxes(pieces);
        for (size_t i = 0; i < pieces.size(); ++i)
            hud_.emplace_back(names[i], boxes[i]);
    }

    // Monsters of one colour in a row of the level file, near enough to link: starred where
    // the pattern has an 'S', a bottle where it has a 'B'.
    struct Row {
        std::string items;
        std::vector<Vector2<float>> points;
    };
    static Row MakeRow(const char* pattern, Vector2<float> first, int colour)
    {
        Row row;
        for (const char* c = pattern; *c != '\0'; ++c) {
            const Vector2<float> at{first.x + 72.0f * static_cast<float>(c - pattern), first.y};
            row.items += level_files::Shape("Row" + std::to_string(colour) + std::to_string(row.points.size()),
                                            *c == 'S' ? "Starred" : *c == 'B' ? "LifePowerup" : "Normal", colour,
                                            at.x, at.y);
            row.points.push_back(at);
        }
        return row;
    }
    // Taps the row's first monster and notes where the game puts the texts of its chain:
    // the tap and the chain's middle.
    void TapChain(const Row& row)
    {
        Vector2<float> middle{0.0f, 0.0f};
        for (const Vector2<float>& point : row.points) {
            middle.x += point.x / static_cast<float>(row.points.size());
            middle.y += point.y / static_cast<float>(row.points.size());
        }
        places_.push_back(row.points.front());
        places_.push_back(middle);
        level_->Tap(row.points.front());
    }

    // The boxes of the pixels each node draws over a frame without any of them.
    std::vector<std::array<int, 4>> Boxes(const std::vector<Node*>& nodes)
    {
        std::vector<bool> shown;
        for (Node* node : nodes) {
            shown.push_back(node->is_visible());
            node->set_visible(false);
        }
        const gfx::PresentedFrame none = Draw();
        std::vector<std::array<int, 4>> boxes;
        for (Node* node : nodes) {
            node->set_visible(true);
            boxes.push_back(Difference(Draw(), none));
            node->set_visible(false);
        }
        for (size_t i = 0; i < nodes.size(); ++i)
            nodes[i]->set_visible(shown[i]);
        return boxes;
    }

    // Two pixel boxes share no pixel; an empty box (nothing drawn) is apart from all.
    static bool Apart(const std::array<int, 4>& a, const std::array<int, 4>& b)
    {
        return a[0] > a[2] || b[0] > b[2] || a[2] < b[0] || b[2] < a[0] || a[3] < b[1] || b[3] < a[1];
    }

    static std::string Name(const Text& text)
    {
        std::string name;
        for (char16_t unit : std::u16string_view(text.get_text().data(), text.get_text().size()))
            name += static_cast<char>(unit);
        return "\"" + name + "\"";
    }
    static std::string Show(const std::array<int, 4>& box)
    {
        std::ostringstream out;
        out << box[0] << "," << box[1] << "-" << box[2] << "," << box[3];
        return out.str();
    }

    // Every floating text up now that still reads, against the frame, the others and the
    // HUD, and with `takingOff` against the starred monsters and bottles flying home from
    // the chain just tapped, which are still by their places (once on their way they only
    // fly past); near one of the places the game put texts at, when the layout notes them:
    // within a third of the screen's width. Returns how many texts there were.
    size_t CheckTexts(bool takingOff = false)
    {
        std::vector<Node*> nodes;
        std::vector<std::string> names;
        for (const char* template_name : {"added_score", "BonusLabel"}) {
            for (Text* text : Copies(template_name)) {
                double fading = 0.0;
                text->get_attribute(vadu::Atom("Transparency"), fading);
                if (fading > 0.01)
                    continue;
                nodes.push_back(text);
                names.push_back(Name(*text));
                for (Shape* shape : level_->shapes) {
                    if (Node* picture = shape->GetNode()) {
                        EXPECT_LT(text->get_global_position().z, picture->get_global_position().z)
                            << names.back() << " behind a shape";
                    }
                }
            }
        }
        const size_t texts = nodes.size();
        // The copies of the rows' shapes that fly home into the HUD's bars, the sparks that
        // trail them aside.
        std::vector<Node*> trails;
        const std::function<void(Node&)> findFlying = [&](Node& node) {
            for (Node* child : node.get_children()) {
                const vadu::String name = child->get_name().get_name();
                if (!std::string_view(name.c_str()).starts_with("Row")) {
                    findFlying(*child);
                    continue;
                }
                nodes.push_back(child);
                names.push_back("a piece flying home");
                for (Node* trail : child->get_children()) {
                    if (trail->get_name() == vadu::Atom("MonsterTrail") && trail->is_visible()) {
                        trail->set_visible(false);
                        trails.push_back(trail);
                    }
                }
            }
        };
        if (takingOff)
            findFlying(*scene_->find_child(vadu::Atom("Hud"), false));
        nodes.push_back(scene_->find_child(vadu::Atom("score_label"), true));
        names.push_back("the score");
        const std::vector<std::array<int, 4>> boxes = Boxes(nodes);
        for (Node* trail : trails)
            trail->set_visible(true);

        const float reach = 320.0f * PixelsPerUnit();
        for (size_t i = 0; i < texts; ++i) {
            SCOPED_TRACE(names[i] + " at " + Show(boxes[i]));
            const std::array<int, 4>& box = boxes[i];
            EXPECT_LE(box[0], box[2]) << "not on the screen";
            if (box[0] > box[2])
                continue;
            EXPECT_TRUE(box[0] > 0 && box[1] > 0 && box[2] < width_ - 1 && box[3] < height_ - 1)
                << "cut by the frame's edge";
            for (size_t j = i + 1; j < nodes.size(); ++j)
                EXPECT_TRUE(Apart(box, boxes[j])) << "over " << names[j] << " at " << Show(boxes[j]);
            for (const auto& [piece, pieceBox] : hud_)
                EXPECT_TRUE(Apart(box, pieceBox)) << "over the " << piece << " at " << Show(pieceBox);
            if (!places_.empty()) {
                const Vector2<float> centre{(box[0] + box[2]) * 0.5f, (box[1] + box[3]) * 0.5f};
                float nearest = std::numeric_limits<float>::infinity();
                for (const Vector2<float>& place : places_) {
                    const Vector2<float> at = FieldPixel(place);
                    nearest = std::min(nearest, std::hypot(centre.x - at.x, centre.y - at.y));
                }
                EXPECT_LT(nearest, reach) << "far from where the game puts it";
            }
        }
        return texts;
    }

    // The HUD's pieces and their boxes, measured at the start.
    std::vector<std::pair<std::string, std::array<int, 4>>> hud_;
    // Play-area points where the game put the texts of the layout.
    std::vector<Vector2<float>> places_;
};

const char* const Still = R"(<Property Name="maxShapeCount"><string>0</string></Property>
    <Property Name="starCountGoal"><string>20</string></Property>)";

TEST_P(FloatingTextsOnScreen, TheTextsOfChainsReadWholeAndApartAllAlongTheirFloat)
{
    // Chains resting on the ground: at the left and under the pause button, each with two
    // starred monsters (the chain's score, "Combo x2", two stars taking off for home); in the
    // middle a bottle between two monsters, which takes off for the mana bar from where the
    // chain's score would stand.
    for (const auto& [x, pattern] : {std::pair{45.0f, "SSN"}, {420.0f, "NBN"}, {780.0f, "SSN"}}) {
        SCOPED_TRACE("a chain on the ground at " + std::to_string(x));
        places_.clear();
        const Row chain = MakeRow(pattern, {x, 36.0f}, 1);
        Begin(level_files::Fixture(chain.items, Still), true);
        TapChain(chain);
        // The pieces take off within the first quarter second.
        for (const auto& [wait, takingOff] :
             {std::pair{1.0f / 60.0f, true}, {0.23f, true}, {0.35f, false}, {0.8f, false}}) {
            Run(wait);
            CheckTexts(takingOff);
        }
    }

    // Three chains tapped a quarter second apart, each with a starred monster: "+250",
    // then "Combo x2" and "Combo x3" over the first chain's place.
    {
        SCOPED_TRACE("three chains in quick succession");
        places_.clear();
        const Row first = MakeRow("SN", {400.0f, 250.0f}, 0);
        const Row second = MakeRow("SN", {400.0f, 165.0f}, 1);
        const Row third = MakeRow("NS", {400.0f, 335.0f}, 2);
        Begin(level_files::Fixture(first.items + second.items + third.items, Still), true);
        TapChain(first);
        Run(0.25f);
        TapChain(second);
        Run(0.25f);
        TapChain(third);
        for (const float wait : {1.0f / 60.0f, 0.25f, 0.6f, 1.0f}) {
            Run(wait);
            CheckTexts();
        }
    }

    // A chain that raises the combo and passes the score of a lightning bonus: "Combo x2"
    // beside "Lightning!" on the new bomb; then the bomb's strike with the combo it makes.
    {
        SCOPED_TRACE("a lightning strike with a combo");
        places_.clear();
        const Row first = MakeRow("SN", {150.0f, 150.0f}, 0);
        const Row second = MakeRow("SN", {300.0f, 300.0f}, 1);
        const Row struck = MakeRow("NNS", {330.0f, 400.0f}, 2);
        Begin(level_files::Fixture(first.items + second.items + struck.items, Still), true);
        shell_.SetBombHints(1);
        level_->AddScore(2000);
        places_ = struck.points;
        TapChain(first);
        Run(0.25f);
        TapChain(second);
        ASSERT_EQ(level_->GetLightningThreshold(), 5000) << "no lightning bonus";
        for (const float wait : {1.0f / 60.0f, 0.3f, 0.6f}) {
            Run(wait);
            CheckTexts();
        }
        Shape* bomb = nullptr;
        for (Shape* shape : level_->shapes) {
            if (!shape->IsDead() && shape->GetKind() == ShapeKind::Bomb)
                bomb = shape;
        }
        ASSERT_NE(bomb, nullptr);
        level_->Tap(bomb->GetPosition());
        places_.push_back(bomb->GetPosition());
        for (int i = 0; i < 6; ++i) {
            Run(0.35f);
            CheckTexts();
        }
    }

    // A won level pays for the starred monsters still in play, half a second apart, each
    // with "+200" at its monster: a row of them on the ground, under the pause button.
    {
        SCOPED_TRACE("the win bonuses");
        places_.clear();
        std::string stars;
        for (int i = 0; i < 4; ++i) {
            places_.push_back({705.0f + 72.0f * static_cast<float>(i), 36.0f});
            stars += level_files::Shape("Left" + std::to_string(i), "Starred", i, places_.back().x, 36.0f);
        }
        const Row chain = MakeRow("SN", {300.0f, 300.0f}, 0);
        Begin(level_files::Fixture(stars + chain.items,
                                   R"(<Property Name="maxShapeCount"><string>0</string></Property>
            <Property Name="starCountGoal"><string>1</string></Property>)"),
              true);
        TapChain(chain);
        ASSERT_TRUE(level_->IsEnded());
        // The finish's pause and its label's animation, then the first bonus.
        Run(4.1f);
        for (int i = 0; i < 5; ++i) {
            Run(0.4f);
            CheckTexts();
        }
    }
}

// A crowded zen level, its groups tapped four times a second as they come.
TEST_P(FloatingTextsOnScreen, TheTextsOfACrowdedZenLevelReadWholeAndApart)
{
    Begin(ShippedLevel("zen05"), false);
    size_t most = 0;
    for (int frame = 1; frame <= 6 * 60; ++frame) {
        if (frame % 15 == 0 && level_->IsInputEnabled()) {
            if (Shape* target = play_script::Choose(*level_))
                level_->Tap(target->GetPosition());
        }
        Run(kStep);
        if (frame % 25 == 0 && Copies("added_score").size() + Copies("BonusLabel").size() >= 3)
            most = std::max(most, CheckTexts());
    }
    EXPECT_GE(most, 4u) << "the level was not crowded";
}

// Where a floating text goes hangs on nothing drawn before it: "+250", "Combo x2" and
// "Lightning!" given at one point with no frame drawn between them stand where they stand
// with a frame drawn before each, whichever camera drew last (the level's, none at all, or
// a perspective one), and read apart.
TEST_P(FloatingTextsOnScreen, TextsGivenWithoutAFrameBetweenThemStandAsWithFramesDrawn)
{
    const Vector2<float> at{480.0f, 250.0f};
    enum class Last { FrameBeforeEach, LevelCamera, Nothing, Perspective };
    const std::pair<Last, const char*> lasts[] = {{Last::FrameBeforeEach, "a frame drawn before each"},
                                                  {Last::LevelCamera, "the level's camera drew last"},
                                                  {Last::Nothing, "no camera drew"},
                                                  {Last::Perspective, "a perspective camera drew last"}};
    std::vector<Vector3> reference;
    for (const auto& [last, what] : lasts) {
        SCOPED_TRACE(what);
        places_ = {at};
        Begin(level_files::Fixture("", Still), true);
        gameplay::LevelHud* hud = level_->GetLevelHud();
        ASSERT_NE(hud, nullptr);
        std::optional<vadu::lib3d::node::CameraPerspective> perspective;
        const auto drawBy = [this](vadu::lib3d::node::Camera& camera) {
            hard::RenderList list;
            camera.prepare_render(*hardware, list);
        };
        if (last == Last::Nothing) {
            vadu::lib3d::node::CameraParallel gone(vadu::Atom("Gone"), nullptr);
            drawBy(gone);
        } else if (last == Last::Perspective) {
            perspective.emplace(vadu::Atom("Perspective"), nullptr);
            drawBy(*perspective);
        } else {
            Draw();
        }
        const auto between = [&, last = last] {
            if (last == Last::FrameBeforeEach)
                Draw();
        };
        hud->ShowAddedScore(std::vector<Vector2<float>>{at}, 250);
        between();
        hud->ShowCombo(2, at);
        between();
        const Vector3 scene = level_->FieldToScene(at);
        hud->ShowBonusText({scene.x, scene.y}, "Lightning!");

        std::vector<Vector3> places;
        for (const char* name : {"added_score", "BonusLabel"}) {
            for (Text* text : Copies(name))
                places.push_back(text->get_global_position());
        }
        ASSERT_EQ(places.size(), 3u);
        if (reference.empty())
            reference = places;
        for (size_t i = 0; i < places.size(); ++i) {
            EXPECT_NEAR(places[i].x, reference[i].x, 0.01f) << i;
            EXPECT_NEAR(places[i].y, reference[i].y, 0.01f) << i;
        }
        perspective.reset();
        EXPECT_EQ(CheckTexts(), 3u);
    }
}

// A level that ends right after a tap: its label ("Game over", "Well done!") shows only from
// its pop on, and at every frame, until the last text floating at the end has gone, no text
// stands over it. A text the level gives while the label is still to come (a strike still
// collecting) stands clear of it and stays.
TEST_P(FloatingTextsOnScreen, NoFloatingTextStandsOverTheEndLabel)
{
    struct Case {
        const char* what;
        bool won;
    };
    for (const Case& c : {Case{"lost on the tap that spends the last mana", false},
                          Case{"won on the tap that makes a combo", true}}) {
        SCOPED_TRACE(c.what);
        places_.clear();
        // The texts of the last tap right under the label, which stands in the middle of the
        // screen: the combo at the tap, the chain's score at its middle, well to the right.
        if (c.won) {
            const Row first = MakeRow("SN", {100.0f, 150.0f}, 0);
            const Row second = MakeRow("SNNNNNN", {420.0f, 330.0f}, 1);
            Begin(level_files::Fixture(first.items + second.items,
                                       R"(<Property Name="maxShapeCount"><string>0</string></Property>
                <Property Name="starCountGoal"><string>2</string></Property>)"),
                  true);
            TapChain(first);
            Run(0.25f);
            ASSERT_FALSE(level_->IsEnded());
            TapChain(second);
            ASSERT_EQ(Copies("BonusLabel").size(), 1u) << "no combo";
        } else {
            const Row row = MakeRow("NNN", {408.0f, 340.0f}, 0);
            Begin(level_files::Fixture(row.items, Still), true);
            level_->SetMana(1.0f);
            TapChain(row);
        }
        ASSERT_TRUE(level_->IsEnded());
        ASSERT_EQ(level_->IsLost(), !c.won);
        const vadu::Atom name(c.won ? "WinLabel" : "LoseLabel");

        vadu::lib3d::node::NodeRef late;
        float shown = -1.0f;
        std::string over;
        for (int frame = 1; frame <= 200; ++frame) {
            const float t = static_cast<float>(frame) * kStep;
            if (frame == 30) {
                level_->GetLevelHud()->ShowAddedScore(std::vector<Vector2<float>>{{480.0f, 360.0f}}, 75);
                late.reset(Copies("added_score").back());
            }
            Run(kStep);
            Node* label = scene_->find_child(name, true);
            if (label == nullptr)
                break;
            if (!label->is_visible()) {
                EXPECT_LT(shown, 0.0f) << "hidden again at " << t << " s";
                continue;
            }
            if (shown < 0.0f)
                shown = t;
            if (frame == 72) {
                EXPECT_TRUE(late && late->is_visible()) << "the text given during the pause is gone";
            }
            std::vector<Node*> nodes{label};
            for (const char* template_name : {"added_score", "BonusLabel"}) {
                for (Text* text : Copies(template_name))
                    nodes.push_back(text);
            }
            if (nodes.size() == 1 || !over.empty())
                continue;
            const std::vector<std::array<int, 4>> boxes = Boxes(nodes);
            ASSERT_LE(boxes[0][0], boxes[0][2]) << "the label is not drawn at " << t << " s";
            for (size_t i = 1; i < nodes.size() && over.empty(); ++i) {
                if (!Apart(boxes[0], boxes[i])) {
                    over = Name(*static_cast<Text*>(nodes[i])) + " at " + Show(boxes[i]) + " over the label at " +
                           Show(boxes[0]) + ", " + std::to_string(t) + " s after the tap";
                }
            }
        }
        EXPECT_EQ(over, "");
        // The pause before the pop is a second.
        EXPECT_GT(shown, 0.99f) << "the label showed before its pop";
        EXPECT_LT(shown, 1.1f) << "the label did not pop";
    }
}

// The set-ups played: every one in the optimised test build (where make test registers the
// cases named Frames/*); under the sanitizers, which draw ten times slower, those of one shape,
// with the game's faces and with others.
const TextsSetUp OneShapeTextsSetUps[] = {
    {"1280 x 800", 640, 400, nullptr, nullptr, 7},
    {"1280 x 800, other faces", 640, 400, "data/fonts/body.font", "data/fonts/title.font", 23},
};
const TextsSetUp TextsSetUps[] = {
    {"1024 x 768", 512, 384, nullptr, nullptr, 7},
    OneShapeTextsSetUps[0],
    {"1920 x 1080", 960, 540, nullptr, nullptr, 23},
    {"2400 x 600", 1200, 300, nullptr, nullptr, 7},
    OneShapeTextsSetUps[1],
    {"2400 x 600, other faces", 1200, 300, "data/fonts/label.font", "data/fonts/overlay.font", 31},
};

INSTANTIATE_TEST_SUITE_P(
    Frames, FloatingTextsOnScreen,
    ::testing::ValuesIn(test_support::Trim<TextsSetUp>({std::begin(TextsSetUps), std::end(TextsSetUps)},
                                                       {std::begin(OneShapeTextsSetUps), std::end(OneShapeTextsSetUps)})),
    [](const ::testing::TestParamInfo<TextsSetUp>& info) {
        std::string name;
        for (const char* c = info.param.what; *c != '\0'; ++c) {
            if (std::isalnum(static_cast<unsigned char>(*c)))
                name += *c;
        }
        return name;
    });

// Every kind of shape is drawn where its body is, under the HUD: starred monsters, orange
// ones and the obstacles build their pictures straight under the scene's root.
TEST_F(LevelOnScreen, EveryShapeIsDrawnWhereItIsAndBehindTheHud)
{
    const std::string obstacle = R"(<Item Name="Rock"><Position><X>300</X><Y>340</Y></Position>
        <asset_name>shapes/obstacles/fixture/Normal/0/rock</asset_name></Item>)";
    StartLevel(level_files::Fixture(level_files::Shape("Star", "Starred", 0, 200, 100) +
                                        level_files::Shape("Red", "Normal", 0, 265, 100) +
                                        level_files::Shape("Orange", "Normal", 4, 480, 200) + obstacle +
                                        level_files::Shape("Blue", "Normal", 2, 800, 560),
                                    R"(<Property Name="maxShapeCount"><string>12</string></Property>
        <Property Name="starCountGoal"><string>3</string></Property>)"));
    Run(2.0f);
    // One made while playing.
    std::vector<Shape*> group{level_->shapes[0], level_->shapes[1]};
    level_->CreateStarredMonster(level_->shapes[1], group);
    Node* hud = scene_->find_child(vadu::Atom("Hud"), false);
    ASSERT_NE(hud, nullptr);
    Run(0.1f);
    ASSERT_GE(level_->shapes.size(), 8u);
    std::map<ShapeKind, int> kinds;
    for (Shape* shape : level_->shapes) {
        Node* node = shape->GetNode();
        ASSERT_NE(node, nullptr);
        SCOPED_TRACE(typeid(*shape).name());
        ++kinds[shape->GetKind()];
        const Vector2<float> at = OnScreen(node->get_global_position());
        const Vector2<float> body = FieldPixel(shape->GetPosition());
        EXPECT_NEAR(at.x, body.x, 1.0f);
        EXPECT_NEAR(at.y, body.y, 1.0f);
        EXPECT_GT(node->get_global_position().z, hud->get_global_position().z);
    }
    EXPECT_GE(kinds[ShapeKind::Starred], 2) << "the starred monsters";
    EXPECT_GE(kinds[ShapeKind::Rock], 1) << "the rock";
}

// The points beside the bottle, however many a purchase brings, stay clear of the monsters
// bar's ribbon.
TEST_F(LevelOnScreen, ThePointsStayClearOfTheMonstersBar)
{
    StartLevel(level_files::Fixture("", NoSpawns));
    golden_scene::pump_pictures([this] { return golden_scene::pictures_ready(*scene_); });
    auto* plate = gameplay::FindSprite(scene_, vadu::Atom("ManaPointsBar"));
    auto* bar = gameplay::FindSprite(scene_, vadu::Atom("MonstersBar"));
    ASSERT_TRUE(plate && bar);
    // The ribbon's rounded ends start 8 pixels into the picture.
    const float ribbon = bar->get_global_rect()[0] + 8.0f;
    for (const int points : {0, 10000, 50000, 88888, 99999, 150000}) {
        SCOPED_TRACE(points);
        shell_.SetPoints(points);
        level_->GetLevelHud()->GetManaBar().ResetPoints();
        const float right = plate->get_global_rect()[0] + plate->get_global_rect()[2] * plate->get_scale().x;
        EXPECT_LT(right, ribbon);
    }
}

// A collected starred monster keeps playing its own animation in its slot of the bar.
TEST_F(LevelOnScreen, ACollectedStarredMonsterAnimatesInItsSlot)
{
    StartLevel(level_files::Fixture(level_files::Shape("Star", "Starred", 3, 400, 40) +
                                        level_files::Shape("Mate", "Normal", 3, 465, 40),
                                    NoSpawns));
    Run(0.5f);
    level_->Tap(level_->shapes[0]->GetPosition());
    const gameplay::MonstersBar& bar = level_->GetLevelHud()->GetMonstersBar();
    ASSERT_EQ(bar.Collected(), 1);
    ASSERT_EQ(bar.Slots()[0]->get_child_count(), 1u);
    auto* flying = gameplay::AsSprite(bar.Slots()[0]->get_children().front());
    ASSERT_NE(flying, nullptr);
    auto* playing = dynamic_cast<AnimationAction*>(
        ActionManager::Global().FindAction(flying, vadu::Atom("atlasAnimation")));
    ASSERT_NE(playing, nullptr) << "no animation plays in the slot";
    EXPECT_EQ(playing->GetNode(), flying);
    // Its frames change on the screen: the quad's picture moves through the atlas.
    Run(1.2f);
    Draw();
    std::vector<float> seen;
    for (int i = 0; i < 8; ++i) {
        Run(0.075f);
        Draw();
        const float u = flying->get_item().uv[0][0];
        if (std::find(seen.begin(), seen.end(), u) == seen.end())
            seen.push_back(u);
    }
    EXPECT_GE(seen.size(), 3u) << "the monster stands still in its slot";
}

// A frozen monster of two cubes keeps one through the collect that makes a starred monster of
// its group, and with it the star it was to fly into. The star may be collected and gone long
// before the frozen monster's own end: the monster then dies where it stands.
TEST_F(LevelOnScreen, AFrozenMonsterWhoseStarIsGoneDiesWhereItStands)
{
    StartLevel(level_files::Fixture("", R"(<Property Name="maxShapeCount"><string>0</string></Property>
        <Property Name="starCountGoal"><string>10</string></Property>
        <Property Name="disableLightning"><string>1</string></Property>)"));
    level_->World()->GetWorld().SetGravity(b2Vec2(0.0f, 0.0f));
    level_->settings.starChain = 3;
    auto* frozen = new gameplay::FrozenMonster(level_->World(), vadu::Atom("Frozen"), 0, 2);
    frozen->SetPosition({500.0f, 300.0f});
    frozen->SetRootNode(scene_);
    level_->shapes.push_back(frozen);
    const std::vector<Shape*> group{Add<gameplay::Monster>(200.0f, 300.0f, 0), Add<gameplay::Monster>(300.0f, 300.0f, 0),
                                    Add<gameplay::Monster>(400.0f, 300.0f, 0), frozen};
    Link(group);
    level_->Tap(group[0]->GetPosition());
    ASSERT_FALSE(frozen->IsDead());
    ASSERT_EQ(frozen->GetCubes(), 1);
    Shape* star = level_->shapes.back();
    ASSERT_EQ(star->GetKind(), ShapeKind::Starred);
    Run(kStep);

    // The star goes with a mate of its own, far from the frozen monster.
    const std::vector<Shape*> pair{star, Add<gameplay::Monster>(140.0f, 300.0f, 0)};
    Link(pair);
    level_->Tap(star->GetPosition());
    ASSERT_TRUE(star->IsDead());
    Run(1.0f);
    ASSERT_EQ(std::count(level_->shapes.begin(), level_->shapes.end(), star), 0);

    // Collected at last, the frozen monster plays its own dying on the spot.
    const std::vector<Shape*> last{frozen, Add<gameplay::Monster>(560.0f, 300.0f, 0)};
    Link(last);
    const Vector3 place = frozen->GetNode()->get_position();
    level_->Tap(last[1]->GetPosition());
    ASSERT_TRUE(frozen->IsDead());
    Node* clone = frozen->GetDyingClone();
    ASSERT_NE(clone, nullptr);
    vadu::WeakPtr copy;
    copy.assign(clone);
    Run(0.3f);
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_NEAR(clone->get_position().x, place.x, 1.0f);
    EXPECT_NEAR(clone->get_position().y, place.y, 1.0f);
    EXPECT_GT(clone->get_scale().x, 1.0f) << "the dying picture grows; a merging one shrinks";
    Run(1.0f);
    EXPECT_EQ(copy.get(), nullptr) << "the copy goes when its animation ends";
}

// Level 1 teaches the tap on the group that waits at the bottom of the field: its first
// hint's spotlight lies on that group and the bubble's arrow points at it. The first group
// collected, however soon, brings the second hint, whose arrow points at the monsters bar's
// slot.
TEST_F(LevelOnScreen, LevelOnesHintsPointAtTheGroupAndThenAtTheBar)
{
    StartLevel(ShippedLevel("level01"), "level01");
    // The first frame links the group.
    Run(kStep);
    gameplay::Tutorial* tutorial = level_->GetTutorial();
    ASSERT_NE(tutorial, nullptr);
    ASSERT_EQ(tutorial->hints.size(), 2u);
    gameplay::TutorialHint* first = tutorial->hints.front().get();
    gameplay::TutorialHint* second = tutorial->hints.back().get();
    ASSERT_EQ(tutorial->CurrentHint(), first);
    EXPECT_TRUE(tutorial->hintShowing);

    const std::vector<Shape*> group = WaitingGroup(level_->shapes);
    ASSERT_EQ(group.size(), 3u);

    auto* spot = dynamic_cast<gameplay::TutorialCircle*>(first->Scene()->find_child(vadu::Atom("Spot"), true));
    ASSERT_NE(spot, nullptr);
    const Vector2<float> centre = OnScreen(spot->get_global_position());
    // The spotlight's half sizes on the screen.
    const float rx = spot->width * 0.25f;
    const float ry = spot->height * 0.25f;
    for (Shape* shape : group) {
        const Vector2<float> at = FieldPixel(shape->GetPosition());
        EXPECT_LT(std::hypot((at.x - centre.x) / rx, (at.y - centre.y) / ry), 1.0f)
            << "a shape of the group lies out of the spotlight: " << at.x << ", " << at.y;
    }
    // The arrow's tip (the bubble's origin) touches the spotlight's upper edge, and the
    // bubble lies on the screen.
    auto* bubble = dynamic_cast<gameplay::TutorialNode*>(first->Scene()->find_child(vadu::Atom("Frame"), true));
    ASSERT_NE(bubble, nullptr);
    const Vector2<float> tip = OnScreen(bubble->get_global_position());
    EXPECT_NEAR(tip.x, centre.x, rx * 0.5f);
    EXPECT_NEAR(tip.y, centre.y - ry, 6.0f);
    const Vector2<float> corner = OnScreen(bubble->CornerLB()->get_global_position());
    EXPECT_GE(corner.x, 0.0f);
    EXPECT_LE(corner.x + bubble->GetWidth() * 0.5f, kWidth);
    EXPECT_LE(corner.y, kHeight);
    EXPECT_GE(corner.y - bubble->GetHeight() * 0.5f, 0.0f);

    // A pair of another colour collected within the first second passes the first hint.
    level_->World()->GetWorld().SetGravity(b2Vec2(0.0f, 0.0f));
    std::vector<Shape*> pair{Add<gameplay::Monster>(150.0f, 300.0f, 2), Add<gameplay::Monster>(210.0f, 300.0f, 2)};
    Link(pair);
    Run(0.5f);
    level_->Tap(pair[0]->GetPosition());
    ASSERT_LT(level_->LevelTime(), 1.0f);
    EXPECT_FALSE(level_->IsEnded());
    EXPECT_EQ(tutorial->CurrentHint(), second);
    EXPECT_TRUE(tutorial->hintShowing);
    EXPECT_FALSE(second->notShownYet);

    // Its arrow points up at the slot the level asks a starred monster for.
    const gameplay::MonstersBar& bar = level_->GetLevelHud()->GetMonstersBar();
    ASSERT_EQ(bar.Slots().size(), 1u);
    auto* next = dynamic_cast<gameplay::TutorialNode*>(second->Scene()->find_child(vadu::Atom("Frame"), true));
    ASSERT_NE(next, nullptr);
    const Vector2<float> slot = OnScreen(bar.Slots()[0]->get_global_position());
    const Vector2<float> up = OnScreen(next->get_global_position());
    EXPECT_NEAR(up.x, slot.x, 5.0f);
    EXPECT_GT(up.y, slot.y);
    EXPECT_LT(up.y, slot.y + 20.0f);
    // The bubble hangs below it, on the screen.
    const Vector2<float> below = OnScreen(next->CornerLB()->get_global_position());
    EXPECT_GT(below.y - next->GetHeight() * 0.5f, up.y);
    EXPECT_GE(below.x, 0.0f);
    EXPECT_LE(below.x + next->GetWidth() * 0.5f, kWidth);
    EXPECT_LE(below.y, kHeight);
}

// Level 1's first hint stays on the group it teaches for as long as it shows, whatever the
// cannons' draws: at every moment the spotlight's centre lies on a monster of that group,
// the arrow's tip above it, and the bubble covers no monster of the field. A tap into the
// light then collects the group.
TEST_F(LevelOnScreen, LevelOnesFirstHintStaysOnItsGroupUntilTheTap)
{
    constexpr float Radius = 35.0f;
    for (const unsigned seed : {1u, 7u, 12345u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TearDown();
        SetUp();
        platform::seed_random(seed);
        StartLevel(ShippedLevel("level01"), "level01");
        Run(kStep);
        gameplay::Tutorial* tutorial = level_->GetTutorial();
        ASSERT_NE(tutorial, nullptr);
        gameplay::TutorialHint* first = tutorial->hints.front().get();
        const std::vector<Shape*> group = WaitingGroup(level_->shapes);
        ASSERT_EQ(group.size(), 3u);
        Node* spot = first->Scene()->find_child(vadu::Atom("Spot"), true);
        auto* bubble = dynamic_cast<gameplay::TutorialNode*>(first->Scene()->find_child(vadu::Atom("Frame"), true));
        ASSERT_NE(spot, nullptr);
        ASSERT_NE(bubble, nullptr);

        float elapsed = kStep;
        for (const float moment : {0.5f, 1.0f, 2.0f, 3.0f, 5.0f}) {
            SCOPED_TRACE("at " + std::to_string(moment) + " s");
            Run(moment - elapsed);
            elapsed = moment;
            ASSERT_EQ(tutorial->CurrentHint(), first);
            ASSERT_TRUE(tutorial->hintShowing);

            const Vector3 centre = spot->get_global_position();
            const bool onTheGroup = std::any_of(group.begin(), group.end(), [&](Shape* member) {
                const Vector3 at = member->GetNode()->get_global_position();
                return std::hypot(at.x - centre.x, at.y - centre.y) < Radius;
            });
            EXPECT_TRUE(onTheGroup) << "the spotlight's centre lies off the group: " << centre.x << ", " << centre.y;
            const Vector3 tip = bubble->get_global_position();
            EXPECT_NEAR(tip.x, centre.x, 1.0f);
            EXPECT_GT(tip.y, centre.y + Radius);

            const Vector3 corner = bubble->CornerLB()->get_global_position();
            for (Shape* shape : level_->shapes) {
                const Vector3 at = shape->GetNode()->get_global_position();
                const float dx = at.x - std::clamp(at.x, corner.x, corner.x + bubble->GetWidth());
                const float dy = at.y - std::clamp(at.y, corner.y, corner.y + bubble->GetHeight());
                EXPECT_GE(std::hypot(dx, dy), Radius)
                    << "the bubble covers a monster at " << at.x << ", " << at.y;
            }
        }

        // A tap in the middle of the light collects the group and brings the next hint.
        const Vector3 centre = spot->get_global_position();
        const Vector3 field = scene_->find_child(vadu::Atom("CharactersLayer"), false)->get_global_position();
        level_->Tap({centre.x - field.x, centre.y - field.y});
        for (Shape* member : group)
            EXPECT_TRUE(member->IsDead());
        EXPECT_EQ(tutorial->CurrentHint(), tutorial->hints.back().get());
        // The cannons fire again.
        Run(1.0f);
        EXPECT_GT(level_->shapes.size(), 0u);
    }
}

// Only the levels that teach something have a script of their own, and the others start
// without a word about one: level 1 loads its script, levels 2 and 3 have none and say
// nothing.
TEST_F(LevelOnScreen, OnlyALevelWithAScriptOfItsOwnLoadsOneAndTheOthersSayNothing)
{
    for (const std::string name : {"level01", "level02", "level03"}) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        test_support::LogCapture log;
        StartLevel(ShippedLevel(name), name);
        Run(kStep);
        EXPECT_EQ(level_->GetTutorial() != nullptr, name == "level01");
        EXPECT_EQ(log.text().find("Tutorial"), std::string::npos) << log.text();
    }
}

// Level 1's first hint holds the cannons only while a tap on its monster would collect the
// group, or may yet: once the monster's partners are gone it waits for a tap that can do
// nothing, and the cannons fire again, so the field fills and the level is not lost as stuck.
// So whenever the partners go: after the group has formed, or at the start, before the level
// has ever linked the three.
TEST_F(LevelOnScreen, LevelOnesFirstHintLetsTheCannonsGoOnceItsGroupCannotBeCollected)
{
    const struct {
        const char* when;
        float seconds;
    } cases[] = {{"after the group formed", 1.0f}, {"before the group ever linked", 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        TearDown();
        SetUp();
        StartLevel(ShippedLevel("level01"), "level01");
        gameplay::Tutorial* tutorial = level_->GetTutorial();
        ASSERT_NE(tutorial, nullptr);
        gameplay::TutorialHint* first = tutorial->hints.front().get();
        auto* middle = dynamic_cast<Shape*>(first->standsOn.get());
        ASSERT_NE(middle, nullptr);
        const std::vector<Shape*> placed(level_->shapes.begin(), level_->shapes.end());
        ASSERT_EQ(placed.size(), 3u);
        // Held: nothing comes while the group forms and waits.
        Run(c.seconds);
        EXPECT_EQ(level_->shapes.size(), 3u);
        EXPECT_TRUE(tutorial->HoldsCannons());
        EXPECT_EQ(WaitingGroup(level_->shapes).size(), c.seconds > 0.0f ? 3u : 1u);

        for (Shape* member : placed) {
            if (member != middle)
                member->Die();
        }
        // Longer than the idle check waits before it ends a field without a move.
        Run(5.0f);
        EXPECT_FALSE(level_->IsEnded());
        EXPECT_FALSE(tutorial->HoldsCannons());
        EXPECT_GT(level_->shapes.size(), 10u) << "the cannons did not fire again";
        EXPECT_FALSE(middle->IsDead());
        EXPECT_EQ(tutorial->CurrentHint(), first);
    }
}

// The first time mana runs low a hint points at the mana bar, the rest of the field dimmed
// around it. The player plays on in the red zone, where mana seldom comes back: the hint
// stays for a turn taken within its first second, and goes with the next one, leaving the
// field undimmed while mana is still low.
TEST_F(LevelOnScreen, TheLowManaHintGoesWithThePlayersNextTurn)
{
    StartLevel(level_files::Fixture("", NoSpawns));
    level_->World()->GetWorld().SetGravity(b2Vec2(0.0f, 0.0f));
    std::vector<std::vector<Shape*>> pairs;
    for (const float y : {150.0f, 300.0f, 450.0f}) {
        pairs.push_back({Add<gameplay::Monster>(300.0f, y, 0), Add<gameplay::Monster>(370.0f, y, 0)});
        Link(pairs.back());
    }
    level_->SetMana(16.5f);
    Run(0.5f);
    ASSERT_EQ(level_->GetTutorial(), nullptr);

    level_->Tap(pairs[0][0]->GetPosition());
    ASSERT_LE(level_->Mana(), 15.0f);
    gameplay::Tutorial* tutorial = level_->GetTutorial();
    ASSERT_NE(tutorial, nullptr);
    EXPECT_TRUE(tutorial->isManaDanger);
    EXPECT_TRUE(tutorial->hintShowing);
    Node* hint = tutorial->hints.front()->Scene();
    ASSERT_NE(hint->find_child(vadu::Atom("Spot"), true), nullptr) << "no dim around the mana bar";
    Run(0.6f);
    EXPECT_TRUE(hint->is_visible());

    level_->Tap(pairs[1][0]->GetPosition());
    Run(0.6f);
    EXPECT_TRUE(tutorial->hintShowing);
    EXPECT_TRUE(hint->is_visible());

    level_->Tap(pairs[2][0]->GetPosition());
    EXPECT_FALSE(tutorial->hintShowing);
    Run(0.6f);
    EXPECT_FALSE(hint->is_visible());
    EXPECT_LE(level_->Mana(), 15.0f);
    EXPECT_FALSE(level_->IsEnded());
}

// What a level leaves on the field when it ends (stones stay, as frozen monsters may) does
// not show through the level-end windows: within a window's panel, inside its rim, the
// frame is the same with and without the stones behind it.
TEST_F(LevelOnScreen, NothingLeftOnTheFieldShowsThroughTheLevelEndWindows)
{
    // Stones of the level file, as the level places them, in the panel's middle and near its
    // corners.
    std::string items;
    for (const Vector2<float> at : {Vector2<float>{330.0f, 420.0f}, Vector2<float>{480.0f, 320.0f},
                                    Vector2<float>{620.0f, 200.0f}}) {
        items += "<Item Name=\"Stone\"><Position><X>" + std::to_string(at.x) + "</X><Y>" + std::to_string(640.0f - at.y) +
                 "</Y></Position><asset_name>shapes/monsters/stone/Normal/9/land</asset_name></Item>";
    }
    StartLevel(level_files::Fixture(items, NoSpawns));
    std::vector<Shape*> stones(level_->shapes.begin(), level_->shapes.end());
    ASSERT_EQ(stones.size(), 3u);
    ASSERT_EQ(stones.front()->GetKind(), ShapeKind::Stone);
    Run(0.2f);
    for (const char* name : {"FinishWindow", "GameoverWindow"}) {
        SCOPED_TRACE(name);
        Node* window = scene_->find_child(vadu::Atom(name), true);
        ASSERT_NE(window, nullptr);
        const Vector3 waiting = window->get_position();
        window->set_position({0.0f, 0.0f, waiting.z});
        window->set_visible(true);
        auto* panel = dynamic_cast<Sprite*>(window->get_children().front());
        ASSERT_NE(panel, nullptr);
        // Its picture and words in place.
        Draw();
        // The panel's inside on the screen, its rim and rounded corners left out (16 pixels
        // of the half-size frame).
        const std::array<float, 4> rect = panel->get_global_rect();
        const Vector2<float> low = OnScreen({rect[0], rect[1], 0.0f});
        const Vector2<float> high = OnScreen({rect[0] + rect[2], rect[1] + rect[3], 0.0f});
        const int left = static_cast<int>(low.x) + 16;
        const int right = static_cast<int>(high.x) - 16;
        const int top = static_cast<int>(high.y) + 16;
        const int bottom = static_cast<int>(low.y) - 16;

        // The pixels inside the panel that the stones change visibly.
        const auto stones_shown = [&] {
            const gfx::PresentedFrame with = Draw();
            for (Shape* stone : stones)
                stone->GetNode()->set_visible(false);
            const gfx::PresentedFrame without = Draw();
            for (Shape* stone : stones)
                stone->GetNode()->set_visible(true);
            int changed = 0;
            for (int y = top; y <= bottom; ++y) {
                for (int x = left; x <= right; ++x) {
                    // Blending an opaque picture over others still rounds a channel by one.
                    if (Change(with, without, static_cast<size_t>(y) * with.width + static_cast<size_t>(x)) > 3)
                        ++changed;
                }
            }
            return changed;
        };
        EXPECT_EQ(stones_shown(), 0) << "pixels of the panel where the stones show through";
        window->set_visible(false);
        EXPECT_GT(stones_shown(), 500) << "the stones do not lie behind the panel";
        window->set_position(waiting);
    }
}

// The field's round bumper in the bottom right corner, which keeps the shapes from under the
// pause button, is drawn as a rock whose outline is the bumper's, over the scenery of a day,
// a night and the sea, on a 4:3 screen and a very wide one: what holds a shape up there is
// what the player sees. Monsters crowded into the corner (a row on the ground up to the right
// wall, and some dropped down that wall) come to rest clear of the button and its word, and
// every touch that holds one up from below, by a body of the field, lies on the ground or on
// the rock's picture. The rock is lit as the scenery around it: darkened with it at night.
// Golden frames: the corner (a cut of the frame) with the monsters at rest.
struct CornerSetUp {
    const char* what;
    // The frame, at half the window's size.
    int width;
    int height;
};

void PrintTo(const CornerSetUp& setUp, std::ostream* out)
{
    *out << setUp.what;
}

class CornerRockGolden : public LevelInFrame<CornerSetUp> {
protected:
    // Where the pause button and its word show, in the play area's pixels: left, bottom,
    // right, top.
    std::array<float, 4> PauseButtonBox()
    {
        Node* button = scene_->find_child(vadu::Atom("PauseButton"), true);
        Node* picture = button != nullptr ? button->find_child(vadu::Atom("Picture"), false) : nullptr;
        auto* word = button != nullptr ? dynamic_cast<Text*>(button->find_child(vadu::Atom("Label"), false)) : nullptr;
        if (picture == nullptr || word == nullptr)
            return {};
        const Vector3 field = scene_->find_child(vadu::Atom("CharactersLayer"), false)->get_global_position();
        const std::array<float, 4> rect = static_cast<Sprite*>(picture)->get_global_rect();
        const std::array<float, 4> letters = word->get_extent();
        const Vector3 at = word->get_global_position();
        return {std::min(rect[0], at.x + letters[0]) - field.x, std::min(rect[1], at.y + letters[1]) - field.y,
                std::max(rect[0] + rect[2], at.x + letters[2]) - field.x,
                std::max(rect[1] + rect[3], at.y + letters[3]) - field.y};
    }
};

TEST_P(CornerRockGolden, GoldenCornerWhereTheShapesRestOnTheRockTheyAreSeenOn)
{
    constexpr float MonsterRadius = 35.0f;
    const std::string water = R"(<Layer Name="Water"><Items><Item Name="WaterRectangle"><Position><X>0</X><Y>615</Y></Position>
        <Width>960</Width><Height>25</Height></Item></Items></Layer>)";
    const struct {
        const char* name;
        const char* type;
        std::string layers;
    } sceneries[] = {
        {"day", "BackgroundDay", ""},
        {"night", "BackgroundNight", water},
        {"underwater", "BackgroundUnderwater", ""},
    };
    // A row on the ground up to the right wall, and a column that falls down that wall;
    // neighbours differ in colour, so that no links pull them together.
    std::string crowd;
    for (int i = 0; i < 13; ++i)
        crowd += level_files::Shape("Row" + std::to_string(i), "Normal", i % 4, 925.0f - 71.0f * static_cast<float>(i), 35.0f);
    for (int i = 0; i < 4; ++i)
        crowd += level_files::Shape("Column" + std::to_string(i), "Normal", (i + 2) % 4, 925.0f, 300.0f + 80.0f * static_cast<float>(i));
    std::map<std::string, double> standingOut;
    for (const auto& scenery : sceneries) {
        SCOPED_TRACE(scenery.name);
        TearDown();
        SetUp();
        StartLevel(level_files::Fixture(crowd,
                                        std::string(NoSpawns) + R"(<Property Name="backgroundType"><string>)" +
                                            scenery.type + "</string></Property>",
                                        scenery.layers));
        auto* bumper = dynamic_cast<physics::Circle*>(level_->World()->FindNode(vadu::Atom("PauseCorner")));
        ASSERT_NE(bumper, nullptr);
        const Vector2<float> centre = bumper->GetPosition();
        const float radius = bumper->GetRadius();
        Node* rock = scene_->find_child(vadu::Atom("CornerRock"), true);
        ASSERT_NE(rock, nullptr);

        // The rock's picture: what changes when it is hidden, the monsters hidden too. Where
        // it lies is found with the rock at full light: at night it is nearly as dark as the
        // scenery behind it.
        auto* rockPicture = dynamic_cast<Sprite*>(rock);
        ASSERT_NE(rockPicture, nullptr);
        const std::vector<Shape*> monsters(level_->shapes.begin(), level_->shapes.end());
        ASSERT_EQ(monsters.size(), 17u);
        for (Shape* shape : monsters)
            shape->GetNode()->set_visible(false);
        const gfx::PresentedFrame shown = Draw();
        const Vector3 tint = rockPicture->get_colour();
        rockPicture->set_color(1.0f, 1.0f, 1.0f);
        const gfx::PresentedFrame lit = Draw();
        rockPicture->set_color(tint.x, tint.y, tint.z);
        rock->set_visible(false);
        const gfx::PresentedFrame hidden = Draw();
        rock->set_visible(true);
        for (Shape* shape : monsters)
            shape->GetNode()->set_visible(true);
        const auto drawn = [&](const Vector2<float>& point) {
            const Vector2<float> pixel = FieldPixel(point);
            const auto x = static_cast<uint32_t>(pixel.x);
            const auto y = static_cast<uint32_t>(pixel.y);
            return x < lit.width && y < lit.height && Change(lit, hidden, size_t{y} * lit.width + x) > 30;
        };
        // How bright the rock shows beside the ground next to it (a band from the ground up
        // to 40 above it, left of the rock), as the scenery lights both; compared below.
        {
            double rockLight = 0.0;
            double groundLight = 0.0;
            int rockPixels = 0;
            int groundPixels = 0;
            for (uint32_t y = 0; y < shown.height; ++y) {
                for (uint32_t x = 0; x < shown.width; ++x) {
                    const size_t pixel = size_t{y} * shown.width + x;
                    const Vector2<float> point = FieldPoint({static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f});
                    if (std::hypot(point.x - centre.x, point.y - centre.y) < radius) {
                        if (Change(lit, hidden, pixel) > 30) {
                            rockLight += Luma(shown, pixel);
                            ++rockPixels;
                        }
                    } else if (point.x > centre.x - radius - 60.0f && point.x < centre.x - radius - 4.0f &&
                               point.y > 2.0f && point.y < 40.0f) {
                        groundLight += Luma(shown, pixel);
                        ++groundPixels;
                    }
                }
            }
            ASSERT_GT(rockPixels, 0);
            ASSERT_GT(groundPixels, 0);
            standingOut[scenery.name] = (rockLight / rockPixels) / (groundLight / groundPixels);
        }

        // Its outline is the bumper's, along the quarter a shape can reach (the right wall
        // stands on the bumper's middle): just inside is rock, just outside is not.
        for (int degrees = 92; degrees <= 178; degrees += 4) {
            const float angle = static_cast<float>(degrees) * 3.14159265f / 180.0f;
            const Vector2<float> way{std::cos(angle), std::sin(angle)};
            const Vector2<float> inside{centre.x + (radius - 5.0f) * way.x, centre.y + (radius - 5.0f) * way.y};
            const Vector2<float> outside{centre.x + (radius + 5.0f) * way.x, centre.y + (radius + 5.0f) * way.y};
            EXPECT_TRUE(drawn(inside)) << "no rock at " << degrees << " degrees, inside the bumper";
            EXPECT_FALSE(drawn(outside)) << "rock at " << degrees << " degrees, outside the bumper";
        }

        Run(5.0f);

        const std::array<float, 4> button = PauseButtonBox();
        ASSERT_GT(button[0], 850.0f) << "the button is no longer in the bottom right corner";
        ASSERT_LT(button[1], 60.0f);
        int onRock = 0;
        for (Shape* shape : monsters) {
            ASSERT_FALSE(shape->IsDead());
            const Vector2<float> p = shape->GetPosition();
            const float dx = p.x - std::clamp(p.x, button[0], button[2]);
            const float dy = p.y - std::clamp(p.y, button[1], button[3]);
            EXPECT_GE(std::hypot(dx, dy), MonsterRadius) << "a monster rests over the pause button at " << p.x << ", " << p.y;
            for (const physics::Contact& contact : shape->GetContacts()) {
                // Bodies of the field carry no shape; a touch that holds the monster up lies
                // below its middle.
                if (!contact.touching || contact.other == nullptr || contact.other->UserPointer != nullptr ||
                    contact.point.y > p.y - MonsterRadius * 0.3f)
                    continue;
                if (contact.other == bumper) {
                    ++onRock;
                    // A little into the bumper from where they touch.
                    const float inward = 3.0f / radius;
                    EXPECT_TRUE(drawn({contact.point.x + (centre.x - contact.point.x) * inward,
                                       contact.point.y + (centre.y - contact.point.y) * inward}))
                        << "a monster at " << p.x << ", " << p.y << " rests on the bumper where no rock is drawn";
                } else {
                    EXPECT_NEAR(contact.point.y, 0.0f, 1.0f)
                        << "a monster at " << p.x << ", " << p.y << " is held up by something not drawn";
                }
            }
        }
        EXPECT_GT(onRock, 0) << "no monster came to rest on the rock";

        // The corner, from well left of the bumper to past the right wall, and from below
        // the ground (a frame taller than the layout shows more there) to well above it.
        const gfx::PresentedFrame frame = Draw();
        const Vector2<float> topLeft = FieldPixel({centre.x - 3.6f * radius, centre.y + 3.2f * radius});
        const Vector2<float> bottomRight = FieldPixel({centre.x + 1.6f * radius, centre.y - 0.6f * radius});
        const auto left = static_cast<uint32_t>(std::max(topLeft.x, 0.0f));
        const auto top = static_cast<uint32_t>(std::max(topLeft.y, 0.0f));
        const auto right = std::min(static_cast<uint32_t>(bottomRight.x), frame.width);
        const auto bottom = std::min(static_cast<uint32_t>(bottomRight.y), frame.height);
        golden::expect_frame(golden::crop(frame, left, top, right - left, bottom - top), golden_scene::golden_folder(),
                             std::string("corner_rock_") + scenery.name + "_" + GetParam().what);
    }
    // At night the scenery is darkened, and the rock with it; under the sea the scenery has
    // its own light. In neither does the rock stand out from the ground beside it more than by
    // day (drawn as by day at night, it was the brightest thing after the moon, three times
    // as bright as the ground there).
    for (const char* scenery : {"night", "underwater"}) {
        EXPECT_LE(standingOut[scenery], standingOut["day"])
            << scenery << ": the rock is " << standingOut[scenery] << " times as bright as the ground beside it, by day "
            << standingOut["day"];
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, CornerRockGolden,
                         ::testing::Values(CornerSetUp{"1024x768", 512, 384}, CornerSetUp{"3840x1080", 1920, 540}),
                         [](const ::testing::TestParamInfo<CornerSetUp>& info) {
                             return std::string("Screen") + info.param.what;
                         });

// Every piece the player must see lies in front of what it covers: frames of the real scene
// with the piece and with it hidden differ over the covered picture's middle.
TEST_F(LevelOnScreen, EveryPieceShowsInFrontOfWhatItCovers)
{
    using gameplay::Monster;
    const std::string still = R"(<Property Name="maxShapeCount"><string>0</string></Property>
        <Property Name="starCountGoal"><string>5</string></Property>
        <Property Name="disableLightning"><string>1</string></Property>)";
    struct Cover {
        Node* piece = nullptr;
        Node* covered = nullptr;
    };
    struct Case {
        const char* what;
        std::string shapes;
        std::function<Cover()> play;
        bool glass = false;
    };
    const auto node = [](Shape* shape) { return shape != nullptr ? shape->GetNode() : nullptr; };
    const Case cases[] = {
        {"a lightning bolt over the monster it strikes",
         level_files::Shape("Power", "LightningPowerup", 0, 300, 300) + level_files::Shape("A", "Normal", 0, 365, 300) +
             level_files::Shape("B", "Normal", 0, 430, 300),
         [&] {
             Run(kStep);
             level_->Tap(level_->shapes[0]->GetPosition());
             Run(0.1f);
             Node* layer = scene_->find_child(vadu::Atom("CharactersLayer"), false);
             Node* bolt = layer != nullptr ? layer->find_child(vadu::Atom("Lightning Element"), false) : nullptr;
             return Cover{bolt, node(level_->shapes[1])};
         }},
        {"a lightning power-up's bolt picture over its monster", level_files::Shape("Power", "LightningPowerup", 2, 300, 300),
         [&] {
             Run(kStep);
             Node* own = node(ShapeOfKind(ShapeKind::Bomb));
             return Cover{own != nullptr ? own->find_child(vadu::Atom("Bomb"), false) : nullptr, own};
         }},
        {"a starred monster over a plain monster it overlaps",
         level_files::Shape("Star", "Starred", 1, 300, 300) + level_files::Shape("Plain", "Normal", 2, 335, 300),
         [&] {
             // Born, the star has its full size; the bodies have moved apart by then.
             Run(0.6f);
             Overlap(*node(ShapeOfKind(ShapeKind::Monster)), *node(ShapeOfKind(ShapeKind::Starred)));
             return Cover{node(ShapeOfKind(ShapeKind::Starred)), node(ShapeOfKind(ShapeKind::Monster))};
         }},
        {"a soap bubble over the monster it holds", level_files::Shape("Bubble", "SoapBubblePowerup", 0, 300, 300),
         [&] {
             Run(kStep);
             auto* monster = dynamic_cast<Monster*>(level_->shapes[0]);
             return Cover{monster->GetOverlays().front(), monster->GetNode()};
         }},
        {"an ice cube over its frozen monster", level_files::Shape("Frozen", "IceCubePowerup", 0, 300, 300),
         [&] {
             Run(kStep);
             auto* monster = dynamic_cast<Monster*>(level_->shapes[0]);
             return Cover{monster->GetOverlays().front(), monster->GetNode()};
         },
         true},
        {"the bottle picture over its resting monster", level_files::Shape("Carrier", "LifePowerup", 1, 300, 300),
         [&] {
             Run(kStep);
             auto* bottle = dynamic_cast<gameplay::Bottle*>(level_->shapes[0]);
             return Cover{bottle->GetBottleNode(), bottle->GetNode()};
         }},
        {"the flying mana bottle over a monster it passes",
         level_files::Shape("Carrier", "LifePowerup", 1, 300, 300) + level_files::Shape("A", "Normal", 1, 365, 300) +
             level_files::Shape("Blue", "Normal", 2, 300, 400),
         [&] {
             Run(kStep);
             Shape* blue = level_->shapes[2];
             level_->Tap(level_->shapes[0]->GetPosition());
             Run(kStep);
             // The flying copy is the one child of the bar that the scene did not bring.
             Node* bar = scene_->find_child(vadu::Atom("ManaBar"), true);
             Node* flying = nullptr;
             for (Node* child : bar->get_children()) {
                 if (child->get_name() == vadu::Atom("Carrier"))
                     flying = child;
             }
             // Over the blue monster, away from the collected ones it leaves.
             if (flying != nullptr)
                 Overlap(*flying, *node(blue));
             return Cover{flying, node(blue)};
         }},
        {"the starred monster flown home over its slot",
         level_files::Shape("Star", "Starred", 3, 400, 40) + level_files::Shape("Mate", "Normal", 3, 465, 40),
         [&] {
             Run(0.5f);
             level_->Tap(level_->shapes[0]->GetPosition());
             Run(1.2f);
             Sprite* slot = level_->GetLevelHud()->GetMonstersBar().Slots()[0];
             return Cover{slot->get_child_count() == 1 ? slot->get_children().front() : nullptr, slot};
         }},
        {"the win's bonus label over the starred monster it pays for", level_files::Shape("Star", "Starred", 1, 200, 200),
         [&] {
             Run(kStep);
             level_->StartFinish();
             for (int i = 0; i < 600 && Copies("BonusLabel").empty(); ++i)
                 Run(kStep);
             Run(0.3f);
             const std::vector<Text*> labels = Copies("BonusLabel");
             if (labels.size() != 1)
                 return Cover{};
             EXPECT_EQ(labels[0]->get_text(), vadu::WString(u"+200"));
             return Cover{labels[0], node(ShapeOfKind(ShapeKind::Starred))};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        StartLevel(level_files::Fixture(c.shapes, still));
        level_->World()->GetWorld().SetGravity(b2Vec2(0.0f, 0.0f));
        const Cover cover = c.play();
        ASSERT_NE(cover.piece, nullptr);
        ASSERT_NE(cover.covered, nullptr);
        EXPECT_GE(ShownOver(*cover.piece, *cover.covered, c.glass), 8);
    }
}

// A click where a monster is drawn collects its group, whatever the window's shape: the
// frame shows the scene unstretched at one scale both ways (more of it at the sides of a
// wider window, above and below a taller one), and the pointer's axes reach as far. The
// windows are the layout's 960 x 640, a wide 1280 x 800 and a 1024 x 768, at half size.
TEST_F(LevelOnScreen, AClickReachesTheMonsterDrawnUnderThePointerInWindowsOfEveryShape)
{
    InWindowsOfEveryShape(level_files::Fixture("", NoSpawns), [&] {
        // Two pairs far apart, towards opposite corners of the field.
        const std::vector<Shape*> low{Add<gameplay::Monster>(140.0f, 130.0f, 0),
                                      Add<gameplay::Monster>(210.0f, 130.0f, 0)};
        const std::vector<Shape*> high{Add<gameplay::Monster>(820.0f, 500.0f, 2),
                                       Add<gameplay::Monster>(750.0f, 500.0f, 2)};
        Link(low);
        Link(high);
        vadu::input::hard::windows::Mouse mouse;
        mouse.set_client_size(height_, width_);
        for (const std::vector<Shape*>* pair : {&high, &low}) {
            Shape* target = pair->front();
            // Where its picture shows: the frame with it against the frame without it.
            const gfx::PresentedFrame with = Draw();
            target->GetNode()->set_visible(false);
            const gfx::PresentedFrame without = Draw();
            target->GetNode()->set_visible(true);
            const std::array<int, 4> box = Difference(with, without);
            ASSERT_LE(box[0], box[2]) << "the monster is not drawn";
            const int x = (box[0] + box[2] + 1) / 2;
            const int y = (box[1] + box[3] + 1) / 2;

            mouse.on_move(x, y);
            const auto axisX = static_cast<float>(vadu::input::Manager::get_value("Mouse", "Axis_X"));
            const auto axisY = static_cast<float>(vadu::input::Manager::get_value("Mouse", "Axis_Y"));
            const std::optional<Vector2<float>> point = level_->FieldPoint(axisX, axisY);
            ASSERT_TRUE(point.has_value());
            // Within a frame pixel or so of the monster's middle (a frame pixel is two of
            // the field's).
            EXPECT_NEAR(point->x, target->GetPosition().x, 3.0f);
            EXPECT_NEAR(point->y, target->GetPosition().y, 3.0f);

            mouse.on_button_down(0);
            mouse.on_button_up(0);
            vadu::input::Manager::dispatch();
            for (Shape* shape : *pair)
                EXPECT_TRUE(shape->IsDead());
        }
        EXPECT_EQ(level_->Chain().StepNumber(), 2);
    });
}

// A tap a few pixels off a monster, or on a frozen monster's ice cube where the cube is drawn
// past the monster's body, collects the group the player aimed at, though another monster's
// broad-phase box holds the point: that of a neighbour resting against the monster (the boxes
// of touching shapes overlap), of one flying at it (a fast body's box is stretched far ahead of
// it), or of one resting against the frozen monster (which, frozen in place, is a static body).
// Each case is a linked pair of one colour on the floor, the aimed monster and its partner to
// its left, and a neighbour of another colour; the neighbour stays.
TEST_F(LevelOnScreen, ANearMissCollectsTheGroupItWasAimedAt)
{
    constexpr float Pi = 3.14159265f;
    constexpr float Radius = 35.0f;
    struct Case {
        const char* what;
        bool frozen;
        float x;
        // The neighbour, from the aimed monster's middle, and its velocity (pixels a second).
        Vector2<float> neighbour;
        Vector2<float> velocity;
        // The tap, from the aimed monster's middle after a frame.
        Vector2<float> tap;
    };
    const auto off = [&](float pixels, float degrees) {
        return Vector2<float>{(Radius + pixels) * std::cos(degrees * Pi / 180.0f),
                              (Radius + pixels) * std::sin(degrees * Pi / 180.0f)};
    };
    const Case cases[] = {
        {"5 px off, beside a resting neighbour", false, 150.0f, {70.0f, 0.0f}, {}, off(5.0f, 34.0f)},
        {"5 px off, ahead of a neighbour flying at it", false, 450.0f, {150.0f, 0.0f}, {-900.0f, 0.0f},
         off(5.0f, 0.0f)},
        {"on the ice cube's corner, 11 px off the frozen monster", true, 750.0f, {70.0f, 0.0f}, {}, {33.5f, 31.5f}},
    };
    StartLevel(level_files::Fixture("", NoSpawns));
    level_->ManaValue().Set(100.0f);
    struct Placed {
        Shape* aimed;
        Shape* partner;
        Shape* neighbour;
    };
    std::vector<Placed> placed;
    for (const Case& c : cases) {
        Shape* neighbour = Add<gameplay::Monster>(c.x + c.neighbour.x, Radius + c.neighbour.y, 3);
        neighbour->GetBody()->SetLinearVelocity(b2Vec2(c.velocity.x / 30.0f, c.velocity.y / 30.0f));
        Shape* aimed = nullptr;
        if (c.frozen) {
            auto* frozen = new gameplay::FrozenMonster(level_->World(), vadu::Atom("Frozen"), 2, 1);
            frozen->SetPosition({c.x, Radius});
            frozen->SetRootNode(scene_);
            level_->shapes.push_back(frozen);
            aimed = frozen;
        } else {
            aimed = Add<gameplay::Monster>(c.x, Radius, 2);
        }
        Shape* partner = Add<gameplay::Monster>(c.x - 2.0f * Radius, Radius, 2);
        Link({aimed, partner});
        placed.push_back({aimed, partner, neighbour});
    }
    // A frame: the flying neighbour's box stretches ahead of it.
    Run(kStep);

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Placed& p = placed[i];
        SCOPED_TRACE(c.what);
        const Vector2<float> middle = p.aimed->GetPosition();
        const Vector2<float> point{middle.x + c.tap.x, middle.y + c.tap.y};
        physics::World& world = *level_->World();
        const b2Vec2 q(point.x / world.GetPixelsInMeter(), point.y / world.GetPixelsInMeter());
        // The neighbour's box holds the point, no shape does, and the aimed monster's edge
        // lies a few pixels off.
        struct Boxes : b2QueryCallback {
            bool ReportFixture(b2Fixture* fixture) override
            {
                bodies.push_back(fixture->GetBody());
                return true;
            }
            std::vector<b2Body*> bodies;
        } boxes;
        world.GetWorld().QueryAABB(&boxes, b2AABB{q, q});
        ASSERT_NE(std::find(boxes.bodies.begin(), boxes.bodies.end(), p.neighbour->GetBody()), boxes.bodies.end())
            << "the neighbour's box does not hold the point";
        ASSERT_EQ(world.Pick(point, 0.0f), nullptr) << "the point is on a shape";
        const float edge = std::hypot(c.tap.x, c.tap.y) - Radius;
        if (c.frozen) {
            // Off the monster's body by more than a near miss, on the cube as it is drawn: the
            // frame with the cube differs there from the frame without it.
            for (const Shape* shape : level_->shapes) {
                const Vector2<float> at = shape->GetPosition();
                ASSERT_GT(std::hypot(point.x - at.x, point.y - at.y) - Radius, physics::World::NearMissReach);
            }
            auto* monster = static_cast<gameplay::FrozenMonster*>(p.aimed);
            ASSERT_EQ(monster->GetOverlays().size(), 1u);
            Node* cube = monster->GetOverlays().front();
            const gfx::PresentedFrame with = Draw();
            cube->set_visible(false);
            const gfx::PresentedFrame without = Draw();
            cube->set_visible(true);
            const Vector2<float> pixel = FieldPixel(point);
            const size_t at = static_cast<size_t>(pixel.y) * with.width + static_cast<size_t>(pixel.x);
            ASSERT_GT(Change(with, without, at), 12) << "the cube is not drawn at the point";
        } else {
            ASSERT_GT(edge, 1.0f);
            ASSERT_LT(edge, 9.0f);
        }

        level_->Tap(point);
        EXPECT_TRUE(p.aimed->IsDead()) << "the tap at " << point.x << ", " << point.y << " did not collect the group";
        EXPECT_TRUE(p.partner->IsDead());
        EXPECT_FALSE(p.neighbour->IsDead());
    }
}


// The pictures an overlaid monster wears over its body: its ice cubes or its bubbles.
enum class Overlay { IceCubes, Bubbles };

// Where a picture the build drew into the program's data shows something: the alpha of each
// of its pixels, its bottom row first, as its quad lays it out from the bottom edge up.
class PictureAlpha {
public:
    explicit PictureAlpha(const char* path)
    {
        std::ifstream in(std::filesystem::path(QUILLO_PROGRAM_DATA_PARENT) / "data" / path, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        vadu::pictureformat::DecompressorPng png(bytes.data(), bytes.size());
        width = png.get_width(0);
        height = png.get_height(0);
        if (width <= 0 || height <= 0)
            return;
        png.reset(vadu::pictureformat::format_bgra, 0);
        std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
        alpha_.reserve(static_cast<size_t>(width) * height);
        for (int32_t y = 0; y < height; ++y) {
            png.unpack(row.data());
            for (int32_t x = 0; x < width; ++x)
                alpha_.push_back(row[static_cast<size_t>(x) * 4 + 3]);
        }
    }
    // 0 outside the picture.
    uint8_t At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0;
        return alpha_[static_cast<size_t>(y) * width + x];
    }

    int32_t width = 0;
    int32_t height = 0;

private:
    std::vector<uint8_t> alpha_;
};

// A monster wearing ice cubes or bubbles, its partner to its left, and a neighbour of another
// colour with a partner of its own beyond it, each pair linked.
struct OverlaidField {
    gameplay::Monster* monster;
    Shape* partner;
    Shape* neighbour;
    Shape* neighbourPartner;
};

class OverlaidOnScreen : public LevelOnScreen {
protected:
    static constexpr float Radius = 35.0f;
    static constexpr float Pi = 3.14159265f;
    enum class Drawn { Yes, No, Edge };

    // Deletes every shape of the field.
    void ClearField()
    {
        for (Shape* shape : level_->shapes)
            delete shape;
        level_->shapes.clear();
    }

    // The monster wearing `count` overlays at a play-area point, alone.
    gameplay::Monster* AddOverlaid(Overlay overlay, int count, const Vector2<float>& at)
    {
        gameplay::Monster* monster = nullptr;
        if (overlay == Overlay::IceCubes)
            monster = new gameplay::FrozenMonster(level_->World(), vadu::Atom("Overlaid"), 2, count);
        else
            monster = new gameplay::SoapBubble(level_->World(), vadu::Atom("Overlaid"), 2, static_cast<float>(count));
        monster->SetPosition(at);
        monster->SetRootNode(scene_);
        level_->shapes.push_back(monster);
        return monster;
    }

    // The field of a case: the overlaid monster at `at`, the neighbour `distance` from its
    // middle at an angle, every picture arrived.
    OverlaidField Place(Overlay overlay, int count, const Vector2<float>& at, float distance, float degrees)
    {
        ClearField();
        const Vector2<float> toward{std::cos(degrees * Pi / 180.0f), std::sin(degrees * Pi / 180.0f)};
        OverlaidField field{};
        field.monster = AddOverlaid(overlay, count, at);
        field.partner = Add<gameplay::Monster>(at.x - 2.0f * Radius, at.y, 2);
        field.neighbour = Add<gameplay::Monster>(at.x + distance * toward.x, at.y + distance * toward.y, 3);
        field.neighbourPartner = Add<gameplay::Monster>(at.x + (distance + 2.0f * Radius) * toward.x,
                                                        at.y + (distance + 2.0f * Radius) * toward.y, 3);
        Link({field.monster, field.partner});
        Link({field.neighbour, field.neighbourPartner});
        Draw();
        return field;
    }

    // Whether an overlay's picture shows at a play-area point, as the build drew it and the
    // level lays it out (its quad at the overlay's place and scale): its pixel there and the
    // eight round it all show something (Yes), or none does (No); else the point lies on the
    // picture's soft edge.
    Drawn DrawnAt(const PictureAlpha& picture, Sprite& overlay, const Vector2<float>& point)
    {
        const Vector3 at = level_->FieldToScene(point);
        const std::array<float, 4> rect = overlay.get_global_rect();
        const Vector3 place = overlay.get_global_position();
        const Vector3 scale = overlay.get_scale();
        const float left = place.x + (rect[0] - place.x) * scale.x;
        const float bottom = place.y + (rect[1] - place.y) * scale.y;
        const auto x = static_cast<int>(std::floor((at.x - left) / (rect[2] * scale.x) * picture.width));
        const auto y = static_cast<int>(std::floor((at.y - bottom) / (rect[3] * scale.y) * picture.height));
        int shown = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx)
                shown += picture.At(x + dx, y + dy) > 0;
        }
        return shown == 9 ? Drawn::Yes : shown == 0 ? Drawn::No : Drawn::Edge;
    }
    // The same over every overlay the monster wears.
    Drawn DrawnAt(const PictureAlpha& picture, gameplay::Monster& monster, const Vector2<float>& point)
    {
        bool edge = false;
        for (Node* node : monster.GetOverlays()) {
            auto* overlay = dynamic_cast<Sprite*>(node);
            if (overlay == nullptr)
                continue;
            const Drawn drawn = DrawnAt(picture, *overlay, point);
            if (drawn == Drawn::Yes)
                return Drawn::Yes;
            edge = edge || drawn == Drawn::Edge;
        }
        return edge ? Drawn::Edge : Drawn::No;
    }

    // The play-area rectangle (left, bottom, right, top) of the monster's first, largest
    // overlay's quad.
    std::array<float, 4> Quad(gameplay::Monster& monster)
    {
        auto* overlay = dynamic_cast<Sprite*>(monster.GetOverlays().front());
        const std::array<float, 4> rect = overlay->get_global_rect();
        const Vector3 place = overlay->get_global_position();
        const Vector3 scale = overlay->get_scale();
        const Vector3 origin = level_->FieldToScene({0.0f, 0.0f});
        const float left = place.x + (rect[0] - place.x) * scale.x - origin.x;
        const float bottom = place.y + (rect[1] - place.y) * scale.y - origin.y;
        return {left, bottom, left + rect[2] * scale.x, bottom + rect[3] * scale.y};
    }

    // How far a point lies off a shape's outline (below 0: on the shape).
    static float Off(const Shape& shape, const Vector2<float>& point)
    {
        const Vector2<float> at = shape.GetPosition();
        return std::hypot(point.x - at.x, point.y - at.y) - Radius;
    }
};

// A frozen monster's ice cubes and a soap bubble's bubbles are drawn larger than the monster's
// body, the cube as a square with rounded corners, the bubble as a round ring over a clear
// disc. A tap takes what is drawn under it: a shape's body takes the point; else a cube or a
// bubble where its picture shows, for its monster, the neighbour's outline nearer or not; else
// the shape whose outline lies nearest within a near miss; else nothing, the corners of a
// cube's or a bubble's square picture, where nothing is drawn, included. Every point of the
// pictures' quads and a few pixels round them, against where the build drew each picture
// (its pixels that show something, at the overlay's place and scale), for one and two cubes
// and one and two bubbles (the second drawn smaller), the neighbour touching the monster
// beside it or on its diagonal, or with a gap on the diagonal that puts the cube's rounded
// corner within a near miss of the neighbour. Points on a picture's soft edge, or within half
// a pixel of an outline or of the reach, are left out. Then, through the level's tap, a point
// drawn nearer the neighbour's outline than the monster's collects the monster's group, and a
// point off the picture within a near miss of the neighbour the neighbour's.
TEST_F(OverlaidOnScreen, ATapOnAnIceCubeOrABubbleTakesItsMonsterWhereItIsDrawnAndOnlyThere)
{
    constexpr float Reach = physics::World::NearMissReach;
    const PictureAlpha cube("shapes/ice_cube.png");
    const PictureAlpha bubble("shapes/bubble.png");
    ASSERT_GT(cube.width, 0);
    ASSERT_GT(bubble.width, 0);
    struct Kind {
        const char* what;
        Overlay overlay;
        int count;
    } const kinds[] = {
        {"one ice cube", Overlay::IceCubes, 1},
        {"two ice cubes", Overlay::IceCubes, 2},
        {"one bubble", Overlay::Bubbles, 1},
        {"two bubbles", Overlay::Bubbles, 2},
    };
    struct Neighbour {
        const char* what;
        float distance;
        float degrees;
    } const neighbours[] = {
        {"touching it beside", 2.0f * Radius, 0.0f},
        {"touching it on the diagonal", 2.0f * Radius, 45.0f},
        {"with a gap on the diagonal", 95.0f, 45.0f},
    };
    StartLevel(level_files::Fixture("", NoSpawns));
    const Vector2<float> at{300.0f, 300.0f};
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        const PictureAlpha& picture = kind.overlay == Overlay::IceCubes ? cube : bubble;
        // The picture lies on the screen where the test lays it out: the box of what the
        // overlays change in the frame is that of their pixels that show something.
        {
            ClearField();
            gameplay::Monster* alone = AddOverlaid(kind.overlay, kind.count, at);
            const gfx::PresentedFrame with = Draw();
            for (Node* overlay : alone->GetOverlays())
                overlay->set_visible(false);
            const gfx::PresentedFrame without = Draw();
            const std::array<int, 4> changed = Difference(with, without);
            for (Node* overlay : alone->GetOverlays())
                overlay->set_visible(true);
            const std::array<float, 4> quad = Quad(*alone);
            std::array<float, 4> shown{quad[2], quad[3], quad[0], quad[1]};
            for (float y = quad[1] + 0.5f; y < quad[3]; y += 1.0f) {
                for (float x = quad[0] + 0.5f; x < quad[2]; x += 1.0f) {
                    if (DrawnAt(picture, *alone, {x, y}) == Drawn::No)
                        continue;
                    shown = {std::min(shown[0], x), std::min(shown[1], y), std::max(shown[2], x),
                             std::max(shown[3], y)};
                }
            }
            const Vector2<float> topLeft = FieldPixel({shown[0], shown[3]});
            const Vector2<float> bottomRight = FieldPixel({shown[2], shown[1]});
            EXPECT_NEAR(changed[0], topLeft.x, 1.5f);
            EXPECT_NEAR(changed[1], topLeft.y, 1.5f);
            EXPECT_NEAR(changed[2], bottomRight.x, 1.5f);
            EXPECT_NEAR(changed[3], bottomRight.y, 1.5f);
        }
        int drawnNearerTheNeighbour = 0;
        int clearNearTheNeighbour = 0;
        for (const Neighbour& neighbour : neighbours) {
            SCOPED_TRACE(std::string("the neighbour ") + neighbour.what);
            OverlaidField field = Place(kind.overlay, kind.count, at, neighbour.distance, neighbour.degrees);
            const std::array<float, 4> quad = Quad(*field.monster);
            std::optional<Vector2<float>> onTheDrawing;
            std::optional<Vector2<float>> offTheDrawing;
            for (float y = quad[1] - 6.5f; y < quad[3] + 6.0f; y += 1.0f) {
                for (float x = quad[0] - 6.5f; x < quad[2] + 6.0f; x += 1.0f) {
                    const Vector2<float> point{x, y};
                    // The shape whose outline lies nearest, and how far off it the point lies.
                    Shape* nearest = nullptr;
                    float nearestOff = 0.0f;
                    float secondOff = std::numeric_limits<float>::max();
                    for (Shape* shape : level_->shapes) {
                        const float off = Off(*shape, point);
                        if (nearest == nullptr || off < nearestOff) {
                            secondOff = nearest == nullptr ? secondOff : nearestOff;
                            nearest = shape;
                            nearestOff = off;
                        } else {
                            secondOff = std::min(secondOff, off);
                        }
                    }
                    if (std::fabs(nearestOff) < 0.5f)
                        continue;
                    const Drawn drawn = DrawnAt(picture, *field.monster, point);
                    const physics::Node* expected = nullptr;
                    const char* why = "";
                    if (nearestOff < 0.0f) {
                        expected = nearest;
                        why = "on a shape's body";
                    } else if (drawn == Drawn::Yes) {
                        expected = field.monster;
                        why = "where the overlay is drawn, on no body";
                        if (Off(*field.neighbour, point) < Off(*field.monster, point)) {
                            ++drawnNearerTheNeighbour;
                            onTheDrawing = onTheDrawing.value_or(point);
                        }
                    } else if (drawn == Drawn::Edge || std::fabs(nearestOff - Reach) < 0.5f ||
                               secondOff - nearestOff < 0.5f) {
                        continue;
                    } else if (nearestOff <= Reach) {
                        expected = nearest;
                        why = "off the overlay, a near miss";
                        const bool inQuad = x > quad[0] && x < quad[2] && y > quad[1] && y < quad[3];
                        if (nearest == field.neighbour && inQuad) {
                            ++clearNearTheNeighbour;
                            offTheDrawing = offTheDrawing.value_or(point);
                        }
                    } else {
                        why = "off the overlay and out of reach";
                    }
                    const physics::Node* picked = level_->PickAt(point);
                    const auto name = [&](const physics::Node* node) {
                        return std::string(node == nullptr                     ? "nothing"
                                           : node == field.monster             ? "the overlaid monster"
                                           : node == field.partner             ? "its partner"
                                           : node == field.neighbour           ? "the neighbour"
                                           : node == field.neighbourPartner    ? "the neighbour's partner"
                                                                                : "another body");
                    };
                    EXPECT_EQ(picked, expected) << "the point " << x - at.x << ", " << y - at.y
                                                << " from the monster's middle, " << why << ", took "
                                                << name(picked) << ", not " << name(expected);
                }
            }

            // Through the level's tap.
            if (onTheDrawing) {
                SCOPED_TRACE("a tap on the overlay nearer the neighbour");
                field = Place(kind.overlay, kind.count, at, neighbour.distance, neighbour.degrees);
                level_->ManaValue().Set(100.0f);
                const size_t overlays = field.monster->GetOverlays().size();
                level_->Tap(*onTheDrawing);
                // Of two cubes the collect melts one, and the monster stays.
                EXPECT_TRUE(field.monster->IsDead() || (kind.overlay == Overlay::IceCubes &&
                                                        field.monster->GetOverlays().size() == overlays - 1))
                    << "the tap at " << onTheDrawing->x - at.x << ", " << onTheDrawing->y - at.y
                    << " from the monster's middle did not collect its group";
                EXPECT_TRUE(field.partner->IsDead());
                EXPECT_FALSE(field.neighbour->IsDead());
                EXPECT_FALSE(field.neighbourPartner->IsDead());
            }
            if (offTheDrawing) {
                SCOPED_TRACE("a tap off the overlay's drawing, a near miss of the neighbour");
                field = Place(kind.overlay, kind.count, at, neighbour.distance, neighbour.degrees);
                level_->ManaValue().Set(100.0f);
                level_->Tap(*offTheDrawing);
                EXPECT_TRUE(field.neighbour->IsDead());
                EXPECT_TRUE(field.neighbourPartner->IsDead());
                EXPECT_FALSE(field.monster->IsDead());
                EXPECT_FALSE(field.partner->IsDead());
            }
        }
        EXPECT_GT(drawnNearerTheNeighbour, 0) << "no point drawn on the overlay lay nearer the neighbour";
        EXPECT_GT(clearNearTheNeighbour, 0) << "no point off the overlay's drawing lay in reach of the neighbour";
    }
    ClearField();
}

// A click on a bubble where its ring is drawn past the monster's body, nearer a neighbour of
// another colour than the monster, collects the bubble's group, whatever the window's shape:
// the pointer lands on a pixel of the frame where the ring shows. The windows are the
// layout's 960 x 640, a wide 1280 x 800 and a 1024 x 768, at half size.
TEST_F(OverlaidOnScreen, AClickOnABubblesRingBesideAnotherGroupCollectsTheBubblesGroupInWindowsOfEveryShape)
{
    constexpr float Reach = physics::World::NearMissReach;
    const PictureAlpha bubble("shapes/bubble.png");
    ASSERT_GT(bubble.width, 0);
    InWindowsOfEveryShape(level_files::Fixture("", NoSpawns), [&] {
        level_->ManaValue().Set(100.0f);
        const OverlaidField field = Place(Overlay::Bubbles, 1, {480.0f, 300.0f}, 2.0f * Radius, 0.0f);
        Node* ring = field.monster->GetOverlays().front();
        const gfx::PresentedFrame with = Draw();
        ring->set_visible(false);
        const gfx::PresentedFrame without = Draw();
        ring->set_visible(true);

        vadu::input::hard::windows::Mouse mouse;
        mouse.set_client_size(height_, width_);
        std::optional<Vector2<float>> aimed;
        for (uint32_t y = 0; y < with.height && !aimed; ++y) {
            for (uint32_t x = 0; x < with.width && !aimed; ++x) {
                if (Change(with, without, static_cast<size_t>(y) * with.width + x) == 0)
                    continue;
                mouse.on_move(static_cast<int>(x), static_cast<int>(y));
                const auto axisX = static_cast<float>(vadu::input::Manager::get_value("Mouse", "Axis_X"));
                const auto axisY = static_cast<float>(vadu::input::Manager::get_value("Mouse", "Axis_Y"));
                const std::optional<Vector2<float>> point = level_->FieldPoint(axisX, axisY);
                if (!point || DrawnAt(bubble, *field.monster, *point) != Drawn::Yes)
                    continue;
                const float offMonster = Off(*field.monster, *point);
                const float offNeighbour = Off(*field.neighbour, *point);
                if (offMonster > 1.0f && offNeighbour > 1.0f && offNeighbour < offMonster - 1.0f &&
                    offNeighbour < Reach - 1.0f && Off(*field.partner, *point) > Reach + 1.0f)
                    aimed = point;
            }
        }
        ASSERT_TRUE(aimed.has_value()) << "no pixel of the ring lies nearer the neighbour";

        mouse.on_button_down(0);
        mouse.on_button_up(0);
        vadu::input::Manager::dispatch();
        EXPECT_TRUE(field.monster->IsDead()) << "the click at " << aimed->x << ", " << aimed->y
                                             << " did not collect the bubble's group";
        EXPECT_TRUE(field.partner->IsDead());
        EXPECT_FALSE(field.neighbour->IsDead());
        EXPECT_FALSE(field.neighbourPartner->IsDead());
    });
}

} // namespace

namespace {

// A question box's Yes and No (each a button with its label under it) stand in the middle
// of the room its question leaves below: as far below the question as above the box's
// bottom edge, with their labels well inside the box. Both boxes of the game are measured
// on the screen, each piece by the pixels it changes.
TEST_F(LevelOnScreen, QuestionBoxesCentreTheirYesAndNoBelowTheQuestion)
{
    struct Box {
        const char* scene;
        const char* question;
        const char* buttons[2];
    } const boxes[] = {
        {"data/screens/game.scene", "DialogText", {"dialogYes", "dialogNo"}},
        {"data/mainmenu/mainmenu.scene", "Text", {"DialogYes", "DialogNo"}},
    };
    Node* parent = scene_->get_parent();
    for (const Box& box : boxes) {
        SCOPED_TRACE(box.scene);
        // The box's scene alone in the frame.
        for (Node* child : parent->get_children()) {
            if (child != camera_)
                child->set_visible(false);
        }
        Node* scene = vadu::lib3d::node::create_from_resource(vadu::Atom("Box"), parent,
                                                              vadu::filesystem::String(box.scene, true));
        ASSERT_NE(scene, nullptr);
        for (Node* child : scene->get_children())
            child->set_visible(false);
        Node* dialog = scene->find_child(vadu::Atom("YesNoDialog"), true);
        ASSERT_NE(dialog, nullptr);
        dialog->set_visible(true);
        auto* question = dynamic_cast<Text*>(dialog->find_child(vadu::Atom(box.question), false));
        ASSERT_NE(question, nullptr);
        question->set_text(vadu::WString(u"Leave this level?"), false);

        // The pixels a node changes when it is shown.
        const auto shown = [&](Node* node) {
            golden_scene::pump_pictures([&] { return golden_scene::pictures_ready(*scene); });
            node->set_visible(false);
            const gfx::PresentedFrame without = Draw();
            node->set_visible(true);
            return Difference(without, Draw());
        };
        Node* picture = dialog->find_child(vadu::Atom("DialogPanel"), false);
        ASSERT_NE(picture, nullptr);
        const std::array<int, 4> panel = shown(picture);
        const std::array<int, 4> asked = shown(question);
        for (const char* name : box.buttons) {
            SCOPED_TRACE(name);
            Node* button = dialog->find_child(vadu::Atom(name), false);
            ASSERT_NE(button, nullptr);
            Node* label = button->find_child(vadu::Atom("Label"), false);
            ASSERT_NE(label, nullptr);
            const std::array<int, 4> block = shown(button);
            const std::array<int, 4> under = shown(label);
            ASSERT_LE(block[1], block[3]);
            ASSERT_LE(under[1], under[3]);
            const int above = block[1] - asked[3] - 1;
            const int below = panel[3] - block[3] - 1;
            EXPECT_NEAR(above, below, 2) << "rows between the question and the button: " << above
                                         << ", between the label and the box's bottom edge: " << below;
            // Eight rows of the half-size frame: sixteen pixels of the game.
            EXPECT_GE(panel[3] - under[3] - 1, 8) << "the label sits on the box's bottom edge";
            EXPECT_GT(under[0], panel[0]);
            EXPECT_LT(under[2], panel[2]);
        }
        scene->set_visible(false);
    }
}

} // namespace
