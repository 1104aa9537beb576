// Clang thread-safety annotations. Under clang with -Wthread-safety the
// compiler checks that every GUARDED_BY field is touched only with its mutex
// held; under other compilers the macros expand to nothing.
#pragma once

#if defined(__clang__)
#define TV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TV_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) TV_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY TV_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) TV_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) TV_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) TV_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) TV_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) TV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) TV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) TV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) TV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) TV_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) TV_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS TV_THREAD_ANNOTATION(no_thread_safety_analysis)
