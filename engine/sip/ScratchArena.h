// The per-operation scratch arena of the SIP layer.
//
// Every operation that parses or builds SIP (one received datagram, one API
// request, one timer expiry of one service) declares an arena of its own.
// Every text and every message-library object of the operation is allocated
// from it and nothing is freed piecemeal: the whole arena is dropped when the
// operation returns. Blocks are zero-filled as they are handed out and each is
// followed by one zero byte. An allocation that does not fit fails (null), the
// arena is marked exhausted, and the parse or build in progress fails: nothing
// of an exhausted operation is sent.
//
// libosip2 allocates through hooks bound to the arena that is active on the
// calling thread (ArenaActivation). Arenas may nest; a pointer of any live
// arena of the thread is recognised when the library frees or grows it.
// The library does not check every allocation it makes, so when the arena is
// full it is given blocks from a bounded reserve on the heap instead of a null
// it might follow: the arena is exhausted all the same, the operation fails,
// no further call of the library is made in it, and the reserve goes with the
// arena. Outside any active arena the
// library falls back to the heap; those calls are counted so that tests can
// prove the datagram path takes none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kiv {

class ScratchArena {
  public:
    // The size every SIP operation gets.
    static constexpr uint32_t kSipArenaSize = 640000;
    // What the library may still be given once the arena is full: enough for
    // the one call of the library that was running (parsing a 16,000-byte
    // datagram of the costliest shape takes about 730,000 bytes); the layer
    // asks nothing more of the library in an exhausted operation.
    static constexpr size_t kReserveBytes = 2 << 20;
    static constexpr int kReserveBlocks = 65536;

    ScratchArena(char* buffer, uint32_t capacity);
    // In debug builds: aborts when a message bound to the arena is still alive.
    ~ScratchArena();
    ScratchArena(const ScratchArena&) = delete;
    ScratchArena& operator=(const ScratchArena&) = delete;

    // A zero-filled block of size bytes followed by a zero byte; null (and the
    // arena exhausted) when it does not fit.
    void* Alloc(size_t size);
    // Copies n bytes into a zero-filled block of max(n, reserve) bytes, so the
    // copy can never run past its own block; null when it does not fit.
    char* Copy(const void* source, size_t n, size_t reserve);
    // A copy of a NUL-terminated text (null source: null).
    char* Dup(const char* text);
    char* DupN(const char* text, size_t n);
    // Formats into the arena; null on failure.
    char* Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Grows a block of this arena: a fresh block with the old content (and
    // room to grow further); the old one stays where it was. The newest block
    // grows in place.
    void* Realloc(void* block, size_t size);

    // The message library's allocations: as above, but once the arena is
    // full they come from the bounded reserve.
    void* LibraryAlloc(size_t size);
    void* LibraryRealloc(void* block, size_t size);

    bool Owns(const void* p) const;
    // The size a block of this arena was given.
    size_t SizeOf(const void* block) const;
    // The next older live arena of the same thread.
    ScratchArena* Older() const { return older_; }
    uint32_t Used() const { return used_; }
    uint32_t Capacity() const { return capacity_; }
    // True after an allocation did not fit: the operation has failed.
    bool Exhausted() const { return exhausted_; }

    // Messages and other objects that hold arena memory register here, so
    // that a debug build can prove none outlives the arena.
    void BindUser() { ++users_; }
    void UnbindUser() { --users_; }
    int32_t BoundUsers() const { return users_; }

    // The arena the message library allocates from on this thread, or null.
    static ScratchArena* Active();

  private:
    struct HeapBlocks;  // reserve blocks, and in guarded builds every block

    void* HeapBlock(size_t size, bool reserve);
    void SetSize(void* block, size_t size);
    const void* HeapFind(const void* p, size_t* size) const;

    char* buffer_;
    uint32_t capacity_;
    uint32_t used_ = 0;
    int32_t users_ = 0;
    bool exhausted_ = false;
    ScratchArena* older_ = nullptr;     // the thread's list of live arenas
    std::unique_ptr<HeapBlocks> heap_;  // made on first use
    size_t reserve_used_ = 0;
    int reserve_blocks_ = 0;
    const void* newest_ = nullptr;  // the block that may grow in place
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
