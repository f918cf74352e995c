// kiv::SampleData: the sample accounts that come with the programs.
//
// The passwords of the sample logins, the SIP REC page's default password,
// the sample line's credential and the sample provider's address are not
// written into the programs: they are read at start from a small INI file
// delivered beside the programs (sample-data.ini):
//
//   [Logins]      one line per sample login: 6158=<4 digits>
//   [SipRec]      Password=<4 digits>
//   [Line]        Credential=<4 digits>
//   [Provider]    Address=<a private IPv4 address>
//
// A file that is missing, unreadable or not of this form gives no sample data
// and one error line for the program's error log.
#pragma once

#include <QMap>
#include <QString>
#include <cstdint>
#include <optional>

namespace kiv {

inline constexpr char kSampleDataFileName[] = "sample-data.ini";
// Names another file in place of the one beside the program.
inline constexpr char kSampleDataVariable[] = "KIV_SAMPLE_DATA";

struct SampleData {
    QMap<int32_t, QString> login_passwords;  // login number to its password
    QString sip_rec_password;
    QString line_credential;
    QString provider_address;

    // The password of a sample login; empty when the file names none.
    QString PasswordOf(int32_t login) const { return login_passwords.value(login); }
};

struct SampleDataLoad {
    std::optional<SampleData> data;
    QString error;  // the error line when there is no data
};

// Where the file is read from: $KIV_SAMPLE_DATA when set, else the file
// beside the running program.
QString SampleDataPath();

// Reads and checks the file (at most 64 KiB).
SampleDataLoad LoadSampleData(const QString& path = SampleDataPath());

}  // namespace kiv
