/*
 * Checks the crash handler in two ways. In this process, CrashInstall points XDG_DATA_HOME at a
 * fresh temporary folder and snapshots each handled signal's action and the terminate handler. It
 * then checks that vadu::crash::install creates the game's folder, prepares dated dump paths and
 * replaces those handlers, and that unload puts each one back. In child processes, run_helper
 * starts the QUILLO_CRASH_HELPER program with a chosen fault and captures its standard output and
 * exit status. The tests then read the dump files the child leaves and check their text layout.
 */
#include "vadu/crash.h"

#include "platform/modules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The signals whose actions SignalState records, in a fixed order that indexes its arrays.
constexpr int handled_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Flag bit masked out of every recorded sa_flags value before comparison; see the note in
// SignalState::now.
constexpr int restorer_flag = 0x04000000;

// Reads the whole file in binary; an unreadable file yields an empty string.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Lists the file names in a folder, sorted so that "fulldump-..." comes before "minidump-...". A
// missing folder gives an empty list, because the error_code overload reports the failure instead
// of throwing.
std::vector<std::string> file_names(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh folder that stands in for the per-user application-data folder.
class CrashFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the trailing six X's in place, so the pattern string must stay
        // writable, and it ends up holding the created folder's path.
        std::string pattern = ::testing::TempDir() + "crash_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // Two levels that do not exist yet.
        data_ = root_ / "data" / "user";
    }

    void TearDown() override
    {
        std::error_code error;
        // The error_code form keeps a failed removal from throwing out of TearDown.
        fs::remove_all(root_, error);
    }

    fs::path root_;
    fs::path data_;
};

// --- in this process ----------------------------------------------------------------

struct SignalState {
    // Handler address per signal, at the same index as handled_signals; stored as void* so both
    // handler kinds compare alike.
    void* handlers[std::size(handled_signals)];
    int flags[std::size(handled_signals)];
    std::terminate_handler terminate;

    // Reads each handled signal's current action without changing it (a null new action only
    // queries), plus the terminate handler.
    static SignalState now()
    {
        SignalState state{};
        for (size_t i = 0; i < std::size(handled_signals); ++i) {
            struct sigaction action = {};
            sigaction(handled_signals[i], nullptr, &action);
            // With SA_SIGINFO the handler lives in sa_sigaction, otherwise in sa_handler; choosing
            // by the flag records the pointer actually in use.
            state.handlers[i] = (action.sa_flags & SA_SIGINFO) ? reinterpret_cast<void*>(action.sa_sigaction)
                                                              : reinterpret_cast<void*>(action.sa_handler);
            // The C library marks every action it sets with its return trampoline.
            state.flags[i] = action.sa_flags & ~restorer_flag;
        }
        state.terminate = std::get_terminate();
        return state;
    }
};

class CrashInstall : public CrashFolder {
protected:
    // The folder exists before XDG_DATA_HOME points into it, and module failures are cleared
    // before anything loads. The snapshot is taken last, so before_ holds exactly the state
    // install will replace.
    void SetUp() override
    {
        CrashFolder::SetUp();
        // Copied into an optional because the pointer from getenv may not survive the setenv
        // below.
        const char* saved = std::getenv("XDG_DATA_HOME");
        saved_ = saved ? std::optional<std::string>(saved) : std::nullopt;
        ::setenv("XDG_DATA_HOME", data_.c_str(), 1);
        platform::clear_module_failures();
        before_ = SignalState::now();
    }

    void TearDown() override
    {
        // unload runs before the environment is restored, so even a failing test leaves the
        // process with its original signal actions and no loaded module.
        vadu::crash::unload();
        platform::clear_module_failures();
        if (saved_)
            ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        CrashFolder::TearDown();
    }

    std::optional<std::string> saved_;
    SignalState before_;
};

