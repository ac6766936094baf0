/*
 * Publishes a signed desktop package and reads the published record back for the update calls.
 * publish_update copies the package under a hidden name, has an external signer sign that copy,
 * renames it into place and writes latest.json last, so a record never names a package that is not
 * yet there. published_release checks that record again on reading, and update_manifest turns it
 * into the reply the application expects. The two sides share no memory, only the files in the
 * updates folder.
 */
#include "updates.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

// POSIX leaves this declaration to the program. It is passed on so that the signer runs with this
// process's environment.
extern char** environ;

namespace qm::account {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// Throws when the file cannot be opened; an empty file gives an empty string.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Packs three bytes into 24 bits and writes them as four 6-bit letters, with '=' where input bytes
// are lacking. "Ma" is 0x4D 0x61, so triple is 0x4D6100, the indexes are 19, 22 and 4, and the
// result is "TWE=".
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The cast to unsigned char matters: a byte of 0x80 or more could otherwise be negative and
    // set bits outside its place.
    unsigned triple = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) triple |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) triple |= static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kAlphabet[(triple >> 18) & 63]);
    out.push_back(kAlphabet[(triple >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(triple >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kAlphabet[triple & 63] : '=');
  }
  return out;
}

// Accepts 1 to 64 characters starting with a digit, so "0.1.6" passes and "v0.1.6" fails on its
// first character. Dots are not counted or compared.
bool is_version(std::string_view v) {
  if (v.empty() || v.size() > 64 || v.front() < '0' || v.front() > '9') return false;
  for (char c : v)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
          c == '-' || c == '+'))
      return false;
  return true;
}

std::string utc_now() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

// The temporary file sits beside the target, so the rename stays on one filesystem and a reader
// sees either the old content or the new.
void write_atomically(const fs::path& path, std::string_view bytes) {
  const fs::path temporary = path.string() + ".partial";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings a late write error to light; the destructor would swallow it. The inner
    // block then closes the stream before the rename.
    if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, path);
}

// Runs minisign with its arguments as they are (no shell); the password, if any, goes to its
// standard input.
void run_signer(const std::string& program, const std::vector<std::string>& arguments,
                const std::optional<std::string>& password) {
  int input[2];
  // With O_CLOEXEC the child does not inherit the pipe's write end. If it did, its standard input
  // would never reach end of file. The copies made by dup2 lose the flag and stay open.
  if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("cannot start " + program);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  const int null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // If /dev/null cannot be opened the signer simply keeps this process's standard output. Its
  // error output is not redirected in either case.
  if (null_out >= 0) posix_spawn_file_actions_adddup2(&actions, null_out, STDOUT_FILENO);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  // The pointers borrow from program and arguments, which outlive the spawn call; the list must
  // end with a null.
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // A program name without a slash is looked up in PATH. Failure comes back as the return value,
  // not through errno.
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  if (null_out >= 0) ::close(null_out);
  if (spawned != 0) {
    ::close(input[1]);
    throw std::runtime_error("cannot start " + program + " (is minisign installed?)");
  }
  // Without a password nothing is written, and closing the pipe gives the signer end of file at
  // once instead of leaving it waiting for input.
  if (password) {
    const std::string line = *password + "\n";
    [[maybe_unused]] auto written = ::write(input[1], line.data(), line.size());
  }
  ::close(input[1]);
  int status = 0;
  // A signal can interrupt the wait, so it is repeated until the child has been collected.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A signer killed by a signal counts as failed, just like one with a non-zero exit code.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(program + " could not sign the package (wrong key or password?)");
}

}  // namespace

// Barring slashes and a leading dot keeps a name inside the folder it is joined to: "..", "a/b"
// and ".x.partial" all fail. Publishing applies the same test to the target, which becomes part of
// a file name.
bool is_package_name(std::string_view name) {
  if (name.empty() || name.size() > 200 || name.front() == '.') return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
          c == '-' || c == '_'))
      return false;
  return true;
}

// Malformed JSON, a missing field or one that is not text counts as nothing published, so callers
// may use at() on these four fields without a further check.
std::optional<json::object> published_release(const fs::path& updates_dir) {
  std::error_code ec;
  const fs::path record = updates_dir / "latest.json";
  if (!fs::is_regular_file(record, ec)) return std::nullopt;
  boost::system::error_code parse_error;
  auto value = json::parse(read_all(record), parse_error);
  if (parse_error || !value.is_object()) return std::nullopt;
  auto& object = value.get_object();
  for (const char* key : {"version", "target", "package", "signature"})
    if (!object.if_contains(key) || !object.at(key).is_string()) return std::nullopt;
  // The name ends up in the download address, so it must satisfy the same test the package route
  // applies.
  if (!is_package_name(object.at("package").get_string())) return std::nullopt;
  return object;
}

