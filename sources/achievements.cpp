#include "sources/achievements.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sources/achievement_kinds.h"
#include "sources/gameplay/action_manager.h"
#include "sources/gameplay/actions.h"
#include "sources/gameplay/cheat_codes.h"
#include "sources/gameplay/level_settings.h"
#include "sources/gameplay/link_graph.h"
#include "sources/gameplay/node_helpers.h"
#include "sources/gameplay/running_level.h"
#include "sources/gameplay/shape.h"
#include "sources/gameplay/shell_services.h"
#include "sources/player_profile.h"
#include "sources/profile_manager.h"
#include "sources/profile_stream.h"
#include "sources/shell_files.h"
#include "vadu/converter.h"
#include "vadu/exception.h"
#include "vadu/font/text.h"
#include "vadu/lib3d/node/node.h"
#include "vadu/lib3d/node/registry.h"
#include "vadu/lib3d/node/sprite.h"
#include "vadu/log.h"
#include "vadu/xml_document.h"

namespace {

const char* const LoadFunction = "AchievementCollection::LoadAchievement";

const gameplay::LevelProfile& RecordOf(gameplay::RunningLevel& level)
{
    static const gameplay::LevelProfile none;
    const gameplay::LevelProfile* record = level.Record();
    return record != nullptr ? *record : none;
}

vadu::String Quoted(const vadu::String& value, const vadu::String& name)
{
    return "\"" + value + "\" in achievement " + name;
}

float WaterOf(gameplay::RunningLevel& level)
{
    return level.Settings().GetWaterLevel();
}

} // namespace

// The popup.

void AchievementStackView::Show(vadu::lib3d::node::Node* item)
{
    ++shownCount;
    if (item == nullptr)
        return;
    if (shownCount > 1) {
        const int step = static_cast<int>(gameplay::ShellServices::Get().GetScale() * 100.0f);
        const vadu::math::Vector3 old = item->get_position();
        vadu::math::Vector3 moved = old;
        moved.y -= static_cast<float>((shownCount - 1) * step);
        if (moved.y != old.y)
            item->set_position(moved);
    }
    auto* sequence = new SequenceAction(new FadeAction(item, 0.1f, 0),
                                                  new DelayAction(3.0f),
                                                  new FadeAction(item, 0.5f, 1));
    sequence->SetOnFinished([this](BaseAnimation*) { OnPopupFinished(); });
    ActionManager::Global().RunAction(item, sequence, vadu::Atom(AnimationTag));
}

void AchievementStackView::OnPopupFinished()
{
    --shownCount;
}

// One achievement.

vadu::lib3d::node::Node* AchievementBase::CreateScreenItem()
{
    if (popupParent == nullptr)
        return nullptr;
    vadu::lib3d::node::Node* item = vadu::lib3d::node::create_from_resource(
        vadu::Atom(), popupParent, vadu::filesystem::String(AchievementCollection::PopupScene, true));
    if (vadu::lib3d::node::Text* label = gameplay::FindText(item, "Label"))
        label->set_text(title, false);
    if (vadu::lib3d::node::Sprite* picture = gameplay::FindSprite(item, "Picture")) {
        const vadu::String path = vadu::String(AchievementCollection::PictureFolder) + textureSrc;
        if (textureFrame.empty())
            picture->set_texture(path, false);
        else
            picture->set_atlas_texture(path, vadu::Atom(textureFrame));
    }
    return item;
}

void AchievementBase::Unlock()
{
    gameplay::ShellServices::Get().Play(gameplay::SoundId::AchievementUnlock);
    achieved = true;
    if (popupParent == nullptr)
        return;
    vadu::lib3d::node::Node* item = CreateScreenItem();
    if (owner != nullptr && owner->GetStackView() != nullptr)
        owner->GetStackView()->Show(item);
}

bool AchievementBase::TakesPart(gameplay::RunningLevel& level) const
{
    const gameplay::LevelProfile& record = RecordOf(level);
    if (levelType != -1 && levelType != level.Settings().backgroundType)
        return false;
    if (levelMode != -1 && levelMode != record.mode)
        return false;
    for (const vadu::String& excluded : excludedLevels) {
        if (excluded == record.fileName)
            return false;
    }
    return true;
}

