#include "app/Unit2.h"

#include "app/FormStyle.h"
#include "app/Maker.h"
#include "app/Texts.h"
#include "resources/Resources.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>

namespace sarnel {

namespace {

constexpr QSize clientSize{546, 419};
constexpr QRect buttonRect{379, 357, 75, 25};
// The button's distance to the right and bottom edges, kept when the window changes size.
constexpr int buttonRight = clientSize.width() - buttonRect.right() - 1;
constexpr int buttonBottom = clientSize.height() - buttonRect.bottom() - 1;

} // namespace

TForm2::TForm2(QWidget* Parent)
    : QDialog(Parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint) {
    setObjectName("Form2");
    setWindowTitle(QString::fromUtf8(maker::Name) + " - " + Tr("Modelo para Loop Back"));
    ApplyFormStyle(*this);
    setFixedSize(clientSize); // a tool window without a sizing border
    move(240, 116);

    Image1 = new QLabel(this); // Qt parent owns it
    Image1->setObjectName("Image1");
    Image1->setPixmap(QPixmap(WiringPicturePath()));
    Image1->setScaledContents(true);
    Image1->setGeometry(rect());

    Button1 = new QPushButton(Tr("Fechar"), this); // created after the picture: lies on top
    Button1->setObjectName("Button1");
    Button1->setGeometry(buttonRect);
    Button1->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TForm2::Button1Click() {
    close();
}

void TForm2::resizeEvent(QResizeEvent* Event) {
    QDialog::resizeEvent(Event);
    Image1->setGeometry(rect());
    Button1->move(width() - buttonRight - Button1->width(),
                  height() - buttonBottom - Button1->height());
}

} // namespace sarnel
