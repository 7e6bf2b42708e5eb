#include "input/read_ahead.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/file_identity.h"

namespace tarvelin {

ReadAhead::ReadAhead(std::FILE* stream, std::size_t chunk) : stream_(stream)
{
    for (Slot& slot : slots_) slot.data.resize(read_ahead_room + chunk);
}

void ReadAhead::read_chunks()
{
    for (;;) {
        Slot* slot;
        {
            Hold hold(lock_);
            while (!stopped_ && slots_[next_to_fill_].filled) changed_.wait(lock_);
            if (stopped_) return;
            slot = &slots_[next_to_fill_];
        }
        // The slot is the helper's alone until it is marked filled.
        errno = 0;
        const std::size_t got =
            std::fread(slot->data.data() + read_ahead_room, 1, slot->data.size() - read_ahead_room, stream_);
        const bool failed = got == 0 && std::ferror(stream_) != 0;
        const int error = errno;
        Hold hold(lock_);
        slot->size = got;
        slot->failed = failed;
        slot->error = error;
        slot->filled = true;
        next_to_fill_ ^= 1;
        changed_.notify_all();
        if (got == 0) return;
    }
}

std::size_t ReadAhead::take(std::vector<char>& buffer, std::size_t keep_from, std::size_t keep, bool& failed,
                            int& error)
{
    Hold hold(lock_);
    Slot& slot = slots_[next_to_take_];
    while (!stopped_ && !end_taken_ && !slot.filled) changed_.wait(lock_);
    // A filled slot is the reader's until it is marked empty again. Stopped
    // or past the end there is no chunk, and the kept bytes move within
    // buffer to where the caller will look for them.
    const bool chunk_ready = slot.filled && !end_taken_;
    std::vector<char>& kept_into = chunk_ready ? slot.data : buffer;
    std::memmove(kept_into.data() + read_ahead_room - keep, buffer.data() + keep_from, keep);
    if (!chunk_ready) {
        failed = false;
        error = 0;
        return 0;
    }
    std::swap(buffer, slot.data);
    failed = slot.failed;
    error = slot.error;
    const std::size_t got = slot.size;
    if (got == 0) end_taken_ = true;
    slot.filled = false;
    next_to_take_ ^= 1;
    changed_.notify_all();
    return got;
}

void ReadAhead::stop()
{
    Hold hold(lock_);
    stopped_ = true;
    changed_.notify_all();
}

bool may_read_ahead(std::FILE* stream)
{
    return stream_is_regular_file(stream);
}

}  // namespace tarvelin
