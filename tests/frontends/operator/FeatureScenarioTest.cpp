// The operator programs' call features end to end with real phones: hold and
// resume, blind and attended transfer, a room opened on the Room page,
// parking ("#2#slot", "#3#slot"), pick-up ("#5#login") and stealth listening
// ("#1#login"). Each scenario leaves the routing to the program's own event
// handlers; the checks are what the phones heard, told apart by tone: every
// phone sends a tone of its own and the hold music has one too.
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/BaresipPhone.h"
#include "tests/support/ProjectProgram.h"

namespace kiv::test {
namespace {

using std::chrono::seconds;

// The tones of the scenarios, one bit each in what a stretch carries.
struct Tone {
    unsigned bit;
    int hz;
};
constexpr Tone k1000{1, 1000};
constexpr Tone k600{2, 600};
constexpr Tone k400{4, 400};  // the hold music
constexpr Tone k750{8, 750};
constexpr Tone kTones[] = {k1000, k600, k400, k750};

constexpr size_t kBlock = 800;  // 100 ms at 8 kHz

// The share of a block's power at one frequency (Goertzel).
double ToneShare(const std::vector<int16_t>& samples, size_t from, double hz) {
    const double k = 2.0 * std::cos(2.0 * M_PI * hz / 8000.0);
    double s1 = 0, s2 = 0, total = 0;
    for (size_t i = from; i < from + kBlock; ++i) {
        const double x = samples[i];
        total += x * x;
        const double s0 = x + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    // A tone of amplitude A gives power (A N / 2)^2; its mean square is A^2 / 2.
    const double tone = 2.0 * power / (static_cast<double>(kBlock) * kBlock);
    return total > 0 ? tone / (total / kBlock) : 0.0;
}

// The tones of each 100 ms block of a recording: those with at least a
// fifth of the power, at an audible level (0 for a quiet block).
std::vector<unsigned> BlockTones(const std::vector<int16_t>& heard) {
    std::vector<unsigned> blocks;
    for (size_t from = 0; from + kBlock <= heard.size(); from += kBlock) {
        unsigned mask = 0;
        if (RmsDbfs(heard, from, kBlock) > -35.0) {
            for (const Tone& tone : kTones) {
                if (ToneShare(heard, from, tone.hz) > 0.2) mask |= tone.bit;
            }
        }
        blocks.push_back(mask);
    }
    return blocks;
}

// A run of blocks that carry the same tones: its first block, its length.
struct Run {
    unsigned mask;
    size_t from;
    size_t length;
};

// The runs of at least a second that carry some tone, in order.
std::vector<Run> LongRuns(const std::vector<unsigned>& blocks) {
    std::vector<Run> runs;
    for (size_t i = 0; i < blocks.size();) {
        size_t j = i;
        while (j < blocks.size() && blocks[j] == blocks[i]) ++j;
        if (blocks[i] != 0 && j - i >= 10) runs.push_back({blocks[i], i, j - i});
        i = j;
    }
    return runs;
}

// What was heard, in stretches of at least a second that carry the same
// tones; quiet stretches and the short ones between are left out, and
// neighbours with the same tones merged. {k1000.bit, k400.bit, k1000.bit}:
// a 1 kHz tone, then the hold music, then the tone again.
std::vector<unsigned> Stretches(const std::vector<unsigned>& blocks) {
    std::vector<unsigned> out;
    for (const Run& run : LongRuns(blocks)) {
        if (out.empty() || out.back() != run.mask) out.push_back(run.mask);
    }
    return out;
}

// The runs of blocks in which a phone heard none of a tone, in order.
std::vector<Run> RunsWithout(const std::vector<unsigned>& blocks, const Tone& tone) {
    std::vector<Run> runs;
    for (size_t i = 0; i < blocks.size();) {
        size_t j = i;
        while (j < blocks.size() && (blocks[j] & tone.bit) == (blocks[i] & tone.bit)) ++j;
        if ((blocks[i] & tone.bit) == 0) runs.push_back({0, i, j - i});
        i = j;
    }
    return runs;
}

std::string Describe(const std::vector<unsigned>& stretches) {
    std::string text;
    for (unsigned mask : stretches) {
        text += text.empty() ? "" : ", ";
        std::string tones;
        for (const Tone& tone : kTones) {
            if (mask & tone.bit) tones += (tones.empty() ? "" : "+") + std::to_string(tone.hz);
        }
        text += tones;
    }
    return "{" + text + "}";
}

// A number with star codes as a SIP URI's user part.
std::string Escaped(const std::string& number) {
    std::string out;
    for (char c : number) out += c == '#' ? std::string("%23") : std::string(1, c);
    return out;
}

template <class P>
class FeatureScenarioTest : public OperatorFixture<P> {
  protected:
    void SetUp() override {
        OperatorFixture<P>::SetUp();
        if (this->HasFatalFailure()) return;
        ASSERT_FALSE(FindProgram("baresip").empty()) << "baresip comes with tools/install-deps";
        for (const Tone& tone : kTones) {
            ASSERT_TRUE(MakeTone(ToneFile(tone), tone.hz));
        }
    }
    void TearDown() override {
        for (auto& phone : phones_) phone->process.Kill();
        OperatorFixture<P>::TearDown();
    }

    std::string ToneFile(const Tone& tone) const {
        return this->folders_.work / (std::to_string(tone.hz) + ".wav");
    }
    // Starts the server with the hold music typed into the General page.
    int32_t StartWithHoldMusic() {
        this->program_->SetHoldMusic(QString::fromStdString(ToneFile(k400)));
        port_ = this->StartServer();
        return port_;
    }
    // A baresip phone for a sample login, sending its tone; null when it
    // could not start. The fixture stops it at the end.
    BaresipPhone* StartPhone(int32_t login, const Tone& tone, bool answer) {
        phones_.push_back(std::make_unique<BaresipPhone>());
        BaresipPhone& phone = *phones_.back();
        const bool started = phone.Start(this->folders_.work / std::to_string(login),
                                         std::to_string(login), this->Password(login),
                                         static_cast<uint16_t>(port_), ToneFile(tone), answer);
        return started ? &phone : nullptr;
    }
    bool Registered(std::initializer_list<int32_t> logins) {
        auto& program = *this->program_;
        const bool registered = WaitFor(
            [&] {
                const QStringList log = program.StatusLog();
                return std::all_of(logins.begin(), logins.end(), [&](int32_t login) {
                    return log.contains(program.RegisteredLine(QString::number(login)));
                });
            },
            seconds(60));
        if (!registered) {
            for (const auto& phone : phones_) {
                ADD_FAILURE() << phone->dir << ":\n" << phone->process.Output();
            }
        }
        return registered;
    }
    std::string Uri(const std::string& number) const {
        return "sip:" + Escaped(number) + "@127.0.0.1:" + std::to_string(port_);
    }
    bool Dial(const BaresipPhone& phone, const std::string& number) const {
        return phone.Command("/dial " + Uri(number));
    }
    static bool Shows(const BaresipPhone& phone, const std::string& text,
                      seconds bound = seconds(60)) {
        return WaitFor([&] { return phone.process.Output().find(text) != std::string::npos; },
                       bound);
    }
    // Waits until the phone has recorded that many more seconds of its calls;
    // one that does not shows what it got in its own output (where the
    // streams it received came from).
    static bool HearsFor(const BaresipPhone& phone, int length) {
        const uintmax_t until = phone.RecordedBytes() + static_cast<uintmax_t>(length) * 16000;
        if (WaitFor([&] { return phone.RecordedBytes() >= until; }, seconds(3 * length + 10))) {
            return true;
        }
        ADD_FAILURE() << phone.dir << " recorded " << phone.RecordedBytes() << " of " << until
                      << " bytes:\n"
                      << phone.process.Output();
        return false;
    }
    // Waits until the phone, from now on, hears the tone alone for that many
    // seconds, a second of them at least in a row (so that it makes a
    // stretch of what was heard): the state the next step needs, which a
    // busy machine may be slow to bring (a hold's music, a transferred call's
    // new voice). Counting recorded seconds alone would let the next step
    // come before it. One that does not shows what it heard.
    static bool HearsTone(const BaresipPhone& phone, const Tone& tone, int length) {
        const std::string recording = phone.LatestRecording();
        const size_t mark = BaresipPhone::HeardSoFar(recording).size();
        std::vector<unsigned> blocks;
        auto next_look = std::chrono::steady_clock::now();
        const auto heard = [&] {
            // A look reads and weighs the new blocks; a few a second will do.
            if (std::chrono::steady_clock::now() < next_look) return false;
            next_look = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            const std::string latest = phone.LatestRecording();
            blocks = BlockTones(BaresipPhone::HeardSoFar(latest, latest == recording ? mark : 0));
            size_t alone = 0, run = 0, longest = 0;
            for (unsigned mask : blocks) {
                run = mask == tone.bit ? run + 1 : 0;
                alone += mask == tone.bit ? 1 : 0;
                longest = std::max(longest, run);
            }
            return alone >= static_cast<size_t>(length) * 10 && longest >= 10;
        };
        if (WaitFor(heard, seconds(3 * length + 30))) return true;
        ADD_FAILURE() << phone.dir << " did not hear " << Describe({tone.bit}) << " for " << length
                      << " s; it heard " << Describe(Stretches(blocks)) << " in " << blocks.size()
                      << " blocks:\n"
                      << phone.process.Output();
        return false;
    }
    // The tones of each block the phone recorded, once it has stopped.
    static std::vector<unsigned> HeardBlocks(BaresipPhone& phone) {
        phone.process.Kill();
        return BlockTones(phone.Heard());
    }
    static void ExpectStretches(const BaresipPhone& phone, const std::vector<unsigned>& blocks,
                                const std::vector<unsigned>& expected, const char* what) {
        const std::vector<unsigned> heard = Stretches(blocks);
        EXPECT_EQ(heard, expected)
            << what << ": heard " << Describe(heard) << ", expected " << Describe(expected) << "\n"
            << phone.process.Output();
    }
    void ExpectHeard(BaresipPhone& phone, const std::vector<unsigned>& expected, const char* what) {
        ExpectStretches(phone, HeardBlocks(phone), expected, what);
    }
    // A listener on a call between two phones hears both sides mixed, and
    // nothing else. A side leaves the mix only while its voice has left the
    // call: a phone that a busy machine holds up sends nothing for a while
    // (seconds, at times) and there is none of its voice to mix until it
    // catches up; the other phone hears that gap as quiet, which its own
    // check passes over. So a stretch in which the listener hears one side
    // alone must match, in order, a stretch at most two blocks shorter in
    // which the other phone heard none of the missing side (one block at each
    // end of the gap may hold a little of the voice, too little to show in
    // the mix but heard alone).
    static void ExpectListenerHeard(const BaresipPhone& listener,
                                    const std::vector<unsigned>& heard, const Tone& first,
                                    const std::vector<unsigned>& heard_by_second,
                                    const Tone& second, const std::vector<unsigned>& heard_by_first,
                                    const char* what) {
        const unsigned both = first.bit | second.bit;
        const std::vector<Run> runs = LongRuns(heard);
        struct Side {
            Tone tone;
            std::vector<Run> gaps;  // where the other phone heard none of the side
            size_t next;
        };
        Side sides[] = {{first, RunsWithout(heard_by_second, first), 0},
                        {second, RunsWithout(heard_by_first, second), 0}};
        bool mixed = false;
        std::string wrong;
        for (const Run& run : runs) {
            if (run.mask == both) {
                mixed = true;
                continue;
            }
            Side* missing = nullptr;
            for (Side& side : sides) {
                if (run.mask == (both & ~side.tone.bit)) missing = &side;
            }
            bool matched = false;
            if (missing) {
                while (missing->next < missing->gaps.size() && !matched) {
                    matched = missing->gaps[missing->next++].length + 2 >= run.length;
                }
            }
            if (!matched) {
                wrong += " " + Describe({run.mask}) + " for " + std::to_string(run.length) +
                         " blocks from block " + std::to_string(run.from) + ";";
            }
        }
        EXPECT_TRUE(mixed && wrong.empty())
            << what << ": heard " << Describe(Stretches(heard)) << ", expected " << Describe({both})
            << (mixed ? "" : " (never both)")
            << (wrong.empty() ? "" : ", unmatched by the other phone's quiet:" + wrong) << "\n"
            << listener.process.Output();
    }
    // A SIPp phone as a sample login (digest with its password) from the
    // SIP port, running a scenario of the interop tests; true once it listens.
    bool StartSipp(ChildProcess& sipp, const std::string& scenario, int32_t login,
                   uint16_t sip_port, const std::vector<std::string>& extra) {
        const std::string user = std::to_string(login);
        std::vector<std::string> argv = {FindProgram("sipp"),
                                         "-sf",
                                         std::string(KIV_SIPP_SCENARIOS) + "/" + scenario,
                                         "-i",
                                         "127.0.0.1",
                                         "-mi",
                                         "127.0.0.1",
                                         "-p",
                                         std::to_string(sip_port),
                                         "-mp",
                                         std::to_string(FreeMediaPort()),
                                         "-s",
                                         user,
                                         "-au",
                                         user,
                                         "-ap",
                                         this->Password(login),
                                         "-m",
                                         "1",
                                         "-timeout",
                                         "60s",
                                         "-timeout_error",
                                         "-recv_timeout",
                                         "40s",
                                         "-nostdin"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back("127.0.0.1:" + std::to_string(port_));
        const std::string name = user + "-" + scenario.substr(0, scenario.find('.'));
        // A short scenario (a registration) can bind, run and end between
        // two looks at its port on a loaded machine: one that ended well
        // has started.
        bool bound = false;
        return sipp.Start(argv, this->folders_.work / (name + ".out"),
                          this->folders_.work.path()) &&
               WaitFor([&] { return (bound = UdpPortBound(sip_port)) || !sipp.Running(); },
                       seconds(60)) &&
               (bound || sipp.Wait(std::chrono::seconds(1)) == 0);
    }
    // Waits (bounded) for a SIPp phone to end; its exit code.
    static int Ended(ChildProcess& sipp, seconds bound = seconds(60)) {
        WaitFor([&] { return !sipp.Running(); }, bound);
        return sipp.Wait(std::chrono::seconds(1));
    }
    std::string ErrorLog() { return this->program_->ErrorLog().join('\n').toStdString(); }

    int32_t port_ = 0;
    std::vector<std::unique_ptr<BaresipPhone>> phones_;
};

using Programs = ::testing::Types<ProjectProgram, TolvaneProgram>;
class ProgramNames {
  public:
    template <class P>
    static std::string GetName(int) {
        return P::kName;
    }
};
TYPED_TEST_SUITE(FeatureScenarioTest, Programs, ProgramNames);

// Hold and resume: 6158 calls 6159 and holds it; the program grants the hold
// and 6159 hears the General page's hold music instead of 6158's tone; 6158
// resumes, the program grants it and 6159 hears 6158 again.
TYPED_TEST(FeatureScenarioTest, HoldAndResumeAreGrantedAndTheHeldPhoneHearsTheMusic) {
    this->StartWithHoldMusic();
    BaresipPhone* answering = this->StartPhone(6159, k600, true);
    BaresipPhone* calling = this->StartPhone(6158, k1000, false);
    ASSERT_TRUE(answering && calling);
    BaresipPhone& callee = *answering;
    BaresipPhone& caller = *calling;
    ASSERT_TRUE(this->Registered({6158, 6159}));
    ASSERT_TRUE(this->Dial(caller, "6159"));
    ASSERT_TRUE(this->Shows(callee, "Call established")) << this->ErrorLog();
    ASSERT_TRUE(this->HearsTone(callee, k1000, 2));
    ASSERT_TRUE(caller.Command("/hold"));
    ASSERT_TRUE(this->HearsTone(callee, k400, 3));
    ASSERT_TRUE(caller.Command("/resume"));
    ASSERT_TRUE(this->HearsTone(callee, k1000, 2));
    ASSERT_TRUE(caller.Command("/hangup"));
    EXPECT_TRUE(WaitFor([&] { return this->program_->TotalCalls() == 0; }, seconds(60)));
    this->ExpectHeard(callee, {k1000.bit, k400.bit, k1000.bit}, "6159");
}

// Blind transfer: 6158 calls 6159, 6159 transfers it to 6160; the program
// accepts the transfer towards login 6160, whose phone rings; answered,
// 6158 hears 6160 where it heard 6159, 6160 hears 6158, and 6159's call ends
// (only once 6160 has answered).
TYPED_TEST(FeatureScenarioTest, BlindTransferRingsTheTargetWhichThenTalksToTheTransferee) {
    this->StartWithHoldMusic();
    BaresipPhone* calling = this->StartPhone(6158, k1000, false);
    BaresipPhone* transferring = this->StartPhone(6159, k600, true);
    BaresipPhone* target = this->StartPhone(6160, k750, false);
    ASSERT_TRUE(calling && transferring && target);
    ASSERT_TRUE(this->Registered({6158, 6159, 6160}));
    ASSERT_TRUE(this->Dial(*calling, "6159"));
    ASSERT_TRUE(this->Shows(*transferring, "Call established")) << this->ErrorLog();
    ASSERT_TRUE(this->HearsTone(*calling, k600, 2));
    ASSERT_TRUE(transferring->Command("/transfer " + this->Uri("6160")));
    ASSERT_TRUE(this->Shows(*target, "Incoming call from: "))
        << this->ErrorLog() << transferring->process.Output();
    ASSERT_TRUE(target->Command("/accept"));
    ASSERT_TRUE(this->Shows(*target, "Call established")) << this->ErrorLog();
    EXPECT_TRUE(this->Shows(*transferring, "terminated"));
    ASSERT_TRUE(this->HearsTone(*target, k1000, 2));
    ASSERT_TRUE(this->HearsTone(*calling, k750, 2));
    ASSERT_TRUE(calling->Command("/hangup"));
    EXPECT_TRUE(WaitFor([&] { return this->program_->TotalCalls() == 0; }, seconds(60)));
    this->ExpectHeard(*calling, {k600.bit, k750.bit}, "6158");
    this->ExpectHeard(*target, {k1000.bit}, "6160");
}

// Attended transfer: 6159's second phone calls 6160 (the consultation),
// then 6158 calls 6159's first phone, which refers 6158 to 6160 replacing the
// consultation by its Call-ID and tags (the test reads them from the second
// phone's message log and tells the first phone). The program accepts the
// transfer: 6158 and 6160 talk, and both of 6159's calls end.
TYPED_TEST(FeatureScenarioTest, AttendedTransferJoinsTheTransfereeToTheConsultedPhone) {
    this->StartWithHoldMusic();
    BaresipPhone* calling = this->StartPhone(6158, k1000, false);
    BaresipPhone* consulted = this->StartPhone(6160, k750, true);
    ASSERT_TRUE(calling && consulted);
    ASSERT_TRUE(this->Registered({6158, 6160}));
    const std::string consult_id = "consult-" + std::to_string(this->port_) + "@127.0.0.1";
    ChildProcess consulting;
    ASSERT_TRUE(
        this->StartSipp(consulting, "bridge-caller-ended.xml", 6159, FreeSipPort(),
                        {"-key", "callee", "6160", "-key", "display", "Consulting", "-key",
                         "rtp_port", std::to_string(FreeUdpPort()), "-cid_str", consult_id,
                         "-trace_msg", "-message_file", this->folders_.work / "consulting.msg"}));
    ASSERT_TRUE(this->Shows(*consulted, "Call established"))
        << this->ErrorLog() << consulting.Output();
    // 6159 registers its first phone again, which answers and then refers.
    const uint16_t first_port = FreeSipPort();
    ChildProcess registering;
    ASSERT_TRUE(this->StartSipp(registering, "bridge-register.xml", 6159, first_port, {}));
    ASSERT_EQ(this->Ended(registering), 0) << registering.Output();
    ChildProcess transferring;
    ASSERT_TRUE(
        this->StartSipp(transferring, "bridge-callee-consult.xml", 6159, first_port,
                        {"-key", "target", "6160", "-key", "consult", consult_id, "-trace_msg",
                         "-message_file", this->folders_.work / "transferring.msg"}));
    ASSERT_TRUE(this->Dial(*calling, "6159"));
    // The first phone hears the consultation's tags as the server sees them:
    // its To tag in the server's 200, the second phone's own From tag.
    const auto read = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const auto header = [](const std::string& log, size_t from, const std::string& name) {
        const size_t at = log.find("\n" + name + ":", from);
        if (at == std::string::npos) return std::string();
        const size_t start = at + name.size() + 2;
        return log.substr(start, log.find_first_of("\r\n", start) - start);
    };
    const auto tag = [](const std::string& value) {
        const size_t at = value.find(";tag=");
        return at == std::string::npos ? std::string() : value.substr(at + 5);
    };
    std::string a_call_id, to_tag, from_tag;
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string first = read(this->folders_.work / "transferring.msg");
            const std::string second = read(this->folders_.work / "consulting.msg");
            // The first phone's call is up (its ACK came) and the second's answered.
            const size_t invite = first.find("INVITE sip:");
            // The answer to the INVITE, not the one to the phone's REGISTER.
            size_t ok = second.find("SIP/2.0 200");
            while (ok != std::string::npos &&
                   header(second, ok, "CSeq").find("INVITE") == std::string::npos)
                ok = second.find("SIP/2.0 200", ok + 1);
            if (invite == std::string::npos || ok == std::string::npos ||
                first.find("ACK sip:", invite) == std::string::npos)
                return false;
            a_call_id = header(first, invite, "Call-ID");
            to_tag = tag(header(second, ok, "To"));
            from_tag = tag(header(second, ok, "From"));
            return !a_call_id.empty() && !to_tag.empty() && !from_tag.empty();
        },
        seconds(30)));
    kiv::test::UdpPeer pacer;
    ASSERT_TRUE(pacer.SendTo(first_port,
                             "OPTIONS sip:6159@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
                                 std::to_string(pacer.Port()) +
                                 ";branch=z9hG4bK-pace\r\nFrom: <sip:test@127.0.0.1>;tag=pacer\r\n"
                                 "To: <sip:6159@127.0.0.1>\r\nCall-ID: " +
                                 a_call_id + "\r\nCSeq: 1 OPTIONS\r\nX-Consult-To-Tag: " + to_tag +
                                 "\r\nX-Consult-From-Tag: " + from_tag +
                                 "\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n"));
    EXPECT_EQ(this->Ended(transferring), 0) << this->ErrorLog() << transferring.Output();
    EXPECT_EQ(this->Ended(consulting), 0) << consulting.Output();
    ASSERT_TRUE(this->HearsTone(*calling, k750, 2));
    ASSERT_TRUE(this->HearsTone(*consulted, k1000, 2));
    ASSERT_TRUE(calling->Command("/hangup"));
    EXPECT_TRUE(WaitFor([&] { return this->program_->TotalCalls() == 0; }, seconds(60)));
    this->ExpectHeard(*calling, {k750.bit}, "6158");
    this->ExpectHeard(*consulted, {k1000.bit}, "6160");
}

// A room added on the Room page as the operator does: two phones dial its
// number, the program answers each and joins it to the room, and each phone
// hears the other's tone (and not its own).
TYPED_TEST(FeatureScenarioTest, TwoPhonesInARoomAddedOnTheRoomPageHearEachOther) {
    KIV_SKIP_UNLESS_BUILT(RoomFeature());
    this->StartWithHoldMusic();
    ASSERT_TRUE(this->program_->AddRoom("Operators", "8801"));
    BaresipPhone* first = this->StartPhone(6158, k1000, false);
    BaresipPhone* second = this->StartPhone(6159, k600, false);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(this->Registered({6158, 6159}));
    ASSERT_TRUE(this->Dial(*first, "8801"));
    ASSERT_TRUE(this->Shows(*first, "Call established")) << this->ErrorLog();
    ASSERT_TRUE(this->Dial(*second, "8801"));
    ASSERT_TRUE(this->Shows(*second, "Call established")) << this->ErrorLog();
    EXPECT_TRUE(WaitFor([&] { return this->program_->TotalCalls() == 2; }, seconds(60)))
        << this->program_->TotalCalls();
    ASSERT_TRUE(this->HearsTone(*first, k600, 3));
    ASSERT_TRUE(this->HearsTone(*second, k1000, 3));
    ASSERT_TRUE(first->Command("/hangup"));
    ASSERT_TRUE(second->Command("/hangup"));
    EXPECT_TRUE(WaitFor([&] { return this->program_->TotalCalls() == 0; }, seconds(60)));
    this->ExpectHeard(*first, {k600.bit}, "6158");
    this->ExpectHeard(*second, {k1000.bit}, "6159");
}

// Stealth listening: 6158 calls 6159; 6160 dials "#1#6158" and the program
// makes it a listener on 6158's call: 6160 hears both sides of the call
// (one alone only while the other phone, too, heard the missing side
// quiet), and neither 6158 nor 6159 ever hears 6160.
TYPED_TEST(FeatureScenarioTest, ALoginListensToAnothersCallUnheard) {
    this->StartWithHoldMusic();
    BaresipPhone* calling = this->StartPhone(6158, k1000, false);
    BaresipPhone* called = this->StartPhone(6159, k600, true);
    BaresipPhone* listening = this->StartPhone(6160, k750, false);
    ASSERT_TRUE(calling && called && listening);
    ASSERT_TRUE(this->Registered({6158, 6159, 6160}));
    ASSERT_TRUE(this->Dial(*calling, "6159"));
    // A phone that never got its dial command shows why in its own output.
    ASSERT_TRUE(this->Shows(*called, "Call established"))
        << this->ErrorLog() << calling->process.Output() << called->process.Output();
    ASSERT_TRUE(this->Dial(*listening, "#1#6158"));
    ASSERT_TRUE(this->Shows(*listening, "Call established"))
        << this->ErrorLog() << listening->process.Output();
    ASSERT_TRUE(this->HearsFor(*listening, 3));
    ASSERT_TRUE(this->HearsFor(*calling, 2));
    ASSERT_TRUE(listening->Command("/hangup"));
    ASSERT_TRUE(this->HearsFor(*calling, 1));
    ASSERT_TRUE(calling->Command("/hangup"));
    EXPECT_TRUE(WaitFor([&] { return this->program_->TotalCalls() == 0; }, seconds(60)));
    const std::vector<unsigned> caller_heard = this->HeardBlocks(*calling);
    const std::vector<unsigned> called_heard = this->HeardBlocks(*called);
    this->ExpectStretches(*calling, caller_heard, {k600.bit}, "6158");
    this->ExpectStretches(*called, called_heard, {k1000.bit}, "6159");
    this->ExpectListenerHeard(*listening, this->HeardBlocks(*listening), k1000, called_heard, k600,
                              caller_heard, "6160");
}

// Parking and pick-up: the full program's features (the reduced one has
// neither).
template <class P>
class FullFeatureScenarioTest : public FeatureScenarioTest<P> {};
TYPED_TEST_SUITE(FullFeatureScenarioTest, ::testing::Types<ProjectProgram>, ProgramNames);

// Parking: 6159 transfers its call with 6158 to "#2#7"; the program parks
// 6158 in slot 7 and plays it the hold music; 6160 dials "#3#7" and the
// program connects it to the parked call: 6158 hears 6159, the music, then
// 6160, and 6160 hears 6158.
TYPED_TEST(FullFeatureScenarioTest, ACallParkedInASlotHearsTheMusicUntilAnotherPhoneTakesIt) {
    this->StartWithHoldMusic();
    BaresipPhone* parked = this->StartPhone(6158, k1000, false);
    BaresipPhone* parking = this->StartPhone(6159, k600, true);
    BaresipPhone* taking = this->StartPhone(6160, k750, false);
    ASSERT_TRUE(parked && parking && taking);
    ASSERT_TRUE(this->Registered({6158, 6159, 6160}));
    ASSERT_TRUE(this->Dial(*parked, "6159"));
    ASSERT_TRUE(this->Shows(*parking, "Call established")) << this->ErrorLog();
    ASSERT_TRUE(this->HearsTone(*parked, k600, 2));
    ASSERT_TRUE(parking->Command("/transfer " + this->Uri("#2#7")));
    EXPECT_TRUE(this->Shows(*parking, "terminated")) << this->ErrorLog();
    ASSERT_TRUE(this->HearsTone(*parked, k400, 3));
    ASSERT_TRUE(this->Dial(*taking, "#3#7"));
    ASSERT_TRUE(this->Shows(*taking, "Call established")) << this->ErrorLog();
    ASSERT_TRUE(this->HearsTone(*taking, k1000, 2));
    ASSERT_TRUE(this->HearsTone(*parked, k750, 2));
    ASSERT_TRUE(taking->Command("/hangup"));
    EXPECT_TRUE(WaitFor([&] { return this->program_->TotalCalls() == 0; }, seconds(60)));
    this->ExpectHeard(*parked, {k600.bit, k400.bit, k750.bit}, "6158");
    this->ExpectHeard(*taking, {k1000.bit}, "6160");
}

// Pick-up: 6159 and 6160 make a pick-up group on the Call PickUp page; 6158
// calls 6159, which rings; 6161, in no group, dials "#5#6159" and is refused;
// 6160 dials "#5#6159" and the program hands it the ringing call: 6159 stops
// ringing, 6158 and 6160 talk.
TYPED_TEST(FullFeatureScenarioTest, AGroupMemberPicksUpACallRingingAtAnotherMember) {
    this->StartWithHoldMusic();
    BaresipPhone* calling = this->StartPhone(6158, k1000, false);
    BaresipPhone* ringing = this->StartPhone(6159, k600, false);
    BaresipPhone* picking = this->StartPhone(6160, k750, false);
    BaresipPhone* outsider = this->StartPhone(6161, k750, false);
    ASSERT_TRUE(calling && ringing && picking && outsider);
    ASSERT_TRUE(this->Registered({6158, 6159, 6160, 6161}));
    ASSERT_TRUE(this->program_->AddPickUpGroup("Desk", {"6159", "6160"}));
    ASSERT_TRUE(this->Dial(*calling, "6159"));
    ASSERT_TRUE(this->Shows(*ringing, "Incoming call from: ")) << this->ErrorLog();
    // 6161 is in no group with 6159: its "#5#6159" is refused and 6159 rings on.
    ASSERT_TRUE(this->Dial(*outsider, "#5#6159"));
    EXPECT_TRUE(this->Shows(*outsider, "session closed: 404 Not Found"))
        << outsider->process.Output();
    EXPECT_EQ(outsider->process.Output().find("Call established"), std::string::npos);
    EXPECT_EQ(ringing->process.Output().find("session closed"), std::string::npos);
    ASSERT_TRUE(this->Dial(*picking, "#5#6159"));
    ASSERT_TRUE(this->Shows(*picking, "Call established")) << this->ErrorLog();
    EXPECT_TRUE(this->Shows(*ringing, "session closed"))
        << this->ErrorLog() << ringing->process.Output();
    ASSERT_TRUE(this->HearsTone(*picking, k1000, 2));
    ASSERT_TRUE(this->HearsTone(*calling, k750, 2));
    ASSERT_TRUE(calling->Command("/hangup"));
    EXPECT_TRUE(WaitFor([&] { return this->program_->TotalCalls() == 0; }, seconds(60)));
    this->ExpectHeard(*calling, {k750.bit}, "6158");
    this->ExpectHeard(*picking, {k1000.bit}, "6160");
    EXPECT_EQ(ringing->process.Output().find("Call established"), std::string::npos);
}

}  // namespace
}  // namespace kiv::test
