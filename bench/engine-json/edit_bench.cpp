// One-layer edits in a small and a large document: with structural sharing
// the cost must follow the edit, not the document's size.
//   qm-engine-json-edit-bench [SECONDS]   prints one JSON line per document size
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/json/value.h"

using qm::json::ArrayBuilder;
using qm::json::Value;

namespace {

Value layer(int ind) {
  auto prop = [](Value k) { return Value::object({{"a", 0}, {"k", std::move(k)}}); };
  return Value::object(
      {{"ddd", 0},
       {"ind", ind},
       {"ty", 4},
       {"nm", "Shape layer " + std::to_string(ind)},
       {"sr", 1},
       {"ks", Value::object({{"o", prop(100)},
                             {"r", prop(0)},
                             {"p", prop(Value::array({256, 256, 0}))},
                             {"a", prop(Value::array({0, 0, 0}))},
                             {"s", prop(Value::array({100, 100, 100}))}})},
       {"ao", 0},
       {"shapes",
        Value::array({Value::object(
            {{"ty", "gr"},
             {"it", Value::array(
                        {Value::object({{"ty", "el"}, {"s", prop(Value::array({40, 40}))}}),
                         Value::object({{"ty", "fl"}, {"c", prop(Value::array({0.5, 0.6, 1, 1}))}}),
                         Value::object({{"ty", "tr"}})})},
             {"nm", "Ellipse"}})})},
       {"ip", 0},
       {"op", 120},
       {"st", 0},
       {"bm", 0}});
}

Value document(int layers) {
  ArrayBuilder list(static_cast<std::size_t>(layers));
  for (int i = 0; i < layers; ++i) list.push(layer(i + 1));
  return Value::object({{"v", "5.12.2"},
                        {"fr", 60},
                        {"ip", 0},
                        {"op", 120},
                        {"w", 512},
                        {"h", 512},
                        {"nm", "Edit bench"},
                        {"ddd", 0},
                        {"assets", Value::array()},
                        {"layers", list.build()}});
}

// Edits one layer's position again and again, keeping the last `history`
// documents alive as an undo history would, so old versions are released too.
double ns_per_edit(int layers, double seconds) {
  Value doc = document(layers);
  std::vector<Value> history(100);
  std::size_t at = 0;
  using clock = std::chrono::steady_clock;
  long edits = 0;
  auto start = clock::now();
  double elapsed = 0;
  const int target = layers / 2;
  while (elapsed < seconds) {
    for (int i = 0; i < 1000; ++i, ++edits) {
      doc = doc.set_in({"layers", target, "ks", "p", "k"},
                       Value::array({static_cast<double>(edits % 512), 256, 0}));
      history[at] = doc;
      at = (at + 1) % history.size();
    }
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  }
  return elapsed * 1e9 / static_cast<double>(edits);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  for (int layers : {5, 5000}) {
    double ns = ns_per_edit(layers, seconds);
    std::printf("{\"layers\":%d,\"nsPerEdit\":%.1f}\n", layers, ns);
  }
  return 0;
}
