// The loop-back wiring window: one picture of how to wire a loop-back plug, and a close button.
// Created hidden at start-up and shown modally by the main window's "Ajuda".
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace sarnel {

class TForm2 : public QDialog {
public:
    explicit TForm2(QWidget* Parent = nullptr);

    // The picture, stretched over the whole client area.
    QLabel* Image1;
    // "Fechar", over the picture, keeping its distance to the right and bottom edges.
    QPushButton* Button1;

    // Closes the window; a modal showing returns.
    void Button1Click();

protected:
    void resizeEvent(QResizeEvent* Event) override;
};

} // namespace sarnel