// The collection.

int AchievementCollection::NextTypeId()
{
    static int next = 0;
    return next++;
}

AchievementCollection* AchievementCollection::Current()
{
    ProfileManager* manager = ProfileManager::Instance();
    if (manager == nullptr || manager->current == nullptr)
        return nullptr;
    return &manager->current->achievements;
}

AchievementCollection::AchievementCollection()
{
    Build(vadu::filesystem::String(FilePath, true));
}

AchievementCollection::AchievementCollection(const vadu::filesystem::String& path)
{
    Build(path);
}

AchievementCollection::~AchievementCollection()
{
    // The popups' sequences call back into the stack view.
    if (stack_)
        ActionManager::Global().StopActionsByTag(vadu::Atom(AchievementStackView::AnimationTag));
}

template <typename K>
void AchievementCollection::Register(const char* name, const vadu::xml::parser::Node* root,
                                     gameplay::CheatCodes* codes)
{
    auto kind = std::make_unique<K>();
    K* achievement = kind.get();
    achievement->owner = this;
    // Kept even without an element, so the profile entry still finds the right kind.
    achievement->name = name;
    achievements_[TypeId<K>()] = std::move(kind);
    if (root != nullptr)
        LoadAchievement(name, *achievement, *root);

    if (codes == nullptr)
        return;
    gameplay::CheatCodes::Matcher& matcher =
        codes->AddCode(std::make_unique<gameplay::CheatCodes::Matcher>(vadu::String("pleko") + name), alive_);
    std::weak_ptr<bool> alive = alive_;
    matcher.listeners.Connect([alive, achievement] {
        if (!alive.expired())
            achievement->Unlock();
    });
}

void AchievementCollection::Build(const vadu::filesystem::String& path)
{
    std::unique_ptr<vadu::xml::parser::Document> document;
    vadu::xml::parser::Node root;
    const std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path);
    // The achievements still count and are saved without their file; only what the screen
    // and the popups show of them is missing.
    const vadu::String withoutTexts =
        "; the achievements show without titles, descriptions or pictures and take part in every level";
    if (!bytes) {
        vadu::logs::write(vadu::logs::WithoutLog::standard_error, "Achievements: \"", path.get_text(),
                          "\" could not be read", withoutTexts, "\n");
    } else {
        document = std::make_unique<vadu::xml::parser::Document>(bytes->data(), bytes->size());
        root = document->get_root();
        if (root.is_null())
            vadu::logs::write(vadu::logs::WithoutLog::standard_error, "Achievements: \"", path.get_text(),
                              "\" does not parse (", document->get_error(), ")", withoutTexts, "\n");
    }
    const vadu::xml::parser::Node* rootPointer = root.is_null() ? nullptr : &root;
    // Asked once for the whole collection: without a keyboard (tools, tests) each ask
    // would fail again, by an exception, for every achievement.
    gameplay::CheatCodes* codes = nullptr;
    try {
        codes = &gameplay::CheatCodes::Instance();
    } catch (const vadu::Gluck&) {
        // No keyboard: no codes to type.
    }
#define QUILLO_REGISTER_KIND(K) Register<K>(K::Name, rootPointer, codes);
    QUILLO_ACHIEVEMENT_KINDS(QUILLO_REGISTER_KIND)
#undef QUILLO_REGISTER_KIND
}

