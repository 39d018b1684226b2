#pragma once

#include "platform/rtl/Object.h"
#include "platform/rtl/Set.h"

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sarnel {

enum TOperation : std::uint8_t { opInsert, opRemove };

// csLoading: the component's properties are being read from form data (cleared by
// Loaded). csDesigning: the component lives in a designer; never set at run time unless
// a caller sets it. csDestroying: the component's destructor has begun.
enum TComponentStateItem : std::uint8_t { csLoading, csDestroying, csDesigning };
using TComponentState = Set<TComponentStateItem, 3>;

// A named, ownable object with removal notifications.
//
// Ownership: a component constructed with an owner joins the owner's list and is owned
// by it from then on, so it must live on the heap: create it with
// NewComponent<T>(Owner, ...). The owner destroys its components in reverse order of
// insertion when it is destroyed itself. An owned component may go earlier: take it
// back with RemoveComponent and drop it. A component without an owner is an ordinary
// object (member, local, unique_ptr); InsertComponent hands such a heap object over.
//
// Notifications: an owner hears opInsert/opRemove for the components it owns and passes
// every notification on to them; FreeNotification links two components in both
// directions so that either one hears opRemove when the other is destroyed. By then
// the destroyed component is only good for comparing its address.
//
// A derived class whose Notification must see its own components go away calls
// DestroyComponents() in its destructor; the base destructor runs too late for that.
// Likewise Destroying(), below, for a class that others still call while they drop it.
//
// No locks: components are created, linked, loaded and destroyed on one thread.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const noexcept { return FOwner; }

    const std::string& Name() const noexcept { return FName; }
    // An identifier (letter or '_' first, then letters, digits, '_') or empty; unique,
    // ignoring case, among the owner's components. Otherwise EComponentError.
    void SetName(const std::string& NewName);

    int Tag() const noexcept { return FTag; }
    void SetTag(int Value) noexcept { FTag = Value; }

    TComponentState ComponentState() const noexcept { return FComponentState; }
    // The form-data reader sets loading; tests and designers may set either flag.
    void SetLoading(bool Value) noexcept;
    void SetDesigning(bool Value) noexcept;

    int ComponentCount() const noexcept { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int Index) const { return FComponents.at(Index); }
    // The owned component with this name, ignoring case; null when there is none.
    TComponent* FindComponent(const std::string& AName) const;

    // Takes ownership of AComponent, which must have no owner and a name that is free
    // here; otherwise EComponentError, and AComponent stays with the caller.
    template <class T>
    requires std::derived_from<T, TComponent>
    void InsertComponent(std::unique_ptr<T>&& AComponent) {
        if (!AComponent) return;
        adopt(*AComponent);
        AComponent.release(); // this owns it now
    }
    // Gives up ownership of AComponent (EComponentError when this does not own it).
    std::unique_ptr<TComponent> RemoveComponent(TComponent& AComponent);
    // Destroys every owned component now, the last inserted first.
    void DestroyComponents();

    // Asks for opRemove when AComponent is destroyed (and tells AComponent the same
    // about this one). Asking twice is harmless; null is ignored.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);

    // End of loading: clears csLoading. Overrides call the inherited version first.
    virtual void Loaded();

    // Tag, default 0. The Name is the section name in form data, not a property.
    const TPropertyTable* PublishedProperties() const override;

protected:
    // Starts destruction: sets csDestroying, tells every component linked by
    // FreeNotification and the owner (which passes it on to its components) with
    // opRemove, and leaves the owner. The base destructor calls it, when the derived
    // parts are gone; a class whose members must still work while others react to its
    // removal (a port that controls detach from) calls it first in its own destructor.
    // Runs once; later calls do nothing.
    void Destroying() noexcept;

    // Must not raise: it runs inside destructors. Default: on opRemove forget AComponent's free
    // notification; then pass the notification on to every owned component.
    virtual void Notification(TComponent* AComponent, TOperation Operation);

private:
    void adopt(TComponent& AComponent);
    void checkNameIsFree(const std::string& AName, const TComponent* Except) const;
    void unlinkFreeNotification(TComponent* AComponent) noexcept;

    TComponent* FOwner = nullptr;
    std::string FName;
    int FTag = 0;
    TComponentState FComponentState;
    std::vector<TComponent*> FComponents; // owned, in insertion order
    std::vector<TComponent*> FFreeNotifies;
};

// Creates a T owned by Owner; T's constructor takes the owner as its first argument and
// passes it on to TComponent, which hands the new object to the owner.
template <class T, class... Args> T& NewComponent(TComponent& Owner, Args&&... args) {
    auto Made = std::make_unique<T>(&Owner, std::forward<Args>(args)...);
    return *Made.release(); // the owner's list holds it now
}

} // namespace sarnel
