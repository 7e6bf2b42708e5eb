#include "platform/interruption.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tarvelin {

namespace {

// Set from a handler, read by the reporting loop on another thread: only a
// lock-free atomic is both async-signal-safe and free of a data race.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

void note_signal(int number)
{
#ifdef _WIN32
    // The C runtime puts the default action back before each call.
    std::signal(number, note_signal);
#endif
    int none = 0;
    caught.compare_exchange_strong(none, number);
}

const int interrupting[] = {
    SIGINT,
    SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
};

}  // namespace

void ignore_write_signals()
{
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

#ifdef _WIN32
void catch_interruptions()
{
    for (int number : interrupting)
        if (std::signal(number, note_signal) == SIG_IGN) std::signal(number, SIG_IGN);
}
#else
void catch_interruptions()
{
    struct sigaction action {};
    action.sa_handler = note_signal;
    // The workers' reads and writes go on as if nothing happened: the
    // reporting loop decides what the signal means.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int number : interrupting) {
        struct sigaction before {};
        if (sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(number, &action, nullptr);
    }
}
#endif

int interruption()
{
    return caught.load();
}

std::string signal_name(int number)
{
    switch (number) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
#ifdef SIGHUP
    case SIGHUP:
        return "SIGHUP";
#endif
    }
    return "signal " + std::to_string(number);
}

void end_interrupted(int number)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(128 + number);
}

}  // namespace tarvelin