// Formats a time as the dump-name suffix, in local time: a dash, six digits of two-digit year,
// month and day, a dash, six digits of hour, minute and second, then ".dmp".
std::string stamp_at(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "-%y%m%d-%H%M%S.dmp", &local);
    return text;
}

TEST_F(CrashInstall, PreparesDatedPathsInACreatedFolderAndUnloadRestores)
{
    // The stamp is taken somewhere between these two clock reads, so every second in [start, end]
    // is tried, and a second boundary crossed during install still matches.
    const std::time_t start = std::time(nullptr);
    vadu::crash::install("Game Name");
    const std::time_t end = std::time(nullptr);
    ASSERT_TRUE(vadu::crash::is_installed());

    // install must create both missing levels of data_ and a folder named after the game.
    const fs::path folder = data_ / "Game Name";
    EXPECT_TRUE(fs::is_directory(folder));
    const std::string mini = vadu::crash::get_minidump_path();
    const std::string full = vadu::crash::get_fulldump_path();
    const std::string prefix = folder.string() + "/";
    bool matched = false;
    for (std::time_t t = start; t <= end && !matched; ++t)
        matched = mini == prefix + "minidump" + stamp_at(t) && full == prefix + "fulldump" + stamp_at(t);
    EXPECT_TRUE(matched) << mini << "\n" << full;

    // While installed, each handled signal must have a different handler that runs on the
    // alternate stack (SA_ONSTACK), and the terminate handler must differ.
    const SignalState during = SignalState::now();
    for (size_t i = 0; i < std::size(handled_signals); ++i) {
        SCOPED_TRACE(handled_signals[i]);
        EXPECT_NE(during.handlers[i], before_.handlers[i]);
        EXPECT_TRUE(during.flags[i] & SA_ONSTACK);
    }
    EXPECT_NE(during.terminate, before_.terminate);
    // One load of the dump writer library per installation.
    EXPECT_EQ(platform::module_load_count("dbghelp.dll"), 1);

    // Installing again replaces the installation instead of stacking a second one.
    vadu::crash::install("Game Name");
    EXPECT_EQ(platform::module_load_count("dbghelp.dll"), 1);

    // After unload, the handlers and masked flags must equal the snapshot exactly, and the library
    // count must drop to zero.
    vadu::crash::unload();
    EXPECT_FALSE(vadu::crash::is_installed());
    EXPECT_EQ(platform::module_load_count("dbghelp.dll"), 0);
    const SignalState after = SignalState::now();
    for (size_t i = 0; i < std::size(handled_signals); ++i) {
        EXPECT_EQ(after.handlers[i], before_.handlers[i]);
        EXPECT_EQ(after.flags[i], before_.flags[i]);
    }
    EXPECT_EQ(after.terminate, before_.terminate);
}

TEST_F(CrashInstall, UnavailableDumpWriterInstallsNothing)
{
    // Each failure kind in turn; set_module_failure makes the next load of that library fail in
    // that way.
    for (platform::ModuleFailure failure :
         {platform::ModuleFailure::library_missing, platform::ModuleFailure::entry_point_missing}) {
        SCOPED_TRACE(static_cast<int>(failure));
        platform::set_module_failure("dbghelp.dll", failure);
        vadu::crash::install("Game Name");
        EXPECT_FALSE(vadu::crash::is_installed());
        // On failure nothing stays loaded, the data folder is never created and no handler
        // changes.
        EXPECT_EQ(platform::module_load_count("dbghelp.dll"), 0);
        EXPECT_FALSE(fs::exists(data_));
        const SignalState after = SignalState::now();
        for (size_t i = 0; i < std::size(handled_signals); ++i)
            EXPECT_EQ(after.handlers[i], before_.handlers[i]);
        EXPECT_EQ(after.terminate, before_.terminate);
    }
}

