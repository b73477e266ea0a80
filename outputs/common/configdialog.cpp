// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs/common/configdialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace lumivo::output {

QString StatusLine(const OutputStatus& status)
{
    switch (status.state) {
    case OutputStatus::State::Working: return QString::fromUtf8("Status: ") + QString::fromStdString(status.text);
    case OutputStatus::State::Failed: return QString::fromUtf8("Fehler: ") + QString::fromStdString(status.text);
    case OutputStatus::State::Idle: break;
    }
    return QString::fromUtf8("Status: ") +
           (status.text.empty() ? QString::fromUtf8("nicht gestartet.") : QString::fromStdString(status.text));
}

QString LampFitText(const LampPatch& patch)
{
    const int fit = patch.LampsThatFit();
    QString text = QString::fromUtf8("Ab Adresse %1 passen %2 Leuchten zu je %3 Kanälen ins Universum.")
                       .arg(patch.start)
                       .arg(fit)
                       .arg(patch.width);
    if (patch.count > fit)
        text += QString::fromUtf8(" Von %1 Leuchten werden nur %2 ausgegeben; der Rest entfällt.")
                    .arg(patch.count)
                    .arg(fit);
    return text;
}

ConfigDialog::ConfigDialog(const QString& title, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(title);
    setModal(true);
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
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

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

std::function<LampPatch()> ConfigDialog::AddLampPatch(const LampPatch& patch)
{
    auto* start = new QSpinBox;
    start->setRange(1, kDmxChannels);
    start->setValue(patch.start);
    auto* width = new QSpinBox;
    width->setRange(1, kDmxChannels);
    width->setValue(patch.width);
    auto* count = new QSpinBox;
    count->setRange(1, kDmxChannels);
    count->setValue(patch.count);
    auto* fit = new QLabel;
    fit->setWordWrap(true);
    const auto read = [start, width, count] { return LampPatch{start->value(), width->value(), count->value()}; };
    const auto showFit = [fit, read] { fit->setText(LampFitText(read())); };
    showFit();
    for (QSpinBox* box : {start, width, count})
        connect(box, &QSpinBox::valueChanged, fit, showFit);
    AddRow(QString::fromUtf8("Startadresse:"), start, "startAddress");
    AddRow(QString::fromUtf8("Kanäle je Leuchte:"), width, "channelsPerLamp");
    AddRow(QString::fromUtf8("Anzahl Leuchten:"), count, "lampCount");
    AddRow("", fit, "lampFitLabel");
    AddNote(QString::fromUtf8("Die Kanäle 1 bis \"Kanäle je Leuchte\" gehen an jede Leuchte, höhere Kanäle "
                              "folgen nach der letzten Leuchte (16-Bit-RGB-Leuchten: 6 Kanäle)."));
    return read;
}

void ConfigDialog::SetStatus(const OutputStatus& status)
{
    status_->setText(StatusLine(status));
}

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
