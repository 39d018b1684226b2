/*
 * Paints a lamp from one of two pictures and keeps its state in step with one signal of a linked
 * port. SetLedSignal decides which handler of the link is filled; the port's notifications then
 * arrive in SignalChanged or RingDetected. These, the ring timer, SetState and unlinking all end
 * in ApplyState, which stores the state, renames the widget for screen readers, notifies and
 * schedules a repaint. Pictures are loaded on demand by paintEvent or by a change of kind.
 */
#include "controls/ComLed.h"

#include "platform/gui/Application.h"
#include "platform/rtl/PropertyTable.h"
#include "resources/Resources.h"
#include "serial/Published.h"
#include "serial/SarnelError.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <array>
#include <string_view>

namespace sarnel {

namespace {

struct TLampPictures {
    std::string_view On;
    std::string_view Off;
};

// Indexed by TLedKind, so the rows must follow the enumeration's order. The size is the ordinal of
// lkCustom, 6, which therefore has no row and must not be used as an index.
constexpr std::array<TLampPictures, lkCustom> lampPictures{{
    {"LEDREDON", "LEDREDOFF"},
    {"LEDGREENON", "LEDGREENOFF"},
    {"LEDBLUEON", "LEDBLUEOFF"},
    {"LEDYELLOWON", "LEDYELLOWOFF"},
    {"LEDPURPLEON", "LEDPURPLEOFF"},
    {"LEDBULBON", "LEDBULBOFF"},
}};

// The picture with every pixel of its bottom-left pixel's colour made transparent, so the
// parent shows through there.
QPixmap transparentPicture(const QImage& Source) {
    if (Source.isNull()) return {};
    // In this format each pixel is one 32-bit QRgb, which the cast of the scan line below depends
    // on.
    QImage Image = Source.convertToFormat(QImage::Format_ARGB32);
    // Copied before the loop, since the loop overwrites this pixel too. The match is exact, alpha
    // included: a shade one step away stays painted.
    const QRgb Key = Image.pixel(0, Image.height() - 1);
    for (int Y = 0; Y < Image.height(); ++Y) {
        auto* Line = reinterpret_cast<QRgb*>(Image.scanLine(Y));
        for (int X = 0; X < Image.width(); ++X)
            if (Line[X] == Key) Line[X] = qRgba(0, 0, 0, 0);
    }
    return QPixmap::fromImage(Image);
}

// What a screen reader calls each signal; the main window's labels use the same words.
constexpr std::array<const char*, lsTx + 1> signalNames{"Connection", "CTS", "DSR", "RLSD",
                                                        "Ring",       "Rx",  "Tx"};

// A picture that cannot be loaded gives a null QImage, which becomes a null pixmap that paintEvent
// does not draw.
QPixmap lampPicture(std::string_view ResourceName) {
    return transparentPicture(QImage(LampPicturePath(ResourceName)));
}

} // namespace

TComLed::TComLed(QWidget* Parent)
    : QWidget(Parent), TComponent(nullptr), FLink(std::make_unique<TComLink>()),
      FRingTimer(std::make_unique<TTimer>()) {
    resize(25, 25);
    UpdateAccessibleName();
    // The initial signal is lsConn, and SetLedSignal returns early for an unchanged value, so its
    // handler has to be bound here.
    FLink->OnConnectedChange = [this](TObject* Sender, bool OnOff) {
        SignalChanged(Sender, OnOff);
    };
    FRingTimer->OnTimer = [this](TObject* Sender) { RingTimerElapsed(Sender); };
}

TComLed::~TComLed() {
    FRingTimer->SetEnabled(false);
    try {
        // ApplyState runs last in SetSarnel, so if the handler raises, the link is already
        // detached and FSarnel is null. Within a destructor the virtual NotifyStateChange resolves
        // to this class's version, not an override.
        SetSarnel(nullptr);
    } catch (const std::exception& E) {
        // A handler of the final OnChange raised; a destructor cannot pass that on.
        Application().HandleException(this, E);
    }
}

void TComLed::SetSarnel(TSarnel* Value) {
    if (Value == FSarnel) return;
    // The old port must let go of the link before the new one gets it, as the lamp has a single
    // TComLink.
    if (FSarnel) {
        FSarnel->DetachLink(*FLink);
        RemoveFreeNotification(FSarnel);
    }
    FSarnel = Value;
    if (!Value) {
        ApplyState(lsOff);
        return;
    }
    FreeNotification(Value);
    Value->AttachLink(*FLink);
    const TComponentState Flags = ComponentState();
    if (!Value->Connected() || Flags.Contains(csLoading) || Flags.Contains(csDesigning)) return;
    ApplyState(ReadSignal() ? lsOn : lsOff);
}

// SetSarnel calls this with FSarnel already set; the modem line cases dereference it unchecked.
// Ring, Rx and Tx are pulses with no level to query, so they read as off until their next event.
bool TComLed::ReadSignal() {
    switch (FLedSignal) {
    case lsConn:
        return FSarnel && FSarnel->Connected();
    case lsCTS:
        return FSarnel->ModemSignals().Contains(msCTS);
    case lsDSR:
        return FSarnel->ModemSignals().Contains(msDSR);
    case lsRLSD:
        return FSarnel->ModemSignals().Contains(msRLSD);
    case lsRing:
    case lsRx:
    case lsTx:
        break;
    }
    return false;
}

void TComLed::SetLedSignal(TComLedSignal Value) {
    if (Value == FLedSignal) return;
    FLedSignal = Value;
    TComLink& Link = *FLink;
    // All handlers are cleared before one is set, so the lamp never follows two signals at once. A
    // new signal needs a line here, a case below and an entry in signalNames.
    Link.OnConnectedChange = nullptr;
    Link.OnCTSLine = nullptr;
    Link.OnDSRLine = nullptr;
    Link.OnRLSDLine = nullptr;
    Link.OnRingSignal = nullptr;
    Link.OnTxActivity = nullptr;
    Link.OnRxActivity = nullptr;
    UpdateAccessibleName();
    const TComSignalEvent Signal = [this](TObject* Sender, bool OnOff) {
        SignalChanged(Sender, OnOff);
    };
    switch (Value) {
    case lsConn:
        Link.OnConnectedChange = Signal;
        break;
    case lsCTS:
        Link.OnCTSLine = Signal;
        break;
    case lsDSR:
        Link.OnDSRLine = Signal;
        break;
    case lsRLSD:
        Link.OnRLSDLine = Signal;
        break;
    case lsRing:
        Link.OnRingSignal = [this](TObject* Sender) { RingDetected(Sender); };
        break;
    case lsRx:
        Link.OnRxActivity = Signal;
        break;
    case lsTx:
        Link.OnTxActivity = Signal;
        break;
    }
}

void TComLed::SetKind(TLedKind Value) {
    if (Value == FKind) return;
    FKind = Value;
    LoadKindPictures();
    update();
}

void TComLed::LoadKindPictures() {
    // Custom pictures come from the glyph setters and must survive both a switch to lkCustom and
    // the reload attempt in paintEvent.
    if (FKind == lkCustom) return;
    FOnPicture = lampPicture(lampPictures[FKind].On);
    FOffPicture = lampPicture(lampPictures[FKind].Off);
}

void TComLed::SetGlyphOn(const QPixmap& Value) {
    if (FKind != lkCustom) return;
    FOnPicture = transparentPicture(Value.toImage());
    update();
}

void TComLed::SetGlyphOff(const QPixmap& Value) {
    if (FKind != lkCustom) return;
    FOffPicture = transparentPicture(Value.toImage());
    update();
}

void TComLed::SetState(TLedState Value) {
    // While linked, the port's signal determines the state, and a value set by hand would
    // contradict it until the next event.
    if (FSarnel) throw ESarnel(ErrLedState);
    ApplyState(Value);
}

void TComLed::ApplyState(TLedState Value) {
    // Stored before notifying, so an OnChange handler that calls State() sees the new value.
    // During loading the state is taken over without an event.
    FState = Value;
    UpdateAccessibleName();
    if (!ComponentState().Contains(csLoading)) NotifyStateChange(Value);
    update();
}

void TComLed::UpdateAccessibleName() {
    // The picture alone says nothing to a screen reader; the name carries the state.
    setAccessibleName(
        QString("%1: %2").arg(signalNames[FLedSignal], FState == lsOn ? "on" : "off"));
}

void TComLed::NotifyStateChange(TLedState AState) {
    if (OnChange) OnChange(this, AState);
}

void TComLed::SignalChanged(TObject*, bool OnOff) {
    ApplyState(OnOff ? lsOn : lsOff);
    // update() only schedules a paint. Handling messages now lets a short Rx or Tx pulse become
    // visible before the off notification follows; it also means other GUI handlers can run inside
    // this call.
    Application().ProcessMessages();
}

// With a RingDuration of 1000, rings at 0 ms and 600 ms leave the lamp lit until 1000 ms, not
// 1600. The second ring still calls OnChange, because ApplyState also notifies for an unchanged
// state.
void TComLed::RingDetected(TObject*) {
    // A running timer is not restarted: the lamp goes dark RingDuration after the ring that
    // lit it.
    FRingTimer->SetEnabled(true);
    ApplyState(lsOn);
}

void TComLed::RingTimerElapsed(TObject*) {
    // Stopping first makes the timer act once per pulse, and it stays stopped even if an OnChange
    // handler raises. The next ring then gets a full interval.
    FRingTimer->SetEnabled(false);
    ApplyState(lsOff);
}

void TComLed::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // Going through SetSarnel also detaches the link and turns the lamp off with an OnChange,
    // instead of just dropping the pointer.
    if (Operation == opRemove && FSarnel && AComponent == FSarnel) SetSarnel(nullptr);
}

