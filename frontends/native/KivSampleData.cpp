#include "frontends/native/KivSampleData.h"

#include "frontends/common/DialPlan.h"
#include "frontends/native/KivTolvane.h"

namespace {
const QString kSampleCodecs = QStringLiteral("32014");
const QString kLineCodecs = QStringLiteral("01234");
const QString kLineName = QStringLiteral("Line");
const QString kRoomName = QStringLiteral("Room-TechTalk");
const QString kRoomNumber = QStringLiteral("8888");
}  // namespace

void CKivSampleData::BeginReplay() {
    read_ = false;
    data_.reset();
}

const kiv::SampleData* CKivSampleData::Data() {
    if (!read_) {
        read_ = true;
        kiv::SampleDataLoad load = kiv::LoadSampleData(path_);
        data_ = std::move(load.data);
        if (!data_) client_->ReportError(load.error);
    }
    return data_ ? &*data_ : nullptr;
}

bool CKivSampleData::AddSampleUsers() {
    if (client_->Store().UsersExist()) return false;
    const kiv::SampleData* data = Data();
    if (!data) return false;
    for (int32_t login = kFirstLogin; login < kFirstLogin + kLoginCount; ++login) {
        const QString password = data->PasswordOf(login);
        if (password.isEmpty()) {
            client_->ReportError(
                QStringLiteral("Sample data names no password for the login %1.").arg(login));
            continue;
        }
        client_->AddUser(QString::number(login), password, kSampleCodecs, 0, QString(), QString(),
                         kiv::kPeerNone, QString());
    }
    return true;
}

bool CKivSampleData::AddSampleLine() {
    if (client_->Store().LinesExist()) return false;
    const kiv::SampleData* data = Data();
    if (!data) return false;
    const QString& credential = data->line_credential;
    client_->AddLine(kLineName, credential, credential, credential, credential,
                     data->provider_address, data->provider_address, kLineCodecs, 0, kiv::kPeerNone,
                     QString(), 0, QString());
    return true;
}

bool CKivSampleData::AddSampleRoom() {
    if (client_->Store().RoomsExist()) return false;
    // Nothing at all is seeded from a file that does not give the samples.
    if (!Data()) return false;
    client_->AddRoom(kRoomName, kRoomNumber);
    return true;
}
