/*
 * Tells whether names or open streams reach one file by the system's device-and-index pair,
 * falling back to comparing resolved paths when a name reaches no existing file. On Windows the
 * pair comes from an opened handle's information, elsewhere from stat or fstat. same_file compares
 * identities when both names exist, answers false when only one does, and compares place_of_name
 * results when neither does; reaches_any applies same_file to each input in turn.
 */
#include "platform/file_identity.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#endif
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <system_error>

namespace tarvelin {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
FileIdentity identity_of_handle(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info;
    // An invalid handle, such as one _get_osfhandle gives for a stream without a descriptor,
    // yields an unknown identity rather than an error.
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return {};
    // Windows' stat gives no inode number (st_ino is 0 for every file), so a
    // file is known by its volume serial number and file index instead.
    return {info.dwVolumeSerialNumber,
            (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, true};
}
#else
FileIdentity identity_of_stat(const struct stat& st)
{
    return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino), true};
}
#endif

}  // namespace

FileIdentity identity_of_name(const std::string& name)
{
#ifdef _WIN32
    // Access 0 with backup semantics asks only for metadata and lets folders open too; full
    // sharing keeps the open from failing on files others hold open.
    HANDLE h = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    FileIdentity id = identity_of_handle(h);
    CloseHandle(h);
    return id;
#else
    struct stat st;
    if (stat(name.c_str(), &st) != 0) return {};
    return identity_of_stat(st);
#endif
}

FileIdentity identity_of_stream(std::FILE* stream)
{
    if (stream == nullptr) return {};
#ifdef _WIN32
    return identity_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
#else
    struct stat st;
    if (fstat(fileno(stream), &st) != 0) return {};
    return identity_of_stat(st);
#endif
}

// ".." after a link to a directory goes where the system goes.
std::string place_of_name(const std::string& name)
{
    std::error_code ec;
    fs::path p = fs::absolute(name, ec);
    if (ec) p = name;
    // At most 40 hops, so a cycle of links still ends; a relative target is taken from the link's
    // own folder.
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
        fs::path target = fs::read_symlink(p, ec);
        if (ec) break;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    // Only the folder is resolved, since the last part may not exist yet; failing that, the folder
    // is normalised by its text alone.
    fs::path dir = fs::weakly_canonical(p.parent_path(), ec);
    if (ec) dir = p.parent_path().lexically_normal();
    return (dir / p.filename()).string();
}

bool same_file(const std::string& a, const std::string& b)
{
    FileIdentity ia = identity_of_name(a);
    FileIdentity ib = identity_of_name(b);
    if (ia.known && ib.known) return same_identity(ia, ib);
    // One name exists and the other does not, so they cannot reach one file.
    if (ia.known != ib.known) return false;
    return place_of_name(a) == place_of_name(b);
}

bool reaches_any(const std::string& output, const std::vector<std::string>& inputs)
{
    for (const std::string& input : inputs)
        if (same_file(output, input)) return true;
    return false;
}

std::string name_as_compared(std::string name)
{
#ifdef _WIN32
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
#endif
    return name;
}

bool stream_is_directory(std::FILE* stream)
{
    struct stat st;
    return stream != nullptr && fstat(fileno(stream), &st) == 0 && S_ISDIR(st.st_mode);
}

bool stream_is_regular_file(std::FILE* stream)
{
    struct stat st;
    return stream != nullptr && fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace tarvelin
