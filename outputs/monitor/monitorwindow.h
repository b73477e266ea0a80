// SPDX-License-Identifier: GPL-3.0-or-later
// The window of the "DMX-Monitor": the first addresses of the universe as numbers and bars, exactly as
// every output sends them, and addresses 1-3 as a colour.
#pragma once

#include "outputs/common/channelbuffer.h"

#include <QTimer>
#include <QWidget>

#include <array>

class QFrame;
class QLabel;
class QProgressBar;

namespace lumivo::output {

class MonitorWindow : public QWidget {
public:
    static constexpr int kShownChannels = 24;
    // A refresh at most every 40 ms: the host sends about 40 values a second, nobody reads faster.
    static constexpr int kRefreshMs = 40;

    explicit MonitorWindow(const ChannelBuffer& buffer);

    // The buffer changed; the window catches up at its next refresh.
    void BufferChanged();
    // Shows the buffer at once.
    void Refresh();

private:
    const ChannelBuffer& buffer_;
    QTimer refreshTimer_;
    std::array<QLabel*, kShownChannels> values_{};
    std::array<QProgressBar*, kShownChannels> bars_{};
    QFrame* swatch_ = nullptr;
    QLabel* swatchText_ = nullptr;
    QLabel* swatchLabel_ = nullptr;
    QLabel* counter_ = nullptr;
    uint64_t shownVersion_ = ~uint64_t{0};
    uint64_t changes_ = 0;
};

}  // namespace lumivo::output
