// SPDX-License-Identifier: GPL-3.0-or-later
// Answers the modal boxes a handler opens, recording what they showed.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString className;
};

// While alive, every modal widget that opens is recorded and closed: a message box through
// its first button, any other dialog through reject().
class ModalWatcher {
public:
    ModalWatcher()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible()) return;
            SeenBox seen;
            seen.title = modal->windowTitle();
            seen.className = QString::fromLatin1(modal->metaObject()->className());
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                seen.text = box->text();
                seen.icon = box->icon();
                boxes.push_back(seen);
                if (!box->buttons().isEmpty()) box->buttons().first()->click();
                else box->close();
            } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                boxes.push_back(seen);
                dialog->close();
            }
        });
        timer_.start();
    }
    std::vector<SeenBox> boxes;

private:
    QTimer timer_;
};
