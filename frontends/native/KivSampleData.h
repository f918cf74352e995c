// CKivSampleData: what the native program puts into an empty store at its
// first start: ten sample users from 6158, the line "Line" and the room
// "Room-TechTalk" with number "8888".
//
// The users' passwords, the line's credential and the provider's address are
// read from the sample data delivered with the program (common layer); a file
// that is missing or wrong seeds nothing and says so once per start in the
// error log. Each kind is seeded only while its part of the store does not
// exist, so deleting every entry later does not bring the samples back.
#pragma once

#include <QString>
#include <optional>

#include "frontends/common/SampleData.h"

class CKivTolvane;

class CKivSampleData {
  public:
    static constexpr int32_t kFirstLogin = 6158;
    static constexpr int32_t kLoginCount = 10;

    CKivSampleData(CKivTolvane* client, QString path) : client_(client), path_(std::move(path)) {}

    // Forgets what was read, so the next seeding reads the file again.
    void BeginReplay();
    // True when they seeded (the part of the store did not exist).
    bool AddSampleUsers();
    bool AddSampleLine();
    bool AddSampleRoom();

  private:
    // The sample data, read once per replay; null (and one error line) when
    // the file does not give it.
    const kiv::SampleData* Data();

    CKivTolvane* client_;
    QString path_;
    bool read_ = false;
    std::optional<kiv::SampleData> data_;
};
