#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_identity.h"
#include "platform/sync.h"

namespace tarvelin {

// A result file: the name its messages give (the name as the user knows
// it, which may be shorter than the path), and where it was created, which
// for a staged file is its temporary.
struct OutputFile {
    std::FILE* stream = nullptr;
    std::string name;
    std::string path;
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
    std::string name;        // as the messages give it
    std::string path;        // where it was created
    FileIdentity identity;
    std::string final_path;  // where it goes once the run succeeds; empty unless staged
};

// The staged files of every running record of a process, for a front end
// that must remove them all when it is interrupted. Creating a staged file,
// renaming a set into place and removing them all each hold the lock, so an
// interruption finds every record either before its renames, with all its
// temporaries listed, or after them.
struct TemporaryFiles {
    Lock lock;
    std::vector<std::string> paths;
    bool closed = false;  // removed: no temporary may be created, no set renamed
};

// Removes every temporary listed and refuses any new one. Returns how many
// were removed.
int remove_temporaries(TemporaryFiles& temporaries);

// Whether remove_temporaries has run: from then on nothing is renamed.
bool temporaries_removed(TemporaryFiles& temporaries);

// Where a run's result files go: a folder (empty for the working
// directory), the files that must never be written, and the files the run
// has created there, in the order it created them. A staged place creates
// each file under a temporary name and leaves the earlier results as they
// are until commit_created_files renames the whole set into place.
struct OutputPlace {
    std::string dir;
    ProtectedFiles protected_files;
    std::vector<CreatedFile> created;
    bool staged = false;
    TemporaryFiles* temporaries = nullptr;  // where staged files are listed too, if anywhere
};

// A staged file's temporary beside the file at path: hidden, random, so
// that no other run (or record) ever opens it, and recognisable by its
// suffix as one that a run killed outright may leave behind
// (.srs.out.0123456789abcdef.tarvelin-partial).
inline constexpr char temporary_suffix[] = ".tarvelin-partial";
std::string unique_temporary_path(const std::string& path);

// Removes from the place's folder the temporaries of runs that were killed
// before they could remove their own.
void remove_stale_temporaries(const OutputPlace& place);

// Makes a staged place's created files the results: each flushed to disk,
// then each renamed over its final name, in the order created. Every final
// name is checked first, so a set is not half renamed for want of a place.
// Nothing to do for a place that is not staged.
// The checks commit_created_files makes before it renames anything: every
// final name free of a folder, every file flushed to disk. Several places
// committed together are all checked first.
FileError check_created_files(const OutputPlace& place);

FileError commit_created_files(OutputPlace& place);

// Several places' sets made the results together, as one record's channels
// are: every place checked first, then every file renamed with the
// temporaries' lock held across all the renames, so that an interruption
// finds either all of them renamed or none (its list closed first: each
// place keeps its temporaries, to be removed). A rename that fails puts
// back the results already replaced (each earlier one keeps a second name,
// a hard link, until the last rename; a file system without them keeps
// the new one). between, when given, is
// called after the first place's renames, the lock still held: a test's
// way to stop exactly there. failed_at, on a failure: the place whose file
// it was.
FileError commit_places_together(const std::vector<OutputPlace*>& places, std::size_t& failed_at,
                                 void (*between)() = nullptr);

// Creates (or replaces) the file name in the place's folder (its temporary,
// in a staged place) with mode "w", unless it is one of the protected files:
// the file is opened without truncating, its identity compared, and only
// then emptied, so a name that reaches an input through any link never
// costs its contents. The file is added to the place's created files as
// soon as it is emptied.
FileError create_output_file(OutputFile& file, OutputPlace& place, const std::string& name);

// Removes the place's created files that still are the files created, so a
// failed run leaves none of its results behind (and, staged, none of its
// temporaries).
void remove_created_files(OutputPlace& place);

// The path of a file name in the place's folder.
std::string path_in(const OutputPlace& place, const std::string& name);

// Closes the file. A write that failed at any time since its creation, or a
// failed close, is a write failure: a lost write is never reported as a
// result.
FileError close_output_file(OutputFile& file);

// Replaces the file at path whole with text: written under a temporary
// name of its own beside it (hidden, with temporary_suffix, and random, so
// that processes writing the same file at once never share one), flushed
// to disk, then renamed over path. Returns 0, or the errno of what failed;
// the temporary is then removed.
int replace_whole_file(const std::string& path, const std::string& text);

// replace_whole_file in two steps, for a front end that may still give the
// file up once its text is written: stage_whole_file writes and flushes the
// temporary (0, or the errno of what failed, the temporary then removed);
// commit_whole_file renames it over the path; discard_whole_file removes
// it, the earlier file staying as it was.
struct StagedWholeFile {
    std::string path;
    std::string temporary;
};
int stage_whole_file(const std::string& path, const std::string& text, StagedWholeFile& staged);
int commit_whole_file(StagedWholeFile& staged);
void discard_whole_file(StagedWholeFile& staged);

// The first error of several, in the order they happened.
inline void keep_first_error(FileError& first, const FileError& next)
{
    if (first.kind == FileError::none) first = next;
}

}  // namespace tarvelin
