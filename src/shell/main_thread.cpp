#include "shell/main_thread.h"

#include <glib.h>

#include <deque>
#include <mutex>
#include <thread>

namespace qm::shell {

namespace {

std::thread::id g_main_thread;

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

// Runs closures on the GTK main thread, in the order they were posted, from any thread.
// g_idle_add is called after the lock is released: handing GLib a source while holding a
// lock that the main thread may need is how such queues deadlock.
class MainThreadQueue {
 public:
  static MainThreadQueue& instance() {
    static MainThreadQueue queue;
    return queue;
  }
  void post(std::function<void()> task) {
    bool schedule = false;
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      schedule = !scheduled_;
      scheduled_ = true;
    }
    if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &MainThreadQueue::drain, this, nullptr);
  }

 private:
  static gboolean drain(gpointer self_ptr) {
    auto* self = static_cast<MainThreadQueue*>(self_ptr);
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(self->mutex_);
      tasks.swap(self->tasks_);
      self->scheduled_ = false;
    }
    for (auto& task : tasks) task();
    return G_SOURCE_REMOVE;
  }
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
};

}  // namespace

void set_main_thread() { g_main_thread = std::this_thread::get_id(); }

void run_on_main(std::function<void()> task) {
  if (on_main_thread())
    task();
  else
    MainThreadQueue::instance().post(std::move(task));
}

void post_to_main(std::function<void()> task) { MainThreadQueue::instance().post(std::move(task)); }

}  // namespace qm::shell
