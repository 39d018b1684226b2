#include "controls/ComSetupFrm.h"

#include "platform/i18n/Catalog.h"
#include "serial/CustomSarnel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <exception>
#include <memory>

namespace sarnel {

namespace {

struct TBoxLayout {
    const char* Label;
    int LabelWidth;
    TComProperty Property;
    const char* DesignText;
};

// The classic layout's columns and the space kept between a label and its box.
constexpr int labelLeft = 8;
constexpr int boxLeft = 80;
constexpr int labelGap = 8;
constexpr QSize clientSize{231, 216};

constexpr std::array<TBoxLayout, 6> boxes{{
    {"Port", 19, cpPort, "COM1"},
    {"Baud rate", 46, cpBaudRate, "Custom"},
    {"Data bits", 42, cpDataBits, "5"},
    {"Stop bits", 41, cpStopBits, "1"},
    {"Parity", 26, cpParity, "None"},
    {"Flow control", 57, cpFlowControl, "Hardware"},
}};

QString translated(const TFormTranslation& Translation, const QString& Text) {
    return QString::fromStdString(Translation.Translate(Text.toStdString()));
}

void centreOnScreen(QWidget& Window) {
    const QScreen* Screen = QGuiApplication::primaryScreen();
    if (!Screen) return;
    QRect Frame = Window.frameGeometry();
    Frame.moveCenter(Screen->availableGeometry().center());
    Window.move(Frame.topLeft());
}

} // namespace

TComSetupFrm::TComSetupFrm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("ComSetupFrm");
    setWindowTitle("Setup");
    QFont Font("MS Sans Serif");
    Font.setPixelSize(11);
    setFont(Font);
    // A dialog border: a close button and no maximize button; the size is fixed below.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(clientSize);

    auto* Group = new QGroupBox(" Settings ", this); // Qt parent owns every child
    Group->setObjectName("GroupBox1");
    Group->setGeometry(8, 8, 217, 169);
    for (int I = 0; I < 6; ++I) {
        const TBoxLayout& Box = boxes[I];
        auto* Label = new QLabel(Box.Label, Group);
        Label->setObjectName(QString("Label%1").arg(I + 1));
        Label->setGeometry(labelLeft, 24 + 24 * I, Box.LabelWidth, 13);
        auto* Combo = new TComComboBox(Group);
        Combo->setObjectName(QString("Combo%1").arg(I + 1));
        Combo->setGeometry(boxLeft, 16 + 24 * I, 129, 21);
        FCombos[I] = Combo;
    }
    // A port may also be typed (a pty, a link, a remote port), and the list follows
    // adapters that are plugged in or pulled out while the dialog is open.
    FCombos[0]->setEditable(true);
    FCombos[0]->setInsertPolicy(QComboBox::NoInsert);
    // Filled once the boxes exist, as a stored layout would be read: the property, the
    // design text, then the first item.
    for (int I = 0; I < 6; ++I) {
        FCombos[I]->SetComProperty(boxes[I].Property);
        FCombos[I]->SetText(boxes[I].DesignText);
        FCombos[I]->SetItemIndex(0);
    }
    FCombos[0]->SetFollowPorts(true);

    auto* Ok = new QPushButton("OK", this);
    Ok->setObjectName("Button1");
    Ok->setGeometry(70, 184, 75, 25);
    Ok->setDefault(true);
    connect(Ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* Cancel = new QPushButton("Cancel", this);
    Cancel->setObjectName("Button2");
    Cancel->setGeometry(150, 184, 75, 25);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);

    for (int I = 0; I + 1 < 6; ++I)
        setTabOrder(FCombos[I], FCombos[I + 1]);
    setTabOrder(FCombos[5], Ok);
    setTabOrder(Ok, Cancel);

    FormCreate(this);
    FitLabels();
}

void TComSetupFrm::FitLabels() {
    // The classic widths are what the classic font gave; another font (or a translation)
    // needs its own. A label grows from its left edge, and where the widest would reach the
    // boxes they move right, the group, the dialog and the buttons with them.
    auto* Group = findChild<QGroupBox*>("GroupBox1");
    int Widest = 0;
    for (auto* Label : Group->findChildren<QLabel*>()) {
        const QSize Text = Label->sizeHint();
        Label->resize(Label->size().expandedTo(Text));
        Widest = std::max(Widest, Label->width());
    }
    const int Shift = std::max(0, labelLeft + Widest + labelGap - boxLeft);
    if (Shift == 0) return;
    for (TComComboBox* Combo : FCombos)
        Combo->move(Combo->x() + Shift, Combo->y());
    Group->resize(Group->width() + Shift, Group->height());
    for (const char* Name : {"Button1", "Button2"}) {
        auto* Button = findChild<QPushButton*>(Name);
        Button->move(Button->x() + Shift, Button->y());
    }
    setFixedSize(clientSize.width() + Shift, clientSize.height());
}

void TComSetupFrm::FormCreate(TObject*) {
    TFormTranslation Translation(SarnelTextDomain);
    for (const char* Name : {"Combo1", "Combo2", "Combo3", "Combo4", "Combo5", "Combo6"})
        Translation.Exclude(Name);
    TranslateForm(Translation);
}

void TComSetupFrm::TranslateForm(const TFormTranslation& Translation) {
    setWindowTitle(translated(Translation, windowTitle()));
    for (QWidget* Child : findChildren<QWidget*>()) {
        if (Translation.IsExcluded(Child->objectName().toStdString())) continue;
        if (auto* Label = qobject_cast<QLabel*>(Child))
            Label->setText(translated(Translation, Label->text()));
        else if (auto* Button = qobject_cast<QAbstractButton*>(Child))
            Button->setText(translated(Translation, Button->text()));
        else if (auto* Group = qobject_cast<QGroupBox*>(Child))
            Group->setTitle(translated(Translation, Group->title()));
        else if (auto* Combo = qobject_cast<QComboBox*>(Child))
            for (int I = 0; I < Combo->count(); ++I)
                Combo->setItemText(I, translated(Translation, Combo->itemText(I)));
    }
}

void ExecuteSetupDialog(TCustomSarnel& Port) {
    auto Dialog = std::make_unique<TComSetupFrm>();
    for (int I = 0; I < 6; ++I)
        Dialog->Combo(I).SetSarnel(&Port);
    centreOnScreen(*Dialog);
    if (Dialog->exec() != QDialog::Accepted) return;

    Port.BeginSettingsChange();
    try {
        for (int I = 0; I < 6; ++I)
            Dialog->Combo(I).ApplyChoice();
    } catch (...) {
        // The batch still ends; the setter's error is the one the caller hears.
        try {
            Port.EndSettingsChange();
        } catch (const std::exception&) {
        }
        throw;
    }
    Port.EndSettingsChange();
}

void RegisterSetupDialog() {
    SetSetupDialogRunner([](TCustomSarnel& Port) { ExecuteSetupDialog(Port); });
}

} // namespace sarnel
