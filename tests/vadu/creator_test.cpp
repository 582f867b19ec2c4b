/*
 * Checks the creator pattern, in which a class builds its managers through virtual bases. Recorder
 * types append to the shared journal on construction and destruction, so a test can compare the
 * exact order in which the most-derived class builds and destroys its virtual bases. GaugeCreator
 * stands for an ordinary manager held in current_gauge, made by its creator's constructor and
 * deleted by its destructor. SlowFileSystem writes into the shared slow_files_report when
 * destroyed, so a test can see whether the multithreaded resource loader had stopped by then.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/script.h"
#include "vadu/exception.h"
#include "vadu/filesystem.h"
#include "vadu/log.h"
#include "vadu/resource_loader.h"
#include "vadu/window.h"

namespace creator_test_file {

// Shared record of construction and destruction, cleared at the start of each test and each case.
std::vector<std::string> journal;

// A creator with no dependencies that notes who built it.
template <char Tag>
class Recorder {
public:
    // Records "<Tag> by <caller>", naming the class whose initializer actually built this base;
    // for a virtual base, only the most-derived class's initializer counts.
    explicit Recorder(const char* built_by) { journal.push_back(std::string(1, Tag) + " by " + built_by); }
    virtual ~Recorder() { journal.push_back(std::string("~") + Tag); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
};
using First = Recorder<'F'>;
using Second = Recorder<'S'>;

// Needs First, then Second.
class Inner : public virtual First, public virtual Second {
public:
    // As the most-derived class, Inner builds its virtual bases in its base-list order, First then
    // Second.
    Inner() : First("Inner"), Second("Inner") { journal.push_back("Inner"); }
    ~Inner() override { journal.push_back("~Inner"); }
};

// Most-derived over Inner: wants Second before First, and the log before both.
class Outer : public virtual vadu::logs::Creator, public virtual Second, public virtual First, public Inner {
public:
    // Virtual bases are built in Outer's base-list order (log Creator, Second, First) before the
    // non-virtual Inner, whose initializers for First and Second are skipped. Destruction runs in
    // reverse, so ~F comes before ~S.
    Outer() : vadu::logs::Creator("outer"), Second("Outer"), First("Outer")
    {
        vadu::logs::log(); // the log base exists by now
        journal.push_back("Outer");
    }
    ~Outer() override { journal.push_back("~Outer"); }
};

// A manager of the ordinary kind and its creator.
struct Gauge {
    int readings = 0;
};
Gauge* current_gauge = nullptr;

class GaugeCreator : public virtual vadu::logs::Creator, public virtual First {
public:
    GaugeCreator() : vadu::logs::Creator(""), First("GaugeCreator")
    {
        // A second creator throws before allocating while a gauge exists, so the first gauge is
        // untouched.
        if (current_gauge)
            throw vadu::Gluck("GaugeCreator::GaugeCreator", "gauge already exist");
        current_gauge = new Gauge;
    }
    ~GaugeCreator() override
    {
        // Deleting and clearing the pointer lets a later creator build a new gauge.
        delete current_gauge;
        current_gauge = nullptr;
    }
};

std::string to_std(const vadu::String& text)
{
    // Copies by data and size, so the text need not be null-terminated.
    return std::string(text.data(), text.size());
}

class CreatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        journal.clear();
        vadu::logs::set_log(nullptr);
    }
    void TearDown() override { vadu::logs::Creator restore(""); }
};

TEST_F(CreatorTest, OnlyTheMostDerivedBuildsVirtualBasesInItsOwnOrder)
{
    struct Case {
        const char* name;
        std::function<void()> build_and_destroy;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"inner alone", [] { Inner inner; },
         {"F by Inner", "S by Inner", "Inner", "~Inner", "~S", "~F"}},
        {"inner under outer", [] { Outer outer; },
         {"S by Outer", "F by Outer", "Inner", "Outer", "~Outer", "~Inner", "~F", "~S"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        // Each lambda builds and destroys within its own scope, so the journal holds the whole
        // lifetime.
        c.build_and_destroy();
        EXPECT_EQ(journal, c.expected);
    }
}

TEST_F(CreatorTest, LogCreatorIsBuiltByTheMostDerivedAndOutlivesIt)
{
    {
        Outer outer;
    }
    EXPECT_NO_THROW(vadu::logs::log());
}

TEST_F(CreatorTest, SecondOrdinaryCreatorThrowsAndLeavesTheFirstManagerWorking)
{
    GaugeCreator first;
    Gauge* const gauge = current_gauge;
    ASSERT_NE(gauge, nullptr);
    journal.clear();

    try {
        // The throw skips GaugeCreator's own destructor but destroys the bases already built.
        // First therefore logs its build and teardown, and current_gauge is kept.
        GaugeCreator second;
        FAIL() << "a second creator of an existing manager did not throw";
    } catch (const vadu::Gluck& gluck) {
        EXPECT_EQ(to_std(gluck.get_function()), "GaugeCreator::GaugeCreator");
        EXPECT_EQ(to_std(gluck.get_description()), "gauge already exist");
    }
    // The failed creator built its own bases and took them down again; nothing else moved.
    EXPECT_EQ(journal, (std::vector<std::string>{"F by GaugeCreator", "~F"}));
    EXPECT_EQ(current_gauge, gauge);
    // The first manager still works after the failed second creator.
    ++current_gauge->readings;
    EXPECT_EQ(gauge->readings, 1);
}

TEST_F(CreatorTest, ManagerLivesExactlyAsLongAsItsCreator)
{
    {
        GaugeCreator creator;
        EXPECT_NE(current_gauge, nullptr);
    }
    EXPECT_EQ(current_gauge, nullptr);
    GaugeCreator again;
    EXPECT_NE(current_gauge, nullptr);
}

// What a file system saw of the loader by the time it was destroyed.
struct SlowFilesReport {
    // Atomic because open sets it while the test's wait loop and the destructor read it.
    std::atomic<bool> opening{false};
    bool destroyed = false;
    bool open_running_when_destroyed = false;
    bool loader_alive_when_destroyed = false;
};
SlowFilesReport* slow_files_report = nullptr;

// Opens take a while, so that the loader is caught in the middle of one.
class SlowFileSystem : public vadu::filesystem::FileSystem {
public:
    ~SlowFileSystem() override
    {
        slow_files_report->destroyed = true;
        slow_files_report->open_running_when_destroyed = slow_files_report->opening.load();
        // Records, at destruction time, whether the loader singleton still exists.
        slow_files_report->loader_alive_when_destroyed = vadu::resource::ActiveMultithreadedLoader::get() != nullptr;
    }

    // The 50 ms sleep widens the window in which the test can catch an open in progress; the
    // 3-byte stream is the size the test checks later.
    std::unique_ptr<vadu::Stream> open(const vadu::filesystem::String&) override
    {
        slow_files_report->opening = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto stream = std::make_unique<vadu::filesystem::MemoryStream>(std::vector<uint8_t>{1, 2, 3});
        slow_files_report->opening = false;
        return stream;
    }
};

std::unique_ptr<vadu::filesystem::FileSystem> make_slow_file_system()
{
    return std::make_unique<SlowFileSystem>();
}

class LoaderStack : public virtual vadu::logs::Creator,
                    public virtual vadu::filesystem::Creator,
                    public virtual vadu::resource::ActiveMultithreaded::Creator {
public:
    // The resource loader's creator uses its default constructor; the file system comes from the
    // slow factory.
    LoaderStack() : vadu::logs::Creator(""), vadu::filesystem::Creator(make_slow_file_system) {}
};

class SlowFilesApplication : public vadu::Application {
public:
    // As the most-derived class it must initialize the virtual creator bases itself, so its own
    // file system factory is used.
    SlowFilesApplication()
        : vadu::filesystem::Creator(make_slow_file_system),
          vadu::WindowCreator(64, 64, false),
          vadu::Application("creators")
    {
    }
};

TEST_F(CreatorTest, LoaderStopsBeforeItsFileSystemGoes)
{
    platform::headless::reset();
    struct Case {
        const char* name;
        std::function<std::unique_ptr<vadu::logs::Creator>()> build;
    };
    const Case cases[] = {
        {"creators alone", [] { return std::make_unique<LoaderStack>(); }},
        {"application", [] { return std::make_unique<SlowFilesApplication>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vadu::logs::set_log(nullptr);
        SlowFilesReport report;
        slow_files_report = &report;
        auto stack = c.build();
        EXPECT_NO_THROW(vadu::logs::log());
        // A load request for any name; the slow file system answers every open the same way.
        auto request = std::make_unique<vadu::resource::ActiveMultithreaded>(vadu::filesystem::String("slow.bin", true));

        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Waits up to 60 seconds for the loader to start the open or to finish it.
        while (!report.opening && !request->is_loaded() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(report.opening || request->is_loaded()) << "the loader never took the request";

        // Destroying the stack must stop the loader and let its open finish before the file system
        // goes; the report shows what the file system saw.
        stack.reset();
        EXPECT_TRUE(report.destroyed);
        EXPECT_FALSE(report.loader_alive_when_destroyed);
        EXPECT_FALSE(report.open_running_when_destroyed);
        EXPECT_EQ(vadu::resource::ActiveMultithreadedLoader::get(), nullptr);
        // The request must still be completed, with the 3 bytes from the stream.
        EXPECT_TRUE(request->is_loaded());
        EXPECT_EQ(request->get_size(), 3u);
        request.reset();
        slow_files_report = nullptr;
    }
    platform::headless::reset();
}

} // namespace
