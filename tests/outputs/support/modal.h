// SPDX-License-Identifier: GPL-3.0-or-later
// Answers a modal dialog or message box from inside its exec() loop, as a user would.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace lumivo::output::test {

// Calls action once with the first modal widget of type T that shows up (polling every 20 ms).
template <typename T>
void OnNextModal(std::function<void(T*)> action)
{
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        T* widget = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!widget || !widget->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        action(widget);
    });
    timer->start();
}

// Runs call, accepts the message box it opens and returns that box's "caption|text".
inline QString BoxText(const std::function<void()>& call)
{
    QString text;
    OnNextModal<QMessageBox>([&text](QMessageBox* box) {
        text = box->windowTitle() + "|" + box->text();
        box->accept();
    });
    call();
    return text;
}

}  // namespace lumivo::output::test
