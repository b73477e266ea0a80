// SPDX-License-Identifier: GPL-3.0-or-later
// A soak of the real window: the clock at x10000 with the recording test plug-in connected,
// for a number of seconds, while the schedule is edited, the 16-bit form toggled and the time
// bar moved at random moments (fixed seed, so a failing run can be repeated). Every tick is
// checked against a model of the clock and the throttle, and every message the plug-in saw
// against the one the model expects; resident memory is read at start and end.
//
//   soak [seconds] [seed]        (default 60 s, seed 1; run with QT_QPA_PLATFORM=offscreen)
//
// Exits 1 on a lost, extra or wrong message, a clock step the model did not expect, or growth
// of resident memory over 1 MiB; 2 when the set-up fails.
#include "app/application.h"
#include "app/mainfrm.h"
#include "app/pluginfolderconsent.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <random>
#include <string>

namespace {

constexpr int Speed = 10000;
constexpr int StepsPerSlot = 74;  // one output slot per 74 channel steps
constexpr long MaxGrowthKiB = 1024;

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Ticks the timer dropped beyond its catch-up limit instead of making them up late.
uint64_t TimerDroppedTicks(const lumivo::THighResTimer& timer) { return timer.TickCounts().dropped; }

struct Message {
    long long channel;
    long long value;
};

// The messages the recording plug-in appended to its file since the last call.
class RecordReader {
public:
    explicit RecordReader(std::string path) : path_(std::move(path)) {}

    template <typename OnMessage, typename OnBadLine>
    void ReadNew(OnMessage onMessage, OnBadLine onBadLine)
    {
        std::ifstream file(path_, std::ios::binary);
        if (!file) return;
        file.seekg(offset_);
        std::string line;
        while (std::getline(file, line)) {
            if (file.eof()) {  // no newline yet: the plug-in is still writing it
                break;
            }
            offset_ += static_cast<std::streamoff>(line.size() + 1);
            if (line.rfind("DLLSendMessage ", 0) != 0) continue;
            long long msg, vt1, ch, hi, vt2, v;
            int r[6];
            if (std::sscanf(line.c_str(),
                            "DLLSendMessage %lld vt=%lld ch=%lld r=%d,%d,%d hi=%lld vt=%lld v=%lld r=%d,%d,%d", &msg,
                            &vt1, &ch, &r[0], &r[1], &r[2], &hi, &vt2, &v, &r[3], &r[4], &r[5]) != 12 ||
                msg != 14 || vt1 != 3 || vt2 != 20 || hi != 0 || r[0] || r[1] || r[2] || r[3] || r[4] || r[5]) {
                onBadLine(line);
                continue;
            }
            onMessage(Message{ch, v});
        }
    }

    void SkipToEnd()
    {
        std::ifstream file(path_, std::ios::binary | std::ios::ate);
        offset_ = file ? static_cast<std::streamoff>(file.tellg()) : 0;
    }

private:
    std::string path_;
    std::streamoff offset_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 1u;

    // A working folder whose plugins/ holds the recording plug-in, which writes what it receives.
    QTemporaryDir work;
    if (!work.isValid() || !QDir(work.path()).mkdir(QStringLiteral("plugins")) ||
        !QFile::copy(QStringLiteral(LUMIVO_TESTPLUGIN_DIR "/lumivo_test_recording.so"),
                     work.path() + QStringLiteral("/plugins/lumivo_test_recording.so"))) {
        std::fprintf(stderr, "soak: cannot set up the plug-in folder from %s\n", LUMIVO_TESTPLUGIN_DIR);
        return 2;
    }
    const std::string recordPath = (work.path() + QStringLiteral("/record.txt")).toStdString();
    setenv("LUMIVO_RECORD_FILE", recordPath.c_str(), 1);
    QDir::setCurrent(work.path());
    // Settings of its own, where the plug-in folder is already agreed to.
    setenv("XDG_CONFIG_HOME", (work.path() + QStringLiteral("/config")).toLocal8Bit().constData(), 1);

    lumivo::TApplication app(argc, argv);
    lumivo::RememberPluginFolderAnswer((work.path() + QStringLiteral("/plugins/")).toStdString(), true);
    Tmainform form;
    form.show();
    const int index = form.interface_list_box->findText(QStringLiteral("Aufzeichnungs-Plugin"));
    if (index < 0) {
        std::fprintf(stderr, "soak: the recording plug-in is not in the list\n");
        return 2;
    }
    form.interface_list_box->setCurrentIndex(index);
    form.interface_con_btn->click();
    if (!form.pluginhandle()) {
        std::fprintf(stderr, "soak: the recording plug-in did not connect\n");
        return 2;
    }
    form.ScrollBar1->setValue(Speed);
    form.PngBitBtn1->click();  // Start

