// TComLed: an indicator lamp that shows an ON or an OFF picture. Linked to a port it follows
// one signal of that port through its own link; unlinked, the program sets its State.
//
// The lamp is a Qt widget and a component: Qt's parent owns the widget, so construct it
// without a component owner; the port's removal notification reaches it through
// FreeNotification. Everything runs on the GUI thread, so the linked port must deliver its
// events there (smThreadSync or smWindowSync): a widget cannot be touched from the event
// thread that smNone would call the link from.
#pragma once

#include "controls/Timer.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/EnumNames.h"
#include "serial/Links.h"

#include <QPixmap>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

namespace sarnel {

class TSarnel;

enum TComLedSignal : std::uint8_t { lsConn, lsCTS, lsDSR, lsRLSD, lsRing, lsRx, lsTx };
enum TLedKind : std::uint8_t {
    lkRedLight,
    lkGreenLight,
    lkBlueLight,
    lkYellowLight,
    lkPurpleLight,
    lkBulb,
    lkCustom
};
enum TLedState : std::uint8_t { lsOff, lsOn };

using TLedStateEvent = std::function<void(TObject* Sender, TLedState AState)>;

template <> struct TEnumNames<TComLedSignal> {
    static constexpr std::string_view Names[] = {"lsConn", "lsCTS", "lsDSR", "lsRLSD",
                                                 "lsRing", "lsRx",  "lsTx"};
};
template <> struct TEnumNames<TLedKind> {
    static constexpr std::string_view Names[] = {"lkRedLight",    "lkGreenLight",  "lkBlueLight",
                                                 "lkYellowLight", "lkPurpleLight", "lkBulb",
                                                 "lkCustom"};
};
template <> struct TEnumNames<TLedState> {
    static constexpr std::string_view Names[] = {"lsOff", "lsOn"};
};

class TComLed : public QWidget, public TComponent {
public:
    // 25 x 25 pixels, unlinked, lsConn, lkRedLight, off, RingDuration 1000. The pictures are
    // loaded by the first paint. The component has no owner: Parent owns the widget.
    explicit TComLed(QWidget* Parent = nullptr);
    // A linked lamp is unlinked first, so OnChange hears lsOff before it goes.
    ~TComLed() override;

    TSarnel* Sarnel() const { return FSarnel; }
    // Links to Value (nullptr unlinks and sets lsOff). Linking to an open port, unless
    // loading or designing, reads the signal's current value into State; for lsCTS, lsDSR
    // and lsRLSD that query may raise ESarnel 11 after the link is attached.
    void SetSarnel(TSarnel* Value);

    TComLedSignal LedSignal() const { return FLedSignal; }
    // Rebinds the link to the new signal; State changes at its next notification.
    void SetLedSignal(TComLedSignal Value);

    TLedKind Kind() const { return FKind; }
    // A built-in kind loads its two pictures; lkCustom keeps the present ones.
    void SetKind(TLedKind Value);

    // The pictures as drawn; the colour of a picture's bottom-left pixel is left unpainted.
    const QPixmap& GlyphOn() const { return FOnPicture; }
    const QPixmap& GlyphOff() const { return FOffPicture; }
    // Ignored unless Kind is lkCustom. An empty picture draws nothing for its state.
    void SetGlyphOn(const QPixmap& Value);
    void SetGlyphOff(const QPixmap& Value);

    // Also the lamp's accessible name, with its signal: "CTS: on", "Tx: off".
    TLedState State() const { return FState; }
    // Refused with ESarnel 19 while a port is linked. Notifies also when unchanged.
    void SetState(TLedState Value);

    // Milliseconds a ring pulse keeps the lamp lit; 0 (or less) keeps it lit until the link
    // changes it.
    int RingDuration() const { return FRingTimer->Interval(); }
    void SetRingDuration(int Value) { FRingTimer->SetInterval(Value); }

    TLedStateEvent OnChange;

    // The link's handlers; Sender is the port. SignalChanged lets pending GUI messages (the
    // repaint among them) be handled before it returns to the port.
    void SignalChanged(TObject* Sender, bool OnOff);
    void RingDetected(TObject* Sender);
    void RingTimerElapsed(TObject* Sender);

    QSize sizeHint() const override { return {25, 25}; }

    // Sarnel, LedSignal, Kind, State (default lsOff), RingDuration (default 1000), Tag. The
    // pictures are not part of form data: a custom lamp gets them in code.
    const TPropertyTable* PublishedProperties() const override;

protected:
    // Calls OnChange with this lamp as Sender.
    virtual void NotifyStateChange(TLedState AState);

    void Notification(TComponent* AComponent, TOperation Operation) override;
    void paintEvent(QPaintEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    void ApplyState(TLedState Value);
    bool ReadSignal();
    void LoadKindPictures();
    // The signal and its state, such as "CTS: on".
    void UpdateAccessibleName();

    TSarnel* FSarnel = nullptr;
    TComLedSignal FLedSignal = lsConn;
    TLedKind FKind = lkRedLight;
    TLedState FState = lsOff;
    QPixmap FOffPicture;
    QPixmap FOnPicture;
    std::unique_ptr<TComLink> FLink;
    std::unique_ptr<TTimer> FRingTimer;
};

} // namespace sarnel
