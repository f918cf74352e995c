// The operator programs end to end: a program's real main window in the test
// process, made by the classes its main uses, on the engine library as built
// (registered in a temporary class registry), with its settings and data in
// temporary XDG folders and the delivered sample data with its known
// passwords. The scenarios reach the window only as the operator does: the
// listen address and a free port typed into the General page, Start clicked
// with QTest, and what the window shows read back (status and statistics
// labels, log lines). Each program comes in as an OperatorProgram; the
// fixture is typed over them, so one scenario runs on every program.
//
// A scenario names the engine feature it needs; the feature is asked once per
// test program on an engine object of its own, and a refusal with 247 or 253
// means the feature is not in this engine: the scenario skips with that reason.
#pragma once

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "brennic/KivTolvane.h"
#include "frontends/common/SampleData.h"
#include "tests/frontends/common/support/QtTestSupport.h"
#include "tests/frontends/common/support/SippRegister.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EngineHost.h"
#include "tests/support/TempDir.h"
#include "tests/support/UdpPeer.h"

namespace kiv::test {

inline std::string EngineLibrary() {
    const char* path = getenv("BRENNIC_LIBRARY");
    return path ? path : "";
}

inline QString SampleDataPath() {
    const char* path = getenv("KIV_SAMPLE_DATA_FILE");
    return path ? QString::fromLocal8Bit(path) : QString();
}

// The temporary world a program runs in: its class registry naming the
// engine library, and its XDG config and data homes. Kept across two windows
// of one test, so a second run finds what the first stored.
struct OperatorFolders {
    TempDir classes;
    TempDir machine_classes;
    TempDir home;
    TempDir work;
    ScopedEnv class_path{"KIV_CLASS_PATH", classes.path()};
    ScopedEnv machine{"KIV_MACHINE_CLASS_DIR", machine_classes.path()};
    ScopedEnv config{"XDG_CONFIG_HOME", home / "config"};
    ScopedEnv data{"XDG_DATA_HOME", home / "data"};
};

// One operator program's main window as a scenario drives it.
class OperatorProgram {
  public:
    virtual ~OperatorProgram() = default;
    virtual std::string Name() const = 0;
    // Builds the main window anew (the folders stay); closes the one before.
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual QWidget* Window() = 0;
    // Types the address and port into the General page and clicks Start.
    virtual void Start(const QString& ip, int32_t port) = 0;
    virtual QString Status() = 0;
    // The status text while the server runs.
    virtual QString RunningText() const { return "SIP SERVER IS RUNNING."; }
    // The figures of the General page's statistics labels; -1 when unreadable.
    virtual int TotalUsers() = 0;
    virtual int TotalCalls() = 0;
    virtual QStringList StatusLog() = 0;
    virtual QStringList ErrorLog() = 0;
    // The Status Log lines for a login's registration and its refusal.
    virtual QString RegisteredLine(const QString& login) const = 0;
    virtual QString RefusedLine(const QString& login) const = 0;
    // Adds a login on the program's login page (blocked: the page's block
    // box ticked); true when the page reports success.
    virtual bool AddLogin(const QString& login, const QString& password, bool blocked) = 0;
    // The logins the program gave the engine at Start.
    virtual bool HasLogin(const QString& login) = 0;
    // A room number the program's sample configuration holds; empty: none.
    virtual QString SampleRoom() const { return QString(); }
    // Opens a conference room on the program's room page; true when the page
    // reports success.
    virtual bool AddRoom(const QString&, const QString&) { return false; }
};

// The trailing number of a label ("Total Users: 3" or "3"); -1 when none.
inline int TrailingNumber(const QString& text) {
    const QRegularExpressionMatch m = QRegularExpression("([0-9]+)\\s*$").match(text);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// ---- engine features, asked once ----

// What the engine answers for one feature: built, or the reason it is not.
struct FeatureAnswer {
    bool built = false;
    std::string reason;
};

// Asks the engine for a feature once per test program: ask calls a method of
// the feature on an engine object initialised on 127.0.0.1 with the users
// 6158 and 6159 and returns whether it succeeded. A failure with error code 247
// or 253 means the feature is not built.
inline FeatureAnswer AskEngine(const std::string& feature,
                               const std::function<bool(IKivTolvane*)>& ask) {
    static std::map<std::string, FeatureAnswer> answers;
    if (auto it = answers.find(feature); it != answers.end()) return it->second;
    FeatureAnswer answer;
    const bool entered = SUCCEEDED(CoInitialize(nullptr));
    {
        EngineHost host(EngineLibrary());
        ComPtr<IKivTolvane> engine;
        if (host.Create(engine) != S_OK || !engine) {
            answer.reason = "the engine library could not be created";
        } else {
            VARIANT_BOOL ok = 0;
            BSTR ip = Utf8ToBstr("127.0.0.1");
            engine->Initialize(nullptr, ip, FreeUdpPort(), nullptr, 0, &ok);
            SysFreeString(ip);
            for (const char* user : {"6158", "6159"}) {
                BSTR n = Utf8ToBstr(user), p = Utf8ToBstr("probe-password"), c = Utf8ToBstr("2");
                VARIANT_BOOL added = 0;
                engine->AddUser(n, p, c, &added);
                SysFreeString(n);
                SysFreeString(p);
                SysFreeString(c);
            }
            LONG code = 0;
            if (ask(engine.Get())) {
                answer.built = true;
            } else {
                engine->GetKivErrorCode(&code);
                answer.built = code != 247 && code != 253;
                if (!answer.built) {
                    answer.reason = "the engine does not have " + feature + " yet (error code " +
                                    std::to_string(code) + ")";
                }
            }
            engine->UnInitialize();
        }
        engine.Reset();
        PumpAll();
    }
    if (entered) CoUninitialize();
    answers[feature] = answer;
    return answer;
}

// Chat: a text message from 6158 to the user (peer type 3001) 6159.
inline FeatureAnswer ChatFeature() {
    return AskEngine("chat", [](IKivTolvane* engine) {
        BSTR from = Utf8ToBstr("6158"), to = Utf8ToBstr("6159"), text = Utf8ToBstr("probe");
        LONG id = -1;
        engine->SendChatMessageText(from, to, text, 3001, to, &id);
        SysFreeString(from);
        SysFreeString(to);
        SysFreeString(text);
        return id != -1;
    });
}

// Conference rooms: a room opened and closed.
inline FeatureAnswer RoomFeature() {
    return AskEngine("conference rooms", [](IKivTolvane* engine) {
        BSTR room = Utf8ToBstr("probe-room");
        VARIANT_BOOL ok = 0;
        engine->OpenConferenceRoom(room, &ok);
        if (ok) engine->CloseConferenceRoom(room);
        SysFreeString(room);
        return ok != 0;
    });
}

#define KIV_SKIP_UNLESS_BUILT(answer)                               \
    do {                                                            \
        const ::kiv::test::FeatureAnswer kiv_answer_ = (answer);    \
        if (!kiv_answer_.built) GTEST_SKIP() << kiv_answer_.reason; \
    } while (0)

// ---- the fixture ----

// A scenario on one program: P is an OperatorProgram made on the fixture's
// folders. Each test may open the window again on the same folders.
template <class P>
class OperatorFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureQtApplication();
        ASSERT_FALSE(EngineLibrary().empty()) << "BRENNIC_LIBRARY names the engine library";
        const SampleDataLoad samples = LoadSampleData(SampleDataPath());
        ASSERT_TRUE(samples.data) << samples.error.toStdString();
        samples_ = *samples.data;
        std::ofstream(ClassFilePath(folders_.classes.path(), CLSID_KivTolvane))
            << "InprocServer32=" << EngineLibrary() << "\nThreadingModel=Apartment\n";
        program_ = std::make_unique<P>(folders_);
        program_->Open();
    }
    void TearDown() override {
        if (program_ && program_->Window()) {
            const ::testing::TestInfo* info =
                ::testing::UnitTest::GetInstance()->current_test_info();
            SaveScreenshot(program_->Window(),
                           QString::fromStdString(program_->Name() + "-" + info->name()));
        }
        if (program_) program_->Close();
        program_.reset();
    }

