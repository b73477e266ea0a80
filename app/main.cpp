#include "app/aboutfrm.h"
#include "app/application.h"
#include "app/mainfrm.h"
#include "app/translations.h"

int main(int argc, char** argv)
{
    lumivo::TApplication application(argc, argv);
    lumivo::InstallQtTranslations(application);
    // SIGTERM, SIGINT and SIGHUP close the window as the user would: the plug-in is released.
    const lumivo::TTerminationSignals terminationSignals([](int) { lumivo::CloseInOrder(mainform); });
    mainform = new Tmainform;
    aboutform = new lumivo::Taboutform(mainform);
    mainform->show();
    application.exec();
    delete mainform;  // takes the About window with it
    mainform = nullptr;
    aboutform = nullptr;
    return 0;
}
