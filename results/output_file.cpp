/*
 * Creates result files, either directly at their names or staged. A staged file is written under a
 * hidden unique temporary name beside its final path and renamed over it at commit. Each created
 * file is recorded in its place with the identity of what was opened, so cleanup removes only
 * files still the same ones. A shared TemporaryFiles list, guarded by its lock, holds the pending
 * temporaries. Once remove_temporaries has marked it closed, creating or committing fails with
 * EINTR. The expected order is create_output_file, write, close_output_file, then a commit, or
 * remove_created_files.
 */
#include "results/output_file.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>

#include "platform/file_operations.h"

namespace tarvelin {

namespace {

FileError failure(FileError::Kind kind, const std::string& name, int error = 0)
{
    return {kind, name, error};
}

}  // namespace

std::string path_in(const OutputPlace& place, const std::string& name)
{
    // An empty dir means the current folder, so the name is used as it is.
    if (place.dir.empty()) return name;
    return (std::filesystem::path(place.dir) / name).string();
}

namespace {

// Opens the file at file.path and records it among the place's created
// files, to be renamed to final_path when the place is staged.
FileError open_and_record(OutputFile& file, OutputPlace& place, const std::string& final_path)
{
    const std::string& name = file.name;
    // The file is opened without truncating and checked against the protected inputs first, so an
    // output name that reaches an input file never empties it.
    std::FILE* stream = open_untruncated(file.path);
    if (stream == nullptr) return failure(FileError::create_failed, name, errno);
    const FileIdentity identity = identity_of_stream(stream);
    if (is_protected(identity, place.protected_files)) {
        std::fclose(stream);
        return failure(FileError::is_input, name);
    }
    if (!empty_file(stream)) {
        // errno is saved before fclose can change it.
        int error = errno;
        std::fclose(stream);
        return failure(FileError::create_failed, name, error);
    }
    // A final path is kept only when staged; a direct file already stands at its final name.
    place.created.push_back({name, file.path, identity, place.staged ? final_path : std::string()});
    file.stream = stream;
    return {};
}

void unlist(TemporaryFiles& temporaries, const std::vector<CreatedFile>& files)
{
    for (const CreatedFile& file : files)
        std::erase(temporaries.paths, file.path);
}

bool is_folder(const std::string& path)
{
    std::error_code ignored;
    // symlink_status makes a symlink to a folder not count as a folder; an error status gives
    // false.
    return std::filesystem::is_directory(std::filesystem::symlink_status(path, ignored));
}

FileError rename_into_place(OutputPlace& place)
{
    // Stops at the first rename that fails and returns its errno.
    for (const CreatedFile& file : place.created)
        if (!replace_file(file.path, file.final_path)) return failure(FileError::create_failed, file.name, errno);
    return {};
}

}  // namespace

std::string unique_temporary_path(const std::string& path)
{
    namespace fs = std::filesystem;
    std::random_device device;
    // Two 32-bit draws and the steady clock's count mixed into 64 bits; the 16 hex digits and the
    // terminator fit in tag.
    const std::uint64_t noise = (std::uint64_t{device()} << 32) ^ device() ^
                                static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    char tag[24];
    std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(noise));
    const fs::path target(path);
    std::string name = target.filename().string();
    // Example: out/a.csv becomes out/.a.csv.<16 hex digits><temporary_suffix>. The leading dot
    // hides it, and remove_stale_temporaries finds it by that dot and suffix.
    name.append(".").append(tag).append(temporary_suffix);
    name.insert(0, 1, '.');
    return (target.parent_path() / name).string();
}

namespace {

int write_text(const std::string& path, const std::string& text)
{
    // Cleared so that a failure which sets no errno is reported as EIO.
    errno = 0;
    std::FILE* stream = std::fopen(path.c_str(), "wb");
    if (!stream) return errno != 0 ? errno : EIO;
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    // The write's errno is saved so fclose does not overwrite it; when the write set none,
    // fclose's is used.
    int error = errno;
    const bool closed = std::fclose(stream) == 0;
    if (written && closed) return 0;
    if (error == 0) error = errno != 0 ? errno : EIO;
    return error;
}

}  // namespace

int stage_whole_file(const std::string& path, const std::string& text, StagedWholeFile& staged)
{
    staged.path = path;
    staged.temporary = unique_temporary_path(path);
    int error = write_text(staged.temporary, text);
    // The temporary is flushed to disk before it can be renamed over the result.
    if (error == 0 && !flush_to_disk(staged.temporary)) error = errno != 0 ? errno : EIO;
    // On any failure the temporary is removed and staged.temporary cleared.
    if (error != 0) discard_whole_file(staged);
    return error;
}

