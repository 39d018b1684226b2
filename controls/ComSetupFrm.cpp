#include "controls/ComSetupFrm.h"

#include "platform/i18n/Catalog.h"
#include "serial/CustomSarnel.h"
#include "serial/LineSpeeds.h"
#include "serial/TextForms.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QValidator>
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
constexpr int rowPitch = 24;     // from one row of the group to the next
constexpr int groupHeight = 169; // the group's classic height, without the custom-rate row
constexpr int buttonTop = 184;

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

// Digits only, up to what a rate can have; the port's rule says whether they make a rate.
class TRateValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& Input, int&) const override {
        for (const QChar C : Input)
            if (C < u'0' || C > u'9') return Invalid;
        int Rate = 0;
        return CustomBaudRateProblem(Input.toStdString(), Rate).empty() ? Acceptable : Intermediate;
    }
};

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
    // Every rate Linux names, beside the box's own.
    FCombos[1]->Select().SetKernelSpeeds(true);
    FCombos[1]->OnChange = [this](TObject*) {
        FCustomRateArmed = true;
        UpdateCustomRate();
    };
    // The custom-rate row, hidden until "Custom" is chosen.
    FRateLabel = new QLabel("Rate", Group);
    FRateLabel->setObjectName("Label7");
    FRateLabel->setGeometry(labelLeft, 24 + rowPitch * 6, 19, 13);
    FRateField = new QLineEdit(Group);
    FRateField->setObjectName("CustomRate");
    FRateField->setGeometry(boxLeft, 16 + rowPitch * 6, 129, 21);
    FRateField->setMaxLength(10); // 2147483647
    FRateField->setValidator(new TRateValidator(FRateField));
    FRateField->setPlaceholderText("bits per second");
    connect(FRateField, &QLineEdit::textChanged, this, [this] { UpdateCustomRate(); });
    FRateProblem = new QLabel(Group);
    FRateProblem->setObjectName("RateProblem");
    FRateProblem->setWordWrap(true);
    for (QWidget* Part : {static_cast<QWidget*>(FRateLabel), static_cast<QWidget*>(FRateField),
                          static_cast<QWidget*>(FRateProblem)})
        Part->hide();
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
    setTabOrder(FCombos[5], FRateField);
    setTabOrder(FRateField, Ok);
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
        if (Label == FRateProblem) continue; // spans the group, wrapping its text
        const QSize Text = Label->sizeHint();
        Label->resize(Label->size().expandedTo(Text));
        Widest = std::max(Widest, Label->width());
    }
    const int Shift = std::max(0, labelLeft + Widest + labelGap - boxLeft);
    FShift = Shift;
    if (Shift == 0) return;
    for (TComComboBox* Combo : FCombos)
        Combo->move(Combo->x() + Shift, Combo->y());
    FRateField->move(FRateField->x() + Shift, FRateField->y());
    Group->resize(Group->width() + Shift, Group->height());
    for (const char* Name : {"Button1", "Button2"}) {
        auto* Button = findChild<QPushButton*>(Name);
        Button->move(Button->x() + Shift, Button->y());
    }
    setFixedSize(clientSize.width() + Shift, clientSize.height());
}

bool TComSetupFrm::CustomRateShown() const {
    return FCustomRateArmed && SameText(FCombos[1]->Text(), BaudRateToText(brCustom));
}

void TComSetupFrm::UpdateCustomRate() {
    const bool Shown = CustomRateShown();
    std::string Problem;
    if (Shown) {
        int Rate = 0;
        Problem = CustomBaudRateProblem(FRateField->text().toStdString(), Rate);
        if (Problem.empty()) FCombos[1]->Select().SetPendingCustomRate(Rate);
    }
    FRateLabel->setVisible(Shown);
    FRateField->setVisible(Shown);
    FRateProblem->setText(QString::fromStdString(Problem));
    FRateProblem->setVisible(!Problem.empty());
    findChild<QPushButton*>("Button1")->setEnabled(Problem.empty());

    // The row below the boxes and, while there is one, the reason below the row; the group,
    // the buttons and the dialog grow by as much.
    auto* Group = findChild<QGroupBox*>("GroupBox1");
    const int Width = Group->width() - 2 * labelLeft;
    const int ProblemTop = FRateField->geometry().bottom() + 1 + 4;
    const int ProblemHeight = Problem.empty() ? 0 : FRateProblem->heightForWidth(Width);
    FRateProblem->setGeometry(labelLeft, ProblemTop, Width, ProblemHeight);
    const int Extra = (Shown ? rowPitch : 0) + (Problem.empty() ? 0 : ProblemHeight + 4);
    Group->resize(Group->width(), groupHeight + Extra);
    for (const char* Name : {"Button1", "Button2"}) {
        auto* Button = findChild<QPushButton*>(Name);
        Button->move(Button->x(), buttonTop + Extra);
    }
    setFixedSize(clientSize.width() + FShift, clientSize.height() + Extra);
}

void TComSetupFrm::LinkPort(TCustomSarnel& Port) {
    for (TComComboBox* Combo : FCombos)
        Combo->SetSarnel(&Port);
    FRateField->setText(QString::number(Port.CustomBaudRate()));
    FCustomRateArmed = true;
    UpdateCustomRate();
}

void TComSetupFrm::accept() {
    // OK is disabled meanwhile; Enter in the field must not get past it either.
    if (!FRateProblem->text().isEmpty()) {
        FRateField->setFocus();
        return;
    }
    QDialog::accept();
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
        else if (auto* Field = qobject_cast<QLineEdit*>(Child))
            Field->setPlaceholderText(translated(Translation, Field->placeholderText()));
    }
}

void ExecuteSetupDialog(TCustomSarnel& Port) {
    auto Dialog = std::make_unique<TComSetupFrm>();
    Dialog->LinkPort(Port);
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
