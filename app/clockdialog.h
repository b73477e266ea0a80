// SPDX-License-Identifier: GPL-3.0-or-later
// "Modelluhr": which clock the open schedule follows (the text of --clock), and the rate of
// the own clock typed as a number (4 for 1:4), which the speed bar cannot reach below x10.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace lumivo {

class TPlayer;

class TClockDialog : public QDialog {
    Q_OBJECT
public:
    TClockDialog(TPlayer& player, QWidget* parent = nullptr);

    QLineEdit* source = nullptr;  // intern, jmri://…, rocrail://…, mrclock[:PORT], mqtt://…/TOPIC
    QLineEdit* rate = nullptr;    // the own clock's rate; empty: the speed bar's
    QLabel* error = nullptr;      // what keeps OK from being taken

    // Checks both fields and hands them to the player; false with the reason shown otherwise.
    bool Apply();
    void accept() override;

private:
    TPlayer& player_;
};

}  // namespace lumivo
