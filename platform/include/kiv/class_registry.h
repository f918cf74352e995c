// The class registry: one text file per class, "<CLSID>.conf", with key=value
// lines (InprocServer32, ThreadingModel, TypeLib, Version; '#' starts a
// comment). Looked up in $KIV_CLASS_PATH (folders separated by ':'), then in
// the user's folder ${XDG_DATA_HOME:-~/.local/share}/kiv/classes, then in the
// machine's folder, /etc/kiv/classes or $KIV_MACHINE_CLASS_DIR. A file counts
// only when it is owned by root or the current user, writable by no one else,
// and names an absolute library path.
#pragma once

#include <optional>
#include <string>

#include "kiv/automation.h"

namespace kiv {

enum class RegistryScope { kMachine, kUser };

struct ClassRegistration {
    std::string description;    // written as a comment line
    std::string inproc_server;  // absolute path of the library
    std::string threading_model;
    std::string type_lib;
    std::string version;
};

// The folder of a scope ("" when it cannot be determined).
std::string ClassDirectory(RegistryScope scope);
// The file of a class in a folder.
std::string ClassFilePath(const std::string& directory, REFCLSID clsid);

// Writes the class file of a scope atomically (temporary file, then rename),
// creating the folder when needed. E_INVALIDARG for a relative library path.
HRESULT WriteClassRegistration(RegistryScope scope, REFCLSID clsid,
                               const ClassRegistration& registration);
// Removes the class file of a scope; S_OK when there was none.
HRESULT RemoveClassRegistration(RegistryScope scope, REFCLSID clsid);

// The first valid registration of the class along the search path.
std::optional<ClassRegistration> FindClassRegistration(REFCLSID clsid);
// Reads one class file, applying the ownership and path rules.
std::optional<ClassRegistration> ReadClassFile(const std::string& path);

}  // namespace kiv
