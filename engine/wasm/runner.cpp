// qm-engine-run: the command table, natively. The parity test and the
// benchmarks run the same command lists through this program and through the
// WebAssembly module and compare.
//
//   qm-engine-run call COMMAND [FILE|-]        print the result (exit 1 on failure)
//   qm-engine-run batch [FILE|-]               run [{"command", "input" | "file"}, ...]
//                                              print [{"ok", "output" | "error"}, ...]
//   qm-engine-run bench COMMAND FILE SECONDS   time the command on the file's text
//   qm-engine-run list                         print the command names
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/json/value.h"
#include "engine/wasm/commands.h"

namespace {

using qm::engine::CommandResult;
using qm::engine::commands;
namespace json = qm::json;

// Appends to out without clearing it. Reaching the end is success; only a stream error gives
// false.
bool read_all(std::FILE* f, std::string& out) {
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return !std::ferror(f);
}

bool read_file(const std::string& path, std::string& out) {
  // Standard input is read to its end but not closed, since this program did not open it.
  if (path == "-") return read_all(stdin, out);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bool ok = read_all(f, out);
  std::fclose(f);
  return ok;
}

int usage() {
  std::fputs(
      "usage: qm-engine-run call COMMAND [FILE|-]\n"
      "       qm-engine-run batch [FILE|-]\n"
      "       qm-engine-run bench COMMAND FILE SECONDS\n"
      "       qm-engine-run list\n",
      stderr);
  return 2;
}

// Writes by length, so a NUL inside the text does not cut it short, and adds no newline.
void print(const std::string& s) { std::fwrite(s.data(), 1, s.size(), stdout); }

// Results are printed together at the end, in the order of the list. A failing command becomes an
// entry and the status stays 0, whereas an unreadable file ends the whole batch with 2 and no
// results.
int batch(const std::string& list_path) {
  std::string text;
  if (!read_file(list_path, text)) {
    std::fprintf(stderr, "qm-engine-run: cannot read %s\n", list_path.c_str());
    return 2;
  }
  json::ParseResult list = json::parse(text);
  if (!list || !list.value.is_array()) {
    // A parse error adds its message; valid JSON that is not a list has no such message to show.
    std::fprintf(stderr, "qm-engine-run: the batch is not a JSON list%s%s\n", list ? "" : ": ",
                 list ? "" : list.error->message.c_str());
    return 2;
  }
  json::ArrayBuilder results(list.value.size());
  for (const json::Value& op : list.value.items()) {
    std::string input;
    // "file" takes precedence over "input" when an entry has both.
    if (const json::Value* file = op.find("file")) {
      if (!read_file(std::string(file->as_string()), input)) {
        std::fprintf(stderr, "qm-engine-run: cannot read %s\n",
                     std::string(file->as_string()).c_str());
        return 2;
      }
    } else {
      input = std::string(op["input"].as_string());
    }
    CommandResult r = commands().run(op["command"].as_string(), input);
    // The command's JSON text is stored as a string, not as nested JSON, so a comparison sees its
    // exact characters.
    results.push(r.ok ? json::Value::object({{"ok", true}, {"output", json::Value(r.text)}})
                      : json::Value::object({{"ok", false}, {"error", json::Value(r.text)}}));
  }
  print(json::write(results.build()));
  print("\n");
  return 0;
}

int bench(const std::string& command, const std::string& path, double seconds) {
  std::string input;
  if (!read_file(path, input)) {
    std::fprintf(stderr, "qm-engine-run: cannot read %s\n", path.c_str());
    return 2;
  }
  using clock = std::chrono::steady_clock;
  // One warm-up call, then as many as fit in the time, at least three.
  CommandResult first = commands().run(command, input);
  // A command that fails on the warm-up call is reported and never timed.
  if (!first.ok) {
    std::fprintf(stderr, "qm-engine-run: %s\n", first.text.c_str());
    return 1;
  }
  std::size_t calls = 0;
  auto start = clock::now();
  double elapsed = 0;
  // The time is tested after each call, so the last one may overrun the limit. At 0.4 s a call and
  // a limit of 1 s, three calls take 1.2 s and the report says 400 ms a call.
  while (calls < 3 || elapsed < seconds) {
    CommandResult r = commands().run(command, input);
    if (r.text.empty()) return 1;
    ++calls;
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  }
  json::Value report =
      json::Value::object({{"command", json::Value(command)},
                           {"calls", static_cast<double>(calls)},
                           {"msPerCall", elapsed * 1000 / static_cast<double>(calls)}});
  print(json::write(report));
  print("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string verb = argv[1];
  if (verb == "list") {
    // The names come from an ordered map, so the listing is sorted.
    for (const std::string& name : commands().names()) std::printf("%s\n", name.c_str());
    return 0;
  }
  if (verb == "call" && (argc == 3 || argc == 4)) {
    std::string input;
    // Without a file argument the command gets an empty input; standard input is read only when
    // "-" is given.
    if (argc == 4 && !read_file(argv[3], input)) {
      std::fprintf(stderr, "qm-engine-run: cannot read %s\n", argv[3]);
      return 2;
    }
    CommandResult r = commands().run(argv[2], input);
    if (!r.ok) {
      // The failure goes to standard error, leaving standard output for results alone.
      std::fprintf(stderr, "%s\n", r.text.c_str());
      return 1;
    }
    print(r.text);
    print("\n");
    return 0;
  }
  // Unlike call, batch without a file reads standard input.
  if (verb == "batch" && argc <= 3) return batch(argc == 3 ? argv[2] : "-");
  // atof gives 0 for text that is not a number, which leaves just the minimum of three timed
  // calls.
  if (verb == "bench" && argc == 5) return bench(argv[2], argv[3], std::atof(argv[4]));
  return usage();
}
