#include "ScratchArena.h"

#include <osipparser2/osip_parser.h>
#include <osipparser2/osip_port.h>

#include <atomic>
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace kiv {
namespace {

// Each block is preceded by its size and followed by at least one zero byte;
// blocks start on 8-byte boundaries.
constexpr size_t kHeader = 8;
constexpr size_t kAlign = 8;

size_t RoundUp(size_t n) {
    return (n + kAlign - 1) & ~(kAlign - 1);
}

thread_local ScratchArena* t_active = nullptr;  // where the library allocates
thread_local ScratchArena* t_newest = nullptr;  // newest live arena of the thread

std::atomic<uint64_t> g_heap_fallbacks{0};

ScratchArena* OwnerOf(const void* p) {
    for (ScratchArena* a = t_newest; a; a = a->Older()) {
        if (a->Owns(p)) return a;
    }
    return nullptr;
}

void* HookMalloc(size_t size) {
    if (ScratchArena* arena = ScratchArena::Active()) return arena->LibraryAlloc(size);
    g_heap_fallbacks.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size);
}

void HookFree(void* p) {
    if (!p) return;
    if (OwnerOf(p)) return;  // arena memory goes with its arena
    std::free(p);
}

void* HookRealloc(void* p, size_t size) {
    if (!p) return HookMalloc(size);
    ScratchArena* owner = OwnerOf(p);
    if (!owner) return std::realloc(p, size);
    ScratchArena* target = ScratchArena::Active() ? ScratchArena::Active() : owner;
    if (target == owner) return owner->LibraryRealloc(p, size);
    void* fresh = target->LibraryAlloc(size);
    if (!fresh) return nullptr;
    const size_t old = owner->SizeOf(p);
    std::memcpy(fresh, p, old < size ? old : size);
    return fresh;
}

void QuietTrace(const char*, int, osip_trace_level_t, const char*, va_list) {}

}  // namespace

// Heap blocks of an arena, freed with it: the reserve handed to the library
// once the arena is full, and in guarded (fuzzing) builds every block, so
// that the address sanitizer sees overruns, also inside the library.
struct ScratchArena::HeapBlocks {
    std::unordered_map<const void*, size_t> sizes;
};

void InitMessageLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        parser_init();
        // The engine keeps no log of its own: the library's trace stays quiet,
        // also for the malformed datagrams it is shown. Without a trace
        // function of ours the library writes to the terminal whatever the levels.
        osip_trace_initialize_func(TRACE_LEVEL0, &QuietTrace);
        for (int level = TRACE_LEVEL0; level < END_TRACE_LEVEL; ++level) {
            osip_trace_disable_level(static_cast<osip_trace_level_t>(level));
        }
        osip_set_allocators(&HookMalloc, &HookRealloc, &HookFree);
    });
}

ScratchArena::ScratchArena(char* buffer, uint32_t capacity) : buffer_(buffer), capacity_(capacity) {
    InitMessageLibrary();
    older_ = t_newest;
    t_newest = this;
}

ScratchArena::~ScratchArena() {
    // Nothing that points into the arena may outlive it.
    assert(users_ == 0 && "a message outlived its scratch arena");
    assert(t_active != this && "an arena was dropped while active");
    if (t_newest == this) {
        t_newest = older_;
    } else {
        for (ScratchArena* a = t_newest; a; a = a->older_) {
            if (a->older_ == this) {
                a->older_ = older_;
                break;
            }
        }
    }
    if (heap_) {
        for (auto& [block, size] : heap_->sizes) std::free(const_cast<void*>(block));
        heap_.reset();
    }
#if !defined(NDEBUG) && !defined(KIV_ARENA_GUARDED)
    // A stale text read after the operation shows as garbage, not as the old value.
    std::memset(buffer_, 0xdb, used_);
#endif
}

ScratchArena* ScratchArena::Active() {
    return t_active;
}

const void* ScratchArena::HeapFind(const void* p, size_t* size) const {
    if (!heap_) return nullptr;
    auto it = heap_->sizes.find(p);
    if (it == heap_->sizes.end()) return nullptr;
    if (size) *size = it->second;
    return it->first;
}

bool ScratchArena::Owns(const void* p) const {
    const char* c = static_cast<const char*>(p);
    if (c >= buffer_ && c < buffer_ + capacity_) return true;
    return HeapFind(p, nullptr) != nullptr;
}

size_t ScratchArena::SizeOf(const void* block) const {
    size_t size = 0;
    if (HeapFind(block, &size)) return size;
    uint64_t stored;
    std::memcpy(&stored, static_cast<const char*>(block) - kHeader, sizeof stored);
    return static_cast<size_t>(stored);
}

void* ScratchArena::HeapBlock(size_t size, bool reserve) {
    if (reserve) {
        if (size > kReserveBytes - reserve_used_ || reserve_blocks_ >= kReserveBlocks)
            return nullptr;
        reserve_used_ += size;
        ++reserve_blocks_;
    }
    void* block = std::calloc(1, size + 1);
    if (!block) return nullptr;
    if (!heap_) heap_ = std::make_unique<HeapBlocks>();
    heap_->sizes.emplace(block, size);
    return block;
}

void* ScratchArena::Alloc(size_t size) {
    const size_t need = kHeader + RoundUp(size + 1);
    if (size > capacity_ || need > static_cast<size_t>(capacity_ - used_)) {
        exhausted_ = true;
        return nullptr;
    }
#ifdef KIV_ARENA_GUARDED
    void* block = HeapBlock(size, false);
    if (!block) return nullptr;
    used_ += static_cast<uint32_t>(need);
#else
    char* base = buffer_ + used_;
    const uint64_t stored = size;
    std::memcpy(base, &stored, sizeof stored);
    char* block = base + kHeader;
    std::memset(block, 0, need - kHeader);  // zeroed as handed out, trailing zero included
    used_ += static_cast<uint32_t>(need);
#endif
    newest_ = block;
    return block;
}

