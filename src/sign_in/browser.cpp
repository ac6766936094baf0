/*
 * Hands a URL to a browser and reports failure as text, with nullopt meaning the launch succeeded.
 * A program named in the environment is run as a child process and judged by its exit status;
 * otherwise GIO picks the desktop's handler.
 */
#include "sign_in/browser.h"

#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace qm::sign_in {

std::optional<std::string> run_browser_program(const std::string& program, const std::string& url) {
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()),
                          nullptr};
  pid_t pid = 0;
  // The URL is one argument of an exec, never a shell word.
  const int spawned = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  // posix_spawnp returns the error number instead of setting errno, so strerror gets the result
  // itself.
  if (spawned != 0) return program + ": " + std::strerror(spawned);
  int status = 0;
  // A signal can interrupt the wait; retrying on EINTR keeps the child from being left unreaped.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return program + ": " + std::strerror(errno);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  if (WIFEXITED(status))
    return program + " exited with status " + std::to_string(WEXITSTATUS(status));
  return program + " ended by signal " + std::to_string(WTERMSIG(status));
}

std::optional<std::string> open_in_default_browser(const std::string& url) {
  if (const char* program = std::getenv(kBrowserVariable); program && *program)
    return run_browser_program(program, url);
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return std::nullopt;
  std::string text = error && error->message ? error->message : "no application handles the URL";
  if (error) g_error_free(error);
  return text;
}

}  // namespace qm::sign_in
