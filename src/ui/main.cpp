#include "ui/application.hpp"
#include "ui/my_form.hpp"

#include <QApplication>

int main(int argc, char *argv[])
{
    // QApplication takes its own options (-platform ...); the rest are ignored.
    QApplication app(argc, argv);
    Rodtherm::setApplicationIdentity(app);
    Rodtherm::installRussianTranslation(app);

    Rodtherm::MyForm window;
    const Rodtherm::CloseOnTermination closer(window);
    window.show();
    QApplication::exec();
    return 0;
}
