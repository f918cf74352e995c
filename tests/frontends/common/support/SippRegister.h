// One registration of a login by SIPp with digest credentials, toward a
// program on 127.0.0.1, the test's Qt events handled while it runs (the
// program in the test process answers it from its event loop).
//
// A port found free can be taken by another program before SIPp binds it;
// SIPp then ends at once with its code for a socket it cannot bind (254),
// and it starts again on other ports. Its media ports are chosen free too:
// SIPp binds them even for a registration. Its timers and the wait allow for a
// machine several times oversubscribed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "tests/frontends/common/support/QtTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/UdpPeer.h"

namespace kiv::test {

// SIPp's exit code; its output is reported as a test failure unless it is 0.
inline int SippRegister(const std::string& scenario_path, const std::string& login,
                        const std::string& password, int32_t port, const std::string& work_dir) {
    const std::string fields = work_dir + "/register.csv";
    std::ofstream(fields) << "SEQUENTIAL\n"
                          << login << ";[authentication username=" << login
                          << " password=" << password << "];300\n";
    constexpr int kCannotBind = 254;
    int code = kCannotBind;
    std::string output;
    for (int attempt = 0; attempt < 3 && code == kCannotBind; ++attempt) {
        ChildProcess sipp;
        const std::vector<std::string> argv = {FindProgram("sipp"),
                                               "-sf",
                                               scenario_path,
                                               "-inf",
                                               fields,
                                               "-i",
                                               "127.0.0.1",
                                               "-p",
                                               std::to_string(FreeUdpPort()),
                                               "-mi",
                                               "127.0.0.1",
                                               "-mp",
                                               std::to_string(FreeMediaPort()),
                                               "-m",
                                               "1",
                                               "-timeout",
                                               "90s",
                                               "-timeout_error",
                                               "-recv_timeout",
                                               "60s",
                                               "-nostdin",
                                               "127.0.0.1:" + std::to_string(port)};
        if (!sipp.Start(argv, work_dir + "/sipp.out", work_dir)) return -3;
        WaitFor([&] { return !sipp.Running(); }, std::chrono::seconds(120));
        code = sipp.Wait(std::chrono::seconds(1));
        output += sipp.Output();
    }
    if (code != 0) ADD_FAILURE() << scenario_path << ":\n" << output;
    return code;
}

}  // namespace kiv::test
