// The records the native program keeps for the users, lines and direct
// proxies it has added to the engine, found from the engine's custom data of
// each (a handle into the client's tables).
#pragma once

#include <QString>
#include <cstdint>

#include "frontends/common/DialPlan.h"

struct CKivUser {
    QString password;
    QString codecList;
    int32_t blocked = 0;
    QString userPrefix;
    QString dialPrefix;
    int32_t toPeerType = kiv::kPeerNone;
    QString toPeerName;
    // Registered now: a repeated success counts once.
    int32_t registered = 0;
};

struct CKivLine {
    QString displayName;
    QString userName;
    QString authUser;
    QString authPassword;
    QString domainRealm;
    QString sipProxy;
    QString codecList;
    QString toPeerName;
    QString roomName;
    int32_t registerLine = 0;
    int32_t rejected = 0;
    int32_t toPeerType = kiv::kPeerNone;
};

struct CKivDirectProxy {
    QString authLogin;
    QString authPassword;
    QString toPeerName;
    QString domainRealm;
    QString proxyIp;
    QString codecList;
    QString roomName;
    int32_t proxyPort = 0;
    int32_t toPeerType = kiv::kPeerNone;
    int32_t rejected = 0;
};