// An unknown folder code returns false and leaves the output untouched; a known one writes the
// path as UTF-16 text.
TEST(CrashSpecialFolder, AnswersWideTextOrFalse)
{
    vadu::WString path(u"untouched");
    EXPECT_FALSE(vadu::crash::get_special_folder_w(0x7777, path));
    EXPECT_TRUE(path == u"untouched");
    EXPECT_TRUE(vadu::crash::get_special_folder_w(0x14, path));
    EXPECT_TRUE(path == u"/usr/share/fonts");
}

// --- a child that faults ------------------------------------------------------------

struct ChildResult {
    // Raw status from waitpid, the captured stdout, and whether the deadline forced a kill.
    int status = 0;
    std::string output;
    bool timed_out = false;
};

// Runs the helper with the given arguments, the data folder and the headless back end;
// the sanitizers leave the faults to the handler under test.
ChildResult run_helper(const std::vector<std::string>& arguments, const fs::path& data,
                       const std::vector<std::string>& extra_environment = {})
{
    // Copies the caller's environment minus the three variables set below, so each appears once,
    // with the test's value.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("XDG_DATA_HOME=", 0) != 0 && text.rfind("QUILLO_HEADLESS=", 0) != 0 &&
            text.rfind("ASAN_OPTIONS=", 0) != 0)
            environment.push_back(text);
    }
    environment.push_back("XDG_DATA_HOME=" + data.string());
    environment.push_back("QUILLO_HEADLESS=1");
    // Extra entries go after the fixed ones and ahead of ASAN_OPTIONS.
    environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
    // Tells AddressSanitizer not to catch these signals, so they reach the handler under test, and
    // to skip leak checking at exit.
    environment.push_back("ASAN_OPTIONS=handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
                          "detect_leaks=0");

    std::vector<std::string> argv_text{QUILLO_CRASH_HELPER};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These char pointers point into argv_text and environment, so both vectors must outlive the
    // spawn and must not grow afterwards.
    for (std::string& text : argv_text)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    ChildResult result;
    int pipe_ends[2];
    // O_CLOEXEC keeps the pipe out of the child, except for the stdout copy made by dup2, which
    // does not carry the flag.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The parent's write end is closed right after the spawn, so read sees end of file once the
    // child's copy closes; otherwise the loop below would run until the deadline.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    if (spawned != 0) {
        ::close(pipe_ends[0]);
        ADD_FAILURE() << "cannot start " << argv[0];
        return result;
    }

    // A second or two of work, many more on a busy machine: only a child that hangs (its
    // handler stuck) waits out the limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    bool open = true;
    // Reads until end of file or the deadline; poll waits at most 100 ms, so the deadline is
    // rechecked even while the child is silent.
    while (open && std::chrono::steady_clock::now() < deadline) {
        pollfd waiting{pipe_ends[0], POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0)
            continue;
        char chunk[256];
        const ssize_t got = ::read(pipe_ends[0], chunk, sizeof chunk);
        // read returns 0 at end of file; a negative result also stops reading.
        if (got <= 0)
            open = false;
        else
            result.output.append(chunk, static_cast<size_t>(got));
    }
    ::close(pipe_ends[0]);
    // Reaps without blocking until the deadline. Past it the child is killed and reaped, so no
    // zombie is left, and timed_out is set.
    while (::waitpid(child, &result.status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timed_out = true;
            ::kill(child, SIGKILL);
            ::waitpid(child, &result.status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return result;
}

// The section between two headings of a dump.
std::string section(const std::string& dump, const std::string& from, const std::string& to)
{
    // Returns the text after the first `from` up to the next `to`, or to the end when `to` is
    // absent, and an empty string when `from` is absent. Example: in "x\nA\n12\nB\n", from "\nA\n"
    // is at 1 with size 3, so the text starts at 4. "\nB\n" is at 6, giving length 6 - 1 - 3 = 2,
    // the text "12".
    const size_t start = dump.find(from);
    if (start == std::string::npos)
        return std::string();
    const size_t stop = dump.find(to, start + from.size());
    return dump.substr(start + from.size(), stop == std::string::npos ? std::string::npos : stop - start - from.size());
}

class CrashChild : public CrashFolder {
protected:
    // Dumps are expected under data_, in a folder named after the helper's game name.
    fs::path dump_folder() const { return data_ / "CrashHelper"; }

    // The helper prints "<fault address> <pid>".
    static void parse_output(const std::string& output, std::string& address, std::string& pid)
    {
        // Whitespace-separated; on empty output both strings stay empty, and the checks that use
        // them fail.
        std::istringstream in(output);
        in >> address >> pid;
    }
};

// One fault the helper is told to raise, the "signal:" line expected in its dump, and whether that
// dump's fault address is hex or "none".
struct FaultCase {
    const char* fault;
    const char* signal_line;
    bool fault_address;
};

// Lets gtest print a case by its fault name.
void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.fault;
}

class CrashFault : public CrashChild, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CrashFault, WritesOneSmallDumpAndEndsWithMinusOne)
{
    const FaultCase& c = GetParam();
    // 255 is the low byte of an exit code of -1.
    const ChildResult result = run_helper({c.fault}, data_);
    ASSERT_FALSE(result.timed_out);
    ASSERT_TRUE(WIFEXITED(result.status)) << "status " << result.status;
    EXPECT_EQ(WEXITSTATUS(result.status), 255);