    // The model: what each tick must do to the clock, and which messages its output slots send.
    bool measuring = false;
    uint64_t ticks = 0, outputSlots = 0, expectedMessages = 0, clockErrors = 0, wraps = 0, expectedWraps = 0;
    long stepsSinceSlot = 0;
    std::deque<Message> expected;
    // The window's batches, each tick of them checked against the model on its own.
    const auto tick = [&] {
        const uint32_t before = form.player.Time();
        const uint32_t speed = static_cast<uint32_t>(form.ScrollBar1->value());
        const bool running = form.player.Running();
        const bool sixteen = form.use16bitcheckbox->isChecked();
        const int n = lumivo::ChannelCount(form.player.Entries());
        form.timer1periods = 1;
        form.timer1Timer(nullptr);
        if (!measuring) {  // the model starts where the throttle stands
            stepsSinceSlot = form.player.Clock().sendcounter - 1;
            return;
        }
        ++ticks;

        uint32_t due = running ? before + speed : before;
        const bool wrap = running && due > form.player.DayLength();
        if (wrap) due = 0;
        expectedWraps += wrap;
        if (form.player.Time() != due) ++clockErrors;
        if (form.player.Time() < before) ++wraps;

        for (int ch = 1; ch <= n; ++ch) {
            if (++stepsSinceSlot < StepsPerSlot) continue;
            stepsSinceSlot = 0;
            ++outputSlots;
            const long double v = form.player.ChannelValues()[static_cast<size_t>(ch)];
            if (!sixteen) {
                expected.push_back({ch, std::llrint(v)});  // nearest, ties to even
                expectedMessages += 1;
            } else if (ch < 256) {
                const long double whole = std::trunc(v);
                expected.push_back({2 * ch - 1, static_cast<long long>(whole)});
                expected.push_back({2 * ch, static_cast<long long>(std::trunc((v - whole) * 256.0L))});
                expectedMessages += 2;
            }
        }
    };
    form.timer1->SetOnTicks(
        [&](lumivo::THighResTimer*, uint32_t periods) {
            for (uint32_t k = 0; k < periods; ++k) tick();
        },
        [&] { return form.player.TicksUntilDue(form.timer1->CatchUpLimit()); });

    // What the plug-in received, matched in order against what the model expects.
    RecordReader reader(recordPath);
    uint64_t received = 0, wrong = 0, extra = 0;
    const auto check = [&] {
        reader.ReadNew(
            [&](const Message& m) {
                ++received;
                if (expected.empty()) {
                    ++extra;
                    return;
                }
                const Message want = expected.front();
                expected.pop_front();
                if (m.channel != want.channel || m.value != want.value) {
                    if (wrong < 10)
                        std::printf("wrong message: channel %lld value %lld, expected channel %lld value %lld\n",
                                    m.channel, m.value, want.channel, want.value);
                    ++wrong;
                }
            },
            [&](const std::string& line) {
                if (wrong < 10) std::printf("unreadable message line: %s\n", line.c_str());
                ++wrong;
            });
    };

    // The user: edits the schedule, toggles 16-bit and moves the time bar at random moments.
    std::mt19937 random(seed);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    uint64_t edits = 0, toggles = 0, moves = 0;
    QTimer user;
    user.setSingleShot(true);
    QObject::connect(&user, &QTimer::timeout, &app, [&] {
        switch (pick(0, 5)) {
        case 0:
            form.use16bitcheckbox->click();
            ++toggles;
            break;
        case 1:
            form.ScrollBar2->setValue(pick(form.ScrollBar2->minimum(), form.ScrollBar2->maximum()));
            ++moves;
            break;
        case 2:
            form.ScrollBar2->triggerAction(pick(0, 1) ? QAbstractSlider::SliderPageStepAdd
                                                      : QAbstractSlider::SliderSingleStepSub);
            ++moves;
            break;
        case 3:
            if (form.timeentrylistbox->count() < 12) {
                form.addnewentrybtn->click();
                ++edits;
                break;
            }
            [[fallthrough]];
        case 4:
            if (form.timeentrylistbox->count() > 3) {
                form.SelectEntry(pick(0, form.timeentrylistbox->count() - 1));
                form.timeentrylistboxClick(form.timeentrylistbox);
                form.deleteentrybtn->click();
                ++edits;
                break;
            }
            [[fallthrough]];
        default:
            form.SelectEntry(pick(0, form.timeentrylistbox->count() - 1));
            form.timeentrylistboxClick(form.timeentrylistbox);
            form.timeentry_time_h_edit->setText(QString::number(pick(0, 23)));
            form.timeentry_time_min_edit->setText(QString::number(pick(0, 59)));
            form.timeentry_fadein_h_edit->setText(QString::number(pick(0, 3)));
            form.timeentry_fadein_min_edit->setText(QString::number(pick(0, 59)));
            form.timeentry_save_btn->click();
            ++edits;
            break;
        }
        user.start(pick(20, 1500));
    });