int commit_whole_file(StagedWholeFile& staged)
{
    if (!replace_file(staged.temporary, staged.path)) {
        const int error = errno != 0 ? errno : EIO;
        discard_whole_file(staged);
        return error;
    }
    // Cleared so a later discard_whole_file removes nothing.
    staged.temporary.clear();
    // Flushes the folder so the rename itself reaches the disk; the result is not checked.
    flush_folder(std::filesystem::path(staged.path).parent_path().string());
    return 0;
}

void discard_whole_file(StagedWholeFile& staged)
{
    if (!staged.temporary.empty()) std::remove(staged.temporary.c_str());
    staged.temporary.clear();
}

int replace_whole_file(const std::string& path, const std::string& text)
{
    StagedWholeFile staged;
    const int error = stage_whole_file(path, text, staged);
    return error != 0 ? error : commit_whole_file(staged);
}

FileError create_output_file(OutputFile& file, OutputPlace& place, const std::string& name)
{
    file.name = name;
    file.stream = nullptr;
    const std::string final_path = path_in(place, name);
    file.path = place.staged ? unique_temporary_path(final_path) : final_path;
    // Unstaged files, or staged ones with no shared list, need no lock.
    if (!place.staged || !place.temporaries) return open_and_record(file, place, final_path);
    TemporaryFiles& temporaries = *place.temporaries;
    Hold held(temporaries.lock);
    // Once the list is closed no new temporary may appear, since nothing would remove it.
    if (temporaries.closed) return failure(FileError::create_failed, name, EINTR);
    FileError error = open_and_record(file, place, final_path);
    // Listed under the same lock as the check above, and only when the open succeeded.
    if (error.kind == FileError::none) temporaries.paths.push_back(file.path);
    return error;
}

void remove_created_files(OutputPlace& place)
{
    const auto remove_own = [&place] {
        for (const CreatedFile& file : place.created)
            if (same_identity(identity_of_name(file.path), file.identity)) std::remove(file.path.c_str());
    };
    if (place.staged && place.temporaries) {
        Hold held(place.temporaries->lock);
        remove_own();
        unlist(*place.temporaries, place.created);
    } else {
        remove_own();
    }
    place.created.clear();
}

bool temporaries_removed(TemporaryFiles& temporaries)
{
    Hold held(temporaries.lock);
    return temporaries.closed;
}

int remove_temporaries(TemporaryFiles& temporaries)
{
    Hold held(temporaries.lock);
    temporaries.closed = true;
    int removed = 0;
    for (const std::string& path : temporaries.paths)
        if (std::remove(path.c_str()) == 0) ++removed;
    temporaries.paths.clear();
    return removed;
}

void remove_stale_temporaries(const OutputPlace& place)
{
    namespace fs = std::filesystem;
    const std::string suffix = temporary_suffix;
    std::error_code ec;
    // An unreadable folder sets ec and yields no entries.
    for (const fs::directory_entry& entry : fs::directory_iterator(place.dir.empty() ? "." : place.dir, ec)) {
        const std::string name = entry.path().filename().string();
        // Example: ".a.csv.<tag><suffix>" matches; the length test rejects a name that is only the
        // dot and the suffix.
        const bool temporary = name.size() > suffix.size() + 1 && name[0] == '.' &&
                               name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
        std::error_code ignored;
        if (temporary && entry.is_regular_file(ignored)) fs::remove(entry.path(), ignored);
    }
}

FileError check_created_files(const OutputPlace& place)
{
    if (!place.staged) return {};
    // Every final path is checked for a folder before any flush, so a clash with a folder fails
    // before any work, with EISDIR.
    for (const CreatedFile& file : place.created)
        if (is_folder(file.final_path)) return failure(FileError::create_failed, file.name, EISDIR);
    for (const CreatedFile& file : place.created)
        if (!flush_to_disk(file.path)) return failure(FileError::write_failed, file.name, errno);
    return {};
}

FileError commit_created_files(OutputPlace& place)
{
    if (!place.staged) return {};
    FileError error = check_created_files(place);
    if (error.kind != FileError::none) return error;
    if (place.temporaries) {
        TemporaryFiles& temporaries = *place.temporaries;
        Hold held(temporaries.lock);
        if (temporaries.closed) return failure(FileError::create_failed, place.created.front().name, EINTR);
        error = rename_into_place(place);
        unlist(temporaries, place.created);
    } else {
        error = rename_into_place(place);
    }
    if (error.kind != FileError::none) return error;
    flush_folder(place.dir);
    place.created.clear();  // results now, not this run's to remove
    return {};
}

