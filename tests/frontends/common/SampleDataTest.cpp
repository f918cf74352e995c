// The sample data delivered beside the programs: read at start, checked, and
// when missing or wrong, no sample data and one error line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <fstream>

#include "frontends/common/SampleData.h"
#include "tests/frontends/common/support/QtTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using kiv::test::ScopedEnv;
using kiv::test::TempDir;

class SampleDataTest : public ::testing::Test {
  protected:
    void SetUp() override { kiv::test::EnsureQtCoreApplication(); }

    QString Write(const std::string& text) {
        const std::string path = dir_ / "sample-data.ini";
        std::ofstream(path, std::ios::trunc) << text;
        return QString::fromStdString(path);
    }

    TempDir dir_;
};

constexpr char kValid[] =
    "; comment\n"
    "[Logins]\n6158=4821\n6159 = 0042\n\n"
    "[SipRec]\nPassword=6158\n"
    "[Line]\r\nCredential=2947\r\n"
    "# another comment\n[Provider]\nAddress=10.1.2.3\n";

TEST_F(SampleDataTest, TheDeliveredFileHoldsTheSampleAccounts) {
    const QString path = qEnvironmentVariable("KIV_SAMPLE_DATA_FILE");
    ASSERT_FALSE(path.isEmpty());
    const kiv::SampleDataLoad load = kiv::LoadSampleData(path);
    ASSERT_TRUE(load.data.has_value()) << load.error.toStdString();
    EXPECT_TRUE(load.error.isEmpty());
    // The full program's eleven logins (the native one uses the first ten).
    for (int32_t login = 6158; login <= 6168; ++login) {
        SCOPED_TRACE(login);
        EXPECT_EQ(load.data->PasswordOf(login).size(), 4);
    }
    EXPECT_EQ(load.data->login_passwords.size(), 11);
    EXPECT_EQ(load.data->sip_rec_password, "6158");
    EXPECT_EQ(load.data->line_credential, "2947");
    EXPECT_FALSE(load.data->provider_address.isEmpty());
}

TEST_F(SampleDataTest, AValidFileIsReadWithBlanksCommentsAndLineEndsAllowed) {
    const kiv::SampleDataLoad load = kiv::LoadSampleData(Write(kValid));
    ASSERT_TRUE(load.data.has_value()) << load.error.toStdString();
    EXPECT_EQ(load.data->PasswordOf(6158), "4821");
    EXPECT_EQ(load.data->PasswordOf(6159), "0042");
    EXPECT_EQ(load.data->PasswordOf(6160), "");
    EXPECT_EQ(load.data->sip_rec_password, "6158");
    EXPECT_EQ(load.data->line_credential, "2947");
    EXPECT_EQ(load.data->provider_address, "10.1.2.3");
}

TEST_F(SampleDataTest, AFileThatIsNotOfTheFormGivesNoDataAndOneErrorLine) {
    struct Case {
        const char* what;
        std::string text;
    };
    const std::string tail = "[SipRec]\nPassword=6158\n[Line]\nCredential=2947\n";
    const Case cases[] = {
        {"empty", ""},
        {"no login", tail + "[Provider]\nAddress=10.0.0.1\n"},
        {"password with a letter",
         "[Logins]\n6158=12a4\n" + tail + "[Provider]\nAddress=10.0.0.1\n"},
        {"password of 3 digits", "[Logins]\n6158=123\n" + tail + "[Provider]\nAddress=10.0.0.1\n"},
        {"password of 5 digits",
         "[Logins]\n6158=12345\n" + tail + "[Provider]\nAddress=10.0.0.1\n"},
        {"login not a number", "[Logins]\nabc=1234\n" + tail + "[Provider]\nAddress=10.0.0.1\n"},
        {"no SIP REC password",
         "[Logins]\n6158=1234\n[Line]\nCredential=2947\n"
         "[Provider]\nAddress=10.0.0.1\n"},
        {"line credential not digits",
         "[Logins]\n6158=1234\n[SipRec]\nPassword=6158\n"
         "[Line]\nCredential=29x7\n[Provider]\nAddress=10.0.0.1\n"},
        {"public address", "[Logins]\n6158=1234\n" + tail + "[Provider]\nAddress=8.8.8.8\n"},
        {"not an address", "[Logins]\n6158=1234\n" + tail + "[Provider]\nAddress=provider\n"},
        {"no address", "[Logins]\n6158=1234\n" + tail},
        {"setting outside a section", "6158=1234\n" + tail + "[Provider]\nAddress=10.0.0.1\n"},
        {"broken section", "[Logins\n6158=1234\n" + tail + "[Provider]\nAddress=10.0.0.1\n"},
        {"line without =", "[Logins]\n6158\n" + tail + "[Provider]\nAddress=10.0.0.1\n"},
        {"binary", std::string("\0\xff\xfe[Logins]\n", 12)},
        {"too large", "[Logins]\n" + std::string(70000, ';') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = Write(c.text);
        const kiv::SampleDataLoad load = kiv::LoadSampleData(path);
        EXPECT_FALSE(load.data.has_value());
        EXPECT_TRUE(load.error.startsWith("Sample data not loaded from " + path + ": "))
            << load.error.toStdString();
        EXPECT_FALSE(load.error.contains(u'\n'));
    }
}

TEST_F(SampleDataTest, AMissingOrUnreadableFileGivesNoDataAndOneErrorLine) {
    const QString missing = QString::fromStdString(dir_ / "none.ini");
    kiv::SampleDataLoad load = kiv::LoadSampleData(missing);
    EXPECT_FALSE(load.data.has_value());
    EXPECT_EQ(load.error, "Sample data not loaded from " + missing + ": there is no such file");

    load = kiv::LoadSampleData(QString::fromStdString(dir_.path()));  // a folder
    EXPECT_FALSE(load.data.has_value());
    EXPECT_FALSE(load.error.isEmpty());

    load = kiv::LoadSampleData(QString());
    EXPECT_FALSE(load.data.has_value());
    EXPECT_FALSE(load.error.isEmpty());
}

TEST_F(SampleDataTest, ThePathIsBesideTheProgramUnlessTheEnvironmentNamesAnother) {
    {
        ScopedEnv unset(kiv::kSampleDataVariable, std::nullopt);
        EXPECT_EQ(kiv::SampleDataPath(),
                  QCoreApplication::applicationDirPath() + "/sample-data.ini");
    }
    const QString path = Write(kValid);
    ScopedEnv set(kiv::kSampleDataVariable, path.toStdString());
    EXPECT_EQ(kiv::SampleDataPath(), path);
    EXPECT_TRUE(kiv::LoadSampleData().data.has_value());
}

}  // namespace
