/*
 * Runs handed-in jobs on one thread, in arrival order. Run queues a pointer to a job in its own
 * frame and waits on the shared condition until the loop marks it done. Loop runs each job outside
 * the lock and signals under it.
 */
#include "ui/dispatcher.h"

namespace tarvolin::ui {

Dispatcher::Dispatcher() : thread_([this] { Loop(); }) {}

Dispatcher::~Dispatcher() { Close(); }

bool Dispatcher::Run(const std::function<void()>& work) {
  Job job{&work};
  MutexLock lock(&mu_);
  if (closed_) return false;
  jobs_.push_back(&job);
  changed_.SignalAll();
  while (!job.done) changed_.Wait();
  return true;
}

void Dispatcher::Close() {
  {
    MutexLock lock(&mu_);
    closed_ = true;
    changed_.SignalAll();
  }
  if (thread_.joinable()) thread_.join();
}

void Dispatcher::Loop() {
  for (;;) {
    Job* job;
    {
      MutexLock lock(&mu_);
      while (jobs_.empty() && !closed_) changed_.Wait();
      // Reached only once closed and drained, so every job queued before Close still runs.
      if (jobs_.empty()) return;
      job = jobs_.front();
      jobs_.pop_front();
    }
    // The job lives in the Run call that waits for it under mu_.
    (*job->work)();
    MutexLock lock(&mu_);
    job->done = true;
    changed_.SignalAll();
  }
}

}  // namespace tarvolin::ui