// Expects a record that published_release accepted; at() throws on a missing field. The address is
// origin, path and name joined as they are, and the path starts with a slash, so the origin should
// not end with one.
json::object update_manifest(const json::object& release, const std::string& public_origin) {
  const std::string package(release.at("package").get_string());
  json::object platform{{"url", public_origin + std::string(kPackagesPath) + package},
                        {"signature", release.at("signature")}};
  json::object platforms;
  // The target becomes the key, as in "linux-x86_64", and its value holds the address and
  // signature. One record therefore yields one platform.
  platforms[release.at("target").get_string()] = std::move(platform);
  // Notes and date are not among the required fields, so an absent one becomes an empty text.
  return {{"version", release.at("version")},
          {"notes", release.contains("notes") ? release.at("notes") : json::value("")},
          {"pub_date", release.contains("pub_date") ? release.at("pub_date") : json::value("")},
          {"platforms", std::move(platforms)}};
}

// The checks run first, so a wrong version, target or file name is reported before anything in the
// updates folder is touched.
json::object publish_update(const fs::path& updates_dir, const PublishRequest& request) {
  if (!is_version(request.version))
    throw std::runtime_error("--release must be a version such as 0.1.6");
  if (request.target.empty() || !is_package_name(request.target))
    throw std::runtime_error("--target must be a target such as linux-x86_64");
  std::error_code ec;
  if (!fs::is_regular_file(request.package, ec))
    throw std::runtime_error("the package " + request.package.string() + " is not a file");
  if (!fs::is_regular_file(request.secret_key, ec))
    throw std::runtime_error("the secret key file cannot be read");
  std::optional<std::string> password;
  if (request.password_file) {
    password = read_all(*request.password_file);
    // Files often end with a newline that is not part of the password; run_signer adds the single
    // one the signer reads.
    while (!password->empty() && (password->back() == '\n' || password->back() == '\r'))
      password->pop_back();
  }

  const fs::path packages = updates_dir / "packages";
  fs::create_directories(packages);
  // Version 0.1.6 for linux-x86_64 gives quillmote-desktop-0.1.6-linux-x86_64.tar. Publishing the
  // same pair again replaces that file.
  const std::string name = "quillmote-desktop-" + request.version + "-" + request.target + ".tar";
  const fs::path stored = packages / name;
  // The leading dot keeps the unfinished copy out of reach of the package route, and the shared
  // folder makes the later rename atomic.
  const fs::path copy = packages / ("." + name + ".partial");
  fs::copy_file(request.package, copy, fs::copy_options::overwrite_existing);
  const fs::path signature = packages / ("." + name + ".minisig");
  // A signature left by an interrupted run must go, so that the one read below comes from this
  // signing.
  fs::remove(signature, ec);
  // This text is minisign's trusted comment, which is signed too, so version, target and file name
  // cannot be altered without breaking the signature.
  const std::string trusted =
      "QuillMote Desktop " + request.version + " " + request.target + " " + name;
  try {
    // The copy is signed, not the source file, so the signature matches the bytes that will be
    // served even if the source changes meanwhile.
    run_signer(request.minisign,
               {"-S", "-s", request.secret_key.string(), "-m", copy.string(), "-x",
                signature.string(), "-t", trusted},
               password);
  } catch (...) {
    // The error-code form does not throw, so a failed removal cannot hide the signer's own error.
    fs::remove(copy, ec);
    throw;
  }
  const std::string sig_text = read_all(signature);
  fs::remove(signature, ec);
  fs::rename(copy, stored);

  json::object release{
      {"version", request.version},   {"notes", request.notes}, {"pub_date", utc_now()},
      {"target", request.target},     {"package", name},        {"size", fs::file_size(stored)},
      {"signature", base64(sig_text)}};
  // Until this rename the application is still offered the previous release; afterwards it sees
  // the new one with its package already in place.
  write_atomically(updates_dir / "latest.json", json::serialize(release));
  return release;
}

}  // namespace qm::account
