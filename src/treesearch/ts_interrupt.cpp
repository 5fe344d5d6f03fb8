// The process-wide interrupt flag shared by every search of the process.
// Written by the SIGINT handler, so it is a lock-free atomic: the handler may
// touch nothing else but write(2) and _exit(2).
#include <unistd.h>

#include <atomic>

#include "treesearch/ts_scheduler.h"

namespace treesearch {

namespace {

std::atomic<int> g_interrupt_flag{0};  // never reset
static_assert(std::atomic<int>::is_always_lock_free, "the interrupt flag must be usable in a signal handler");

}  // namespace

void AbstractMachineGlobalData::on_interrupt(int /*signal_number*/) {
    // The first interrupt stops the searches; the second ends the process.
    if (g_interrupt_flag.exchange(1) == 1) {
        const ssize_t written = write(STDOUT_FILENO, "\n", 1);
        (void)written;
        _exit(1);
    }
}

bool AbstractMachineGlobalData::interrupted() { return g_interrupt_flag.load() != 0; }

bool AbstractMachineGlobalData::stop_requested() const { return stop || g_interrupt_flag.load() == 1; }

}  // namespace treesearch
