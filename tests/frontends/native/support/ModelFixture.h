// The native program's model over the stateful fake engine, with its settings
// files in a temporary XDG home and the delivered sample data.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "frontends/common/SampleData.h"
#include "frontends/native/KivTolvane.h"
#include "tests/frontends/common/support/ScriptedPrompt.h"
#include "tests/frontends/native/support/ModelEngine.h"
#include "tests/support/TempDir.h"

namespace kiv::caldrin_test {

using test::ScopedEnv;
using test::TempDir;

class LogLines : public CaldrinLogSink {
  public:
    void AddLog(const QString& line) override { lines.append(line); }
    QStringList lines;
};

// One engine call as the tests read it: the method, then its arguments.
inline QStringList Call(const std::string& method, const QStringList& args = {}) {
    return QStringList{QString::fromStdString(method)} + args;
}

class ModelFixture : public ::testing::Test {
  protected:
    // The delivered sample data.
    static QString SampleFile() {
        const char* path = getenv("KIV_SAMPLE_DATA_FILE");
        return path ? QString::fromLocal8Bit(path) : QString();
    }
    static SampleData Samples() {
        SampleDataLoad load = LoadSampleData(SampleFile());
        EXPECT_TRUE(load.data) << load.error.toStdString();
        return load.data.value_or(SampleData{});
    }

    // A new client on the same engine and the same folders.
    CKivTolvane& MakeClient(const QString& sampleFile = SampleFile()) {
        client_.reset();
        client_ =
            std::make_unique<CKivTolvane>(engine_->Creator(&creation_error_), &prompt_, sampleFile);
        client_->SetStatusLog(&status_);
        client_->SetErrorLog(&errors_);
        return *client_;
    }

    // What the Start button does: the reset, then the start.
    bool Start() {
        client_->UnInitialize();
        return client_->StartServer(QStringLiteral("127.0.0.1"), 5060);
    }

    // The calls made since `mark`, as method and arguments; only the methods
    // named when a list is given.
    std::vector<QStringList> CallsSince(size_t mark, const std::vector<std::string>& only = {}) {
        std::vector<QStringList> out;
        for (const EngineCall& call : engine_->CallsFrom(mark)) {
            bool wanted = only.empty();
            for (const std::string& method : only) wanted = wanted || call.method == method;
            if (wanted) out.push_back(Call(call.method, call.args));
        }
        return out;
    }
    size_t Mark() const { return engine_->CallCount(); }

    TempDir home_;
    ScopedEnv config_{"XDG_CONFIG_HOME", home_ / "config"};
    ScopedEnv data_{"XDG_DATA_HOME", home_ / "data"};
    std::unique_ptr<ModelEngine> engine_ = std::make_unique<ModelEngine>();
    HRESULT creation_error_ = S_OK;
    test::ScriptedPrompt prompt_;
    LogLines status_;
    LogLines errors_;
    std::unique_ptr<CKivTolvane> client_;
};

}  // namespace kiv::caldrin_test
