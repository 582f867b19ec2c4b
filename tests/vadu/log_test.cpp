/*
 * Tests the log module in two layers. The first layer is vadu::logs::Stream: it copies bytes to a
 * stdio FILE without adding or interpreting anything. Its flush pushes out only its own FILE, its
 * << operators accept only integers, C strings and vadu::String, and one piece written with << is
 * never split by another thread. The second layer is the process-wide log: log() throws a Gluck
 * while none is set, Creator installs a fresh stream and set_log installs a given one. write()
 * sends all its pieces as one flushed unit, either to the log or, without one, nowhere or to
 * standard error. Because that log is shared by every test, the LogTest fixture installs a working
 * one again after each test.
 */
#include "vadu/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

#include "vadu/exception.h"

namespace log_test_file {

// Copies by pointer and size, so zero bytes inside the text are kept.
std::string to_std(const vadu::String& text)
{
    return std::string(text.data(), text.size());
}

// A log stream printing into a temporary file, read back as text.
class FileCapture {
public:
    // file_ is declared before stream_, so it is initialised first and the stream receives the
    // opened FILE; swapping the two field declarations would hand the stream an unset pointer.
    FileCapture() : file_(std::tmpfile()), stream_(file_)
    {
        if (!file_)
            ADD_FAILURE() << "no temporary file";
    }
    ~FileCapture()
    {
        if (file_)
            std::fclose(file_);
    }

    vadu::logs::Stream& stream() { return stream_; }