void AchievementCollection::LoadAchievement(const vadu::String& name, AchievementBase& achievement,
                                            const vadu::xml::parser::Node& root)
{
    vadu::xml::parser::Node element;
    for (const vadu::xml::parser::Node& candidate : root.get_children("Achievement")) {
        if (candidate.get_attribute("Name") == name) {
            element = candidate;
            break;
        }
    }
    if (element.is_null()) {
        vadu::logs::write(vadu::logs::WithoutLog::standard_error, "Achievements: no \"Achievement\" element named ",
                          name, "\n");
        return;
    }
    achievement.name = name;
    vadu::converter::convert(element.get_attribute("Index"), &achievement.index);
    const vadu::xml::parser::Node title = element.find_child("Title");
    if (!title.is_null())
        achievement.title = title.get_attribute_w("Value");
    const vadu::xml::parser::Node description = element.find_child("Description");
    if (description.is_null())
        throw vadu::Gluck(LoadFunction, "No data in Description");
    achievement.description = description.GetValueW();

    const vadu::xml::parser::Node type = element.find_child("LevelType");
    if (!type.is_null()) {
        const vadu::String value = type.get_attribute("Value");
        if (value == "Day")
            achievement.levelType = LevelTypeDay;
        else if (value == "Night")
            achievement.levelType = LevelTypeNight;
        else if (value == "Underwater")
            achievement.levelType = LevelTypeUnderwater;
        else
            throw vadu::Gluck(LoadFunction, "Unknown level type " + Quoted(value, name));
    }
    const vadu::xml::parser::Node mode = element.find_child("LevelMode");
    if (!mode.is_null()) {
        const vadu::String value = mode.get_attribute("Value");
        if (value == "Standard")
            achievement.levelMode = gameplay::Standard;
        else if (value == "Zen")
            achievement.levelMode = gameplay::Zen;
        else
            throw vadu::Gluck(LoadFunction, "Unknown level mode " + Quoted(value, name));
    }
    for (const vadu::xml::parser::Node& excluded : element.get_children("ExcludeLevel")) {
        const vadu::String file = excluded.get_attribute("FileName");
        if (file.empty())
            throw vadu::Gluck(LoadFunction, "Unknown level name " + Quoted(file, name));
        achievement.excludedLevels.push_back(file);
    }
    const vadu::xml::parser::Node texture = element.find_child("Texture");
    if (!texture.is_null()) {
        achievement.textureSrc = texture.get_attribute("Src");
        achievement.textureFrame = texture.get_attribute("Frame");
    }
}

AchievementBase* AchievementCollection::FindByType(int typeId) const
{
    const auto found = achievements_.find(typeId);
    return found != achievements_.end() ? found->second.get() : nullptr;
}

AchievementBase* AchievementCollection::GetByIndex(int i) const
{
    if (i < 0 || i >= Count())
        return nullptr;
    auto it = achievements_.begin();
    std::advance(it, i);
    return it->second.get();
}

void AchievementCollection::SetLevel(vadu::lib3d::node::Node* sceneNode)
{
    // The old view's popups still run in the global manager; their callbacks would reach
    // the deleted view.
    if (stack_)
        ActionManager::Global().StopActionsByTag(vadu::Atom(AchievementStackView::AnimationTag));
    stack_ = sceneNode != nullptr ? std::make_unique<AchievementStackView>() : nullptr;
    for (auto& [id, achievement] : achievements_)
        achievement->popupParent = sceneNode;
}

void AchievementCollection::OnLevelStart(gameplay::RunningLevel& level)
{
    const bool disabled = level.Settings().disableAchievements;
    for (auto& [id, achievement] : achievements_) {
        if (!disabled && !achievement->achieved && achievement->TakesPart(level)) {
            achievement->active = true;
            achievement->OnLevelStart(level);
        } else {
            achievement->active = false;
        }
    }
}

void AchievementCollection::OnShapesUpdated(gameplay::RunningLevel& level, float dt)
{
    if (level.Settings().disableAchievements)
        return;
    for (auto& [id, achievement] : achievements_) {
        if (achievement->IsWatching() && achievement->TakesPart(level))
            achievement->OnShapesUpdated(level, dt);
    }
}

void AchievementCollection::OnLevelStep(gameplay::RunningLevel& level, const gameplay::ShapeChain& chain)
{
    if (level.Settings().disableAchievements)
        return;
    for (auto& [id, achievement] : achievements_) {
        if (achievement->IsWatching() && achievement->TakesPart(level))
            achievement->OnLevelStep(level, chain);
    }
}

void AchievementCollection::OnLevelEnd(gameplay::RunningLevel& level)
{
    if (level.Settings().disableAchievements)
        return;
    for (auto& [id, achievement] : achievements_) {
        if (achievement->IsWatching() && achievement->TakesPart(level))
            achievement->OnLevelEnd(level);
    }
}

void AchievementCollection::OnLevelFrame()
{
    if (auto* hungry = Find<AchievementHungryFish>())
        hungry->nearFish.clear();
}

