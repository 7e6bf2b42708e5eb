#pragma once
#include <cstddef>
#include <cstdio>
#include <vector>

#include "platform/sync.h"

namespace tarvelin {

// A regular file's chunks read on a helper thread while the reader parses the
// chunk before. Copying a chunk out of the system's file cache costs about a
// fifth of parsing it, and during the scan the helper's processor would
// otherwise be idle. Only for regular files: a read from one always returns,
// so the helper can always be stopped, where a pipe's writer may keep it
// waiting for ever.
//
// Each chunk is read behind room for the few bytes a reader still holds from
// the chunk before, so that the reader takes a chunk by swapping buffers
// rather than by copying it.
inline constexpr std::size_t read_ahead_room = 64;

class ReadAhead {
public:
    ReadAhead(std::FILE* stream, std::size_t chunk);
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The helper's loop: reads chunk after chunk until the end of the file,
    // a read error, or stop().
    void read_chunks();

    // Waits for the next chunk and swaps it into buffer, whose old contents
    // go back to be read into; the keep bytes of the old buffer from
    // keep_from on are first put just before the chunk, at read_ahead_room -
    // keep (keep is at most read_ahead_room). Returns the bytes of the chunk,
    // which starts at read_ahead_room; 0 at the end, with failed and error
    // telling a read error from the end of the file as ferror and errno
    // would, and the kept bytes in place all the same.
    std::size_t take(std::vector<char>& buffer, std::size_t keep_from, std::size_t keep, bool& failed, int& error);

    // Ends read_chunks once its current read is done; further takes give 0.
    void stop();

private:
    struct Slot {
        std::vector<char> data;
        std::size_t size = 0;
        bool filled = false;
        bool failed = false;
        int error = 0;
    };

    std::FILE* stream_;
    Lock lock_;
    Condition changed_;
    Slot slots_[2];
    int next_to_fill_ = 0;
    int next_to_take_ = 0;
    bool stopped_ = false;
    bool end_taken_ = false;
};

// Whether a stream is a regular file, which may be read ahead.
bool may_read_ahead(std::FILE* stream);

}  // namespace tarvelin
