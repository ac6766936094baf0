// A replayed command list on one engine instance, natively, timed per step:
// the same list format as `qm-engine-run batch` ([{"command", "input" | "file"}]),
// through the same qm::engine::run, with the wall time of each step and, for
// steps marked "heap": true, the bytes the allocator holds in use afterwards
// (steps marked "output": true also give their answer).
//   qm-engine-store-bench FILE|-   prints [{"ok", "ms", "heap"?, "output"?, "error"?}, ...]
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "engine/commands/table.h"
#include "engine/json/value.h"

namespace {

namespace json = qm::json;

bool readAll(std::FILE* f, std::string& out) {
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return !std::ferror(f);
}

bool readFile(const std::string& path, std::string& out) {
  if (path == "-") return readAll(stdin, out);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bool ok = readAll(f, out);
  std::fclose(f);
  return ok;
}

// Bytes in use: small chunks in the arenas plus the separately mapped large ones.
double heapInUse() {
  struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: qm-engine-store-bench FILE|-\n", stderr);
    return 2;
  }
  std::string text;
  if (!readFile(argv[1], text)) {
    std::fprintf(stderr, "qm-engine-store-bench: cannot read %s\n", argv[1]);
    return 2;
  }
  json::ParseResult list = json::parse(text);
  if (!list || !list.value.is_array()) {
    std::fputs("qm-engine-store-bench: the list is not a JSON list\n", stderr);
    return 2;
  }
  // The list's own text is not part of what the steps hold.
  text.clear();
  text.shrink_to_fit();
  using clock = std::chrono::steady_clock;
  json::ArrayBuilder results(list.value.size());
  for (const json::Value& step : list.value.items()) {
    std::string input;
    if (const json::Value* file = step.find("file")) {
      if (!readFile(std::string(file->as_string()), input)) {
        std::fprintf(stderr, "qm-engine-store-bench: cannot read %s\n",
                     std::string(file->as_string()).c_str());
        return 2;
      }
    } else {
      input = std::string(step["input"].as_string());
    }
    auto start = clock::now();
    qm::engine::CommandResult r = qm::engine::run(step["command"].as_string(), input);
    double ms = std::chrono::duration<double, std::milli>(clock::now() - start).count();
    json::ObjectBuilder out;
    out.set("ok", r.ok).set("ms", ms);
    if (!r.ok) out.set("error", json::Value(r.text));
    if (r.ok && step["output"].as_bool(false)) out.set("output", json::Value(r.text));
    if (step["heap"].as_bool(false)) {
      // The answer and the input are dropped first, as the page drops them.
      r = {};
      input.clear();
      input.shrink_to_fit();
      out.set("heap", heapInUse());
    }
    results.push(out.build());
  }
  std::string answer = json::write(results.build());
  std::fwrite(answer.data(), 1, answer.size(), stdout);
  std::fputs("\n", stdout);
  return 0;
}
