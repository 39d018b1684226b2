// The port setup dialog: six drop-down lists for the port name, baud rate, data bits, stop
// bits, parity and flow control of one port, applied in one settings batch on OK. The port
// box can also be typed into, and its list follows ports that come and go while it is open.
// The baud-rate box lists every rate Linux names besides its own; "Custom" adds a row with a
// field for any rate, checked by the port's own rule, and the dialog grows by that row.
#pragma once

#include "controls/ComComboBox.h"
#include "platform/rtl/Object.h"

#include <QDialog>
#include <array>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace sarnel {

class TCustomSarnel;

// The dialog's window; its parts are children named as below (GroupBox1, Label1 to Label6,
// Combo1 to Combo6, Button1 for OK, Button2 for Cancel). The lists come up without a port;
// ExecuteSetupDialog links them.
class TComSetupFrm : public QDialog, public TObject {
public:
    // Builds the fixed layout and fills the lists, so the port list's ESarnel 23 passes.
    explicit TComSetupFrm(QWidget* Parent = nullptr);

    // The six boxes in the order port, baud rate, data bits, stop bits, parity, flow control.
    TComComboBox& Combo(int Index) const { return *FCombos.at(Index); }
    // Links every box to Port, in order, and shows its custom rate in the rate field.
    void LinkPort(TCustomSarnel& Port);

    // The custom-rate row (Label7, the field CustomRate and the reason RateProblem below
    // it), shown while the baud-rate box holds "Custom" after a pick or a link. While the
    // field holds a rate the port would refuse, the reason says why and OK is disabled.
    QLineEdit& CustomRateField() const { return *FRateField; }
    bool CustomRateShown() const;

    // Refuses to close with OK while the rate field holds a rate the port would refuse.
    void accept() override;

    // Keeps the six boxes out of the translation (their items are the fixed texts their
    // conversions read back) and translates every other caption through the domain "sarnel".
    void FormCreate(TObject* Sender);

private:
    void TranslateForm(const class TFormTranslation& Translation);
    // Sizes the labels to their translated texts in the font in use, moving the boxes
    // right (and widening the dialog by as much) where the widest would reach them.
    void FitLabels();
    // Shows or hides the custom-rate row for the baud-rate box's choice, takes a valid typed
    // rate as the box's pending custom rate, and sizes the group, buttons and dialog.
    void UpdateCustomRate();

    std::array<TComComboBox*, 6> FCombos{}; // owned by Qt (children of the group box)
    QLabel* FRateLabel = nullptr;
    QLineEdit* FRateField = nullptr;
    QLabel* FRateProblem = nullptr;
    bool FCustomRateArmed = false; // a pick or a link happened: "Custom" shows the row
    int FShift = 0;                // how far the boxes moved right for the labels
};

// Shows the dialog modally for Port and, on OK, writes the six choices through the port's
// setters inside one settings batch: an open port is reconfigured once, when the batch
// ends, except that a new port name reopens it at once. Cancel or closing the window
// changes nothing. A setter's ESarnel still ends the batch and then passes to the caller;
// the values written before it stay. GUI thread; a QApplication must exist.
void ExecuteSetupDialog(TCustomSarnel& Port);

// Makes TCustomSarnel::RunSetupDialog show this dialog. Linking sarnel_controls calls it
// before main(); calling it again is harmless.
void RegisterSetupDialog();

} // namespace sarnel
