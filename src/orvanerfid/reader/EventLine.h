#pragma once

// The template member of BaseReader that puts an event in the reader's event line; included by
// the reader's sources only.

#include "orvanerfid/reader/BaseReader.h"
#include "orvanerfid/reader/EventSequence.h"

namespace orvane {

template <class Tell>
void BaseReader::inOrder(Tell tell) {
    events_->post([weak = objectWeak(), tell = std::move(tell)] {
        const auto self = weak.lock();
        // Told only while the application holds the reader, and held as its own for the call: a
        // reader let go of inside it is let go of when the call returns.
        const auto own = self ? self->shared_from_this() : nullptr;
        if (own) tell(*self);
    });
}

}  // namespace orvane
