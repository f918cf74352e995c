// A synchronous message that keeps its place among posted ones.
//
// A worker thread runs the messages whose senders wait before the messages
// merely posted. Most of the media engine's synchronous commands must run
// after what was posted for the same object before them (a stop after the
// start posted just before it, the removal of a call after the audio start
// posted to it), so they travel as a posted carrier whose sender waits on a
// semaphore the handler releases: the thread runs it in posting order.
#pragma once

#include <cstdint>
#include <semaphore>

#include "engine/frame/KivThreadUI.h"

namespace kiv {

// The id of the carrier; below the media commands and the writer messages.
constexpr int32_t kOrderedMessageId = 99;

struct OrderedMessage {
    int32_t id;
    void* first;
    void* second;
    std::binary_semaphore done{0};
};

// Posts the message in order and waits until the thread has run it. While
// the thread's queue is full the post is tried again; false when the thread
// is stopping or gone, or when called from the thread itself.
bool SendOrdered(CKivThreadUI& thread, int32_t id, void* first, void* second);

// In a thread's OnThreadMessage: runs a carrier's message with handle and
// lets its sender go; false for any other id.
template <class Handle>
bool RunOrdered(int32_t id, void* first, Handle&& handle) {
    if (id != kOrderedMessageId) return false;
    auto* message = static_cast<OrderedMessage*>(first);
    handle(message->id, message->first, message->second);
    message->done.release();
    return true;
}

}  // namespace kiv
