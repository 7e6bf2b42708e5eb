#pragma once
#include <cstdio>
#include <string>

// A time history for a test: the bytes go into an anonymous temporary file
// (removed by the system when closed), returned open for reading at its start.
// The readers take real files, so the tests do too rather than memory streams.
inline std::FILE* stream_with(const std::string& bytes)
{
    std::FILE* f = std::tmpfile();
    if (f == nullptr) return nullptr;
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fclose(f);
        return nullptr;
    }
    std::rewind(f);
    return f;
}

#include "input/record_store.h"
#include "input/sample_reader.h"

using namespace tarvelin;

// The samples of a text as the scan keeps them, without its checks, for the
// passes to step through.
inline void fill_store(RecordStore& store, std::FILE* stream)
{
    SampleReader reader;
    attach_reader(reader, stream);
    clear_store(store);
    double t = 0.0;
    double a = 0.0;
    while (holds_sample(read_sample(reader, t, a))) store_sample(store, t, a);
    close_reader(reader);
}

inline void fill_store(RecordStore& store, const std::string& text)
{
    fill_store(store, stream_with(text));
}
