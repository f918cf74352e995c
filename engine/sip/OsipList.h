// Walking the message library's lists.
//
// The library's lists are singly linked: asking for item i walks i nodes
// from the head, so a loop over indices costs time in the square of the
// list's length. Every walk over a parsed message goes node by node instead.
#pragma once

#include <osipparser2/osip_list.h>

namespace kiv {

// Calls each(item) for every non-null item in order while it returns true;
// false when it stopped early.
template <class T, class Each>
bool EachItem(const osip_list_t& list, Each each) {
    for (const __node_t* node = list.node; node; node = node->next) {
        if (node->element && !each(*static_cast<T*>(node->element))) return false;
    }
    return true;
}

}  // namespace kiv
