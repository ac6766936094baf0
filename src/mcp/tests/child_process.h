// A program of this build started as a child process with its own open-file limit, read line by
// line from its standard output, and ended by its PID.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace qm::mcp::testing {

class ChildProcess {
 public:
  // `open_files` > 0 sets both the soft and the hard open-file limit of the child, so it cannot
  // raise them again.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               rlim_t open_files = 0) {
    int out[2], in[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls between fork and exec.
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      if (open_files > 0) {
        rlimit limit{open_files, open_files};
        ::setrlimit(RLIMIT_NOFILE, &limit);
      }
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    out_ = ::fdopen(out[0], "r");
    in_ = in[1];
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (in_ >= 0) ::close(in_);  // end of input makes the test server quit
    if (pid_ > 0) {
      for (int i = 0; i < 500 && !exited(); ++i) ::usleep(10'000);
      if (!exited()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    if (out_) std::fclose(out_);
  }

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0 && out_; }

  std::optional<std::string> read_line() {
    if (!out_) return std::nullopt;
    char* line = nullptr;
    std::size_t size = 0;
    ssize_t n = ::getline(&line, &size, out_);
    std::optional<std::string> text;
    if (n > 0) text = std::string(line, static_cast<std::size_t>(n));
    std::free(line);
    return text;
  }

  void write_line(const std::string& text) {
    std::string line = text + "\n";
    if (::write(in_, line.data(), line.size()) < 0) return;
  }

 private:
  bool exited() {
    if (reaped_) return true;
    reaped_ = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
    return reaped_;
  }

  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int in_ = -1;
  bool reaped_ = false;
};

// Raises this process's soft open-file limit to its hard one; false when that stays below
// `needed`.
inline bool allow_open_files(rlim_t needed) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= needed;
}

}  // namespace qm::mcp::testing
