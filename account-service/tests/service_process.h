/*
 * Starts a program with its standard error on a pipe, and lets a test wait for a log event by
 * name. A reader thread moves lines from the pipe into a shared list and signals each arrival;
 * event() searches that list under the same mutex. End of file on the pipe marks the log as
 * finished, which wakes waiters early and lets the destructor join the reader.
 */
#pragma once
// The service binary of this build started as a child process (with its own open-file limit and
// environment when asked), its JSON log lines collected from standard error, ended by its PID.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qm::account::testing {

class ServiceProcess {
 public:
  ServiceProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {}, rlim_t open_files = 0) {
    int err[2];
    // Close-on-exec keeps both pipe ends out of the executed program; the dup2 copy on descriptor
    // 2 does not inherit the flag and stays open.
    if (::pipe2(err, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child gets just these variables plus PATH, not the parent's whole environment. PATH is
    // added before pointers are taken, since growing the vector could move the strings.
    std::vector<std::string> env_text = env;
    if (const char* path = std::getenv("PATH")) env_text.push_back(std::string("PATH=") + path);
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(err[1], 2);
      if (open_files > 0) {
        rlimit limit{open_files, open_files};
        ::setrlimit(RLIMIT_NOFILE, &limit);
      }
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(err[1]);
    reader_ = std::thread([this, fd = err[0]] {
      FILE* in = ::fdopen(fd, "r");
      char* line = nullptr;
      std::size_t size = 0;
      while (in && ::getline(&line, &size, in) > 0) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
        changed_.notify_all();
      }
      std::free(line);
      if (in) std::fclose(in);
      std::lock_guard lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
  }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;
  ~ServiceProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      // Polls every 10 ms, about five seconds in all; the last round, 499, kills the child and
      // waits until it is reaped.
      for (int i = 0; i < 500 && ::waitpid(pid_, &status, WNOHANG) != pid_; ++i) {
        if (i == 499) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, &status, 0);
        }
        ::usleep(10'000);
      }
    }
    if (reader_.joinable()) reader_.join();
  }

  // The first log line with this "event", waiting for it at most `limit`.
  std::optional<boost::json::object> event(const std::string& name,
                                           std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    std::optional<boost::json::object> found;
    // Searches from the first line on every wake-up, so an event logged before the call is found
    // too, and repeated calls return the same line. Lines that are not JSON objects are skipped.
    changed_.wait_for(lock, limit, [&] {
      for (const auto& line : lines_) {
        boost::system::error_code ec;
        auto value = boost::json::parse(line, ec);
        if (ec || !value.is_object()) continue;
        auto* e = value.as_object().if_contains("event");
        if (e && e->is_string() && e->as_string() == name) {
          found = value.as_object();
          return true;
        }
      }
      // Checked after the search, so a match in the final lines still counts; without one, the
      // result is empty.
      return ended_;
    });
    return found;
  }

 private:
  // Stays -1 if no child was started; the destructor must not signal then, because kill(-1) would
  // reach every process it may signal.
  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool ended_ = false;
};

}  // namespace qm::account::testing