    // Declining the full dump (the headless default) leaves exactly one file.
    const std::vector<std::string> names = file_names(dump_folder());
    ASSERT_EQ(names.size(), 1u);
    // The name must follow stamp_at's format.
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(minidump-\d{6}-\d{6}\.dmp)"))) << names[0];

    const std::string dump = read_file(dump_folder() / names[0]);
    std::string address;
    std::string pid;
    parse_output(result.output, address, pid);
    EXPECT_EQ(dump.rfind("Quillo Tovra crash dump 1\ndump type: normal\n", 0), 0u) << dump.substr(0, 200);
    // The thread id equals the pid, so the fault is recorded on the helper's main thread.
    EXPECT_NE(dump.find("\nprocess id: " + pid + "\n"), std::string::npos);
    EXPECT_NE(dump.find("\nthread id: " + pid + "\n"), std::string::npos);
    EXPECT_NE(dump.find(std::string("\nsignal: ") + c.signal_line + "\n"), std::string::npos);
    if (c.fault_address) {
        EXPECT_NE(dump.find("\nfault address: 0x"), std::string::npos);
    } else {
        EXPECT_NE(dump.find("\nfault address: none\n"), std::string::npos);
    }
#if defined(__x86_64__)
    // The register check runs only on x86_64, where the test knows the instruction pointer's name.
    EXPECT_NE(section(dump, "\nregisters:\n", "\nbacktrace:\n").find("rip 0x"), std::string::npos);
#endif
    EXPECT_NE(section(dump, "\nbacktrace:\n", "\nmodule map:\n").find("crash_helper"), std::string::npos);
    EXPECT_NE(section(dump, "\nmodule map:\n", "end of dump\n").find(QUILLO_CRASH_HELPER), std::string::npos);
    // A small dump carries no memory section; only the full dump does.
    EXPECT_EQ(dump.find("\nmemory:\n"), std::string::npos);
    EXPECT_TRUE(dump.ends_with("\nend of dump\n"));
}