    using Clock = std::chrono::steady_clock;
    Clock::time_point start;
    long rssStart = 0;
    QTimer checker;
    QObject::connect(&checker, &QTimer::timeout, &app, check);
    // Let start-up settle for two seconds, then measure.
    QTimer::singleShot(2000, Qt::PreciseTimer, &app, [&] {
        reader.SkipToEnd();  // what the ticks before sent; each message line is written whole
        measuring = true;
        start = Clock::now();
        rssStart = ResidentKiB();
        user.start(pick(20, 1500));
        checker.start(250);
    });
    QTimer::singleShot(2000 + seconds * 1000, Qt::PreciseTimer, &app, [&] {
        measuring = false;
        user.stop();
        checker.stop();
        // Leaves the loop without closing the window, which would ask about the edited schedule.
        QCoreApplication::exit(0);
    });
    const uint64_t droppedAtStart = TimerDroppedTicks(*form.timer1);
    app.exec();
    const double elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const long rssEnd = ResidentKiB();
    const uint64_t dropped = TimerDroppedTicks(*form.timer1) - droppedAtStart;
    form.timer1->SetEnabled(false);
    check();  // the plug-in writes synchronously: everything sent is in the file now
    const uint64_t lost = expected.size();
    form.FormClose(&form);

    std::printf("seconds measured        %.1f (seed %u, x%d)\n", elapsedMs / 1000.0, seed, Speed);
    std::printf("ticks delivered         %llu of %.0f elapsed ms (%.2f%%), dropped by the timer %llu\n",
                static_cast<unsigned long long>(ticks), elapsedMs, 100.0 * double(ticks) / elapsedMs,
                static_cast<unsigned long long>(dropped));
    std::printf("output slots            %llu (one per %d channel steps)\n", static_cast<unsigned long long>(outputSlots),
                StepsPerSlot);
    std::printf("messages received       %llu of %llu expected: lost %llu, extra %llu, wrong %llu\n",
                static_cast<unsigned long long>(received), static_cast<unsigned long long>(expectedMessages),
                static_cast<unsigned long long>(lost), static_cast<unsigned long long>(extra),
                static_cast<unsigned long long>(wrong));
    std::printf("day wraps               %llu of %llu expected; clock steps off the model %llu\n",
                static_cast<unsigned long long>(wraps), static_cast<unsigned long long>(expectedWraps),
                static_cast<unsigned long long>(clockErrors));
    std::printf("user actions            %llu schedule edits, %llu 16-bit toggles, %llu time bar moves\n",
                static_cast<unsigned long long>(edits), static_cast<unsigned long long>(toggles),
                static_cast<unsigned long long>(moves));
    std::printf("resident memory         %ld KiB at start, %ld KiB at end (%+ld KiB)\n", rssStart, rssEnd,
                rssEnd - rssStart);

    bool ok = true;
    if (ticks == 0 || outputSlots == 0) { std::printf("FAIL: no tick or no output slot\n"); ok = false; }
    if (lost || extra || wrong) { std::printf("FAIL: lost, extra or wrong messages\n"); ok = false; }
    if (clockErrors || wraps != expectedWraps) { std::printf("FAIL: the clock stepped off the model\n"); ok = false; }
    if (rssStart < 0 || rssEnd - rssStart > MaxGrowthKiB) { std::printf("FAIL: memory grew over 1 MiB\n"); ok = false; }
    std::printf("%s\n", ok ? "soak passed" : "soak FAILED");
    return ok ? 0 : 1;
}
