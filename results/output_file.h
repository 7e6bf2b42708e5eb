#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "common/same_file.h"

namespace tarvelin {

// A result file: where it is created, and the name its messages give (the
// name as the user knows it, which may be shorter than the path).
struct OutputFile {
    std::FILE* stream = nullptr;
    std::string name;
};

// What went wrong with a result file, for the front end to report.
struct FileError {
    enum Kind { none, is_input, create_failed, write_failed };
    Kind kind = none;
    std::string name;
    int error = 0;  // the system's errno, when there is one
};

// A file a run created (or emptied to replace), known by identity so that
// removing it can never take another file that has since come to bear its
// name.
struct CreatedFile {
    std::string path;
    FileIdentity identity;
};

// Where a run's result files go: a folder (empty for the working
// directory), the files that must never be written, and the files the run
// has created there, in the order it created them.
struct OutputPlace {
    std::string dir;
    ProtectedFiles protected_files;
    std::vector<CreatedFile> created;
};

// Creates (or replaces) the file name in the place's folder with mode "w",
// unless it is one of the protected files: the file is opened without
// truncating, its identity compared, and only then emptied, so a name that
// reaches an input through any link never costs its contents. The file is
// added to the place's created files as soon as it is emptied.
FileError create_output_file(OutputFile& file, OutputPlace& place, const std::string& name);

// Removes the place's created files that still are the files created, so a
// failed run leaves none of its results behind.
void remove_created_files(OutputPlace& place);

// The path of a file name in the place's folder.
std::string path_in(const OutputPlace& place, const std::string& name);

// Closes the file. A write that failed at any time since its creation, or a
// failed close, is a write failure: a lost write is never reported as a
// result.
FileError close_output_file(OutputFile& file);

// The first error of several, in the order they happened.
inline void keep_first_error(FileError& first, const FileError& next)
{
    if (first.kind == FileError::none) first = next;
}

}  // namespace tarvelin
