// The operator programs as a new operator first runs them, with the waves the
// build delivers beside the program and nothing typed on the General page
// but the listen address: Start leaves the Error Log empty (the default waves
// load, a new login is added without an error), and a held caller hears the
// delivered hold music, recorded by a baresip phone and checked for its level
// and for a spectrum of many notes rather than silence or one tone.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "frontends/common/ProgramWaves.h"
#include "tests/frontends/operator/EveryProgram.h"
#include "tests/support/BaresipPhone.h"
#include "tests/support/PowerShare.h"

namespace kiv::test {
namespace {

using std::chrono::seconds;

template <class P>
class FirstRunScenarioTest : public OperatorFixture<P> {
  protected:
    void SetUp() override {
        OperatorFixture<P>::SetUp();
        if (this->HasFatalFailure()) return;
        // The build puts the programs' waves beside every program, this
        // test program included.
        const QDir beside(QCoreApplication::applicationDirPath());
        for (const char* wave : {kHoldWaveName, kDialToneWaveName}) {
            ASSERT_TRUE(QFileInfo::exists(beside.filePath(QString::fromLatin1(wave))))
                << wave << " is not beside " << beside.path().toStdString();
        }
        // The operator starts the program from a folder of their own, not
        // the program's.
        started_in_ = std::filesystem::current_path();
        std::filesystem::current_path(this->folders_.work.path());
    }
    void TearDown() override {
        for (auto& phone : phones_) phone->process.Kill();
        OperatorFixture<P>::TearDown();
        if (!started_in_.empty()) std::filesystem::current_path(started_in_);
    }
    BaresipPhone* StartPhone(int32_t login, int hz, bool answer) {
        const std::string tone = this->folders_.work / (std::to_string(hz) + ".wav");
        if (!std::filesystem::exists(tone) && !MakeTone(tone, hz)) return nullptr;
        phones_.push_back(std::make_unique<BaresipPhone>());
        BaresipPhone& phone = *phones_.back();
        const bool started =
            phone.Start(this->folders_.work / std::to_string(login), std::to_string(login),
                        this->Password(login), static_cast<uint16_t>(port_), tone, answer);
        return started ? &phone : nullptr;
    }
    bool Registered(std::initializer_list<int32_t> logins) {
        auto& program = *this->program_;
        return WaitFor(
            [&] {
                const QStringList log = program.StatusLog();
                return std::all_of(logins.begin(), logins.end(), [&](int32_t login) {
                    return log.contains(program.RegisteredLine(QString::number(login)));
                });
            },
            seconds(30));
    }
    // Waits until the phone has recorded that many more seconds.
    static bool HearsFor(const BaresipPhone& phone, int length) {
        const uintmax_t until = phone.RecordedBytes() + static_cast<uintmax_t>(length) * 16000;
        return WaitFor([&] { return phone.RecordedBytes() >= until; }, seconds(3 * length + 10));
    }
    // Waits until the phone, from now on, hears a second with sound
    // throughout and next to none of a tone: the hold music has taken the
    // holding phone's place, which a busy machine may be slow to bring.
    static bool HearsSoundWithout(const BaresipPhone& phone, double hz) {
        const std::string recording = phone.LatestRecording();
        const size_t mark = BaresipPhone::HeardSoFar(recording).size();
        constexpr size_t kSecond = 8000;
        auto next_look = std::chrono::steady_clock::now();
        return WaitFor(
            [&] {
                // A look reads and weighs what came since the mark; a few a
                // second will do.
                if (std::chrono::steady_clock::now() < next_look) return false;
                next_look = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
                const std::vector<int16_t> heard = BaresipPhone::HeardSoFar(recording, mark);
                for (size_t from = 0; from + kSecond <= heard.size(); from += kSecond / 10) {
                    if (RmsDbfs(heard, from, kSecond) > -40.0 &&
                        PowerShare(heard, from, kSecond, hz) < 0.05) {
                        return true;
                    }
                }
                return false;
            },
            seconds(60));
    }

