// SPDX-License-Identifier: GPL-3.0-or-later
// The About window: banner, program name, the project's copyright, contact and web address, and OK.
#pragma once

#include <QDialog>
#include <QPalette>
#include <QWidget>

class QLabel;
class QPushButton;

namespace lumivo {

// A vertical gradient painted in a fixed number of flat horizontal bands, between two palette colours.
class TGradientPanel : public QWidget {
    Q_OBJECT
public:
    explicit TGradientPanel(QWidget* parent = nullptr);

    void SetColorRoles(QPalette::ColorRole top, QPalette::ColorRole bottom);
    void SetBandCount(int count);
    int BandCount() const { return bandcount; }
    QColor TopColor() const { return palette().color(toprole); }
    QColor BottomColor() const { return palette().color(bottomrole); }

    // Colour of band i of count, from top to bottom, the first and last being exactly the end colours.
    static QColor BandColor(const QColor& top, const QColor& bottom, int i, int count);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPalette::ColorRole toprole = QPalette::Window;  // button face
    QPalette::ColorRole bottomrole = QPalette::Light;  // button highlight
    int bandcount = 100;
};

class Taboutform : public QDialog {
    Q_OBJECT
public:
    explicit Taboutform(QWidget* parent = nullptr);

    QLabel* Image1;
    TGradientPanel* JvGradient1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* versionlabel;  // "Version 1.2.3", at the right end of the title's line
    QPushButton* Button1;

    void setVisible(bool visible) override;
    // There is no cancel button: Esc does nothing.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool placed = false;  // centred on the screen once; afterwards it stays where it was left
};

}  // namespace lumivo
