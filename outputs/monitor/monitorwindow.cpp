// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs/monitor/monitorwindow.h"

#include <QColor>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

namespace lumivo::output {

// The window is top-level with no parent, so it is not deleted by any other widget; its owner
// deletes it.
MonitorWindow::MonitorWindow(const ChannelBuffer& buffer) : QWidget(nullptr, Qt::Window), buffer_(buffer)
{
    setObjectName("dmxMonitor");
    setWindowTitle("DMX-Monitor");
    setAttribute(Qt::WA_QuitOnClose, false);  // closing it must not end the host

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    swatch_ = new QFrame;
    swatch_->setObjectName("swatch");
    swatch_->setFixedSize(64, 64);
    swatch_->setFrameShape(QFrame::Box);
    swatch_->setAutoFillBackground(true);
    top->addWidget(swatch_);
    auto* swatchInfo = new QVBoxLayout;
    swatchLabel_ = new QLabel;
    swatchLabel_->setObjectName("swatchLabel");
    swatchInfo->addWidget(swatchLabel_);
    swatchText_ = new QLabel;
    swatchText_->setObjectName("swatchText");
    swatchInfo->addWidget(swatchText_);
    counter_ = new QLabel;
    counter_->setObjectName("counterLabel");
    swatchInfo->addWidget(counter_);
    swatchInfo->addStretch();
    top->addLayout(swatchInfo);
    top->addStretch();
    layout->addLayout(top);

    auto* grid = new QGridLayout;
    // With 24 channels there are 12 rows in two groups of three grid columns: channel 14 (i 13)
    // lands in row 1, columns 3 to 5.
    constexpr int kRows = kShownChannels / 2;
    for (int i = 0; i < kShownChannels; ++i) {
        const int channel = i + 1;
        const int row = i % kRows;
        const int column = (i / kRows) * 3;
        auto* name = new QLabel(QString::fromUtf8("Adresse %1").arg(channel));
        auto* value = new QLabel;
        value->setObjectName(QString::fromUtf8("value_%1").arg(channel));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Wide enough for three digits plus a margin, so the column does not jump between 9 and
        // 255.
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance("000") + 4);
        auto* bar = new QProgressBar;
        bar->setObjectName(QString::fromUtf8("bar_%1").arg(channel));
        // The bar covers the full range of one DMX value.
        bar->setRange(0, 255);
        bar->setTextVisible(false);
        bar->setFixedWidth(120);
        grid->addWidget(name, row, column);
        grid->addWidget(value, row, column + 1);
        grid->addWidget(bar, row, column + 2);
        values_[static_cast<size_t>(i)] = value;
        bars_[static_cast<size_t>(i)] = bar;
    }
    layout->addLayout(grid);

    // Single-shot: BufferChanged starts the timer only when it is idle, so ten changes within 40
    // ms lead to one Refresh, and the counter shows all ten.
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(kRefreshMs);
    QObject::connect(&refreshTimer_, &QTimer::timeout, this, [this] { Refresh(); });
    // shownVersion_ starts at the largest value, so this first call paints the channels.
    Refresh();
}

void MonitorWindow::BufferChanged()
{
    // The counter counts notifications, not refreshes or distinct frames.
    ++changes_;
    if (!refreshTimer_.isActive())
        refreshTimer_.start();
}

void MonitorWindow::Refresh()
{
    // The labels and counter are set on every call; the channel values only when the frame version
    // moved.
    const DmxFrame frame = buffer_.Snapshot();
    constexpr int first = 1;
    swatchLabel_->setText(QString::fromUtf8("Farbe (Adresse 1-3):"));
    swatch_->setToolTip(QString::fromUtf8("Farbe aus den Adressen 1 (Rot), 2 (Grün), 3 (Blau)"));
    counter_->setText(QString::fromUtf8("Empfangene Änderungen: %1").arg(changes_));
    if (frame.version == shownVersion_)
        return;
    shownVersion_ = frame.version;
    for (int i = 0; i < kShownChannels; ++i) {
        const int value = frame.data[static_cast<size_t>(i)];
        values_[static_cast<size_t>(i)]->setText(QString::number(value));
        bars_[static_cast<size_t>(i)]->setValue(value);
    }
    // Addresses are 1-based, indices 0-based: address 1 reads data[0].
    const auto at = [&frame](int address) { return frame.data[static_cast<size_t>(address - 1)]; };
    // Addresses 1 to 3 are taken as red, green and blue; values 255, 128, 0 give the text #FF8000.
    const QColor color(at(first), at(first + 1), at(first + 2));
    QPalette palette = swatch_->palette();
    palette.setColor(QPalette::Window, color);
    swatch_->setPalette(palette);
    swatchText_->setText(color.name(QColor::HexRgb).toUpper());
}

}  // namespace lumivo::output
