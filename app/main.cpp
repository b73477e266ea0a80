// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/aboutfrm.h"
#include "app/application.h"
#include "app/clocklink.h"
#include "app/commandline.h"
#include "app/headless.h"
#include "app/mainfrm.h"
#include "app/mqttdialog.h"
#include "app/remotedialog.h"
#include "app/schedulefilemenu.h"
#include "app/translations.h"

#include <cstdio>

int main(int argc, char** argv)
{
    // --help, --version and the check for a display answer before the toolkit starts.
    QStringList raw;
    for (int i = 1; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
    const lumivo::TCommandLine early = lumivo::ParseCommandLine(raw);
    if (early.help || early.version) {
        const QString text = early.help ? lumivo::CommandLineHelp() : lumivo::VersionText() + u'\n';
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (early.headless) return lumivo::RunHeadless(argc, argv);
    if (!lumivo::DisplayAvailable()) {
        std::fputs(lumivo::NoDisplayMessage().toLocal8Bit().constData(), stderr);
        return 1;
    }
    lumivo::TApplication application(argc, argv);
    lumivo::InstallQtTranslations(application);
    // SIGTERM, SIGINT and SIGHUP close the window as the user would: the plug-in is released.
    const lumivo::TTerminationSignals terminationSignals([](int) { lumivo::CloseInOrder(mainform); });
    // The toolkit has taken its own options (-platform ...) out of the arguments by now.
    const lumivo::TCommandLine commandline = lumivo::ParseCommandLine(application.arguments().mid(1));
    lumivo::TPlayerRig rig;
    mainform = new Tmainform(rig);
    aboutform = new lumivo::Taboutform(mainform);
    mainform->show();
    auto clock = std::make_unique<lumivo::TClockFollower>(rig.player, commandline.clock);
    lumivo::ApplyCommandLine(commandline, rig.player, *mainform->schedulefile);
    lumivo::TMqttService mqtt(rig.player);
    lumivo::AddMqttItem(*mainform->schedulefile, mqtt, mainform);
    // The layout clock's mqtt:// source rides on the broker link whenever there is one.
    mqtt.onLinkChanged = [&clock](lumivo::TMqttLink* link) { clock->ShareMqtt(link); };
    mqtt.Start(commandline);
    auto remote = std::make_unique<lumivo::TRemoteControl>(commandline, rig.player);
    QObject::connect(mainform->schedulefile->RemoteAction(), &QAction::triggered, mainform,
                     [&remote] { lumivo::TRemoteDialog(*remote, mainform).exec(); });
    application.exec();
    remote.reset();
    mqtt.Stop();
    mqtt.onLinkChanged = nullptr;
    clock.reset();
    delete mainform;  // takes the About window with it
    mainform = nullptr;
    aboutform = nullptr;
    return 0;
}
