// SPDX-License-Identifier: GPL-3.0-or-later
// Measures how the program stands up to faulty plug-ins and damaged plug-in files.
// Run by hand; each mode prints one line of figures.
//
//   plugin_robustness boxes <seconds> <plugin.so>
//       The real window over a plugins/ folder with only this plug-in, connected, the clock
//       running, no box ever answered. Prints how many error boxes opened in all, how many
//       are open at the end, and the resident memory at start and end.
//   plugin_robustness alive <seconds> <plugin.so>
//       The same, boxes answered at once; prints whether the clock kept running and the
//       plug-in state. The exit status of this process is the figure: a plug-in that
//       takes the program down shows here as death by signal.
//   plugin_robustness cuts <plugin.so> [step]
//       Cuts a copy of the plug-in at every length 0..size (or every step-th) and lists
//       the folder holding it, each time in a child process, as the window does when it
//       opens. Prints how many listings died by a signal, and which signals.
//
// Under QT_QPA_PLATFORM=offscreen it needs no display.
#include "app/application.h"
#include "app/mainfrm.h"
#include "app/pluginfolderconsent.h"
#include "plugins/pluginhost.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

long ResidentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Counts message boxes as they open; answers them when asked to.
class TBoxCounter : public QObject {
public:
    explicit TBoxCounter(bool answer) : answer_(answer) {}
    int opened = 0;

    int OpenNow() const
    {
        int open = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible()) ++open;
        return open;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched)) {
            ++opened;
            if (answer_) {
                auto* box = static_cast<QMessageBox*>(watched);
                QTimer::singleShot(0, box, [box] {
                    if (!box->buttons().isEmpty()) box->buttons().first()->click();
                });
            }
        }
        return false;
    }

private:
    bool answer_;
};

int RunWindow(int argc, char** argv, bool answer, int seconds, const QString& plugin)
{
    lumivo::TApplication app(argc, argv);
    QTemporaryDir root;
    QDir(root.path()).mkdir(QStringLiteral("plugins"));
    const QString copy = root.path() + QStringLiteral("/plugins/") + QFileInfo(plugin).fileName();
    if (!QFile::copy(plugin, copy)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(plugin));
        return 2;
    }
    QDir::setCurrent(root.path());
    // Settings of its own, where the plug-in folder is already agreed to.
    qputenv("XDG_CONFIG_HOME", (root.path() + QStringLiteral("/config")).toLocal8Bit());
    lumivo::RememberPluginFolderAnswer((root.path() + QStringLiteral("/plugins/")).toStdString(), true);

    TBoxCounter counter(answer);
    app.installEventFilter(&counter);
    auto* form = new Tmainform;
    form->show();
    const long startKiB = ResidentKiB();
    QTimer::singleShot(0, form, [form] {
        form->PngBitBtn1->click();
        form->interface_con_btn->click();
    });
    uint32_t clockAtStart = 0;
    QTimer::singleShot(500, form, [&] { clockAtStart = form->player.Time(); });
    // The report is written from inside whatever modal loop runs at that moment, then the
    // process ends at once: nested loops of a faulty run cannot be unwound in order.
    QTimer::singleShot(seconds * 1000, form, [&] {
        const bool ticking = form->player.Time() != clockAtStart;
        std::printf("seconds %d  boxes opened %d  boxes open now %d  RSS start %ld KiB  end %ld KiB  clock %s  "
                    "plug-in %s\n",
                    seconds, counter.opened, counter.OpenNow(), startKiB, ResidentKiB(),
                    ticking ? "running" : "stopped", form->pluginhandle() ? "loaded" : "released");
        std::fflush(stdout);
        _exit(0);
    });
    return app.exec();
}

int RunCuts(const std::string& plugin, long step)
{
    std::ifstream in(plugin, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        std::fprintf(stderr, "cannot read %s\n", plugin.c_str());
        return 2;
    }
    char pattern[] = "/tmp/lumivo_cuts_XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    const std::string folder = std::string(pattern) + "/";
    const std::string file = folder + "cut.so";
    long crashed = 0, runs = 0;
    std::map<int, long> bySignal;
    long firstCrash = -1, lastCrash = -1;
    for (long length = 0; length <= long(bytes.size()); length += step) {
        {
            // A new file each time: the loader must not find the previous one still mapped.
            unlink(file.c_str());
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), length);
        }
        const pid_t child = fork();
        if (child == 0) {
            lumivo::TPluginHost host;
            host.Scan(folder);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ++runs;
        if (WIFSIGNALED(status)) {
            ++crashed;
            ++bySignal[WTERMSIG(status)];
            if (firstCrash < 0) firstCrash = length;
            lastCrash = length;
        }
    }
    unlink(file.c_str());
    rmdir(pattern);
    std::printf("file %s  size %zu  listings %ld  died %ld", plugin.c_str(), bytes.size(), runs, crashed);
    for (const auto& [sig, count] : bySignal) std::printf("  %s: %ld", strsignal(sig), count);
    if (crashed) std::printf("  (cut lengths %ld..%ld)", firstCrash, lastCrash);
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if ((mode == "boxes" || mode == "alive") && argc > 3)
        return RunWindow(argc, argv, mode == "alive", std::max(1, std::atoi(argv[2])), QString::fromLocal8Bit(argv[3]));
    if (mode == "cuts" && argc > 2) return RunCuts(argv[2], argc > 3 ? std::max(1L, std::atol(argv[3])) : 1);
    std::fprintf(stderr,
                 "usage: plugin_robustness boxes|alive <seconds> <plugin.so>\n"
                 "       plugin_robustness cuts <plugin.so> [step]\n");
    return 2;
}
