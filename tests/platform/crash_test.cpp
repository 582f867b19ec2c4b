/*
 * Tests a module table that loads libraries by name, looks up entry points in them and counts
 * loads, together with the dump writer, the creation of dump files and the run that asks a crash
 * question. Module tests share a fixture whose teardown clears simulated failures, because that
 * state outlives a single test. The dump tests write a real dump of this process to a temporary
 * file and compare its text head. The question tests build argv arrays and read back what the
 * headless message box was given.
 */
#include "platform/crash.h"
#include "platform/headless/script.h"
#include "platform/modules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fixture for the tests that touch the shared module table; its only work is the teardown below.
class ModuleTable : public ::testing::Test {
protected:
    // Simulated failures are kept in process-wide state, so they are cleared after each test of
    // this fixture, even one that fails halfway.
    void TearDown() override { platform::clear_module_failures(); }
};

TEST_F(ModuleTable, DumpWriterLoadsByNameAndCountsLoads)
{
    platform::ModuleHandle first = platform::load_library("dbghelp.dll");
    // Names match whatever their case: both loads return the same handle and raise one counter, so
    // two loads read back as 2.
    platform::ModuleHandle second = platform::load_library("DBGHELP.DLL");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(platform::module_load_count("dbghelp.dll"), 2);

    // The dump entry point resolves to write_dump itself, so a caller that looks it up ends in the
    // same function the dump test below calls directly.
    EXPECT_EQ(platform::get_proc_address(first, "MiniDumpWriteDump"),
              reinterpret_cast<platform::ModuleProc>(&platform::write_dump));
    // Entry-point names are exact.
    EXPECT_EQ(platform::get_proc_address(first, "minidumpwritedump"), nullptr);
    // A name that exists in another library is not found in this one.
    EXPECT_EQ(platform::get_proc_address(first, "Direct3DCreate9"), nullptr);

    // Each free pairs with one load, and the count only returns to 0 after both.
    EXPECT_TRUE(platform::free_library(first));
    EXPECT_TRUE(platform::free_library(second));
    EXPECT_EQ(platform::module_load_count("dbghelp.dll"), 0);
    // Freed once too often, or never loaded: refused, and nothing can be looked up.
    EXPECT_FALSE(platform::free_library(first));
    // After the last free the handle is stale, and a lookup through it yields null rather than the
    // old entry.
    EXPECT_EQ(platform::get_proc_address(first, "MiniDumpWriteDump"), nullptr);
    EXPECT_FALSE(platform::free_library(nullptr));
    // An unknown name and a null name both fail to load.
    EXPECT_EQ(platform::load_library("nosuch.dll"), nullptr);
    EXPECT_EQ(platform::load_library(nullptr), nullptr);
}

