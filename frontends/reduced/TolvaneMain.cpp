// Tolvane: the reduced operator program. One main window, the full program's
// with the reduced edition; the engine is made on its first call, through the
// class registry.
#include <QApplication>

#include "frontends/reduced/TolvaneSetup.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("NerlowServerApp"));
    TMainForm window(kiv::TolvaneSetup());
    window.show();
    return app.exec();
}
