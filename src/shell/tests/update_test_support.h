// What the updater tests share: a scratch folder, a ustar writer for hand-made packages, a
// snapshot of a folder tree, and minisign keys and signatures made by Debian's minisign.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qm::shell::testing {

namespace fs = std::filesystem;

// A uniquely named folder under /tmp that is removed with the object. Keep it as a local and do
// not copy it: a copy holds the same path, and the first one destroyed deletes the folder for
// both.
struct Scratch {
  fs::path path;
  Scratch() {
    // mkdtemp overwrites the Xs in place, so this has to be a writable array.
    char pattern[] = "/tmp/qm-update-test-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~Scratch() {
    // With an error_code a failed removal is ignored; an exception leaving the destructor would
    // end the test program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// A file that cannot be opened reads as an empty string, just like an empty file.
inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

struct TarEntry {
  std::string name;
  char type = '0';  // '0' file, '5' folder, '2' link, '1' hard link
  std::string data;
  std::string link;
  unsigned mode = 0644;
};

// Names, types and link targets go in unchecked, so a test can also build archives that must be
// refused.
inline std::string ustar(const std::vector<TarEntry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    std::string header(512, '\0');
    auto put = [&](std::size_t at, const std::string& text) {
      header.replace(at, text.size(), text);
    };
    // Writes width - 1 zero-padded digits; the header's zero fill supplies the closing NUL. Mode
    // 0644 in width 8 becomes "0000644".
    auto octal = [&](std::size_t at, std::size_t width, unsigned long long value) {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%0*llo", static_cast<int>(width - 1), value);
      put(at, buffer);
    };
    put(0, e.name.substr(0, 100));
    octal(100, 8, e.mode);
    octal(108, 8, 0);
    octal(116, 8, 0);
    octal(124, 12, e.type == '0' ? e.data.size() : 0);
    octal(136, 12, 0);
    header[156] = e.type;
    put(157, e.link.substr(0, 100));
    put(257, "ustar");
    put(263, "00");
    // The checksum counts its own field as eight spaces, so these go in after the other fields and
    // before the sum.
    put(148, "        ");
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    char check[8];
    std::snprintf(check, sizeof check, "%06o", sum);
    header.replace(148, 7, std::string(check, 6) + '\0');
    out += header;
    if (e.type == '0') {
      out += e.data;
      // Pads to a full block: 700 bytes get 324 zeros, and the outer modulo gives 0 for an exact
      // multiple of 512.
      out.append((512 - e.data.size() % 512) % 512, '\0');
    }
  }
  out.append(1024, '\0');
  return out;
}

// Every path under `root` with what it is: file contents, a link's target, or "dir".
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const auto relative = fs::relative(it->path(), root).string();
    // Links are tested first because is_directory follows them and would record a link to a folder
    // as "dir".
    if (it->is_symlink())
      out[relative] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      out[relative] = "dir";
    else
      out[relative] = read_file(it->path());
  }
  return out;
}

inline bool have_minisign() { return std::system("minisign -v >/dev/null 2>&1") == 0; }

struct Keys {
  fs::path public_key, secret_key;
};

// A key pair without a password, made by minisign.
inline Keys make_keys(const fs::path& folder, const std::string& name) {
  Keys keys{folder / (name + ".pub"), folder / (name + ".key")};
  const std::string command = "minisign -G -W -f -p '" + keys.public_key.string() + "' -s '" +
                              keys.secret_key.string() + "' >/dev/null 2>&1";
  // Failure shows as two empty paths, not as an exception.
  if (std::system(command.c_str()) != 0) return {};
  return keys;
}

// The .sig text minisign writes for `file`; `legacy` signs the raw bytes ("Ed").
inline std::string sign(const Keys& keys, const fs::path& file, bool legacy = false,
                        const std::string& trusted = "timestamp:0\tfile:package.tar") {
  const fs::path sig = file.string() + ".minisig";
  // Without this, a signature left by an earlier call could be taken for the new one.
  fs::remove(sig);
  const std::string command = std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" +
                              keys.secret_key.string() + "' -m '" + file.string() + "' -x '" +
                              sig.string() + "' -t '" + trusted + "' >/dev/null 2>&1 </dev/null";
  if (std::system(command.c_str()) != 0) return {};
  return read_file(sig);
}

}  // namespace qm::shell::testing