TEST_F(ModuleTable, FailuresCanBeSimulated)
{
    // library_missing makes the load itself fail, and a failed load adds nothing to the count.
    platform::set_module_failure("dbghelp.dll", platform::ModuleFailure::library_missing);
    EXPECT_EQ(platform::load_library("dbghelp.dll"), nullptr);
    EXPECT_EQ(platform::module_load_count("dbghelp.dll"), 0);

    // entry_point_missing lets the load succeed but hides the entry point.
    platform::set_module_failure("dbghelp.dll", platform::ModuleFailure::entry_point_missing);
    platform::ModuleHandle module = platform::load_library("dbghelp.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(platform::get_proc_address(module, "MiniDumpWriteDump"), nullptr);

    // Clearing failures also affects a handle loaded earlier: the lookup succeeds again without a
    // new load.
    platform::clear_module_failures();
    EXPECT_NE(platform::get_proc_address(module, "MiniDumpWriteDump"), nullptr);
    EXPECT_TRUE(platform::free_library(module));
}

// An empty function whose address serves as the registered entry point.
void entry_for_test() {}

TEST_F(ModuleTable, BackEndsRegisterTheirOwnEntryPoints)
{
    // Registered under an upper-case name and loaded by a lower-case one, so registration follows
    // the same case-insensitive matching as loading.
    platform::register_module_entry("TEST_MODULE.DLL", "TestEntry", &entry_for_test);
    platform::ModuleHandle module = platform::load_library("test_module.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(platform::get_proc_address(module, "TestEntry"), &entry_for_test);
    EXPECT_TRUE(platform::free_library(module));
}

// A small dump written in this process, outside any fault.
TEST(DumpWriter, WritesTheSmallFormatAndRefusesBadArguments)
{
    // tmpfile gives an anonymous file that goes away on close, so the test leaves nothing on disk.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const int descriptor = fileno(file);
    // The last argument is null, so the dump carries no fault details; the head below shows them
    // as unknown, none and unavailable.
    ASSERT_TRUE(platform::write_dump(platform::current_process_id(), descriptor, platform::dump_normal, nullptr));

    std::string dump;
    std::rewind(file);
    char chunk[4096];
    size_t got;
    // Reads the dump back in chunks until fread returns 0 at end of file.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        dump.append(chunk, got);
    std::fclose(file);

    // current_process_id must agree with getpid, since the dump prints it.
    const std::string pid = std::to_string(::getpid());
    const std::string head = "Quillo Tovra crash dump 1\ndump type: normal\nprocess id: " + pid +
                             "\nthread id: " + std::to_string(platform::current_thread_id()) +
                             "\nsignal: unknown\nsignal code: none\nfault address: none\nregisters: unavailable\n"
                             "backtrace:\n";
    // Only the fixed head is compared exactly; the backtrace and module map change with the build
    // and the load addresses, so only their markers are checked.
    EXPECT_EQ(dump.substr(0, head.size()), head);
    EXPECT_NE(dump.find("\nmodule map:\n"), std::string::npos);
    EXPECT_NE(dump.find("[stack]"), std::string::npos);
    // 12 is the length of the closing line, newline included.
    EXPECT_EQ(dump.substr(dump.size() - 12), "end of dump\n");

    // A negative descriptor is refused.
    EXPECT_FALSE(platform::write_dump(platform::current_process_id(), -1, platform::dump_normal, nullptr));
    // A dump type value of 1 is rejected, even with a valid descriptor.
    EXPECT_FALSE(platform::write_dump(platform::current_process_id(), STDOUT_FILENO, 1, nullptr));
    int pipe_ends[2];
    // Closing both ends leaves pipe_ends[1] as a descriptor number with no open file behind it.
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    // A closed file fails the write instead of reporting success.
    EXPECT_FALSE(platform::write_dump(platform::current_process_id(), pipe_ends[1], platform::dump_normal, nullptr));
}

TEST(DumpWriter, DumpFilesAreOwnerOnlyAndStartEmpty)
{
    // The pid in the name keeps parallel test processes apart, and any file left from an earlier
    // run is removed first.
    const std::string path = ::testing::TempDir() + "dump_file_" + std::to_string(::getpid());
    std::remove(path.c_str());
    int file = platform::create_dump_file(path.c_str());
    ASSERT_GE(file, 0);
    // Writing something here lets the second create show that an existing file is emptied.
    ASSERT_EQ(::write(file, "an older dump", 13), 13);
    platform::close_dump_file(file);
    struct stat info = {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The permission bits must be exactly 0600: only the owner reads or writes.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    file = platform::create_dump_file(path.c_str());
    ASSERT_GE(file, 0);
    platform::close_dump_file(file);
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Creating over an existing file truncates it, so an old dump never trails a new one.
    EXPECT_EQ(info.st_size, 0);
    std::remove(path.c_str());

    // A missing parent folder is not created and gives -1, as does a null path.
    EXPECT_EQ(platform::create_dump_file((::testing::TempDir() + "no/such/folder/x.dmp").c_str()), -1);
    EXPECT_EQ(platform::create_dump_file(nullptr), -1);
}

// The run that a crash starts to ask its question takes the text on its command line, where
// the handler put it as UTF-8 cut on a code point boundary; a byte out of place must not turn
// the letters around it into others.
TEST(CrashQuestion, TheFreshRunShowsTheQuestionAsItsCommandLineSpellsIt)
{
    // Each case pairs the UTF-8 bytes handed over with the UTF-16 text the box must show.
    struct Case {
        const char* what;
        std::string text;
        std::u16string shown;
    } const cases[] = {
        {"letters outside ASCII", "J\xC3\xBCrgen's file \xD0\x96 \xF0\x9F\x90\x9F", u"J\u00FCrgen's file \u0416 \U0001F41F"},
        {"a stray byte", "J\xFCrgen's file", u"J\uFFFDrgen's file"},
        {"a letter cut short beside whole ones", "\xC3\xA9t\xC3", u"\u00E9t\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Headless state is reset for each case, so the box's last text belongs to this case
        // alone.
        platform::headless::reset();
        platform::headless::set_message_box_answer(true);
        std::string option = platform::crash_question_option, text = c.text, caption = "Fatal \xC3\x89rror";
        // The option sits at index 1, the text at 2 and the caption at 3; with argc 4 no owner
        // window is given.
        char* argv[] = {option.data(), option.data(), text.data(), caption.data(), nullptr};
        // 0 is returned once the question has been asked.
        EXPECT_EQ(platform::answer_crash_question(4, argv), 0);
        EXPECT_EQ(platform::headless::last_message_box_text(), c.shown);
        // The caption goes through the same UTF-8 to UTF-16 conversion as the text.
        EXPECT_EQ(platform::headless::last_message_box_caption(), u"Fatal \u00C9rror");
    }
    platform::headless::reset();
}

// The fresh run asks its question whatever it is told of the window to ask in front of: a
// window's id, or something no window layer wrote (headless there is no window to stand in
// front of). Anything else on the command line is no crash question.
TEST(CrashQuestion, TheFreshRunAsksWithOrWithoutTheWindowItBelongsTo)
{
    // owner holds the arguments appended after the caption; answer is what answer_crash_question
    // must return.
    struct Case {
        const char* what;
        std::vector<std::string> owner;
        int answer;
    } const cases[] = {
        {"no window", {}, 0},
        {"a window", {"4194306"}, 0},
        {"an empty id", {""}, 0},
        {"an id with letters", {"41943o6"}, 0},
        {"an id past 64 bits", {"18446744073709551616"}, 0},
        {"more than a window", {"4194306", "extra"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::headless::reset();
        platform::headless::set_message_box_answer(true);
        // Program name, option, text and caption are always there, so argc is 4, 5 or 6 depending
        // on the owner arguments.
        std::vector<std::string> text{"quillo", platform::crash_question_option, "Keep it?", "Fatal Error"};
        text.insert(text.end(), c.owner.begin(), c.owner.end());
        std::vector<char*> argv;
        for (std::string& argument : text)
            argv.push_back(argument.data());
        // A null follows the last argument, as in a real argv, and argc does not count it.
        argv.push_back(nullptr);
        EXPECT_EQ(platform::answer_crash_question(static_cast<int>(text.size()), argv.data()), c.answer);
        // A call that returns -1 shows no box, so the text stays empty after the reset.
        EXPECT_EQ(platform::headless::last_message_box_text(), c.answer == 0 ? u"Keep it?" : u"");
    }
    platform::headless::reset();
}

} // namespace
