/*
 * Round-trips a form through its text: one TForm is given settings, written out, and read back
 * into a second TForm whose components carry the same names. The links are compared with the
 * second form's own port, so a link has to resolve inside the form being read and must not reach
 * back to the one that was written.
 */
#include "platform/rtl/FormData.h"

#include "controls/ComComboBox.h"
#include "controls/ComLed.h"
#include "tests/controls/ControlsFixture.h"

#include <memory>
#include <string>

namespace sarnel {
namespace {

// A window's form data with a port, a lamp and a box, as a designer would store it.
struct TForm {
    TForm() {
        Root.SetName("Form1");
        Port = adopt(std::make_unique<TSarnel>(), "Sarnel");
        Lamp = adopt(std::make_unique<TComLed>(), "ComLed1");
        Box = adopt(std::make_unique<TComComboBox>(), "Combo1");
    }
    // The raw pointer is taken before the move, because Made no longer holds the component
    // afterwards. It is good only while Root lives.
    template <class T> T* adopt(std::unique_ptr<T> Made, const char* Name) {
        Made->SetName(Name);
        T* Kept = Made.get();
        Root.InsertComponent(std::move(Made));
        return Kept;
    }
    TComponent Root{nullptr};
    TSarnel* Port;
    TComLed* Lamp;
    TComComboBox* Box;
};

class FormDataTest : public test::ControlsTest {};

TEST_F(FormDataTest, LampAndBoxSettingsSurviveAWriteAndARead) {
    TForm Written;
    Written.Port->SetPort("LOOPBACK");
    Written.Port->Parity().SetBits(prEven);
    Written.Lamp->SetLedSignal(lsDSR);
    Written.Lamp->SetKind(lkBulb);
    Written.Lamp->SetRingDuration(250);
    Written.Lamp->SetSarnel(Written.Port);
    Written.Box->SetComProperty(cpParity);
    Written.Box->SetAutoApply(true);
    Written.Box->SetSarnel(Written.Port);
    const std::string Text = WriteFormData(Written.Root);
    EXPECT_NE(Text.find("Kind = lkBulb"), std::string::npos) << Text;
    EXPECT_EQ(Text.find("State ="), std::string::npos) << Text; // the default is not written

    TForm Read;
    int Notified = 0;
    // Attached before the read, so a notification sent during loading would be counted.
    Read.Lamp->OnChange = [&](TObject*, TLedState) { ++Notified; };
    ReadFormData(Read.Root, Text);
    EXPECT_EQ(Read.Lamp->Sarnel(), Read.Port);
    EXPECT_EQ(Read.Lamp->LedSignal(), lsDSR);
    EXPECT_EQ(Read.Lamp->Kind(), lkBulb);
    EXPECT_EQ(Read.Lamp->RingDuration(), 250);
    EXPECT_EQ(Notified, 0); // linking while loading neither reads nor notifies
    EXPECT_EQ(Read.Box->Sarnel(), Read.Port);
    EXPECT_EQ(Read.Box->ComProperty(), cpParity);
    EXPECT_TRUE(Read.Box->AutoApply());
    // No text was set on the box: it shows the parity of its linked port, prEven, which came from
    // the same data.
    EXPECT_EQ(Read.Box->Text(), "Even");
}

} // namespace
} // namespace sarnel
