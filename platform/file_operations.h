#pragma once
#include <cstdio>
#include <string>

namespace tarvelin {

// The file operations that results need and each system spells its own
// way. Each failure leaves errno set.

// Opens path for writing, creating it if need be but keeping its contents,
// so that what it is can be checked before anything in it is lost; null on
// failure.
std::FILE* open_untruncated(const std::string& path);

// Drops the contents of the file a stream opened by open_untruncated
// writes. Only a regular file has contents to drop: a device such as
// /dev/null takes it as it is.
bool empty_file(std::FILE* stream);

// Writes the file's contents through to the disk.
bool flush_to_disk(const std::string& path);

// Renames from to to, replacing what to names.
bool replace_file(const std::string& from, const std::string& to);

// Makes the renames in a folder ("" for the current one) last: on systems
// where they are entries of the folder's own, it is flushed too. Nothing to
// report where a folder cannot be flushed.
void flush_folder(const std::string& dir);

// Gives the file at path the second name also (a hard link; a link under
// path gets a second name itself, not its target's).
bool second_name(const std::string& path, const std::string& also);

}  // namespace tarvelin
