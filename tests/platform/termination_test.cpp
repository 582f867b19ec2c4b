#include "platform/termination.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

namespace {

constexpr int ending_signals[] = {SIGTERM, SIGINT, SIGHUP};

// Runs `body` in a child process, which then exits with 0; its wait status.
int in_child(const std::function<void()>& body)
{
    const pid_t child = fork();
    if (child == 0) {
        body();
        _exit(0);
    }
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return status;
}

std::string described(int status)
{
    if (WIFEXITED(status))
        return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// The program is still on its way out when the signals are given back (its exit, the
// libraries' cleanup): more signals then, one after another, must not kill it.
TEST(EndOnSignals, OnceASignalBeganTheEndMoreSignalsDoNotCutItShort)
{
    for (const int first : ending_signals) {
        SCOPED_TRACE(strsignal(first));
        const int status = in_child([first] {
            {
                const platform::EndOnSignals ending;
                std::raise(first);
                if (!platform::end_requested())
                    _exit(3);
            }
            for (const int again : ending_signals)
                std::raise(again);
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << described(status);
    }
}

// What the signals did before comes back: the default, which ends the program, when none
// came; a handler of the program's own in any case.
TEST(EndOnSignals, WhatTheSignalsDidBeforeComesBack)
{
    for (const int signal : ending_signals) {
        SCOPED_TRACE(strsignal(signal));
        const int by_default = in_child([signal] {
            { const platform::EndOnSignals ending; }
            std::raise(signal);
        });
        EXPECT_TRUE(WIFSIGNALED(by_default) && WTERMSIG(by_default) == signal) << described(by_default);

        const int own = in_child([signal] {
            std::signal(signal, [](int) { _exit(7); });
            {
                const platform::EndOnSignals ending;
                std::raise(signal);
            }
            std::raise(signal);
        });
        EXPECT_TRUE(WIFEXITED(own) && WEXITSTATUS(own) == 7) << described(own);
    }
}

} // namespace
