/*
 * Store screen that fills buttons Button1..ButtonN from catalogue records 0..N-1. A short
 * catalogue disables and hides the offers past its end. The first offer's click pushes the "Like"
 * screen. Any other offer grants its purchase's points and Zen flag to the current profile, saves
 * at once and shows a one-line message built from the "store_bought" phrase. ZenStoreScreen binds
 * two buttons to fixed records with handlers of its own.
 */
#include "sources/Screens/store_screen.h"

#include <cstdio>
#include <string>

#include "game/screen.h"
#include "game/text_service.h"

#include "sources/gameplay/node_helpers.h"
#include "sources/profile_manager.h"
#include "vadu/font/text.h"
#include "vadu/lib3d/node/node.h"
#include "vadu/lib3d/node/sprite.h"
#include "vadu/log.h"

// Each "\n" or "\t" escape and each newline, tab or return becomes a single space, with no space
// at the start. Only the first "%s" of the phrase is replaced. For example, "Big\npack  " in "You
// bought %s!" gives "You bought Big pack!".
std::u16string BoughtMessage(const std::u16string& phrase, const vadu::WString& offerText)
{
    // The offer's text is written for its button, in lines; the message has one line.
    std::u16string text;
    const char16_t* at = offerText.data();
    const char16_t* end = at + offerText.size();
    for (; at != end; ++at) {
        const bool escape = *at == u'\\' && at + 1 != end && (at[1] == u'n' || at[1] == u't');
        const bool control = *at == u'\n' || *at == u'\t' || *at == u'\r';
        if (escape || control) {
            if (!text.empty() && text.back() != u' ')
                text += u' ';
            at += escape ? 1 : 0;
            continue;
        }
        text += *at;
    }
    while (!text.empty() && text.back() == u' ')
        text.pop_back();
    std::u16string message = phrase;
    const size_t slot = message.find(u"%s");
    if (slot != std::u16string::npos)
        message.replace(slot, 2, text);
    return message;
}

// For example, a price 200 wide against a limit of 150 gives 0.75. A width of zero or less, or one
// that fits, keeps 1.
float FitScale(float textWidth, float maxWidth)
{
    if (textWidth > maxWidth && textWidth > 0.0f)
        return maxWidth / textWidth;
    return 1.0f;
}

StoreScreen::StoreScreen() : MenuScreen("data/decorations/store.xml") {}

void StoreScreen::Init()
{
    for (int k = 1; k <= kOffers; ++k) {
        char name[24];
        std::snprintf(name, sizeof(name), "Button%d", k);
        char picture[32];
        std::snprintf(picture, sizeof(picture), "data/store/purchase%d", k);
        const vadu::Atom atom(name);
        // Only offers that are shown get a handler. The atom is captured by value, so OnBuy can
        // read the button's digit later.
        if (ShowOffer(atom, picture, static_cast<size_t>(k - 1)))
            BindButton(atom, [this, atom] { OnBuy(atom); });
    }
    BindButton("ButtonBack", [this] { OnBack(); });
    BindButton("ButtonRestore", [] { PlayClick(); });
}

bool StoreScreen::ShowOffer(const vadu::Atom& name, const char* picture, size_t record)
{
    vadu::lib3d::node::Node* node = FindNode(name);
    const Purchase* purchase = StoreManager::Instance().GetPurchase(record);
    if (!purchase) {
        // A short catalogue: the offer is not shown rather than read past the end.
        game::controls::Button* button = GetButton(name);
        button->SetEnabled(false);
        if (node)
            node->set_visible(false);
        ReportMissing(record);
        return false;
    }
    if (!node)
        return true;
    if (vadu::lib3d::node::Sprite* sprite = gameplay::FindSprite(node, "Picture"))
        sprite->set_texture(picture, false);
    if (vadu::lib3d::node::Text* price = gameplay::FindText(node, "PriceText")) {
        price->set_text(purchase->price, false);
        // The x position of the "MaxWidth" node serves as the widest the price may be drawn.
        vadu::lib3d::node::Node* limit = node->find_child("MaxWidth", true);
        if (limit) {
            const float scale = FitScale(price->get_width(purchase->price), limit->get_position().x);
            // The scale is written only when shrinking is needed, so a price that fits keeps its
            // scale.
            if (scale != 1.0f)
                price->set_scale({scale, scale, scale});
        }
    }
    if (vadu::lib3d::node::Text* text = gameplay::FindText(node, "PurchaseText"))
        text->set_text(purchase->text, true);
    return true;
}

