// The conference rooms open in the engine, by name and by number.
//
// CKivRoomMap keeps its index in two of the engine's custom lists, opened when
// it is made and closed when it goes (they survive the engine's
// UnInitialize): one keyed by the lower-cased room name, one by the
// lower-cased room number. A list's value is a handle into the map's own
// records. A record is in both lists or in neither, and no two records share
// a name or a number, letter case ignored.
//
// CKivRoomList opens and closes the engine's rooms as rooms are added and
// removed, and answers the routing's questions (is this number a room's?).
#pragma once

#include <QString>
#include <cstdint>

#include "frontends/native/HandleTable.h"

class CKivServerCOM;

struct CKivRoomDetails {
    QString name;    // as given
    QString number;  // as given
};

class CKivRoomMap {
  public:
    explicit CKivRoomMap(CKivServerCOM* client);
    ~CKivRoomMap();
    CKivRoomMap(const CKivRoomMap&) = delete;
    CKivRoomMap& operator=(const CKivRoomMap&) = delete;

    // False when a room already has the name or the number, or when the
    // engine does not take the keys (then nothing stays).
    bool Add(const QString& name, const QString& number);
    void Remove(const QString& name);
    const CKivRoomDetails* FindByName(const QString& name);
    const CKivRoomDetails* FindByNo(const QString& number);
    // Frees every record and empties both lists.
    void RemoveAll();

    int32_t ListByName() const { return byName_; }
    int32_t ListByNumber() const { return byNumber_; }
    size_t Size() const { return records_.Size(); }

  private:
    const CKivRoomDetails* Find(int32_t list, const QString& key);

    CKivServerCOM* client_;
    int32_t byName_;
    int32_t byNumber_;
    kiv::HandleTable<CKivRoomDetails> records_;
};

class CKivRoomList {
  public:
    explicit CKivRoomList(CKivServerCOM* client);
    ~CKivRoomList();
    CKivRoomList(const CKivRoomList&) = delete;
    CKivRoomList& operator=(const CKivRoomList&) = delete;

    // Adds the room and opens it in the engine; when the engine refuses, the
    // entry goes again. False when refused.
    bool AddRoom(const QString& name, const QString& number);
    // Closes the engine's room, then removes the entry.
    void RemoveRoom(const QString& name);
    bool IsRoomNoExist(const QString& number);
    // The stored name of the room with that number; empty when none has it.
    QString GetRoomName(const QString& number);
    // Empties the table; the engine's rooms are left as they are.
    void RemoveAll();

    CKivRoomMap& Map() { return map_; }

  private:
    CKivServerCOM* client_;
    CKivRoomMap map_;
};
