// kivregsvr: registers or removes the automation classes of a library by
// calling its entry points.
//
//   kivregsvr LIBRARY             DllRegisterServer
//   kivregsvr -u LIBRARY          DllUnregisterServer
//   kivregsvr -i[:CMDLINE] LIB    DllRegisterServer, then DllInstall(TRUE, CMDLINE)
//   kivregsvr -u -i[:CMDLINE] LIB DllInstall(FALSE, CMDLINE), then DllUnregisterServer
//   -n with -i                    DllInstall alone
//
// Exit status: 0 done, 1 usage, 3 library not loaded, 4 entry point missing,
// 5 the entry point failed.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kiv/automation.h"

namespace {

void Usage() {
    std::fprintf(stderr, "usage: kivregsvr [-u] [-n -i[:CMDLINE]] LIBRARY\n");
}

template <class Fn>
Fn Find(void* handle, const char* name, const char* library) {
    auto fn = reinterpret_cast<Fn>(dlsym(handle, name));
    if (!fn) std::fprintf(stderr, "kivregsvr: %s has no entry point %s\n", library, name);
    return fn;
}

int Report(const char* name, const char* library, HRESULT hr) {
    if (SUCCEEDED(hr)) {
        std::printf("kivregsvr: %s in %s succeeded\n", name, library);
        return 0;
    }
    std::fprintf(stderr, "kivregsvr: %s in %s failed: 0x%08X\n", name, library,
                 static_cast<unsigned>(hr));
    return 5;
}

}  // namespace

int main(int argc, char** argv) {
    bool uninstall = false, no_register = false, install = false;
    std::string command_line;
    const char* library = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-u") == 0) {
            uninstall = true;
        } else if (std::strcmp(arg, "-n") == 0) {
            no_register = true;
        } else if (std::strcmp(arg, "-i") == 0) {
            install = true;
        } else if (std::strncmp(arg, "-i:", 3) == 0) {
            install = true;
            command_line = arg + 3;
        } else if (arg[0] == '-' || library) {
            Usage();
            return 1;
        } else {
            library = arg;
        }
    }
    if (!library || (no_register && !install)) {
        Usage();
        return 1;
    }

    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "kivregsvr: cannot load %s: %s\n", library, dlerror());
        return 3;
    }

    int status = 0;
    const std::u16string wide = kiv::Utf8ToUtf16(command_line);
    auto call_install = [&](BOOL flag) {
        auto fn = Find<DllInstallFn>(handle, "DllInstall", library);
        if (!fn) return 4;
        return Report("DllInstall", library, fn(flag, wide.c_str()));
    };
    auto call_register = [&](bool reg) {
        const char* name = reg ? "DllRegisterServer" : "DllUnregisterServer";
        auto fn = Find<DllRegisterServerFn>(handle, name, library);
        if (!fn) return 4;
        return Report(name, library, fn());
    };

    if (!uninstall) {
        if (!no_register) status = call_register(true);
        if (status == 0 && install) status = call_install(TRUE);
    } else {
        if (install) status = call_install(FALSE);
        if (status == 0 && !no_register) status = call_register(false);
    }
    // The library stays loaded until exit: its globals may still be in use by
    // what its entry points started.
    return status;
}