void AchievementCollection::FishReached(gameplay::Shape& shape)
{
    auto* feed = Find<AchievementFeedTheFish>();
    if (feed != nullptr && feed->IsWatching() && shape.IsKind(gameplay::ShapeKind::Starred)) {
        ++feed->fedCount;
        if (feed->fedCount >= 10)
            feed->Unlock();
    }
}

void AchievementCollection::FishNear(gameplay::Shape& shape)
{
    auto* hungry = Find<AchievementHungryFish>();
    if (hungry != nullptr && hungry->IsWatching() && shape.GetKind() == gameplay::ShapeKind::Starred)
        hungry->nearFish.push_back(&shape);
}

void AchievementCollection::ChainCollected(const std::vector<gameplay::Shape*>& chain)
{
    auto* mafia = Find<AchievementMonsterMafia>();
    if (mafia == nullptr || !mafia->IsWatching())
        return;
    int starred = 0;
    for (const gameplay::Shape* shape : chain) {
        if (shape != nullptr && shape->GetKind() == gameplay::ShapeKind::Starred && ++starred == 3) {
            mafia->Unlock();
            return;
        }
    }
}

void AchievementCollection::UnderwaterChainCollected(int size)
{
    auto* caviar = Find<AchievementCaviar>();
    if (caviar != nullptr && caviar->IsWatching() && size > 5)
        caviar->Unlock();
}

void AchievementCollection::StarCollected(gameplay::RunningLevel&, gameplay::Shape& monster)
{
    auto* hungry = Find<AchievementHungryFish>();
    if (hungry == nullptr || !hungry->IsWatching())
        return;
    for (const gameplay::Shape* near : hungry->nearFish) {
        if (near == &monster) {
            hungry->Unlock();
            return;
        }
    }
}

void AchievementCollection::StarLost(gameplay::RunningLevel& level, gameplay::Shape& monster)
{
    const bool underWater = monster.GetPosition().y <= WaterOf(level);
    auto* overboard = Find<AchievementOverboard>();
    if (overboard != nullptr && overboard->IsWatching() && underWater) {
        const std::vector<gameplay::Shape*>* links = level.Links().Neighbours(&monster);
        if (links == nullptr || links->empty())
            overboard->Unlock();
    }
    auto* diving = Find<AchievementMassDiving>();
    if (diving != nullptr && diving->IsWatching() && underWater) {
        ++diving->divedCount;
        if (diving->divedCount == 10)
            diving->Unlock();
    }
    auto* unscathed = Find<AchievementComeThroughUnscathed>();
    if (unscathed != nullptr && unscathed->IsWatching() && underWater)
        unscathed->active = false;
}

void AchievementCollection::ShapeLeft(gameplay::RunningLevel& level, gameplay::Shape& shape)
{
    auto* fly = Find<AchievementLetemFly>();
    if (fly == nullptr || !fly->IsWatching())
        return;
    const gameplay::PlayArea& area = level.Settings().playArea;
    if (shape.GetPosition().y > area.y + area.height) {
        ++fly->levelCount;
        if (fly->total + fly->levelCount >= 150)
            fly->Unlock();
    }
}

void AchievementCollection::RockLeft(gameplay::RunningLevel& level, gameplay::Shape& rock)
{
    const bool underWater = rock.GetPosition().y <= WaterOf(level);
    auto* anchor = Find<AchievementRustyAnchor>();
    if (anchor != nullptr && anchor->IsWatching() && underWater)
        anchor->Unlock();
    auto* scrap = Find<AchievementScrapMetal>();
    if (scrap != nullptr && scrap->IsWatching() && underWater) {
        ++scrap->sunkCount;
        if (scrap->sunkCount > 2)
            scrap->Unlock();
    }
}

// The profile's block.

namespace {

// Reads a profile's achievement block from a memory stream's bytes, from its place on, by
// offsets into the bytes, so that it can look ahead of an entry and read it again with
// another length; the stream is moved on to where the reading ended.
class BlockReader {
public:
    using Kinds = std::map<int, std::unique_ptr<AchievementBase>>;
    using Reading = AchievementCollection::BlockReading;

    BlockReader(const Kinds& kinds, ProfileMemoryStream& stream, bool whole)
        : kinds_(kinds), stream_(stream), bytes_(stream.bytes()), whole_(whole), at_(Place())
    {
    }

