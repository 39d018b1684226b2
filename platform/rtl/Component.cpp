/*
 * Keeps ownership lists, sibling names and mutual removal links consistent between components. The
 * constructor or adopt enters a component in its owner's list, and Destroying or RemoveComponent
 * takes it out; each updates the list before the owner's Notification runs. Notifications then
 * travel down from the owner through its components, and an opRemove drops free-notification links
 * on the way.
 */
#include "platform/rtl/Component.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/SameText.h"
#include "platform/rtl/PropertyTable.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace sarnel {

namespace {

bool isIdentifier(const std::string& S) {
    if (S.empty() || std::isdigit(static_cast<unsigned char>(S[0]))) return false;
    return std::all_of(S.begin(), S.end(), [](char C) {
        return std::isalnum(static_cast<unsigned char>(C)) || C == '_';
    });
}

bool contains(const std::vector<TComponent*>& List, const TComponent* C) {
    return std::find(List.begin(), List.end(), C) != List.end();
}

} // namespace

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
    if (FOwner) {
        FOwner->FComponents.push_back(this);
        // Only the TComponent part of this object exists here and its name is still empty, so a
        // receiver can't yet rely on the derived class.
        FOwner->Notification(this, opInsert);
    }
}

TComponent::~TComponent() {
    Destroying();
    DestroyComponents();
}

void TComponent::Destroying() noexcept {
    if (FComponentState.Contains(csDestroying)) return;
    // Set before anyone is told: FreeNotification refuses new links from now on, so the loop below
    // is sure to run out.
    FComponentState.Include(csDestroying);
    while (!FFreeNotifies.empty()) {
        TComponent* Other = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        // Both ends of the link go before the call, so Other no longer lists this object when it
        // reacts.
        std::erase(Other->FFreeNotifies, this);
        Other->Notification(this, opRemove);
    }
    // Leaving the owner's list first keeps the owner from passing this opRemove back to the
    // component being destroyed.
    if (TComponent* Owner = std::exchange(FOwner, nullptr)) {
        std::erase(Owner->FComponents, this);
        Owner->Notification(this, opRemove);
    }
}

void TComponent::DestroyComponents() {
    // The list is read afresh each round, because a destructor may take other components out of it
    // as well.
    while (!FComponents.empty()) {
        std::unique_ptr<TComponent> Last(FComponents.back());
        Last.reset(); // its destructor takes it out of FComponents
    }
}

void TComponent::SetName(const std::string& NewName) {
    if (NewName == FName) return;
    if (!NewName.empty() && !isIdentifier(NewName))
        throw EComponentError("'" + NewName + "' is not a valid component name");
    // Passing this as the exception lets a component change only the case of its own name, such as
    // led1 to LED1.
    if (FOwner) FOwner->checkNameIsFree(NewName, this);
    FName = NewName;
}

void TComponent::checkNameIsFree(const std::string& AName, const TComponent* Except) const {
    if (AName.empty()) return;
    for (const TComponent* C : FComponents)
        if (C != Except && SameText(C->FName, AName))
            throw EComponentError("a component named '" + AName + "' already exists");
}

void TComponent::SetLoading(bool Value) noexcept {
    Value ? FComponentState.Include(csLoading) : FComponentState.Exclude(csLoading);
}

void TComponent::SetDesigning(bool Value) noexcept {
    Value ? FComponentState.Include(csDesigning) : FComponentState.Exclude(csDesigning);
}

TComponent* TComponent::FindComponent(const std::string& AName) const {
    if (AName.empty()) return nullptr;
    for (TComponent* C : FComponents)
        if (SameText(C->FName, AName)) return C;
    return nullptr;
}

void TComponent::adopt(TComponent& AComponent) {
    // Every check precedes the first change, so an EComponentError leaves both components as they
    // were.
    if (AComponent.FOwner)
        throw EComponentError("component '" + AComponent.FName + "' has an owner already");
    if (&AComponent == this || AComponent.FComponentState.Contains(csDestroying))
        throw EComponentError("component cannot be owned here");
    checkNameIsFree(AComponent.FName, nullptr);
    AComponent.FOwner = this;
    FComponents.push_back(&AComponent);
    Notification(&AComponent, opInsert);
}

std::unique_ptr<TComponent> TComponent::RemoveComponent(TComponent& AComponent) {
    if (AComponent.FOwner != this)
        throw EComponentError("component '" + AComponent.FName + "' is not owned here");
    std::erase(FComponents, &AComponent);
    AComponent.FOwner = nullptr;
    // Removal without destruction also ends free notifications: the default handler unlinks the
    // component from this owner and, as the call is passed on, from the remaining components.
    Notification(&AComponent, opRemove);
    return std::unique_ptr<TComponent>(&AComponent);
}

void TComponent::FreeNotification(TComponent* AComponent) {
    if (!AComponent || AComponent == this || FComponentState.Contains(csDestroying) ||
        AComponent->FComponentState.Contains(csDestroying))
        return;
    // Each side is checked separately, so asking again from either end adds no second entry.
    if (!contains(FFreeNotifies, AComponent)) FFreeNotifies.push_back(AComponent);
    if (!contains(AComponent->FFreeNotifies, this)) AComponent->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
    if (AComponent) unlinkFreeNotification(AComponent);
}

void TComponent::unlinkFreeNotification(TComponent* AComponent) noexcept {
    std::erase(FFreeNotifies, AComponent);
    std::erase(AComponent->FFreeNotifies, this);
}

void TComponent::Loaded() {
    FComponentState.Exclude(csLoading);
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
    // This also edits AComponent's own list, which still exists because Destroying runs before the
    // base members are destroyed.
    if (Operation == opRemove && AComponent) unlinkFreeNotification(AComponent);
    // Pass it on by index: a receiver may react by changing this list.
    for (std::size_t I = 0; I < FComponents.size(); ++I)
        FComponents[I]->Notification(AComponent, Operation);
}

const TPropertyTable* TComponent::PublishedProperties() const {
    static const TPublished<TComponent> Table =
        TPublished<TComponent>().Property("Tag", &TComponent::Tag, &TComponent::SetTag, Default(0));
    return &Table;
}

} // namespace sarnel
