// Project's window on the engine library as built, created through a
// temporary class registry with the engine's class file, with the delivered
// sample data and a scripted prompt; helpers start the server on 127.0.0.1
// and let SIPp register the sample login 6158 or another login.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QTimer>
#include <fstream>

#include "frontends/full/GeneralForm.h"
#include "kiv/class_registry.h"
#include "tests/frontends/common/support/SippRegister.h"
#include "tests/frontends/full/support/ProjectWindowFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/UdpPeer.h"

#ifndef KIV_SIPP_SCENARIOS
#error "KIV_SIPP_SCENARIOS names the folder of the SIPp scenarios"
#endif

namespace kiv::test {

inline std::string Library() {
    const char* path = getenv("BRENNIC_LIBRARY");
    return path ? path : "";
}

class ProjectEngineFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureQtApplication();
        ASSERT_FALSE(Library().empty());
        ASSERT_FALSE(FindProgram("sipp").empty()) << "sipp comes with tools/install-deps";
        std::ofstream(ClassFilePath(classes_.path(), CLSID_KivTolvane))
            << "InprocServer32=" << Library() << "\nThreadingModel=Apartment\n";
        ProjectSetup setup;
        setup.prompt = &prompt_;
        setup.sample_data_path = SampleDataFile();
        window_ = std::make_unique<TMainForm>(Prepare(std::move(setup)));
        const SampleDataLoad samples = LoadSampleData(SampleDataFile());
        ASSERT_TRUE(samples.data) << samples.error.toStdString();
        password_ = samples.data->PasswordOf(6158).toStdString();
    }
    // The setup as the program under test makes it; a fixture of another
    // program replaces it.
    virtual ProjectSetup Prepare(ProjectSetup setup) { return setup; }

    void TearDown() override {
        if (window_) window_->close();
        window_.reset();
    }

    template <class W>
    W* Find(const char* name) {
        W* widget = window_->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString Text(const char* label) { return Find<QLabel>(label)->text(); }
    void Click(const char* button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }
    void StartOn(int32_t port) {
        Find<QLineEdit>("EditListenIP")->setText("127.0.0.1");
        Find<QLineEdit>("EditListenPort")->setText(QString::number(port));
        Click("btnStartTolvane");
    }
    static QStringList Lines(LogPage* page) {
        page->Flush();
        QStringList out;
        for (size_t i = 0; i < page->Model()->LineCount(); ++i) out.append(page->Model()->Line(i));
        return out;
    }
    QStringList Logins() {
        QStringList logins;
        window_->Client()->GetUserAll(logins);
        logins.sort();
        return logins;
    }

    // One REGISTER with digest credentials from SIPp, the window's event loop
    // running meanwhile. SIPp's exit code.
    int Register(const std::string& scenario, const std::string& password, int32_t port) {
        return RegisterAs("6158", scenario, password, port);
    }
    // The same for any login.
    int RegisterAs(const std::string& login, const std::string& scenario,
                   const std::string& password, int32_t port) {
        return SippRegister(std::string(KIV_SIPP_SCENARIOS) + "/" + scenario, login, password, port,
                            work_.path());
    }

    TempDir classes_;
    TempDir machine_classes_;
    TempDir data_home_;
    TempDir work_;
    ScopedEnv class_path_{"KIV_CLASS_PATH", classes_.path()};
    ScopedEnv machine_{"KIV_MACHINE_CLASS_DIR", machine_classes_.path()};
    ScopedEnv data_{"XDG_DATA_HOME", data_home_.path()};
    ScriptedPrompt prompt_;
    std::string password_;
    std::unique_ptr<TMainForm> window_;
};

}  // namespace kiv::test
