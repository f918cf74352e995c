#include "frontends/common/ProgramFiles.h"

#include <QCoreApplication>
#include <QDir>

namespace kiv {

QString ProgramFilePath(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) return name;
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

}  // namespace kiv
