#include "results/output_file.h"

#include <fcntl.h>

#include <cerrno>
#include <filesystem>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarvelin {

namespace {

FileError failure(FileError::Kind kind, const std::string& name, int error = 0)
{
    return {kind, name, error};
}

#ifdef _WIN32
int open_untruncated(const std::string& path)
{
    return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TEXT, _S_IREAD | _S_IWRITE);
}
int empty_file(int fd)
{
    return _chsize(fd, 0);
}
#else
int open_untruncated(const std::string& path)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
}
// Only a regular file has contents to drop; a device such as /dev/null
// takes "w" as it is.
int empty_file(int fd)
{
    struct stat st;
    if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) return 0;
    return ftruncate(fd, 0);
}
#endif

}  // namespace

std::string path_in(const OutputPlace& place, const std::string& name)
{
    if (place.dir.empty()) return name;
    return (std::filesystem::path(place.dir) / name).string();
}

FileError create_output_file(OutputFile& file, OutputPlace& place, const std::string& name)
{
    file.name = name;
    file.stream = nullptr;
    const std::string path = path_in(place, name);
    int fd = open_untruncated(path);
    if (fd < 0) return failure(FileError::create_failed, name, errno);
    std::FILE* stream = fdopen(fd, "w");
    if (stream == nullptr) {
        int error = errno;
        close(fd);
        return failure(FileError::create_failed, name, error);
    }
    const FileIdentity identity = identity_of_stream(stream);
    if (is_protected(identity, place.protected_files)) {
        std::fclose(stream);
        return failure(FileError::is_input, name);
    }
    if (empty_file(fd) != 0) {
        int error = errno;
        std::fclose(stream);
        return failure(FileError::create_failed, name, error);
    }
    place.created.push_back({path, identity});
    file.stream = stream;
    return {};
}

void remove_created_files(OutputPlace& place)
{
    for (const CreatedFile& file : place.created)
        if (same_identity(identity_of_name(file.path), file.identity)) std::remove(file.path.c_str());
    place.created.clear();
}

FileError close_output_file(OutputFile& file)
{
    if (!file.stream) return {};
    bool lost = std::fflush(file.stream) != 0 || std::ferror(file.stream) != 0;
    int error = errno;
    if (std::fclose(file.stream) != 0 && !lost) {
        lost = true;
        error = errno;
    }
    file.stream = nullptr;
    return lost ? failure(FileError::write_failed, file.name, error) : FileError{};
}

}  // namespace tarvelin