    int32_t port_ = 0;
    std::vector<std::unique_ptr<BaresipPhone>> phones_;
    std::filesystem::path started_in_;
};

TYPED_TEST_SUITE(FirstRunScenarioTest, EveryProgram, ProgramNames);

// Start with the General page as it comes, a login added on the Login page
// and phones registering: the Error Log stays empty. The registrations reach
// the Status Log after every event of the Start, so by then any error of the
// Start would be in the Error Log too.
TYPED_TEST(FirstRunScenarioTest, AFreshStartLeavesTheErrorLogEmpty) {
    auto& program = *this->program_;
    const int32_t port = this->StartServer();
    ASSERT_TRUE(program.AddLogin("7100", "Own-7100", false));
    EXPECT_EQ(this->SippRegister("7100", "Own-7100", "register-digest.xml", port), 0);
    EXPECT_EQ(this->SippRegister("6158", this->Password(6158), "register-digest.xml", port), 0);
    EXPECT_TRUE(this->StatusLogHas(program.RegisteredLine("7100"), seconds(30)))
        << program.StatusLog().join('\n').toStdString();
    EXPECT_TRUE(this->StatusLogHas(program.RegisteredLine("6158"), seconds(30)))
        << program.StatusLog().join('\n').toStdString();
    EXPECT_TRUE(program.ErrorLog().isEmpty()) << program.ErrorLog().join('\n').toStdString();
}

// 6158 calls 6159 and puts it on hold: 6159 hears the delivered hold music,
// at its own level, with the power spread over the music's notes (not
// silence, not 6158's 1 kHz tone).
TYPED_TEST(FirstRunScenarioTest, AHeldCallerHearsTheDeliveredHoldMusic) {
    ASSERT_FALSE(FindProgram("baresip").empty()) << "baresip comes with tools/install-deps";
    this->port_ = this->StartServer();
    BaresipPhone* answering = this->StartPhone(6159, 600, true);
    BaresipPhone* calling = this->StartPhone(6158, 1000, false);
    ASSERT_TRUE(answering && calling);
    ASSERT_TRUE(this->Registered({6158, 6159}));
    ASSERT_TRUE(calling->Command("/dial sip:6159@127.0.0.1:" + std::to_string(this->port_)));
    ASSERT_TRUE(WaitFor(
        [&] { return answering->process.Output().find("Call established") != std::string::npos; },
        seconds(30)))
        << this->program_->ErrorLog().join('\n').toStdString();
    ASSERT_TRUE(this->HearsFor(*answering, 1));
    ASSERT_TRUE(calling->Command("/hold"));
    ASSERT_TRUE(this->HearsSoundWithout(*answering, 1000.0)) << answering->process.Output();
    ASSERT_TRUE(this->HearsFor(*answering, 5));
    answering->process.Kill();
    calling->process.Kill();

    // The last four seconds but the very end: the music.
    const std::vector<int16_t> heard = answering->Heard();
    constexpr size_t kSpan = 4 * 8000;
    constexpr size_t kTail = 8000 / 2;
    ASSERT_GT(heard.size(), kSpan + kTail) << answering->process.Output();
    const size_t from = heard.size() - kTail - kSpan;

    const std::vector<int16_t> music = HoldMusicSamples();
    const double music_level = RmsDbfs(music, 0, music.size());
    const double level = RmsDbfs(heard, from, kSpan);
    EXPECT_NEAR(level, music_level, 6.0) << "the music is at " << music_level << " dBFS";
    EXPECT_LT(PowerShare(heard, from, kSpan, 1000.0), 0.05) << "6158's tone, not the music";
    int notes = 0;
    double most = 0;
    for (double hz : HoldMusicFrequencies()) {
        const double share = PowerShare(heard, from, kSpan, hz);
        notes += share > 0.005 ? 1 : 0;
        most = std::max(most, share);
    }
    EXPECT_GE(notes, 4) << "too few of the music's notes";
    EXPECT_LT(most, 0.5) << "one tone rather than music";
    // No second of it is silent.
    for (size_t second = 0; second < 4; ++second) {
        SCOPED_TRACE(second);
        EXPECT_GT(RmsDbfs(heard, from + second * 8000, 8000), -40.0);
    }
}

}  // namespace
}  // namespace kiv::test
