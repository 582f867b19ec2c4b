#include "platform/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/files.h"
#include "platform/memory_folder.h"

namespace platform {

namespace {

struct Fault {
    WriteStep step = WriteStep::create;
    WriteFault fault = WriteFault::none;
    int skip = 0;
};

Fault& armed()
{
    static Fault fault;
    return fault;
}

// Runs before each step: ends the process there, or tells the step to fail.
bool fault_strikes(WriteStep step)
{
    Fault& fault = armed();
    if (fault.fault == WriteFault::none || fault.step != step)
        return false;
    if (fault.skip > 0) {
        --fault.skip;
        return false;
    }
    if (fault.fault == WriteFault::kill)
        ::_exit(77);
    if (fault.fault == WriteFault::fail_once)
        fault = Fault{};
    errno = EIO;
    return true;
}

// "<what> failed for "<path>": <the system's message>", the form of every reason here.
void report(std::string* error, const std::string& what, const std::string& path, int code)
{
    if (error)
        *error = what + " failed for \"" + path + "\": " + std::strerror(code);
}

void report(std::string* error, WriteStep step, const std::string& path, int code)
{
    report(error, write_step_name(step), path, code);
}

void report_rename(std::string* error, const std::string& from, const std::string& to, int code)
{
    if (error)
        *error = "rename of \"" + from + "\" to \"" + to + "\" failed: " + std::strerror(code);
}

void report_folder_sync(std::string* error, const std::string& folder, int code)
{
    if (error)
        *error = "sync failed for the folder \"" + folder + "\": " + std::strerror(code);
}

std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::vector<std::string>*& sync_journal()
{
    static std::vector<std::string>* journal = nullptr;
    return journal;
}

bool sync_folder(const std::string& folder)
{
    if (sync_journal())
        sync_journal()->push_back(folder);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int code = errno;
    ::close(fd);
    errno = code;
    return synced;
}

bool write_all(int fd, const void* bytes, size_t size)
{
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t written = ::write(fd, at, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        at += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Makes every missing folder of the path up to its last "/" (the path already resolved),
// with the spelling given. A new folder is only an entry of its parent until the parent
// is synced: without that a power cut can take the folder, and the file saved in it, away.
// False (with the reason) when a parent cannot be synced; a folder that cannot be made
// is left for the caller's next step to report.
bool make_folders(const std::string& path, std::string* error)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        struct stat info;
        if (::stat(folder.c_str(), &info) == 0)
            continue;
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            return true;
        if (!sync_folder(folder_of(folder))) {
            report_folder_sync(error, folder_of(folder), errno);
            return false;
        }
    }
    return true;
}

// Renames source to target unless target exists (EEXIST then); 0 or -1 with errno, as
// rename does.
int rename_no_replace(const std::string& source, const std::string& target)
{
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the no-replace flag: look first, then rename.
    struct stat info;
    if (::lstat(target.c_str(), &info) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(source.c_str(), target.c_str());
}

// How many names a series of copies set aside may take: "<path><suffix>", then ".1" up
// to ".999" after it.
constexpr int aside_names = 1000;

std::string aside_name(const std::string& path, const std::string& suffix, int attempt)
{
    return path + suffix + (attempt == 0 ? std::string() : "." + std::to_string(attempt));
}

void report_taken(std::string* error, const std::string& path, const std::string& suffix)
{
    if (error)
        *error = "every name from \"" + aside_name(path, suffix, 0) + "\" to \"" +
                 aside_name(path, suffix, aside_names - 1) + "\" is taken";
}

// Renames source onto the first free name of the series of path (never over a file there,
// so an earlier copy survives too); the name, or "" with the reason.
std::string rename_to_free_name(const std::string& source, const std::string& path, const std::string& suffix,
                                std::string* error)
{
    if (fault_strikes(WriteStep::rename)) {
        report_rename(error, source, aside_name(path, suffix, 0), errno);
        return {};
    }
    for (int attempt = 0; attempt < aside_names; ++attempt) {
        const std::string name = aside_name(path, suffix, attempt);
        if (rename_no_replace(source, name) == 0)
            return name;
        if (errno != EEXIST) {
            report_rename(error, source, name, errno);
            return {};
        }
    }
    report_taken(error, path, suffix);
    return {};
}

// Whether a file is set aside (renamed out of the way) or copied aside (left where it is).
enum class Aside { move, copy };

// Sets a file of a memory folder aside or copies it aside onto the first free name of its
// series (a copy that holds the same bytes is taken instead); the name, or "" (with the
// reason).
std::string aside_in_memory(MemoryFolder& memory, const std::string& path, const std::string& suffix, Aside aside,
                            std::string* error)
{
    const auto found = memory.files.find(memory_key(path));
    if (found == memory.files.end()) {
        report(error, aside == Aside::copy ? "open" : "rename", path, ENOENT);
        return {};
    }
    if (aside == Aside::copy) {
        // The series' names all begin with the first one's key.
        const std::string first = memory_key(aside_name(path, suffix, 0));
        for (auto earlier = memory.files.lower_bound(first);
             earlier != memory.files.end() && earlier->first.compare(0, first.size(), first) == 0; ++earlier) {
            if (earlier->second != found->second)
                continue;
            for (int attempt = 0; attempt < aside_names; ++attempt) {
                const std::string name = aside_name(path, suffix, attempt);
                if (memory_key(name) == earlier->first)
                    return name;
            }
        }
    }
    for (int attempt = 0; attempt < aside_names; ++attempt) {
        const std::string name = aside_name(path, suffix, attempt);
        if (memory.files.count(memory_key(name)))
            continue;
        memory.files[memory_key(name)] = found->second;
        if (aside == Aside::move)
            memory.files.erase(found);
        return name;
    }
    report_taken(error, path, suffix);
    return {};
}

// Whether two open files hold the same bytes.
bool same_bytes(int first, int second)
{
    struct stat first_info, second_info;
    if (::fstat(first, &first_info) != 0 || ::fstat(second, &second_info) != 0 ||
        first_info.st_size != second_info.st_size)
        return false;
    char first_chunk[16 * 1024], second_chunk[16 * 1024];
    for (off_t at = 0; at < first_info.st_size;) {
        const ssize_t got = ::pread(first, first_chunk, sizeof(first_chunk), at);
        if (got <= 0 || ::pread(second, second_chunk, static_cast<size_t>(got), at) != got ||
            std::memcmp(first_chunk, second_chunk, static_cast<size_t>(got)) != 0)
            return false;
        at += got;
    }
    return true;
}

// The name of a copy in the series of source that holds the bytes of the open file, or "".
std::string whole_copy_of(int file, const std::string& source, const std::string& suffix)
{
    for (int attempt = 0; attempt < aside_names; ++attempt) {
        const std::string name = aside_name(source, suffix, attempt);
        const int copy = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (copy < 0)
            continue;
        const bool same = same_bytes(file, copy);
        ::close(copy);
        if (same)
            return name;
    }
    return {};
}

} // namespace

bool create_folders_durably(const std::string& folder, std::string* error)
{
    if (memory_folder_holding(folder))
        return true;
    const std::string resolved = resolve_path(folder);
    if (!make_folders(resolved + "/", error))
        return false;
    struct stat info;
    if (::stat(resolved.c_str(), &info) != 0) {
        report(error, WriteStep::create, resolved, errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        report(error, WriteStep::create, resolved, ENOTDIR);
        return false;
    }
    return true;
}

void record_folder_syncs(std::vector<std::string>* journal)
{
    sync_journal() = journal;
}

const char* write_step_name(WriteStep step)
{
    switch (step) {
    case WriteStep::create: return "create";
    case WriteStep::write: return "write";
    case WriteStep::sync: return "sync";
    case WriteStep::close: return "close";
    case WriteStep::rename: return "rename";
    case WriteStep::sync_folder: return "sync_folder";
    }
    return "?";
}

bool write_file_atomically(const std::string& path, const void* bytes, size_t size, std::string* error,
                           bool* in_place)
{
    if (in_place)
        *in_place = false;
    if (MemoryFolder* memory = memory_folder_holding(path)) {
        const char* first = static_cast<const char*>(bytes);
        memory->files[memory_key(path)].assign(first, first + size);
        if (in_place)
            *in_place = true;
        return true;
    }
    const std::string target = resolve_path(path);
    const std::string temporary = target + ".tmp";
    if (!make_folders(target, error))
        return false;

    if (fault_strikes(WriteStep::create)) {
        report(error, WriteStep::create, temporary, errno);
        return false;
    }
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        report(error, WriteStep::create, temporary, errno);
        return false;
    }
    // From here a failure closes and removes the temporary; the target is untouched.
    auto abandon = [&](WriteStep step, int code, bool open) {
        if (open)
            ::close(fd);
        ::unlink(temporary.c_str());
        if (step == WriteStep::rename)
            report_rename(error, temporary, target, code);
        else
            report(error, step, temporary, code);
        return false;
    };
    if (fault_strikes(WriteStep::write) || !write_all(fd, bytes, size))
        return abandon(WriteStep::write, errno, true);
    if (fault_strikes(WriteStep::sync) || ::fsync(fd) != 0)
        return abandon(WriteStep::sync, errno, true);
    if (fault_strikes(WriteStep::close)) {
        const int code = errno;
        ::close(fd);
        return abandon(WriteStep::close, code, false);
    }
    if (::close(fd) != 0)
        return abandon(WriteStep::close, errno, false);
    if (fault_strikes(WriteStep::rename) || ::rename(temporary.c_str(), target.c_str()) != 0)
        return abandon(WriteStep::rename, errno, false);
    if (in_place)
        *in_place = true;
    // The new content is in place; a folder that cannot be synced only weakens how long
    // the rename takes to become durable, but the caller should still hear of it.
    if (fault_strikes(WriteStep::sync_folder) || !sync_folder(folder_of(target))) {
        report_folder_sync(error, folder_of(target), errno);
        return false;
    }
    return true;
}

bool delete_file_durably(const std::string& path, std::string* error)
{
    if (MemoryFolder* memory = memory_folder_holding(path)) {
        memory->files.erase(memory_key(path));
        return true;
    }
    const std::string target = resolve_path(path);
    if (fault_strikes(WriteStep::rename) || (::unlink(target.c_str()) != 0 && errno != ENOENT)) {
        report(error, "unlink", target, errno);
        return false;
    }
    if (fault_strikes(WriteStep::sync_folder) || !sync_folder(folder_of(target)))
        report_folder_sync(error, folder_of(target), errno);
    return true;
}

bool move_file_durably(const std::string& from, const std::string& to, std::string* error)
{
    if (MemoryFolder* memory = memory_folder_holding(from)) {
        const auto found = memory->files.find(memory_key(from));
        const int code = found == memory->files.end() ? ENOENT : memory->files.count(memory_key(to)) ? EEXIST : 0;
        if (code != 0) {
            report_rename(error, from, to, code);
            return false;
        }
        memory->files[memory_key(to)] = std::move(found->second);
        memory->files.erase(found);
        return true;
    }
    const std::string source = resolve_path(from);
    const std::string target = resolve_path(to);
    if (fault_strikes(WriteStep::rename) || rename_no_replace(source, target) != 0) {
        report_rename(error, source, target, errno);
        return false;
    }
    if (fault_strikes(WriteStep::sync_folder) || !sync_folder(folder_of(target)))
        report_folder_sync(error, folder_of(target), errno);
    return true;
}

std::string set_file_aside(const std::string& path, const std::string& suffix, std::string* error)
{
    if (MemoryFolder* memory = memory_folder_holding(path))
        return aside_in_memory(*memory, path, suffix, Aside::move, error);
    const std::string source = resolve_path(path);
    const std::string name = rename_to_free_name(source, source, suffix, error);
    if (!name.empty() && (fault_strikes(WriteStep::sync_folder) || !sync_folder(folder_of(source))))
        report_folder_sync(error, folder_of(source), errno);
    return name;
}

std::string copy_file_aside(const std::string& path, const std::string& suffix, std::string* error)
{
    if (MemoryFolder* memory = memory_folder_holding(path))
        return aside_in_memory(*memory, path, suffix, Aside::copy, error);
    const std::string source = resolve_path(path);
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        report(error, "open", source, errno);
        return {};
    }
    // A copy an earlier run made whole stands already: its folder may not have been synced
    // then, so it is now, and no other copy is made.
    if (const std::string earlier = whole_copy_of(in, source, suffix); !earlier.empty()) {
        ::close(in);
        if (fault_strikes(WriteStep::sync_folder) || !sync_folder(folder_of(source)))
            report_folder_sync(error, folder_of(source), errno);
        return earlier;
    }
    const std::string temporary = source + suffix + ".tmp";
    if (fault_strikes(WriteStep::create)) {
        report(error, WriteStep::create, temporary, errno);
        ::close(in);
        return {};
    }
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        report(error, WriteStep::create, temporary, errno);
        ::close(in);
        return {};
    }
    // From here a failure closes both and removes the temporary; the file is untouched.
    auto abandon = [&](const std::string& what, const std::string& file, int code, bool open) {
        ::close(in);
        if (open)
            ::close(out);
        ::unlink(temporary.c_str());
        report(error, what, file, code);
        return std::string();
    };
    if (fault_strikes(WriteStep::write))
        return abandon(write_step_name(WriteStep::write), temporary, errno, true);
    for (;;) {
        char chunk[64 * 1024];
        const ssize_t got = ::read(in, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return abandon("read", source, errno, true);
        if (got == 0)
            break;
        if (!write_all(out, chunk, static_cast<size_t>(got)))
            return abandon(write_step_name(WriteStep::write), temporary, errno, true);
    }
    if (fault_strikes(WriteStep::sync) || ::fsync(out) != 0)
        return abandon(write_step_name(WriteStep::sync), temporary, errno, true);
    if (fault_strikes(WriteStep::close)) {
        const int code = errno;
        ::close(out);
        return abandon(write_step_name(WriteStep::close), temporary, code, false);
    }
    if (::close(out) != 0)
        return abandon(write_step_name(WriteStep::close), temporary, errno, false);
    ::close(in);
    const std::string name = rename_to_free_name(temporary, source, suffix, error);
    if (name.empty()) {
        ::unlink(temporary.c_str());
        return {};
    }
    // Whole and under its own name, but only durable once the folder is: the caller hears
    // of a sync that failed, and a later copy of the same bytes takes this one.
    if (fault_strikes(WriteStep::sync_folder) || !sync_folder(folder_of(source)))
        report_folder_sync(error, folder_of(source), errno);
    return name;
}

void set_write_fault(WriteStep step, WriteFault fault, int skip_count)
{
    armed() = Fault{step, fault, skip_count};
}

void clear_write_fault()
{
    armed() = Fault{};
}

} // namespace platform
