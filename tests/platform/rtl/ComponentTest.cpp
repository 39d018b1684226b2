/*
 * Checks the ownership, naming, notification and state rules of TComponent. Probes write what they
 * hear and their own destruction into a log that each test declares before them, since they hold
 * it by reference. An owner destroys its components and passes news of a removal on to the others,
 * while components without a common owner must be linked with FreeNotification. A receiver uses
 * the opRemove call to drop its plain pointer before the other object is gone. The later tests
 * look at the order of destruction, where the pointer must be cleared in time and the sender's
 * members must still exist.
 */
#include "platform/rtl/Component.h"

#include "platform/rtl/Exception.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace sarnel {
namespace {

using TLog = std::vector<std::string>;

// Logs what it hears and, like a control following a port, drops Peer when Peer goes.
class TProbe : public TComponent {
public:
    TProbe(TComponent* AOwner, TLog& ALog, std::string AName) : TComponent(AOwner), Log(ALog) {
        SetName(AName);
    }
    // Runs before the base destructor, so an owner's line comes before those of the components it
    // owns.
    ~TProbe() override { Log.push_back("~" + Name()); }

    TComponent* Peer = nullptr;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override {
        TComponent::Notification(AComponent, Operation);
        if (Operation == opRemove) {
            Log.push_back(Name() + " hears remove of " + AComponent->Name());
            // Peer is not owned, so this is the one place that keeps it from pointing at a
            // destroyed component.
            if (AComponent == Peer) Peer = nullptr;
        } else {
            Log.push_back(Name() + " hears insert of " + AComponent->Name());
        }
    }

private:
    TLog& Log;
};

bool logHas(const TLog& Log, const std::string& Entry) {
    return std::find(Log.begin(), Log.end(), Entry) != Log.end();
}

TEST(ComponentTest, OwnerDestroysItsComponentsLastFirst) {
    TLog Log;
    {
        TProbe Form(nullptr, Log, "Form");
        for (const char* Name : {"A", "B", "C"})
            NewComponent<TProbe>(Form, Log, Name);
        EXPECT_EQ(Form.ComponentCount(), 3);
        EXPECT_EQ(Form.Components(0)->Owner(), &Form);
        Log.clear();
    }
    // Destruction also logs what the probes hear from each other; only the destructor lines, which
    // start with a tilde, matter for the order.
    std::erase_if(Log, [](const std::string& E) { return E[0] != '~'; });
    EXPECT_EQ(Log, (TLog{"~Form", "~C", "~B", "~A"}));
}

TEST(ComponentTest, RemovedComponentLeavesItsOwner) {
    TLog Log;
    TProbe Form(nullptr, Log, "Form");
    TProbe& A = NewComponent<TProbe>(Form, Log, "A");
    NewComponent<TProbe>(Form, Log, "B");

    // Ownership passes to the caller. The object itself stays where it is, so the reference A
    // remains valid throughout and names the same component after it is inserted again.
    std::unique_ptr<TComponent> Taken = Form.RemoveComponent(A);
    EXPECT_EQ(Taken->Owner(), nullptr);
    EXPECT_EQ(Form.ComponentCount(), 1);
    EXPECT_TRUE(logHas(Log, "Form hears remove of A"));
    EXPECT_TRUE(logHas(Log, "B hears remove of A")); // the owner passes it on

    EXPECT_THROW(Form.RemoveComponent(*Taken), EComponentError);
    Form.InsertComponent(std::move(Taken));
    EXPECT_EQ(Form.ComponentCount(), 2);
    EXPECT_EQ(A.Owner(), &Form);
}

TEST(ComponentTest, InsertComponentRefusalLeavesTheComponentWithTheCaller) {
    TLog Log;
    TProbe Form(nullptr, Log, "Form");
    TProbe& Owned = NewComponent<TProbe>(Form, Log, "Port");
    TProbe Other(nullptr, Log, "Other");

    // Differs from the existing Port only in case, which is enough for a clash.
    auto Clash = std::make_unique<TProbe>(nullptr, Log, "PORT");
    EXPECT_THROW(Form.InsertComponent(std::move(Clash)), EComponentError);
    // A refused insert must not empty the caller's pointer, or the component would be lost with
    // the exception.
    ASSERT_NE(Clash, nullptr);

    // Two owners now claim the same object, so Stolen must give it up before the end of the test,
    // or it would be deleted twice.
    std::unique_ptr<TComponent> Stolen(&Owned); // owned elsewhere already
    EXPECT_THROW(Other.InsertComponent(std::move(Stolen)), EComponentError);
    // The release is part of the check: it compares the address and at the same time ends the
    // second ownership.
    EXPECT_EQ(Stolen.release(), &Owned);
}

TEST(ComponentTest, NamesAreIdentifiersUniqueAmongTheOwnersComponents) {
    TLog Log;
    TProbe Form(nullptr, Log, "Form");
    TProbe& A = NewComponent<TProbe>(Form, Log, "Sarnel");
    TProbe& B = NewComponent<TProbe>(Form, Log, "");

    // A leading digit, a space, a dot and a dash. Each refusal must also leave the former empty
    // name in place.
    for (const char* Bad : {"1st", "two words", "dot.ted", "-x"}) {
        SCOPED_TRACE(Bad);
        EXPECT_THROW(B.SetName(Bad), EComponentError);
        EXPECT_EQ(B.Name(), "");
    }
    EXPECT_THROW(B.SetName("SARNEL"), EComponentError);
    B.SetName("_Led2");
    // The search for a clash has to skip the component being renamed, or a change of case would
    // collide with itself.
    A.SetName("sarnel"); // its own name, other spelling
    EXPECT_EQ(Form.FindComponent("SARNEL"), &A);
    EXPECT_EQ(Form.FindComponent("_led2"), &B);
    EXPECT_EQ(Form.FindComponent(""), nullptr);
    TProbe Unowned(nullptr, Log, "Sarnel"); // no owner, no clash
}

// Which of two linked components goes first must not matter to either.
class FreeNotificationTest : public ::testing::TestWithParam<bool> {};

TEST_P(FreeNotificationTest, EitherSideHearsTheOthersDestruction) {
    const bool LampFirst = GetParam();
    TLog Log;
    auto Port = std::make_unique<TProbe>(nullptr, Log, "Port");
    auto Lamp = std::make_unique<TProbe>(nullptr, Log, "Lamp");
    Lamp->Peer = Port.get();
    Port->Peer = Lamp.get();
    // Only the lamp asks for the link, yet the port must hear of the lamp's end too, so the call
    // has to register both sides.
    Lamp->FreeNotification(Port.get());
    Lamp->FreeNotification(Port.get()); // twice: still one notification

    if (LampFirst) {
        Lamp.reset();
        EXPECT_EQ(Port->Peer, nullptr);
    } else {
        Port.reset();
        EXPECT_EQ(Lamp->Peer, nullptr);
    }
    const auto Heard = std::count_if(Log.begin(), Log.end(), [](const std::string& E) {
        return E.find("hears remove") != std::string::npos;
    });
    // One survivor hears one removal. If the second FreeNotification had added another entry, this
    // would be 2.
    EXPECT_EQ(Heard, 1);
    Log.clear();
    Lamp.reset();
    Port.reset();
    EXPECT_EQ(Log.size(), 1u); // only the destructor line: nobody hears a dead partner
}

INSTANTIATE_TEST_SUITE_P(Order, FreeNotificationTest, ::testing::Bool(),
                         [](const auto& Info) { return Info.param ? "LampFirst" : "PortFirst"; });

TEST(ComponentTest, RemoveFreeNotificationUnlinksBothSides) {
    TLog Log;
    TProbe Lamp(nullptr, Log, "Lamp");
    {
        TProbe Port(nullptr, Log, "Port");
        Lamp.FreeNotification(&Port);
        // The link was made from the lamp's side and is undone from the port's, so either side may
        // end it.
        Port.RemoveFreeNotification(&Lamp);
    }
    EXPECT_FALSE(logHas(Log, "Lamp hears remove of Port"));
}

TEST(ComponentTest, SiblingsDropAReferenceWhenTheFormIsDestroyed) {
    // The lamp is created first, so the port it follows goes first.
    TLog Log;
    // A value that is neither null nor a real component and is never dereferenced. Finding nullptr
    // afterwards proves that the lamp's destructor ran and that its Peer had been cleared by then.
    TComponent* SeenByLampAtItsEnd = reinterpret_cast<TComponent*>(1);
    {
        TProbe Form(nullptr, Log, "Form");
        struct TLamp : TProbe {
            using TProbe::TProbe;
            TComponent** Report = nullptr;
            // Peer belongs to the base class and is still readable here. Report must be set before
            // the lamp is destroyed.
            ~TLamp() override { *Report = Peer; }
        };
        TLamp& Lamp = NewComponent<TLamp>(Form, Log, "Lamp");
        Lamp.Report = &SeenByLampAtItsEnd;
        TProbe& Port = NewComponent<TProbe>(Form, Log, "Port");
        Lamp.Peer = &Port;
        Lamp.FreeNotification(&Port);
    }
    EXPECT_EQ(SeenByLampAtItsEnd, nullptr);
}

// A port that controls call back while they drop it, as lamps detach their links.
class TPortWithLinks : public TComponent {
public:
    using TComponent::TComponent;
    // Sends the removal notices while Links still exists. Left to the base destructor, they would
    // come after Links is destroyed, and the followers' Detach calls would touch a dead vector.
    ~TPortWithLinks() override { Destroying(); }
    void Detach(TComponent* C) { std::erase(Links, C); }
    std::vector<TComponent*> Links;
};

class TFollower : public TComponent {
public:
    using TComponent::TComponent;
    TPortWithLinks* Port = nullptr;
    bool PortWasDestroying = false;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override {
        TComponent::Notification(AComponent, Operation);
        if (Operation == opRemove && AComponent == Port) {
            // Reads the state through the port while the notice is being delivered, so
            // csDestroying must be set before the first receiver is called.
            PortWasDestroying = Port->ComponentState().Contains(csDestroying);
            Port->Detach(this); // the port's members must still be alive here
            Port = nullptr;
        }
    }
};

TEST(ComponentTest, DestroyingEarlyKeepsTheDerivedPartUsableForReceivers) {
    // Declared outside the block so that both followers outlive the port and can be checked
    // afterwards.
    TFollower A(nullptr), B(nullptr);
    {
        TPortWithLinks Port(nullptr);
        for (TFollower* F : {&A, &B}) {
            F->Port = &Port;
            Port.Links.push_back(F);
            F->FreeNotification(&Port);
        }
    }
    EXPECT_EQ(A.Port, nullptr);
    EXPECT_EQ(B.Port, nullptr);
    EXPECT_TRUE(A.PortWasDestroying);
}

TEST(ComponentTest, LoadedClearsLoadingOnly) {
    TComponent C(nullptr);
    EXPECT_TRUE(C.ComponentState().Empty());
    C.SetLoading(true);
    // A second flag, so that a Loaded that emptied the whole state would be noticed.
    C.SetDesigning(true);
    C.Loaded();
    EXPECT_EQ(C.ComponentState(), TComponentState{csDesigning});
}

} // namespace
} // namespace sarnel
