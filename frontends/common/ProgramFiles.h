// Where the programs find a file the operator names by name: a name without a
// folder is the file of that name beside the running program, where the build
// puts the waves and the sample data that come with it (so the General pages'
// "Hold.wav" is found whatever the working folder); a name with a folder,
// absolute or relative, is used as given.
#pragma once

#include <QString>

namespace kiv {

QString ProgramFilePath(const QString& name);

}  // namespace kiv
