// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs/common/configdialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumivo::output {

// Working and Failed return at once with "Status: " or "Fehler: " in front of the text; Idle
// breaks out of the switch to the fallback below.
QString StatusLine(const OutputStatus& status)
{
    switch (status.state) {
    case OutputStatus::State::Working: return QString::fromUtf8("Status: ") + QString::fromStdString(status.text);
    case OutputStatus::State::Failed: return QString::fromUtf8("Fehler: ") + QString::fromStdString(status.text);
    case OutputStatus::State::Idle: break;
    }
    // Reached for Idle: "nicht gestartet." is shown only when the status carries no text of its
    // own.
    return QString::fromUtf8("Status: ") +
           (status.text.empty() ? QString::fromUtf8("nicht gestartet.") : QString::fromStdString(status.text));
}

ConfigDialog::ConfigDialog(const QString& title, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(title);
    setModal(true);
    // The layout and the widgets created with this as parent belong to the dialog, so form_,
    // status_ and the buttons are never deleted by hand.
    auto* layout = new QVBoxLayout(this);
    form_ = new QFormLayout;
    layout->addLayout(form_);
    status_ = new QLabel(this);
    status_->setObjectName("statusLabel");
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(status_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText("OK");
    buttons->button(QDialogButtonBox::Cancel)->setText("Abbrechen");
    // QDialog::accept is virtual, so OK reaches the override below and goes through the validator.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// The field is renamed before form_ takes it over, so field must not be null.
void ConfigDialog::AddRow(const QString& label, QWidget* field, const QString& objectName)
{
    field->setObjectName(objectName);
    form_->addRow(label, field);
}

void ConfigDialog::AddNote(const QString& text)
{
    auto* note = new QLabel(text, this);
    note->setWordWrap(true);
    form_->addRow(note);
}

void ConfigDialog::SetStatus(const OutputStatus& status)
{
    status_->setText(StatusLine(status));
}

// If the validator fails, the method returns before QDialog::accept, so the dialog stays open with
// what the user typed; with no validator set, OK always closes it.
void ConfigDialog::accept()
{
    QString error;
    if (validator_ && !validator_(error)) {
        QMessageBox::warning(this, "Lumivo", error);
        return;
    }
    QDialog::accept();
}

}  // namespace lumivo::output
