// The native program's model on the engine library as built, created through
// a temporary class registry, with its settings in a temporary XDG home: the
// first start seeds the sample users, SIPp registers 6158 with its sample
// password on 127.0.0.1, and a new client on the same folders replays the
// same configuration.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <fstream>
#include <memory>

#include "frontends/common/QtMessagePump.h"
#include "frontends/native/KivTolvane.h"
#include "kiv/class_registry.h"
#include "tests/frontends/common/support/ScriptedPrompt.h"
#include "tests/frontends/native/support/ModelFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/UdpPeer.h"

#ifndef KIV_SIPP_SCENARIOS
#error "KIV_SIPP_SCENARIOS names the folder of the SIPp scenarios"
#endif

namespace {

using kiv::test::ScopedEnv;
using kiv::test::TempDir;

std::string Library() {
    const char* path = getenv("BRENNIC_LIBRARY");
    return path ? path : "";
}

// A UDP port on 127.0.0.1 that nothing holds now.
int32_t FreeUdpPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int32_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

class CaldrinEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "caldrin_engine_tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        pump_ = std::make_unique<kiv::QtMessagePump>();
        ASSERT_FALSE(Library().empty());
        ASSERT_FALSE(kiv::test::FindProgram("sipp").empty())
            << "sipp comes with tools/install-deps";
        std::ofstream(kiv::ClassFilePath(classes_.path(), CLSID_KivTolvane))
            << "InprocServer32=" << Library() << "\nThreadingModel=Apartment\n";
    }

    std::unique_ptr<CKivTolvane> MakeClient() {
        const char* samples = getenv("KIV_SAMPLE_DATA_FILE");
        auto client = std::make_unique<CKivTolvane>(kiv::ClassRegistryEngineCreator(), &prompt_,
                                                    QString::fromLocal8Bit(samples ? samples : ""));
        client->SetStatusLog(&status_);
        client->SetErrorLog(&errors_);
        return client;
    }

    bool Start(CKivTolvane& client, int32_t port) {
        client.UnInitialize();
        return client.StartServer(QStringLiteral("127.0.0.1"), port);
    }

    // One REGISTER with digest credentials from SIPp; the engine's events are
    // handled while it runs. SIPp's exit code.
    int RegisterWithSipp(const std::string& login, const std::string& password, int32_t port) {
        const std::string fields = work_ / "register.csv";
        std::ofstream(fields) << "SEQUENTIAL\n"
                              << login << ";[authentication username=" << login
                              << " password=" << password << "];300\n";
        kiv::test::ChildProcess sipp;
        const std::vector<std::string> argv = {
            kiv::test::FindProgram("sipp"),
            "-sf",
            std::string(KIV_SIPP_SCENARIOS) + "/register-digest.xml",
            "-inf",
            fields,
            "-i",
            "127.0.0.1",
            "-mi",
            "127.0.0.1",
            "-mp",
            std::to_string(kiv::test::FreeMediaPort()),
            "-p",
            std::to_string(FreeUdpPort()),
            "-m",
            "1",
            "-timeout",
            "90s",
            "-timeout_error",
            "-recv_timeout",
            "60s",
            "-nostdin",
            "127.0.0.1:" + std::to_string(port)};
        if (!sipp.Start(argv, work_ / "sipp.out", work_.path())) return -3;
        QElapsedTimer waited;
        waited.start();
        while (sipp.Running() && waited.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        const int code = sipp.Wait(std::chrono::seconds(1));
        if (code != 0) ADD_FAILURE() << sipp.Output();
        return code;
    }

    // Handles the engine's events until done() holds (bounded).
    static bool ProcessUntil(const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return done();
    }

    TempDir classes_;
    TempDir home_;
    TempDir machine_classes_;
    TempDir work_;
    ScopedEnv class_path_{"KIV_CLASS_PATH", classes_.path()};
    ScopedEnv machine_{"KIV_MACHINE_CLASS_DIR", machine_classes_.path()};
    ScopedEnv config_{"XDG_CONFIG_HOME", home_ / "config"};
    ScopedEnv data_{"XDG_DATA_HOME", home_ / "data"};
    std::unique_ptr<kiv::QtMessagePump> pump_;
    kiv::test::ScriptedPrompt prompt_;
    kiv::caldrin_test::LogLines status_;
    kiv::caldrin_test::LogLines errors_;
};

TEST_F(CaldrinEngineTest, SampleUserRegistersAndANewClientReplaysTheSameConfiguration) {
    const kiv::SampleDataLoad samples = kiv::LoadSampleData(QString::fromLocal8Bit(
        getenv("KIV_SAMPLE_DATA_FILE") ? getenv("KIV_SAMPLE_DATA_FILE") : ""));
    ASSERT_TRUE(samples.data) << samples.error.toStdString();
    const std::string password = samples.data->PasswordOf(6158).toStdString();
    {
        std::unique_ptr<CKivTolvane> client = MakeClient();
        const int32_t port = FreeUdpPort();
        ASSERT_TRUE(Start(*client, port)) << errors_.lines.join('\n').toStdString();
        EXPECT_EQ(client->GetUserCount(), 10);
        // The line is stored whatever the engine answers.
        QStringList lines;
        ASSERT_TRUE(client->GetLineAll(lines));
        EXPECT_EQ(lines, QStringList{"Line"});

        EXPECT_EQ(RegisterWithSipp("6158", password, port), 0);
        EXPECT_TRUE(ProcessUntil([&] { return client->GetRegUserCount() == 1; }))
            << status_.lines.join('\n').toStdString();
        EXPECT_TRUE(status_.lines.contains("6158 user trying to register."));
        EXPECT_TRUE(status_.lines.contains("6158 user success to register."));
        client->UnInitialize();
    }
    EXPECT_TRUE(prompt_.boxes.empty());

    std::unique_ptr<CKivTolvane> client = MakeClient();
    const int32_t port = FreeUdpPort();
    ASSERT_TRUE(Start(*client, port));
    EXPECT_EQ(client->GetUserCount(), 10);
    EXPECT_TRUE(client->IsUserExist("6158"));
    QStringList users;
    ASSERT_TRUE(client->GetUserAll(users));
    EXPECT_EQ(users.size(), 10);
    QStringList lines;
    ASSERT_TRUE(client->GetLineAll(lines));
    EXPECT_EQ(lines, QStringList{"Line"});
    EXPECT_EQ(RegisterWithSipp("6158", password, port), 0);
    EXPECT_TRUE(ProcessUntil([&] { return client->GetRegUserCount() == 1; }));
    client->UnInitialize();
}

}  // namespace
