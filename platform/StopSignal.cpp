/*
 * Installs one handler for SIGTERM, SIGINT and SIGHUP that only sets a volatile sig_atomic_t flag,
 * which StopRequested reads; nothing here clears it.
 */
#include "platform/StopSignal.h"

#include <csignal>
#include <initializer_list>

namespace platform {
namespace {

volatile std::sig_atomic_t g_stop = 0;

extern "C" void OnStopSignal(int)
{
    g_stop = 1;
}

}  // namespace

void CatchStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

bool StopRequested()
{
    return g_stop != 0;
}

}  // namespace platform
