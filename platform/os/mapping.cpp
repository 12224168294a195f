#include "platform/os/mapping.h"

#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

// The copy under way on this thread: its range, and where a fault inside it jumps to.
struct TMappedCopy {
    const volatile char* First = nullptr;
    const volatile char* Last = nullptr;  // one past the end
    sigjmp_buf Back;
};
thread_local TMappedCopy* tMappedCopy = nullptr;

struct sigaction gPreviousBusAction;

void OnBusFault(int signal, siginfo_t* info, void* context) {
    TMappedCopy* copy = tMappedCopy;
    const auto* at = static_cast<const volatile char*>(info ? info->si_addr : nullptr);
    if (copy && at >= copy->First && at < copy->Last) siglongjmp(copy->Back, 1);
    // Not ours: the handler before, or the default action once this handler returns and the
    // access faults again.
    if (gPreviousBusAction.sa_flags & SA_SIGINFO) {
        if (gPreviousBusAction.sa_sigaction) {
            gPreviousBusAction.sa_sigaction(signal, info, context);
            return;
        }
    } else if (gPreviousBusAction.sa_handler != SIG_DFL && gPreviousBusAction.sa_handler != SIG_IGN) {
        gPreviousBusAction.sa_handler(signal);
        return;
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
}

bool InstallBusHandler() {
    struct sigaction action {};
    action.sa_sigaction = OnBusFault;
    sigemptyset(&action.sa_mask);
    // Not blocked while it runs: the jump back leaves the signal mask as it was, without a call.
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    return sigaction(SIGBUS, &action, &gPreviousBusAction) == 0;
}

}  // namespace

bool CopyFromMapping(void* to, const void* from, std::size_t count) {
    static const bool installed = InstallBusHandler();
    if (count == 0) return true;
    if (!installed) {
        std::memcpy(to, from, count);
        return true;
    }
    // Whole pages: the copy may read a little around the range it is asked for.
    static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(from);
    TMappedCopy copy;
    copy.First = reinterpret_cast<const volatile char*>(first / page * page);
    copy.Last = reinterpret_cast<const volatile char*>((first + count + page - 1) / page * page);
    TMappedCopy* const outer = tMappedCopy;
    if (sigsetjmp(copy.Back, 0) != 0) {
        tMappedCopy = outer;
        return false;
    }
    tMappedCopy = &copy;
    // The handler must see the copy announced before the first access, and until the last.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, count);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tMappedCopy = outer;
    return true;
}

}  // namespace platform