INSTANTIATE_TEST_SUITE_P(Faults, CrashFault,
                         ::testing::Values(FaultCase{"segv", "11 SIGSEGV", true},
                                           FaultCase{"stack-overflow", "11 SIGSEGV", true},
                                           FaultCase{"bus", "7 SIGBUS", true}, FaultCase{"fpe", "8 SIGFPE", true},
                                           FaultCase{"ill", "4 SIGILL", true}, FaultCase{"abort", "6 SIGABRT", false},
                                           FaultCase{"terminate", "0 terminate", false}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             // gtest test names allow only letters, digits and underscores, so
                             // "stack-overflow" becomes "stack_overflow".
                             std::string name = info.param.fault;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST_F(CrashChild, FaultAddressIsTheAddressTouched)
{
    const ChildResult result = run_helper({"segv"}, data_);
    ASSERT_TRUE(WIFEXITED(result.status));
    std::string address;
    std::string pid;
    parse_output(result.output, address, pid);
    ASSERT_EQ(address.rfind("0x", 0), 0u) << result.output;
    // The helper printed the address it touched; the dump must hold the same value.
    const unsigned long long expected = std::stoull(address, nullptr, 16);

    const std::vector<std::string> names = file_names(dump_folder());
    ASSERT_EQ(names.size(), 1u);
    const std::string dump = read_file(dump_folder() / names[0]);
    const std::string line = section(dump, "\nfault address: 0x", "\n");
    // Sixteen hex digits: the address is written zero-padded to 64 bits.
    ASSERT_EQ(line.size(), 16u);
    EXPECT_EQ(std::stoull(line, nullptr, 16), expected);
}

TEST_F(CrashChild, AnsweringYesAddsAFullDumpWithMemory)
{
    const ChildResult result = run_helper({"segv", "--yes"}, data_);
    ASSERT_FALSE(result.timed_out);
    ASSERT_TRUE(WIFEXITED(result.status));
    EXPECT_EQ(WEXITSTATUS(result.status), 255);
    std::string address;
    std::string pid;
    parse_output(result.output, address, pid);

    const std::vector<std::string> names = file_names(dump_folder());
    // Sorting puts the full dump first, and equal suffixes after the 8-letter prefixes mean both
    // dumps share one stamp.
    ASSERT_EQ(names.size(), 2u);
    ASSERT_EQ(names[0].substr(0, 8), "fulldump");
    ASSERT_EQ(names[1].substr(0, 8), "minidump");
    EXPECT_EQ(names[0].substr(8), names[1].substr(8));

    const std::string dump = read_file(dump_folder() / names[0]);
    EXPECT_EQ(dump.rfind("Quillo Tovra crash dump 1\ndump type: full memory\n", 0), 0u);
    EXPECT_NE(dump.find("\nsignal: 11 SIGSEGV\n"), std::string::npos);
    const size_t memory = dump.find("\nmemory:\n");
    ASSERT_NE(memory, std::string::npos);

    // Walk the regions: each header's length must match the bytes that follow it.
    size_t at = memory + 9;
    uint64_t total = 0;
    int regions = 0;
    const std::string header = "region 0x";
    // Each header is 45 bytes: "region 0x" (9), a 16-digit address (to 25), " 0x" (to 28), a
    // 16-digit length (to 44) and a newline. Then come length raw bytes and one newline. Example:
    // a region of length 0x10 at offset 100 moves at to 100 + 45 + 16 = 161, where '\n' must sit,
    // and then to 162.
    while (dump.compare(at, header.size(), header) == 0) {
        ASSERT_LE(at + 45, dump.size());
        ASSERT_EQ(dump.substr(at + 25, 3), " 0x");
        ASSERT_EQ(dump[at + 44], '\n');
        const uint64_t length = std::stoull(dump.substr(at + 28, 16), nullptr, 16);
        at += 45 + length;
        ASSERT_LT(at, dump.size());
        ASSERT_EQ(dump[at], '\n');
        ++at;
        total += length;
        ++regions;
    }
    EXPECT_GT(regions, 0);
    // The recorded bytes must stay within the full-dump memory limit.
    EXPECT_LE(total, platform::full_dump_memory_limit);
    // Nothing may follow the last region except the closing line.
    EXPECT_EQ(dump.substr(at), "end of dump\n");
    // The stack came along: the helper's marker is only ever on its stack.
    EXPECT_NE(dump.find("stack-marker-" + pid), std::string::npos);
}

// Whatever the answer and wherever it comes from, the dying process itself never shows
// a box nor allocates: a fault inside the allocator (after which every allocation
// faults again) still leaves whole dumps and ends.
TEST_F(CrashChild, QuestionIsAskedSafelyEvenAfterAFaultInTheAllocator)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        bool full_dump;
        bool asked_fresh;
    };
    const std::string question = "asked: Whoops! There's been an error. Do you want to generate a complete "
                                 "memory dump? | Fatal Error\n";
    const Case cases[] = {
        {"malloc, headless default no", {"malloc"}, {}, false, false},
        {"malloc, headless yes", {"malloc", "--yes"}, {}, true, false},
        {"malloc, fresh run says yes", {"malloc", "--fresh"}, {"CRASH_HELPER_ANSWER=yes"}, true, true},
        {"segv, fresh run says no", {"segv", "--fresh"}, {"CRASH_HELPER_ANSWER=no"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is removed each round, so the dump folder holds only this case's files.
        fs::remove_all(data_);
        const ChildResult result = run_helper(c.arguments, data_, c.environment);
        ASSERT_FALSE(result.timed_out);
        ASSERT_TRUE(WIFEXITED(result.status)) << "status " << result.status;
        EXPECT_EQ(WEXITSTATUS(result.status), 255);
        // The question must reach stdout only on a fresh run, never on the headless path.
        EXPECT_EQ(result.output.find(question) != std::string::npos, c.asked_fresh) << result.output;

        const std::vector<std::string> names = file_names(dump_folder());
        ASSERT_EQ(names.size(), c.full_dump ? 2u : 1u);
        for (const std::string& name : names) {
            const std::string dump = read_file(dump_folder() / name);
            EXPECT_NE(dump.find("\nsignal: 11 SIGSEGV\n"), std::string::npos) << name;
            EXPECT_TRUE(dump.ends_with("\nend of dump\n")) << name;
        }
    }
}

// The fresh run asks in front of the game's window, which the dying game names on its
// command line as the window layer last set it: the id whole, its largest too, and after a
// fault in the allocator; no window while the game has none (or none any more).
TEST_F(CrashChild, TheFreshRunIsToldTheWindowToAskInFrontOf)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* owner;
    };
    const Case cases[] = {
        {"no window", {"segv", "--fresh"}, "none"},
        {"the game's window", {"segv", "--fresh", "--owner", "4194306"}, "4194306"},
        {"the largest id, after a fault in the allocator",
         {"malloc", "--fresh", "--owner", "18446744073709551615"},
         "18446744073709551615"},
        {"the window gone again", {"segv", "--fresh", "--owner", "4194306", "--owner", "0"}, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data_);
        // Every case declines the full dump, so exactly one file is left.
        const ChildResult result = run_helper(c.arguments, data_, {"CRASH_HELPER_ANSWER=no"});
        ASSERT_FALSE(result.timed_out);
        ASSERT_TRUE(WIFEXITED(result.status)) << "status " << result.status;
        EXPECT_EQ(WEXITSTATUS(result.status), 255);
        // The owner line must follow the question's title.
        EXPECT_NE(result.output.find(" | Fatal Error\nowner: " + std::string(c.owner) + "\n"), std::string::npos)
            << result.output;
        EXPECT_EQ(file_names(dump_folder()).size(), 1u);
    }
}

TEST_F(CrashChild, UnavailableDumpWriterLeavesTheFaultUnhandled)
{
    for (const char* option : {"--no-library", "--no-entry-point"}) {
        SCOPED_TRACE(option);
        // With the library or its entry point missing, the fault is not caught: the child dies of
        // SIGSEGV itself and no data folder is made.
        const ChildResult result = run_helper({"segv", option}, data_);
        ASSERT_FALSE(result.timed_out);
        ASSERT_TRUE(WIFSIGNALED(result.status)) << "status " << result.status;
        EXPECT_EQ(WTERMSIG(result.status), SIGSEGV);
        EXPECT_FALSE(fs::exists(data_));
    }
}

} // namespace