    Reading Read();

private:
    // The block's layout: the entry count, then per entry the name's length, the name, the
    // achieved byte and the kind's data tag; counts and tags are u32s.
    static constexpr size_t CountBytes = 4;
    static constexpr size_t AchievedBytes = 1;
    static constexpr size_t TagBytes = 4;
    static constexpr size_t AfterNameBytes = AchievedBytes + TagBytes;

    // An entry as the game writes it: a kind's name, an achieved byte of 0 or 1 and the
    // kind's tag. No kind keeps data after its tag: the next entry starts at `end`.
    struct Entry {
        AchievementBase* kind;
        uint8_t achieved;
        uint32_t tag;
        size_t end;
    };

    size_t Place() const { return bytes_.size() - stream_.left(); }
    bool U8At(size_t at, uint8_t& value) const;
    bool U32At(size_t at, uint32_t& value) const;
    // The kind of the name of that length at that place; null for none.
    AchievementBase* Named(size_t at, uint32_t length) const;
    // The entry whose name of that length starts at nameAt, when it reads as the game writes it.
    std::optional<Entry> WrittenAt(size_t nameAt, uint32_t length) const;
    // The look-ahead: whether that many entries from `at` read as the game writes them and,
    // in a file whose version promises every field, the file ends after them (a file that
    // may be shorter may end between two); their kinds go to `later`.
    bool InStep(size_t at, uint32_t entries, std::vector<const AchievementBase*>* later) const;
    // How many entries from `at` read as the game writes them up to the end of the file;
    // none when one does not.
    std::optional<uint32_t> EntriesToTheEnd(size_t at) const;
    // The kinds that can stand where an entry of a damaged name does: between the kinds of
    // the entries around it in the game's order (those read before it, `later` after it),
    // and named by no other entry.
    std::vector<AchievementBase*> KindsInPlace(const std::vector<const AchievementBase*>& later) const;
    // For an entry whose name's length reads no kind's name: the entry read with another
    // length, when one kind's name alone stands at nameAt and reads the entry and the
    // entries after it in step.
    std::optional<Entry> WithAnotherLength(size_t nameAt, uint32_t after) const;
    int TypeIdOf(const AchievementBase* kind) const;

    // Reads entry `index` of `count`; false when the reading ends there.
    bool ReadEntry(uint32_t index, uint32_t count);
    // The entries read before the damage stay in the reading: they lie before it in the file.
    bool Stop(const vadu::String& reason);
    // An end where a promised field should be: quiet for files that may be shorter.
    bool EndsEarly();
    Reading Done();

    const Kinds& kinds_;
    ProfileMemoryStream& stream_;
    const std::vector<uint8_t>& bytes_;
    const bool whole_;
    size_t at_;
    Reading reading_;
    std::set<const AchievementBase*> readWhole_;
};

bool BlockReader::U8At(size_t at, uint8_t& value) const
{
    if (at >= bytes_.size())
        return false;
    value = bytes_[at];
    return true;
}

bool BlockReader::U32At(size_t at, uint32_t& value) const
{
    if (at > bytes_.size() || bytes_.size() - at < sizeof(uint32_t))
        return false;
    value = uint32_t(bytes_[at]) | uint32_t(bytes_[at + 1]) << 8 | uint32_t(bytes_[at + 2]) << 16 |
            uint32_t(bytes_[at + 3]) << 24;
    return true;
}

AchievementBase* BlockReader::Named(size_t at, uint32_t length) const
{
    if (at > bytes_.size() || bytes_.size() - at < length)
        return nullptr;
    for (const auto& [id, kind] : kinds_)
        if (kind->name.size() == length && (length == 0 || std::memcmp(kind->name.data(), &bytes_[at], length) == 0))
            return kind.get();
    return nullptr;
}

std::optional<BlockReader::Entry> BlockReader::WrittenAt(size_t nameAt, uint32_t length) const
{
    AchievementBase* kind = Named(nameAt, length);
    Entry entry{kind, 0, 0, nameAt + length + AfterNameBytes};
    if (kind == nullptr || !U8At(nameAt + length, entry.achieved) ||
        !U32At(nameAt + length + AchievedBytes, entry.tag) || entry.achieved > 1 || entry.tag != kind->GetDataTag())
        return std::nullopt;
    return entry;
}

bool BlockReader::InStep(size_t at, uint32_t entries, std::vector<const AchievementBase*>* later) const
{
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t length = 0;
        if (!U32At(at, length))
            return !whole_;
        const std::optional<Entry> entry = WrittenAt(at + CountBytes, length);
        if (!entry)
            return false;
        if (later != nullptr)
            later->push_back(entry->kind);
        at = entry->end;
    }
    return !whole_ || at == bytes_.size();
}