void* ScratchArena::Realloc(void* block, size_t size) {
    if (!block) return Alloc(size);
    const size_t old = SizeOf(block);
    if (size <= old) return block;  // room enough already (blocks may carry headroom)
    if (block == newest_ && !HeapFind(block, nullptr)) {
        // The newest block grows in place when there is room.
        char* b = static_cast<char*>(block);
        const size_t old_need = RoundUp(old + 1);
        const size_t new_need = RoundUp(size + 1);
        if (new_need <= old_need) {
            SetSize(block, size);
            return block;
        }
        if (size > capacity_ || new_need - old_need > static_cast<size_t>(capacity_ - used_)) {
            exhausted_ = true;
            return nullptr;
        }
        std::memset(b + old_need, 0, new_need - old_need);
        SetSize(block, size);
        used_ += static_cast<uint32_t>(new_need - old_need);
        return block;
    }
#ifdef KIV_ARENA_GUARDED
    if (block == newest_) {
        // Counted as growth in place, as the plain arena would count it.
        const size_t more = RoundUp(size + 1) - RoundUp(old + 1);
        if (size > capacity_ || more > static_cast<size_t>(capacity_ - used_)) {
            exhausted_ = true;
            return nullptr;
        }
        void* fresh = HeapBlock(size, false);
        if (!fresh) return nullptr;
        std::memcpy(fresh, block, old);
        used_ += static_cast<uint32_t>(more);
        newest_ = fresh;
        return fresh;
    }
#endif
    // A block that has to move takes headroom with it, so that a buffer grown
    // again and again (as the library grows its texts) is copied a few times,
    // not once per step.
    size_t grown = old * 2 > size ? old * 2 : size;
    if (kHeader + RoundUp(grown + 1) > static_cast<size_t>(capacity_ - used_)) grown = size;
    void* fresh = Alloc(grown);
    if (!fresh) return nullptr;
    std::memcpy(fresh, block, old);
    return fresh;
}

void ScratchArena::SetSize(void* block, size_t size) {
    if (heap_) {
        auto it = heap_->sizes.find(block);
        if (it != heap_->sizes.end()) return;  // heap blocks keep the size they were made with
    }
    const uint64_t stored = size;
    std::memcpy(static_cast<char*>(block) - kHeader, &stored, sizeof stored);
}

void* ScratchArena::LibraryAlloc(size_t size) {
    if (void* block = Alloc(size)) return block;
    return HeapBlock(size, true);
}

void* ScratchArena::LibraryRealloc(void* block, size_t size) {
    if (void* grown = Realloc(block, size)) return grown;
    // A text the library grows a few bytes at a time (as it writes out a
    // header of thousands of parameters) takes headroom into the reserve as
    // it does in the arena: a block per step would use the reserve up long
    // before the text is done, and the library would follow a null.
    const size_t old = SizeOf(block);
    void* fresh = old * 2 > size ? HeapBlock(old * 2, true) : nullptr;
    if (!fresh) fresh = HeapBlock(size, true);
    if (!fresh) return nullptr;
    std::memcpy(fresh, block, old < size ? old : size);
    return fresh;
}

char* ScratchArena::Copy(const void* source, size_t n, size_t reserve) {
    const size_t size = n > reserve ? n : reserve;
    char* block = static_cast<char*>(Alloc(size));
    if (!block) return nullptr;
    if (n != 0 && source) std::memcpy(block, source, n);
    return block;
}

char* ScratchArena::Dup(const char* text) {
    if (!text) return nullptr;
    return DupN(text, std::strlen(text));
}

char* ScratchArena::DupN(const char* text, size_t n) {
    if (!text) return nullptr;
    return Copy(text, n, n);
}

char* ScratchArena::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
#ifndef KIV_ARENA_GUARDED
    // Formats straight into the free part of the arena and keeps it when it fits.
    const size_t room = capacity_ - used_;
    if (room > kHeader + kAlign) {
        va_list again;
        va_copy(again, args);
        char* block = buffer_ + used_ + kHeader;
        const int n = std::vsnprintf(block, room - kHeader, format, again);
        va_end(again);
        if (n >= 0 && kHeader + RoundUp(static_cast<size_t>(n) + 1) <= room) {
            va_end(args);
            const size_t need = kHeader + RoundUp(static_cast<size_t>(n) + 1);
            const uint64_t stored = static_cast<uint64_t>(n);
            std::memcpy(buffer_ + used_, &stored, sizeof stored);
            std::memset(block + n, 0, need - kHeader - static_cast<size_t>(n));
            used_ += static_cast<uint32_t>(need);
            newest_ = block;
            return block;
        }
        if (n < 0) {
            va_end(args);
            return nullptr;
        }
    }
#endif
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return nullptr;
    }
    char* block = static_cast<char*>(Alloc(static_cast<size_t>(n)));
    if (block) std::vsnprintf(block, static_cast<size_t>(n) + 1, format, again);
    va_end(again);
    return block;
}

ArenaActivation::ArenaActivation(ScratchArena& arena) : previous_(t_active) {
    t_active = &arena;
}

ArenaActivation::~ArenaActivation() {
    t_active = previous_;
}

uint64_t LibraryHeapAllocations() {
    return g_heap_fallbacks.load(std::memory_order_relaxed);
}

}  // namespace kiv
