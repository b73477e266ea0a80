// The application object: title, look, and the default error box for failures that
// escape an event handler.
#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>

namespace lumivo {

inline constexpr const char* ApplicationTitle = "Lumivo";

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);

    // Failures escaping an event's handler end here instead of ending the program.
    bool notify(QObject* receiver, QEvent* event) override;

    // Shows the default error box for e: caption "Lumivo", error icon, OK.
    static void ShowException(const std::exception& e);
    static void ShowException(const QString& message);

    // The box's text: message with a full stop added when its last character sorts after ".".
    static QString ErrorBoxText(const QString& message);
};

// Applies the program's look (style and the 8-point sans font) to the running application.
void ApplyLumivoLook();

// Runs handler; a failure it raises is shown in the default error box and the program
// carries on. Every event handler of the windows is wired through this.
void RunHandler(const std::function<void()>& handler);

}  // namespace lumivo
