#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace tarvelin {

// A file as the system knows it, whatever name reached it: device and inode
// (on Windows, volume serial number and file index).
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long index = 0;
    bool known = false;
};

inline bool same_identity(const FileIdentity& a, const FileIdentity& b)
{
    return a.known && b.known && a.device == b.device && a.index == b.index;
}

// The identity of an open stream's file; unknown if the system cannot tell.
FileIdentity identity_of_stream(std::FILE* stream);

// The identity of the file a name reaches; unknown if there is none.
FileIdentity identity_of_name(const std::string& name);

// True when the two names reach one file: the same identity when both exist;
// otherwise the same place on disk, the name's symbolic links followed and
// its directory resolved, so a name that does not exist yet still matches
// its twin (and a name that only looks alike does not).
bool same_file(const std::string& a, const std::string& b);

// Where a name that reaches no existing file would be created, as same_file
// compares such names: its dangling links followed, then its directory
// resolved on disk, plus its last part. Lets many names be looked up by
// place instead of compared in pairs.
std::string place_of_name(const std::string& name);

// True when the output name reaches any of the inputs: checked before a run
// creates anything, where the names alone are known.
bool reaches_any(const std::string& output, const std::vector<std::string>& inputs);

// What an open stream reads from: a directory (which some systems let
// fopen open), a regular file (whose size holds still while it is read, so
// it may be read ahead), or neither (a pipe, a terminal, a device). False
// when the system cannot tell.
bool stream_is_directory(std::FILE* stream);
bool stream_is_regular_file(std::FILE* stream);

// A file name in the form two names of one folder are told apart by: as it
// is, except on Windows, which does not tell case apart, in lower case.
std::string name_as_compared(std::string name);

// The files a run reads and must never write: its input and its resampled
// record, once they are open.
using ProtectedFiles = std::vector<FileIdentity>;

inline bool is_protected(const FileIdentity& file, const ProtectedFiles& protected_files)
{
    for (const FileIdentity& p : protected_files)
        if (same_identity(file, p)) return true;
    return false;
}

}  // namespace tarvelin