    // Flushes so the stream's buffered bytes reach the file, takes the current position as the
    // length written since the file was opened, then rewinds and reads that much back; the resize
    // keeps only what fread actually returned.
    std::string text()
    {
        if (!file_)
            return {};
        std::fflush(file_);
        const long size = std::ftell(file_);
        std::string result(static_cast<size_t>(size), '\0');
        std::rewind(file_);
        const size_t read = std::fread(result.data(), 1, result.size(), file_);
        result.resize(read);
        return result;
    }

private:
    std::FILE* file_;
    vadu::logs::Stream stream_;
};

TEST(LogStreamTest, PrintsTextAsGiven)
{
    using namespace std::string_view_literals;
    struct Case {
        std::string_view piece;
        std::string_view printed;
    };
    // The cases show that write adds no line break, passes percent signs and non-ASCII bytes
    // through unchanged, and stops at the first zero byte even inside the given range.
    const Case cases[] = {
        {"hello"sv, "hello"sv},
        {""sv, ""sv},
        {"no line break added"sv, "no line break added"sv},
        {"two\nlines\n"sv, "two\nlines\n"sv},
        {"\xE9t\xE9 100%s %d"sv, "\xE9t\xE9 100%s %d"sv},
        {"stops\0here"sv, "stops"sv},
    };
    for (const Case& c : cases) {
        // std::string(c.piece) keeps the zero byte of the last case, so the trace shows the whole
        // piece.
        SCOPED_TRACE(std::string(c.piece));
        FileCapture capture;
        // The range covers the whole view, including the zero byte and the text after it in the
        // last case.
        capture.stream().write(c.piece.data(), c.piece.data() + c.piece.size());
        EXPECT_EQ(capture.text(), std::string(c.printed));
    }
}

// Both files are fully buffered, so only a flush puts their text on the disk.
TEST(LogStreamTest, FlushPushesOutItsOwnTargetOnly)
{
    std::FILE* log_file = std::tmpfile();
    std::FILE* other_file = std::tmpfile();
    ASSERT_NE(log_file, nullptr);
    ASSERT_NE(other_file, nullptr);
    // setvbuf must come before any other operation on the file; a full 4096-byte buffer keeps
    // these short texts in memory until something flushes them.
    std::setvbuf(log_file, nullptr, _IOFBF, 4096);
    std::setvbuf(other_file, nullptr, _IOFBF, 4096);
    // Reads through the descriptor with pread at offset 0, which bypasses the stdio buffer and
    // leaves the FILE position untouched, so it shows only what has reached the file: before the
    // flush "logged" is still buffered and this returns "".
    const auto on_disk = [](std::FILE* file) {
        char text[64] = {};
        const ssize_t read = ::pread(::fileno(file), text, sizeof text, 0);
        return read > 0 ? std::string(text, static_cast<size_t>(read)) : std::string();
    };

    vadu::logs::Stream stream(log_file);
    vadu::logs::Stream unflushed(other_file);
    stream << "logged";
    unflushed << "elsewhere";
    EXPECT_EQ(on_disk(log_file), "");
    stream.flush();
    EXPECT_EQ(on_disk(log_file), "logged");
    // The other file is still empty, so the flush was aimed at the stream's own FILE and not at
    // every open stdio stream.
    EXPECT_EQ(on_disk(other_file), "");

    std::fclose(log_file);
    std::fclose(other_file);
}

TEST(LogStreamTest, WritersJoinPiecesWithoutAddingAnything)
{
    FileCapture capture;
    // Pieces are joined with no separators; the empty String and the null const char* print
    // nothing, and both 64-bit extremes print in full, including the minimum's sign.
    capture.stream() << "label: " << 42 << ", " << vadu::String("engine text") << " " << -7 << " "
                     << std::numeric_limits<uint64_t>::max() << " " << std::numeric_limits<int64_t>::min()
                     << vadu::String() << static_cast<const char*>(nullptr) << "\n";
    EXPECT_EQ(capture.text(), "label: 42, engine text -7 18446744073709551615 -9223372036854775808\n");
}

// True exactly when stream << value is a well-formed expression for a value of type T.
template <class T>
concept Loggable = requires(vadu::logs::Stream& stream, T value) { stream << value; };
// Characters and booleans would come out as numbers; they must not compile.
static_assert(Loggable<int> && Loggable<uint64_t> && Loggable<const char*> && Loggable<vadu::String>);
static_assert(!Loggable<char> && !Loggable<bool> && !Loggable<char16_t>);

// Prints one character at a time, giving other threads every chance to cut in.
class SlowStream : public vadu::logs::Stream {
public:
    // Replaces the base write without calling it, so no FILE is involved; yielding after every
    // byte makes any missing lock around a piece show up as interleaved letters.
    void write(const char* first, const char* last) override
    {
        for (const char* p = first; p != last; ++p) {
            text.push_back(*p);
            std::this_thread::yield();
        }
    }
    std::string text;
};

TEST(LogStreamTest, PiecesFromTwoThreadsNeverMixInsideAPiece)
{
    SlowStream stream;
    const std::string pieces[] = {std::string(16, 'a'), std::string(16, 'b')};
    constexpr int rounds = 200;
    std::vector<std::thread> writers;
    for (const std::string& piece : pieces) {
        // The lambda holds piece by reference; the pieces array lives until after both threads are
        // joined below.
        writers.emplace_back([&stream, &piece] {
            for (int i = 0; i < rounds; ++i)
                stream << piece.c_str();
        });
    }
    for (std::thread& writer : writers)
        writer.join();

    // 2 threads × 200 rounds × 16 bytes gives 6400 bytes.
    ASSERT_EQ(stream.text.size(), 2u * rounds * 16);
    // Each piece is 16 equal letters, so if no piece was split every 16-byte block starting at a
    // multiple of 16 is uniform; "aaaaab…" at offset 0 would mean a 'b' cut in after five letters.
    for (size_t at = 0; at < stream.text.size(); at += 16)
        ASSERT_EQ(stream.text.substr(at, 16), std::string(16, stream.text[at])) << "piece broken at " << at;
}

class LogTest : public ::testing::Test {
protected:
    // Leave a working log behind for whatever runs next.
    void TearDown() override { vadu::logs::Creator restore(""); }
};

TEST_F(LogTest, NoLogIsAnError)
{
    // Clears the process-wide log, so log() has nothing to return.
    vadu::logs::set_log(nullptr);
    try {
        vadu::logs::log();
        FAIL() << "no Gluck without a log";
    } catch (const vadu::Gluck& gluck) {
        // The Gluck carries the throwing function's name and a description, both checked word for
        // word.
        EXPECT_EQ(to_std(gluck.get_function()), "vadu::logs::log");
        EXPECT_EQ(to_std(gluck.get_description()), "Log char don't exists");
    }
}

TEST_F(LogTest, CreatorReplacesTheLogAndReplacedStreamsStayUsable)
{
    // Starting with no log makes the first creator's stream the one that log() returns.
    vadu::logs::set_log(nullptr);
    vadu::logs::Stream* first = nullptr;
    {
        vadu::logs::Creator creator("first");
        first = &vadu::logs::log();
    }
    // Destroying the creator leaves its stream in place.
    EXPECT_EQ(&vadu::logs::log(), first);

    // The empty name still yields a working log; its stream is a new object at a different address
    // from the first.
    vadu::logs::Creator second("");
    vadu::logs::Stream& current = vadu::logs::log();
    EXPECT_NE(&current, first);
    // A writer that still holds the old stream can finish with it.
    *first << "";
    current << "";
}

TEST_F(LogTest, InstalledStreamReceivesWhatIsLogged)
{
    // The raw pointer is kept because ownership moves into the log on the next line.
    auto stream = std::make_unique<SlowStream>();
    SlowStream* installed = stream.get();
    vadu::logs::set_log(std::move(stream));
    // The unsigned 3u prints as plain digits, like the signed values.
    vadu::logs::log() << "frames: " << 3u << "\n";
    EXPECT_EQ(installed->text, "frames: 3\n");
}

// Where a log exists, both choices write there, flushed: a run that dies next still shows the line.
TEST_F(LogTest, WriteGoesToTheLogAndReachesItsFileAtOnce)
{
    using vadu::logs::WithoutLog;
    for (const WithoutLog without : {WithoutLog::silent, WithoutLog::standard_error}) {
        SCOPED_TRACE(static_cast<int>(without));
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        // With full buffering the line can reach the file only if write flushes it.
        std::setvbuf(file, nullptr, _IOFBF, 4096);
        vadu::logs::set_log(std::make_unique<vadu::logs::Stream>(file));

        // Capturing standard error shows that, while a log exists, standard_error does not also
        // print there.
        testing::internal::CaptureStderr();
        vadu::logs::write(without, "Texture \"", vadu::String("a.png"), "\": ", 3, " of ", 4u, " levels\n");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

        char text[64] = {};
        // pread sees only bytes already in the file; std::max turns a failed read of -1 into an
        // empty string.
        const ssize_t read = ::pread(::fileno(file), text, sizeof text, 0);
        EXPECT_EQ(std::string(text, static_cast<size_t>(std::max<ssize_t>(read, 0))),
                  "Texture \"a.png\": 3 of 4 levels\n");
        // The log is cleared before fclose, so no installed stream is left pointing at a closed
        // FILE.
        vadu::logs::set_log(nullptr);
        std::fclose(file);
    }
}

TEST_F(LogTest, WithoutALogWriteIsSilentOrUsesStandardErrorAsAsked)
{
    vadu::logs::set_log(nullptr);
    struct Case {
        vadu::logs::WithoutLog without;
        const char* printed;
    };
    const Case cases[] = {
        {vadu::logs::WithoutLog::silent, ""},
        {vadu::logs::WithoutLog::standard_error, "Profile file \"profile2.dat\" skipped: 5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        testing::internal::CaptureStderr();
        // Unlike log(), write does not throw when there is no log; it prints to standard error or
        // nothing according to the choice.
        EXPECT_NO_THROW(vadu::logs::write(c.without, "Profile file \"", vadu::String("profile2.dat"), "\" skipped: ", 5,
                                          "\n"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);
    }
}

// A line written in pieces stays whole beside another thread's lines.
TEST_F(LogTest, WrittenPiecesStayTogether)
{
    auto owned = std::make_unique<SlowStream>();
    SlowStream& stream = *owned;
    vadu::logs::set_log(std::move(owned));
    // Each write call joins two 8-byte halves into one 16-byte line, so this checks that write
    // holds the stream for all its pieces, not just for each single <<.
    const std::string halves[] = {std::string(8, 'a'), std::string(8, 'b')};
    constexpr int rounds = 200;
    std::vector<std::thread> writers;
    for (const std::string& half : halves) {
        writers.emplace_back([&half] {
            for (int i = 0; i < rounds; ++i)
                vadu::logs::write(vadu::logs::WithoutLog::silent, half.c_str(), half.c_str());
        });
    }
    for (std::thread& writer : writers)
        writer.join();

    // 2 threads × 200 lines × 16 bytes gives 6400 bytes.
    ASSERT_EQ(stream.text.size(), 2u * rounds * 16);
    for (size_t at = 0; at < stream.text.size(); at += 16)
        ASSERT_EQ(stream.text.substr(at, 16), std::string(16, stream.text[at])) << "line broken at " << at;
}

} // namespace
