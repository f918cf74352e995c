// The per-operation scratch arena of the SIP layer.
//
// Every operation that parses or builds SIP (one received datagram, one API
// request, one timer expiry of one service) declares an arena of its own.
// Every text and every message-library object of the operation is allocated
// from it and nothing is freed piecemeal: the whole arena is dropped when the
// operation returns. Blocks are zero-filled as they are handed out and each is
// followed by one zero byte. An allocation that does not fit fails (null), so
// the parse or build in progress fails and nothing is sent.
//
// libosip2 allocates through hooks bound to the arena that is active on the
// calling thread (ArenaActivation). Arenas may nest; a pointer of any live
// arena of the thread is recognised when the library frees or grows it.
// Outside any active arena the library falls back to the heap; those calls
// are counted so that tests can prove the datagram path takes none.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kiv {

class ScratchArena {
public:
    // The size every SIP operation gets.
    static constexpr uint32_t kSipArenaSize = 640000;

    ScratchArena(char* buffer, uint32_t capacity);
    // In debug builds: aborts when a message bound to the arena is still alive,
    // and makes the arena's memory unreadable to the address sanitizer.
    ~ScratchArena();
    ScratchArena(const ScratchArena&) = delete;
    ScratchArena& operator=(const ScratchArena&) = delete;

    // A zero-filled block of size bytes followed by a zero byte; null when it
    // does not fit.
    void* Alloc(size_t size);
    // Copies n bytes into a zero-filled block of max(n, reserve) bytes, so the
    // copy can never run past its own block; null when it does not fit.
    char* Copy(const void* source, size_t n, size_t reserve);
    // A copy of a NUL-terminated text (null source: null).
    char* Dup(const char* text);
    char* DupN(const char* text, size_t n);
    // Formats into the arena; null on failure.
    char* Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Grows a block of this arena: a fresh block with the old content; the
    // old one stays where it was.
    void* Realloc(void* block, size_t size);

    bool Owns(const void* p) const;
    // The size a block of this arena was given.
    size_t SizeOf(const void* block) const;
    // The next older live arena of the same thread.
    ScratchArena* Older() const;
    uint32_t Used() const { return used_; }
    uint32_t Capacity() const { return capacity_; }
    // True after an allocation was refused for lack of room.
    bool Exhausted() const { return exhausted_; }

    // Messages and other objects that hold arena memory register here, so
    // that a debug build can prove none outlives the arena.
    void BindUser() { ++users_; }
    void UnbindUser() { --users_; }
    int32_t BoundUsers() const { return users_; }

    // The arena the message library allocates from on this thread, or null.
    static ScratchArena* Active();

private:
    char* buffer_;
    uint32_t capacity_;
    uint32_t used_ = 0;
    int32_t users_ = 0;
    bool exhausted_ = false;
    ScratchArena* older_ = nullptr;  // the thread's list of live arenas
#ifdef KIV_ARENA_GUARDED
    // Fuzzing builds: every block is a heap block of its own so that the
    // address sanitizer sees overruns, also inside the message library.
    struct Guard;
    Guard* guard_ = nullptr;
#endif
};

// An arena with its own storage; on the stack of the operation.
template <uint32_t N>
class ArenaBuffer : public ScratchArena {
public:
    ArenaBuffer() : ScratchArena(storage_, N) {}

private:
    alignas(16) char storage_[N];
};

using SipArena = ArenaBuffer<ScratchArena::kSipArenaSize>;

// Makes an arena the one the message library allocates from, for the life of
// the activation; the previous one is active again afterwards.
class ArenaActivation {
public:
    explicit ArenaActivation(ScratchArena& arena);
    ~ArenaActivation();
    ArenaActivation(const ArenaActivation&) = delete;
    ArenaActivation& operator=(const ArenaActivation&) = delete;

private:
    ScratchArena* previous_;
};

// Counters of the message library's allocations that fell back to the heap
// because no arena was active (process-wide).
uint64_t LibraryHeapAllocations();

// Binds the message library's allocator hooks and runs its parser set-up.
// Called by the first arena; safe to call again.
void InitMessageLibrary();

}  // namespace kiv
