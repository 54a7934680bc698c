#pragma once

// ThreadSanitizer builds only: __SANITIZE_THREAD__ (GCC) or the feature test
// (clang) turns the scope on; elsewhere it is empty and costs nothing.
#if defined(__SANITIZE_THREAD__)
#define BASE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BASE_THREAD_SANITIZER 1
#endif
#endif

#ifdef BASE_THREAD_SANITIZER
extern "C" void __tsan_ignore_thread_begin(void);
extern "C" void __tsan_ignore_thread_end(void);
#endif

namespace Base {

// Wraps a signal emitted to a receiver in another thread. Qt allocates the
// queued call's event in the emitting thread and frees it in the receiving
// one, handed over under the posted-event list's mutex, which Qt builds on
// futexes that ThreadSanitizer cannot see. Under ThreadSanitizer the emitting
// thread's own memory accesses are not recorded for the length of the emit, so
// that allocation is not reported as a race; synchronisation still is, and so
// is every access the receiver makes.
class QueuedEmitScope
{
public:
    QueuedEmitScope()
    {
#ifdef BASE_THREAD_SANITIZER
        __tsan_ignore_thread_begin();
#endif
    }
    ~QueuedEmitScope()
    {
#ifdef BASE_THREAD_SANITIZER
        __tsan_ignore_thread_end();
#endif
    }
    QueuedEmitScope(const QueuedEmitScope &) = delete;
    QueuedEmitScope &operator=(const QueuedEmitScope &) = delete;
};

} // namespace Base