    // Starts the server on 127.0.0.1 and a free port; the port.
    // A port found free can be taken by another program before the engine
    // binds it: the server then does not run, and another port is tried.
    int32_t StartServer() {
        int32_t port = 0;
        for (int attempt = 0; attempt < 3; ++attempt) {
            port = FreeUdpPort();
            program_->Start("127.0.0.1", port);
            if (program_->Status() == program_->RunningText()) return port;
        }
        EXPECT_EQ(program_->Status(), program_->RunningText())
            << program_->ErrorLog().join('\n').toStdString();
        return port;
    }
    std::string Password(int32_t login) const { return samples_.PasswordOf(login).toStdString(); }

    // One REGISTER from SIPp with digest credentials, the window's events
    // handled meanwhile; SIPp's exit code (0: the scenario's answers came).
    int SippRegister(const std::string& login, const std::string& password,
                     const std::string& scenario, int32_t port) {
        return kiv::test::SippRegister(std::string(KIV_SIPP_SCENARIOS) + "/" + scenario, login,
                                       password, port, folders_.work.path());
    }
    bool StatusLogHas(const QString& line, std::chrono::seconds bound = std::chrono::seconds(60)) {
        return WaitFor([&] { return program_->StatusLog().contains(line); }, bound);
    }
    // Asks the engine for a feature while no window holds an engine object:
    // the engine runs one object per process, and Caldrin's sheet makes its
    // own with the window. The window is made again afterwards.
    FeatureAnswer Ask(FeatureAnswer (*feature)()) {
        program_->Close();
        const FeatureAnswer answer = feature();
        program_->Open();
        return answer;
    }

    OperatorFolders folders_;
    SampleData samples_;
    std::unique_ptr<P> program_;
};

}  // namespace kiv::test
