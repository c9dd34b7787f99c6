// The events of one read of an inotify descriptor, walked one by one.
#pragma once

#include <sys/inotify.h>

#include <cstddef>
#include <cstring>

namespace zelv::platform {

// Calls each(event, name) for every whole event of buffer (length bytes, one read), in order;
// name is the event's name field (event.len bytes, NUL-padded; empty for an event of the watched
// folder itself). A cut last event is left out. each returns false to stop the walk, and so does
// this then.
template <typename Each>
bool ForEachInotifyEvent(const char* buffer, size_t length, Each&& each) {
  for (size_t offset = 0; offset + sizeof(inotify_event) <= length;) {
    inotify_event event;
    std::memcpy(&event, buffer + offset, sizeof event);
    const char* name = buffer + offset + sizeof(inotify_event);
    offset += sizeof(inotify_event) + event.len;
    if (offset > length) break;
    if (!each(event, name)) return false;
  }
  return true;
}

}  // namespace zelv::platform
