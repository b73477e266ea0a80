// SPDX-License-Identifier: GPL-3.0-or-later
// The modal settings dialog of a plug-in: a form of fields, the live status of the output, OK and Abbrechen.
#pragma once

#include "outputs/common/sender.h"

#include <QDialog>

#include <functional>

class QFormLayout;
class QLabel;

namespace lumivo::output {

class ConfigDialog : public QDialog {
public:
    ConfigDialog(const QString& title, QWidget* parent);

    // field gets the object name objectName, so tests and screen readers find it.
    void AddRow(const QString& label, QWidget* field, const QString& objectName);
    void AddNote(const QString& text);
    void SetStatus(const OutputStatus& status);
    // Called on OK; a false result shows the German error and keeps the dialog open.
    void SetValidator(std::function<bool(QString& error)> validator) { validator_ = std::move(validator); }

    void accept() override;

private:
    QFormLayout* form_;
    QLabel* status_;
    std::function<bool(QString&)> validator_;
};

// "Status: ..." line for dialogs and the About box.
QString StatusLine(const OutputStatus& status);

}  // namespace lumivo::output
