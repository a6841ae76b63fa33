// A mutex that Clang's thread-safety analysis understands (-Wthread-safety): state marked
// TARNWICK_GUARDED_BY(m) may be touched only while m is held, functions marked
// TARNWICK_REQUIRES(m) only by a caller holding it, TARNWICK_EXCLUDES(m) only by one that does
// not. Other compilers see a plain std::mutex.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define TARNWICK_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TARNWICK_THREAD_ANNOTATION(x)
#endif

#define TARNWICK_CAPABILITY(x) TARNWICK_THREAD_ANNOTATION(capability(x))
#define TARNWICK_SCOPED_CAPABILITY TARNWICK_THREAD_ANNOTATION(scoped_lockable)
#define TARNWICK_GUARDED_BY(x) TARNWICK_THREAD_ANNOTATION(guarded_by(x))
#define TARNWICK_PT_GUARDED_BY(x) TARNWICK_THREAD_ANNOTATION(pt_guarded_by(x))
#define TARNWICK_REQUIRES(...) TARNWICK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define TARNWICK_ACQUIRE(...) TARNWICK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define TARNWICK_RELEASE(...) TARNWICK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TARNWICK_EXCLUDES(...) TARNWICK_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

namespace tarnwick {

class TARNWICK_CAPABILITY("mutex") Mutex {
 public:
  void lock() TARNWICK_ACQUIRE() { mutex_.lock(); }
  void unlock() TARNWICK_RELEASE() { mutex_.unlock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds a Mutex for its scope; a condition variable may wait on it.
class TARNWICK_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) TARNWICK_ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() TARNWICK_RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Waits on `condition` until `done()` holds, the mutex released meanwhile and held again on
  // return; `done` runs with the mutex held.
  template <typename Done>
  void wait(std::condition_variable& condition, Done done) {
    condition.wait(lock_, done);
  }
  // The same with a time limit; returns done().
  template <typename Duration, typename Done>
  bool wait_for(std::condition_variable& condition, Duration limit, Done done) {
    return condition.wait_for(lock_, limit, done);
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace tarnwick
