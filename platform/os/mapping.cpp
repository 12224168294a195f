#include "platform/os/mapping.h"

#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace platform {

namespace {

// The guarded read under way on this thread: its range, and where a fault inside it jumps to.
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

// Runs access(context), which reads bytes [from, from + count) of a shared mapping: false when a
// bus error ended it there.
bool Guarded(const void* from, std::size_t count, void (*access)(void* context), void* context) {
    static const bool installed = InstallBusHandler();
    if (!installed) {
        access(context);
        return true;
    }
    // Whole pages: the access may read a little around the range it is given.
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
    // The handler must see the access announced before its first read, and until its last.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    access(context);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tMappedCopy = outer;
    return true;
}

}  // namespace

bool CopyFromMapping(void* to, const void* from, std::size_t count) {
    if (count == 0) return true;
    struct TArgs {
        void* To;
        const void* From;
        std::size_t Count;
    } args{to, from, count};
    return Guarded(
        from, count,
        [](void* context) {
            const auto* a = static_cast<TArgs*>(context);
            std::memcpy(a->To, a->From, a->Count);
        },
        &args);
}

bool MappingEquals(const void* mapped, const void* bytes, std::size_t count, bool& equal) {
    struct TArgs {
        const void* Mapped;
        const void* Bytes;
        std::size_t Count;
        bool Equal;
    } args{mapped, bytes, count, count == 0};
    if (count > 0 && !Guarded(
                         mapped, count,
                         [](void* context) {
                             auto* a = static_cast<TArgs*>(context);
                             a->Equal = std::memcmp(a->Mapped, a->Bytes, a->Count) == 0;
                         },
                         &args))
        return false;
    equal = args.Equal;
    return true;
}

}  // namespace platform
