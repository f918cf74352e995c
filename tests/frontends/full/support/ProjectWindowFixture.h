// Project's main window over the fake engine, on the offscreen platform: a
// scripted prompt records every box, the memory and processor figures come
// from readers the test scripts, and the sample data is the delivered file.
#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>

#include "frontends/common/LogLineModel.h"
#include "frontends/common/LogPage.h"
#include "frontends/common/SampleData.h"
#include "frontends/full/MainForm.h"
#include "tests/frontends/common/support/FakeEngine.h"
#include "tests/frontends/common/support/QtTestSupport.h"
#include "tests/frontends/common/support/ScriptedPrompt.h"

// Texts in failure messages as they read.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << "{" << list.join(" | ").toStdString() << "}";
}

namespace kiv::test {

// Figures the test sets: each processor sample advances the wall clock by one
// second and the program's user time by cpu_share of it.
struct ScriptedFigures {
    std::optional<int64_t> available_kib = int64_t{8192000};
    bool cpu_readable = true;
    double cpu_share = 0.25;
    uint64_t samples = 0;

    SystemFigureSources Sources() {
        SystemFigureSources sources;
        sources.memory = [this]() -> std::optional<QByteArray> {
            if (!available_kib) return std::nullopt;
            return QByteArray("MemTotal: 16000000 kB\nMemAvailable: ") +
                   QByteArray::number(static_cast<qlonglong>(*available_kib)) + " kB\n";
        };
        sources.cpu = [this]() -> std::optional<CCpuUsage::Times> {
            if (!cpu_readable) return std::nullopt;
            ++samples;
            const uint64_t second = 1000000000ULL;
            return CCpuUsage::Times{samples * second, 0,
                                    static_cast<uint64_t>(samples * second * cpu_share)};
        };
        sources.processors = 1;
        return sources;
    }
};

inline QString SampleDataFile() {
    return qEnvironmentVariable("KIV_SAMPLE_DATA_FILE");
}

class ProjectWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { EnsureQtApplication(); }
    void TearDown() override { window_.reset(); }

    TMainForm& Make(const HRESULT* creation_error = nullptr) {
        ProjectSetup setup;
        setup.creator = engine_->Creator(creation_error);
        setup.figures = figures_.Sources();
        setup.prompt = &prompt_;
        setup.sample_data_path = SampleDataFile();
        window_ = std::make_unique<TMainForm>(Prepare(std::move(setup)));
        return *window_;
    }

    // The setup as the program under test makes it from the test's engine,
    // prompt and figures; a fixture of another program replaces it.
    virtual ProjectSetup Prepare(ProjectSetup setup) { return setup; }

    template <class W>
    W* Find(const char* name, QWidget* within = nullptr) {
        QWidget* root = within ? within : window_.get();
        W* widget = root->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString Text(const char* label) { return Find<QLabel>(label)->text(); }
    void Click(const char* button, QWidget* within = nullptr) {
        QTest::mouseClick(Find<QPushButton>(button, within), Qt::LeftButton);
    }
    QString TabText(int index) const { return window_->Tabs()->tabText(index); }
    // Lines shown by a log page, once the turn's batch is in.
    static QStringList Lines(LogPage* page) {
        page->Flush();
        QStringList out;
        for (size_t i = 0; i < page->Model()->LineCount(); ++i) out.append(page->Model()->Line(i));
        return out;
    }
    QStringList CallsOf(const std::string& method) const {
        QStringList out;
        for (const FakeCall& call : engine_->CallsOf(method)) {
            out.append(QString::fromStdString(method) + "(" + call.args.join(", ") + ")");
        }
        return out;
    }

    ComPtr<FakeEngine> engine_ = FakeEngine::Make();
    ScriptedPrompt prompt_;
    ScriptedFigures figures_;
    std::unique_ptr<TMainForm> window_;
};

}  // namespace kiv::test
