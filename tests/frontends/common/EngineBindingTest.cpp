// The binding to the engine library as built, created by class identifier
// through a temporary class registry: created, advised, its events reach the
// client through the Qt pump; an engine that is not registered answers
// REGDB_E_CLASSNOTREG, and each creation policy does with that what it says.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>
#include <fstream>

#include "frontends/common/EngineClient.h"
#include "frontends/common/QtMessagePump.h"
#include "kiv/class_registry.h"
#include "kiv/message_queue.h"
#include "tests/frontends/common/support/QtTestSupport.h"
#include "tests/frontends/common/support/RecordingEventHandler.h"
#include "tests/support/TempDir.h"

namespace {

using kiv::EngineCreation;
using kiv::test::HandlerValue;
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

using RecordingClient = kiv::test::Recording<kiv::EngineClient>;

class Client final : public RecordingClient {
  public:
    explicit Client(EngineCreation creation) : RecordingClient(creation) {}
    std::vector<HRESULT> failures;

  protected:
    void OnEngineCallFailed(const char*, HRESULT hr) override { failures.push_back(hr); }
};

class EngineBindingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kiv::test::EnsureQtCoreApplication();
        pump_ = std::make_unique<kiv::QtMessagePump>();
        ASSERT_FALSE(Library().empty());
    }

    // Registers the library as the engine's class in this test's registry.
    void Register() {
        std::ofstream(kiv::ClassFilePath(classes_.path(), CLSID_KivTolvane))
            << "InprocServer32=" << Library() << "\nThreadingModel=Apartment\n";
    }

    bool Start(Client& client) {
        return client.Initialize(QString(), QStringLiteral("127.0.0.1"), FreeUdpPort(), QString(),
                                 0);
    }

    static bool RunLoopUntil(const std::function<bool()>& done) {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (done()) loop.quit();
        });
        poll.start(1);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        if (!done()) loop.exec();
        return done();
    }

    // Only this test's registry: no user or machine registration counts.
    TempDir classes_;
    TempDir user_data_;
    TempDir machine_classes_;
    ScopedEnv class_path_{"KIV_CLASS_PATH", classes_.path()};
    ScopedEnv xdg_{"XDG_DATA_HOME", user_data_.path()};
    ScopedEnv machine_{"KIV_MACHINE_CLASS_DIR", machine_classes_.path()};
    std::unique_ptr<kiv::QtMessagePump> pump_;
};

TEST_F(EngineBindingTest, TheEngineIsCreatedAdvisedAndItsEventsArrive) {
    Register();
    Client client(EngineCreation::kAtFirstCall);
    EXPECT_FALSE(client.Connection().IsConnected());
    ASSERT_TRUE(Start(client)) << std::hex << client.Connection().LastError();
    EXPECT_TRUE(client.Connection().IsConnected());
    EXPECT_EQ(client.Connection().Attempts(), 1);

    // A request the engine refuses is reported through OnKivErrorLog.
    EXPECT_FALSE(client.AcceptRegister(424242));
    EXPECT_TRUE(client.handled.empty());
    ASSERT_TRUE(RunLoopUntil([&] { return !client.handled.empty(); }));
    EXPECT_EQ(client.handled[0].name, "OnKivErrorLog");
    EXPECT_EQ(client.handled[0].values[0], HandlerValue(QString("AcceptRegister")));
    EXPECT_NE(std::get<int32_t>(client.handled[0].values[1]), 0);
    EXPECT_EQ(client.GetKivErrorCode(), std::get<int32_t>(client.handled[0].values[1]));
    client.UnInitialize();
    EXPECT_TRUE(client.failures.empty());
}

TEST_F(EngineBindingTest, AnUnregisteredEngineIsTriedAgainAtTheNextCallUnderTheFirstCallPolicy) {
    Client client(EngineCreation::kAtFirstCall);
    EXPECT_EQ(client.GetCallCount(), 0);
    EXPECT_EQ(client.Connection().LastError(), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(client.AddUser("6158", "4821", "32014"));
    EXPECT_EQ(client.Connection().Attempts(), 2);
    EXPECT_EQ(client.failures, (std::vector<HRESULT>{REGDB_E_CLASSNOTREG, REGDB_E_CLASSNOTREG}));

    Register();
    ASSERT_TRUE(Start(client));
    EXPECT_EQ(client.Connection().Attempts(), 3);
    EXPECT_EQ(client.failures.size(), 2u);
    client.UnInitialize();
}

TEST_F(EngineBindingTest, AnUnregisteredEngineStaysMissingUnderTheConstructionPolicy) {
    Client client(EngineCreation::kAtConstruction);
    EXPECT_EQ(client.Connection().LastError(), REGDB_E_CLASSNOTREG);
    Register();
    EXPECT_FALSE(Start(client));
    EXPECT_EQ(client.GetCallCount(), 0);
    EXPECT_EQ(client.Connection().Attempts(), 1);
    EXPECT_FALSE(client.Connection().IsConnected());
    EXPECT_EQ(client.failures, (std::vector<HRESULT>{REGDB_E_CLASSNOTREG, REGDB_E_CLASSNOTREG}));
}

TEST_F(EngineBindingTest, NoEventReachesTheClientAfterItDisconnects) {
    Register();
    Client client(EngineCreation::kAtConstruction);
    ASSERT_TRUE(Start(client));
    // Keep the engine alive past the disconnect, as another holder would.
    ComPtr<IKivTolvane> engine(client.Connection().Engine());
    VARIANT_BOOL ok = 1;
    engine->AcceptRegister(424242, &ok);  // its error event waits in the queue
    EXPECT_EQ(ok, 0);
    EXPECT_GE(kiv::PendingMessageCount(), 1u);
    client.Connection().Disconnect();
    engine->AcceptRegister(424243, &ok);  // raised with no sink of the client advised
    ASSERT_TRUE(RunLoopUntil([] { return kiv::PendingMessageCount() == 0; }));
    EXPECT_TRUE(client.handled.empty());
    engine->UnInitialize();
}

}  // namespace