std::optional<uint32_t> BlockReader::EntriesToTheEnd(size_t at) const
{
    uint32_t entries = 0;
    for (; at < bytes_.size(); ++entries) {
        uint32_t length = 0;
        const std::optional<Entry> entry = U32At(at, length) ? WrittenAt(at + CountBytes, length) : std::nullopt;
        if (!entry)
            return std::nullopt;
        at = entry->end;
    }
    return entries;
}

int BlockReader::TypeIdOf(const AchievementBase* kind) const
{
    for (const auto& [id, achievement] : kinds_)
        if (achievement.get() == kind)
            return id;
    return -1;
}

std::vector<AchievementBase*> BlockReader::KindsInPlace(const std::vector<const AchievementBase*>& later) const
{
    const int after = reading_.entries.empty() ? -1 : TypeIdOf(reading_.entries.back().first);
    const int before = later.empty() ? INT_MAX : TypeIdOf(later.front());
    std::vector<AchievementBase*> kinds;
    for (const auto& [id, owned] : kinds_) {
        AchievementBase* kind = owned.get();
        const bool namedElsewhere =
            std::find(later.begin(), later.end(), kind) != later.end() ||
            std::any_of(reading_.entries.begin(), reading_.entries.end(),
                        [&](const std::pair<AchievementBase*, bool>& entry) { return entry.first == kind; });
        if (id > after && id < before && !namedElsewhere)
            kinds.push_back(kind);
    }
    return kinds;
}

std::optional<BlockReader::Entry> BlockReader::WithAnotherLength(size_t nameAt, uint32_t after) const
{
    std::optional<Entry> found;
    for (const auto& [id, kind] : kinds_) {
        const std::optional<Entry> entry = WrittenAt(nameAt, uint32_t(kind->name.size()));
        if (!entry || entry->kind != kind.get() || !InStep(entry->end, after, nullptr))
            continue;
        if (found)
            return std::nullopt;
        found = entry;
    }
    return found;
}

bool BlockReader::Stop(const vadu::String& reason)
{
    reading_.stop = reason;
    return false;
}

bool BlockReader::EndsEarly()
{
    if (whole_)
        reading_.stop = "the file ends inside the achievements";
    return false;
}

BlockReader::Reading BlockReader::Done()
{
    reading_.everyKind = readWhole_.size() == kinds_.size();
    stream_.skip(static_cast<uint32_t>(at_ - Place()));
    return std::move(reading_);
}

BlockReader::Reading BlockReader::Read()
{
    uint32_t count = 0;
    if (!U32At(at_, count)) {
        EndsEarly();
        return Done();
    }
    at_ += CountBytes;
    for (uint32_t i = 0; i < count; ++i)
        if (!ReadEntry(i, count))
            return Done();
    // Entries after the count that read in step to the end of the file, every one before
    // them read whole: the count was damaged, not all of them.
    if (reading_.damage.empty() && at_ < bytes_.size()) {
        if (const std::optional<uint32_t> more = EntriesToTheEnd(at_)) {
            const uint32_t entries = count + *more;
            reading_.damage.push_back({vadu::format("the achievement count %u stops short of the %u entries that read "
                                                    "in step to the end of the file: all are read",
                                                    count, entries),
                                       false});
            for (uint32_t i = count; i < entries; ++i)
                if (!ReadEntry(i, entries))
                    break;
        }
    }
    return Done();
}