namespace {

// A result renamed into place, with what it replaced.
struct Replaced {
    const CreatedFile* file;
    bool had_earlier = false;
    std::string earlier;  // a second name of the earlier result, when one could be made
};

// Puts every earlier result back over the new one, or removes a new one that
// replaced nothing. An earlier result that had no second name stays
// replaced.
void put_back(const std::vector<Replaced>& done)
{
    // Undone newest first, restoring each earlier result by renaming its second name back; a new
    // file that replaced nothing is removed.
    for (auto at = done.rbegin(); at != done.rend(); ++at) {
        if (!at->earlier.empty())
            replace_file(at->earlier, at->file->final_path);
        else if (!at->had_earlier)
            std::remove(at->file->final_path.c_str());
    }
}

// Every staged place's files renamed into place, or, when a rename fails
// (a file held open elsewhere, on Windows), none: each earlier result keeps
// a second name until the last rename, so the ones already replaced can be
// put back whole.
FileError rename_all_or_none(const std::vector<OutputPlace*>& places, const std::vector<std::size_t>& staged,
                             std::size_t& failed_at, TemporaryFiles* temporaries, void (*between)())
{
    std::vector<Replaced> done;
    FileError error;
    // failed_at follows the place being renamed, so on failure the caller learns which place it
    // was.
    for (std::size_t k = 0; k < staged.size() && error.kind == FileError::none; ++k) {
        failed_at = staged[k];
        for (const CreatedFile& file : places[failed_at]->created) {
            Replaced replaced{&file, false, {}};
            std::error_code ignored;
            // symlink_status makes a dangling symlink count as an earlier result.
            replaced.had_earlier = std::filesystem::exists(std::filesystem::symlink_status(file.final_path, ignored));
            if (replaced.had_earlier) {
                replaced.earlier = unique_temporary_path(file.final_path);
                // Without a second name this earlier result cannot be put back.
                if (!second_name(file.final_path, replaced.earlier)) replaced.earlier.clear();
            }
            if (!replace_file(file.path, file.final_path)) {
                error = failure(FileError::create_failed, file.name, errno);
                // The final path still holds the earlier result, so its second name is dropped.
                if (!replaced.earlier.empty()) std::remove(replaced.earlier.c_str());
                break;
            }
            done.push_back(replaced);
            // A renamed temporary no longer exists under its path, so it leaves the shared list.
            if (temporaries) std::erase(temporaries->paths, file.path);
        }
        // between runs once, after the first staged place is fully renamed and while the lock is
        // still held.
        if (k == 0 && between && error.kind == FileError::none) between();
    }
    if (error.kind != FileError::none) put_back(done);
    // Second names are removed only on success; on failure put_back has already renamed them back.
    for (const Replaced& replaced : done)
        if (!replaced.earlier.empty() && error.kind == FileError::none) std::remove(replaced.earlier.c_str());
    return error;
}

}  // namespace

FileError commit_places_together(const std::vector<OutputPlace*>& places, std::size_t& failed_at,
                                 void (*between)())
{
    // Every place is checked and flushed before any rename; on error failed_at names that place.
    for (failed_at = 0; failed_at < places.size(); ++failed_at) {
        const FileError error = check_created_files(*places[failed_at]);
        if (error.kind != FileError::none) return error;
    }
    std::vector<std::size_t> staged;
    for (std::size_t k = 0; k < places.size(); ++k)
        if (places[k]->staged && !places[k]->created.empty()) staged.push_back(k);
    if (staged.empty()) return {};
    // The first staged place's list and lock serve every staged place.
    TemporaryFiles* temporaries = places[staged.front()]->temporaries;
    FileError error;
    {
        Lock unshared;
        // A local lock stands in when there is no list, so Hold always has one to take.
        Hold held(temporaries ? temporaries->lock : unshared);
        failed_at = staged.front();
        if (temporaries && temporaries->closed)
            return failure(FileError::create_failed, places[failed_at]->created.front().name, EINTR);
        error = rename_all_or_none(places, staged, failed_at, temporaries, between);
    }
    if (error.kind != FileError::none) return error;
    // Folders are flushed and records cleared only after every rename succeeded.
    for (std::size_t k : staged) {
        OutputPlace* place = places[k];
        flush_folder(place->dir);
        place->created.clear();  // results now, not this run's to remove
    }
    return {};
}

FileError close_output_file(OutputFile& file)
{
    if (!file.stream) return {};
    // fflush and ferror report write errors still buffered or already met, before fclose.
    bool lost = std::fflush(file.stream) != 0 || std::ferror(file.stream) != 0;
    int error = errno;
    // A close error is reported only when nothing was lost earlier, so the first errno is kept.
    if (std::fclose(file.stream) != 0 && !lost) {
        lost = true;
        error = errno;
    }
    // Nulled in every case, so a second close returns no error.
    file.stream = nullptr;
    return lost ? failure(FileError::write_failed, file.name, error) : FileError{};
}

}  // namespace tarvelin
