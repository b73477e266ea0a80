// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/clockdialog.h"

#include "engine/player.h"
#include "schedule/clocksource.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace lumivo {

TClockDialog::TClockDialog(TPlayer& player, QWidget* parent) : QDialog(parent), player_(player)
{
    setWindowTitle(QStringLiteral("Modelluhr"));
    auto* form = new QFormLayout;
    // Without a clock in the document, the field shows "intern".
    source = new QLineEdit(QString::fromStdString(player.DocumentClock().value_or("intern")));
    source->setToolTip(QStringLiteral("intern, jmri://RECHNER[:PORT], rocrail://RECHNER[:PORT], mrclock[:PORT] oder "
                                      "mqtt://RECHNER[:PORT]/TOPIC"));
    form->addRow(QStringLiteral("Quelle:"), source);
    // The field shows the formatted own rate without its first two characters, and stays empty
    // when no own rate is set.
    rate = new QLineEdit(player.OwnRate() ? QString::fromStdString(FormatClockRate(*player.OwnRate()).substr(2))
                                          : QString());
    rate->setPlaceholderText(QStringLiteral("wie der Regler"));
    rate->setToolTip(QStringLiteral("Nur für die eigene Uhr: Modell-Millisekunden je Millisekunde, über 0 bis 10000, "
                                    "zum Beispiel 4 für 1:4 oder 0,5"));
    form->addRow(QStringLiteral("Rate der eigenen Uhr (1:…):"), rate);
    error = new QLabel;
    error->setWordWrap(true);
    error->setStyleSheet(QStringLiteral("color: #B00020"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &TClockDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TClockDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(error);
    layout->addWidget(buttons);
}

bool TClockDialog::Apply()
{
    std::string why;
    // A source that cannot be parsed keeps the dialog open and shows the parser's reason in the
    // error label.
    const std::optional<TClockSource> chosen = ParseClockSource(source->text().trimmed().toStdString(), why);
    if (!chosen) {
        error->setText(QString::fromStdString(why));
        return false;
    }
    std::optional<double> typed;
    QString text = rate->text().trimmed();
    if (!text.isEmpty()) {
        // "1:4" and "4" both give 4.
        if (text.startsWith(QStringLiteral("1:"))) text = text.mid(2);
        bool ok = false;
        // A decimal comma is accepted: "0,5" becomes 0.5.
        const double value = text.replace(u',', u'.').toDouble(&ok);
        // !(value > 0) also rejects NaN, so the accepted range is above 0 up to and including
        // MaxSpeed.
        if (!ok || !(value > 0) || value > MaxSpeed) {
            error->setText(QStringLiteral("Rate: „%1“ ist keine Zahl über 0 bis %2.").arg(rate->text()).arg(MaxSpeed));
            return false;
        }
        typed = value;
    }
    // A file without the key keeps it so while the own clock is chosen.
    const bool intern = chosen->kind == TClockSource::Kind::Intern;
    // For example, a file without the key and "intern" chosen leaves DocumentClock empty; any
    // other source, or a file that already has the key, gets the formatted text.
    if (!intern || player_.DocumentClock()) player_.SetDocumentClock(FormatClockSource(*chosen));
    // An empty rate field leaves the own rate as it was.
    if (typed) player_.SetOwnRate(*typed);
    error->clear();
    return true;
}

void TClockDialog::accept()
{
    // When Apply fails, the dialog stays open with the reason shown.
    if (Apply()) QDialog::accept();
}

}  // namespace lumivo
