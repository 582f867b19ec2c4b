/*
 * Reports failed checks: each one is logged as a note with its message, file and line, then passed
 * to a single shared observer if one is set. The observer can be swapped, and the call returns the
 * previous one.
 */
#include "game/diagnostics.h"

#include "vadu/log.h"

namespace game {

namespace {
DiagnosticObserver& observer()
{
    // Built on first call, so a check that fails during static initialization still finds it.
    static DiagnosticObserver instance;
    return instance;
}
} // namespace

void diagnostic(const char* message, const char* file, int line)
{
    vadu::logs::note("Check failed: ", message, " (", file, ":", line, ")\n");
    if (observer())
        observer()(message, file, line);
}

DiagnosticObserver set_diagnostic_observer(DiagnosticObserver next)
{
    // Hands back the replaced observer so a caller can restore it later by passing it in again.
    DiagnosticObserver previous = std::move(observer());
    observer() = std::move(next);
    return previous;
}

} // namespace game