const TPropertyTable* TComLed::PublishedProperties() const {
    using C = TComLed;
    static const TPublished<C> Table =
        TPublished<C>(TComponent::PublishedProperties())
            .Reference("Sarnel", &C::Sarnel, &C::SetSarnel)
            .Property("LedSignal", &C::LedSignal, &C::SetLedSignal)
            .Property("Kind", &C::Kind, &C::SetKind)
            .Property("State", &C::State, &C::SetState, Default(lsOff))
            .Property("RingDuration", &C::RingDuration, &C::SetRingDuration, Default(1000));
    return &Table;
}

void TComLed::changeEvent(QEvent* Event) {
    // A disabled lamp is painted with the off picture whatever its state, so a change of enabling
    // alters the image.
    if (Event->type() == QEvent::EnabledChange) update();
    QWidget::changeEvent(Event);
}

void TComLed::paintEvent(QPaintEvent*) {
    // For a built-in kind this is the first load, tried again at each paint while either picture
    // is missing. For lkCustom it changes nothing.
    if (FOnPicture.isNull() || FOffPicture.isNull()) LoadKindPictures();
    const QPixmap& StatePicture = FState == lsOn ? FOnPicture : FOffPicture;
    const QRect Client = rect();
    // Centred, and never left of or above the client origin.
    const int X = Client.left() + std::max(0, (Client.width() - StatePicture.width()) / 2);
    // In a height of 25 a picture 15 high starts at 5. One 41 high would give -8, which max turns
    // into 0, so its top edge stays visible.
    const int Y = Client.top() + std::max(0, (Client.height() - StatePicture.height()) / 2);
    const QPixmap& Picture = isEnabled() ? StatePicture : FOffPicture;
    if (Picture.isNull()) return;
    QPainter Painter(this);
    Painter.drawPixmap(X, Y, Picture);
}

} // namespace sarnel