bool BlockReader::ReadEntry(uint32_t index, uint32_t count)
{
    uint32_t length = 0;
    if (!U32At(at_, length))
        return EndsEarly();
    const size_t nameAt = at_ + CountBytes;
    at_ = nameAt;
    const bool inFile = length <= bytes_.size() - nameAt;
    AchievementBase* found = inFile ? Named(nameAt, length) : nullptr;
    uint8_t achieved = 0;
    uint32_t tag = 0;
    bool read = false;
    if (inFile) {
        at_ += length;
        read = U8At(at_, achieved) && U32At(at_ + AchievedBytes, tag);
        if (read)
            at_ += AfterNameBytes;
    }
    const uint32_t after = count - index - 1;
    // Every name this game writes is one of its kinds: another name is a damaged entry (or
    // one of a game with other kinds). When the entries after it read in step, its length
    // was not damaged, and neither was anything after its name: a letter was.
    if (found == nullptr) {
        const vadu::String noKind =
            inFile ? vadu::format("achievement %u of %u has a name no achievement has", index + 1, count)
                   : vadu::format("the achievement name's length %u runs past the end of the file", length);
        std::vector<const AchievementBase*> later;
        if (read && InStep(at_, after, &later)) {
            // The one kind there with a name of the entry's length and the entry's tag takes
            // it. Without one the entry is dropped: an achieved one is lost when a kind could
            // have stood there.
            const std::vector<AchievementBase*> kinds = KindsInPlace(later);
            const auto fits = [&](const AchievementBase* kind) {
                return kind->name.size() == length && kind->GetDataTag() == tag;
            };
            if (std::count_if(kinds.begin(), kinds.end(), fits) != 1) {
                reading_.damage.push_back(
                    {noKind + "; the entries after it read in step: only it is dropped", achieved != 0 && !kinds.empty()});
                return true;
            }
            found = *std::find_if(kinds.begin(), kinds.end(), fits);
            reading_.damage.push_back({noKind + ", in the place of " + found->name + ": read as " + found->name, false});
        } else if (const std::optional<Entry> entry = WithAnotherLength(nameAt, after)) {
            // The length was damaged: the names come from the game's own list, and one of
            // them stands there with the entries after it in step.
            found = entry->kind;
            achieved = entry->achieved;
            tag = entry->tag;
            at_ = entry->end;
            read = true;
            reading_.damage.push_back({vadu::format("achievement %u of %u has the name length %u, which reads no "
                                                    "achievement's name; with %u it reads ",
                                                    index + 1, count, length, unsigned(found->name.size())) +
                                           found->name + " and the entries after it read in step",
                                       false});
        } else {
            return Stop(noKind);
        }
    }
    if (!read)
        return EndsEarly();
    // The byte has its size whatever it holds, so the entries after it are still read in
    // step: only this one is lost.
    if (achieved > 1) {
        reading_.damage.push_back({vadu::format("the achievement %s has the achieved byte %u, read as not achieved",
                                                found->name.c_str(), achieved),
                                   true});
        achieved = 0;
    }
    reading_.entries.emplace_back(found, achieved != 0);
    if (tag != found->GetDataTag()) {
        const vadu::String otherTag = vadu::format("the achievement %s has the data tag %u instead of %u",
                                                   found->name.c_str(), tag, found->GetDataTag());
        if (!InStep(at_, after, nullptr))
            return Stop(otherTag);
        reading_.damage.push_back({otherTag + "; the entries after it read in step", false});
        readWhole_.insert(found);
        return true;
    }
    stream_.skip(static_cast<uint32_t>(at_ - Place()));
    if (!found->ReadData(stream_))
        return Stop(vadu::format("the achievement %s's data does not read", found->name.c_str()));
    at_ = Place();
    readWhole_.insert(found);
    return true;
}

} // namespace

void AchievementCollection::Write(ProfileStream& stream) const
{
    stream.WriteU32(static_cast<uint32_t>(achievements_.size()));
    for (const auto& [id, achievement] : achievements_) {
        stream.WriteString(achievement->name);
        stream.WriteU8(achievement->achieved ? 1 : 0);
        stream.WriteU32(achievement->GetDataTag());
        achievement->WriteData(stream);
    }
}

AchievementCollection::BlockReading AchievementCollection::ReadBlock(ProfileMemoryStream& stream, bool whole) const
{
    return BlockReader(achievements_, stream, whole).Read();
}
