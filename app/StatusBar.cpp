/*
 * Turns a snapshot of the port's status into the texts of the bar's labels. The constructor builds
 * the widgets, then calls Show with a default status so that the bar starts out consistent. Show
 * rewrites the port, state, settings and warning parts from the snapshot and ends in ShowCounts,
 * which can also be called by itself. ShowLog works apart from both, so a new status leaves the
 * log label as it was. A warning starts as the differences between the asked and held settings,
 * which warningText words through settingName and valueText.
 */
#include "app/StatusBar.h"

#include "app/PortSummary.h"
#include "app/Texts.h"

#include <QLabel>
#include <QProgressBar>
#include <QStringList>
#include <utility>

namespace sarnel {

namespace {

// Parts line up in the order they are added, so the order of calls in the constructor is the
// layout; permanent ones sit at the right end.
QLabel* part(QStatusBar& Bar, const char* Name, bool Permanent = false) {
    auto* Label = new QLabel(&Bar); // the bar owns it
    Label->setContentsMargins(4, 0, 4, 0);
    Label->setObjectName(Name);
    if (Permanent)
        Bar.addPermanentWidget(Label);
    else
        Bar.addWidget(Label);
    return Label;
}

QString settingName(TLineSetting Setting) {
    switch (Setting) {
    case TLineSetting::Speed:
        return Tr("velocidade");
    case TLineSetting::DataBits:
        return Tr("bits de dados");
    case TLineSetting::Parity:
        return Tr("paridade");
    case TLineSetting::StopBits:
        return Tr("bits de parada");
    case TLineSetting::FlowControl:
        return Tr("controle de fluxo");
    }
    return {};
}

// Parity and flow words in the window's language; numbers and line names stay as they are.
QString valueText(TLineSetting Setting, const std::string& Value) {
    if (Setting != TLineSetting::Parity && Setting != TLineSetting::FlowControl)
        return QString::fromStdString(Value);
    static const struct {
        const char* Word;
        const char* Text;
    } Words[] = {{"none", "nenhum"},
                 {"odd", "ímpar"},
                 {"even", "par"},
                 {"mark", "marca"},
                 {"space", "espaço"}};
    // Must come before the table: "none" agrees with the feminine "paridade" as "nenhuma", while
    // flow control goes on to the table's "nenhum".
    if (Setting == TLineSetting::Parity && Value == "none") return Tr("nenhuma");
    for (const auto& W : Words)
        if (Value == W.Word) return Tr(W.Text);
    // A word the table lacks is shown as it came instead of being dropped.
    return QString::fromStdString(Value);
}

// Short, for the status bar ("⚠ paridade par → nenhuma"), and in words, for its tooltip.
std::pair<QString, QString> warningText(const TDeviceLineSettings& Asked,
                                        const TDeviceLineSettings& Held) {
    QStringList Short, Long;
    for (const TSettingDifference& D : LineSettingsDifferences(Asked, Held)) {
        const QString Name = settingName(D.Setting);
        const QString From = valueText(D.Setting, D.Asked);
        const QString To = valueText(D.Setting, D.Held);
        // The three-argument arg substitutes in one pass, so a % sequence inside a value is not
        // taken for a placeholder.
        Short << QString::fromUtf8("%1 %2 \u2192 %3").arg(Name, From, To);
        Long << Tr("%1: pedido %2, o dispositivo tem %3").arg(Name, From, To);
    }
    // No difference gives two empty strings, and Show hides the warning label on an empty text.
    if (Short.isEmpty()) return {};
    return {QString::fromUtf8("\u26a0 ") + Short.join(", "),
            Tr("O dispositivo não tem o que a porta pediu:") + "\n" + Long.join("\n")};
}

} // namespace

QString PortStateText(TPortState State) {
    switch (State) {
    case TPortState::Closed:
        return Tr("fechada");
    case TPortState::Connecting:
        return Tr("conectando…");
    case TPortState::Open:
        return Tr("aberta");
    case TPortState::Lost:
        return Tr("perdida — aguardando seu retorno");
    }
    return {};
}

TPortStatusBar::TPortStatusBar(QWidget* Parent) : QStatusBar(Parent) {
    setObjectName("StatusBar");
    setSizeGripEnabled(true);
    PortName = part(*this, "PortName");
    PortState = part(*this, "PortState");
    BusyCue = new QProgressBar(this);
    BusyCue->setObjectName("BusyCue");
    BusyCue->setRange(0, 0); // no end known: it only shows that something is going on
    BusyCue->setTextVisible(false);
    BusyCue->setMaximumSize(60, 12);
    addWidget(BusyCue);
    DeviceSettings = part(*this, "DeviceSettings");
    SettingsWarning = part(*this, "SettingsWarning");
    QPalette Palette = SettingsWarning->palette();
    Palette.setColor(QPalette::WindowText, QColor(0xa0, 0x00, 0x00));
    SettingsWarning->setPalette(Palette);
    LogFile = part(*this, "LogFile", true);
    // Show does not touch this label, so it stays hidden until ShowLog gets a path.
    LogFile->hide();
    ByteCounts = part(*this, "ByteCounts", true);
    // Comes last because Show writes to every part but LogFile, and each must exist by then.
    Show({});
}

void TPortStatusBar::Show(const TPortStatus& S) {
    PortName->setText(S.Port.empty() ? Tr("nenhuma porta") : QString::fromStdString(S.Port));
    PortState->setText(PortStateText(S.State));
    const bool Busy = S.State == TPortState::Connecting || S.State == TPortState::Lost;
    BusyCue->setVisible(Busy);
    const bool Open = S.State == TPortState::Open;
    // Held counts only while the port is open: a Lost status that still carries it shows neither
    // settings nor warning.
    DeviceSettings->setText(Open && S.Held ? QString::fromStdString(LineSettingsText(*S.Held))
                                           : QString());
    // An empty label would still take up room through its margins, so it is hidden.
    DeviceSettings->setVisible(!DeviceSettings->text().isEmpty());
    const auto [Warning, Explained] =
        Open && S.Held ? warningText(S.Asked, *S.Held) : std::pair<QString, QString>();
    SettingsWarning->setText(Warning);
    SettingsWarning->setToolTip(Explained);
    SettingsWarning->setVisible(!SettingsWarning->text().isEmpty());
    ShowCounts(S.Received, S.Sent);
}

void TPortStatusBar::ShowLog(const QString& Path) {
    // The name only; the whole path in its tooltip.
    LogFile->setText(Path.isEmpty() ? QString() : Tr("registro: %1").arg(Path.section('/', -1)));
    LogFile->setToolTip(Path);
    LogFile->setVisible(!Path.isEmpty());
}

void TPortStatusBar::ShowCounts(std::uint64_t Received, std::uint64_t Sent) {
    ByteCounts->setText(
        Tr("Rx %1 · Tx %2 bytes").arg(QString::number(Received), QString::number(Sent)));
}

} // namespace sarnel
