// Project: the full operator program. One main window; the engine is made on
// its first call, through the class registry.
#include <QApplication>

#include "frontends/full/MainForm.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("NerlowServerApp"));
    TMainForm window;
    window.show();
    return app.exec();
}