void StoreScreen::ReportMissing(size_t record)
{
    // The note is logged at most once per screen, however many records are missing.
    if (reported)
        return;
    reported = true;
    vadu::logs::note("StoreScreen: the catalogue has no record ", static_cast<int>(record),
                     "; the offers from there on are hidden\n");
}

void StoreScreen::OnBuy(const vadu::Atom& name)
{
    PlayClick();
    const vadu::String text = name.get_name();
    if (text.size() < 7)
        return;
    // The seventh character is the digit after "Button". For "Button3" that gives k = 2, the same
    // record ShowOffer used for that button.
    const int k = text.data()[6] - '1';
    if (k == 0) {
        PushScreen("Like");
        return;
    }
    // GetPurchase gives the record by position, and ApplyPurchase then looks up its identifier
    // through FindPurchase.
    if (const Purchase* purchase = StoreManager::Instance().GetPurchase(static_cast<size_t>(k))) {
        ApplyPurchase(purchase->identifier);
        ShowBought(*purchase);
    }
}

void StoreScreen::ShowBought(const Purchase& purchase)
{
    auto* message = dynamic_cast<vadu::lib3d::node::Text*>(FindNode("PurchaseMessage"));
    game::ScreenSite* site = GetSite();
    game::ServiceProvider* provider = site ? site->GetServiceProvider() : nullptr;
    game::TextService* texts = provider ? provider->Get<game::TextService>() : nullptr;
    // Without the message node or the text service, the purchase stands but nothing is shown.
    if (!message || !texts)
        return;
    const vadu::WString& phrase = texts->GetPhrase("default", "default", "store_bought");
    const std::u16string text = BoughtMessage(std::u16string(phrase.data(), phrase.size()), purchase.text);
    message->set_text(vadu::WString(text.data(), text.data() + text.size()), false);
    message->set_visible(true);
}

void StoreScreen::ApplyPurchase(const vadu::String& identifier)
{
    const Purchase* purchase = StoreManager::Instance().FindPurchase(identifier);
    if (purchase)
        Grant(purchase->zenUnlock, purchase->points);
}

bool StoreScreen::Grant(bool zenUnlock, int32_t points)
{
    ProfileManager* profiles = ProfileManager::Instance();
    // With no current profile nothing is granted, and the false result stops callers from showing
    // a bought message.
    PlayerProfile* player = profiles ? profiles->current : nullptr;
    if (!player)
        return false;
    if (zenUnlock)
        player->zenUnlocked = 1;
    // The add saturates, so a large grant pins points at the int32 maximum rather than wrapping.
    player->points = SaturatingAdd(player->points, points);
    // A purchase is kept at once: a crash before the level's end or the exit must not
    // take back what was bought.
    profiles->Save();
    return true;
}

void StoreScreen::OnBack()
{
    PlayClick();
    // This goes through PushScreen, so it is guarded by Leave like every other exit.
    PushScreen("#Pop");
}

ZenStoreScreen::ZenStoreScreen() : StoreScreen("data/decorations/store.xml") {}

void ZenStoreScreen::Init()
{
    // The store's first picture is its social offer; the Zen mode has a picture of its own.
    SetupPurchaseButton("ButtonZenUnlock", "data/store/purchase7", kZenUnlockRecord, [this] { OnZenUnlock(); });
    SetupPurchaseButton("ButtonEndlessMana", "data/store/purchase6", kEndlessManaRecord, [this] { OnEndlessMana(); });
    BindButton("ButtonBack", [this] { OnBack(); });
    BindButton("ButtonRestore", [] { PlayClick(); });
}

void ZenStoreScreen::SetupPurchaseButton(const vadu::Atom& name, const char* picture, size_t record,
                                         std::function<void()> handler)
{
    if (ShowOffer(name, picture, record))
        BindButton(name, std::move(handler));
}

void ZenStoreScreen::OnZenUnlock()
{
    PlayClick();
    // The message shows only when a profile took the grant.
    if (!Grant(true, 0))
        return;
    if (const Purchase* purchase = StoreManager::Instance().GetPurchase(kZenUnlockRecord))
        ShowBought(*purchase);
}

void ZenStoreScreen::OnEndlessMana()
{
    PlayClick();
    const Purchase* purchase = StoreManager::Instance().GetPurchase(kEndlessManaRecord);
    // A missing record still runs the grant, with 0 points.
    if (!Grant(true, purchase ? purchase->points : 0))
        return;
    if (purchase)
        ShowBought(*purchase);
}
