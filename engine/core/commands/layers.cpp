// Layer actions: generic edits of one layer, naming, visibility and lock,
// parenting, order, time ranges, delete, duplicate, copy and paste.
#include "engine/core/commands/define.h"

namespace qm::core {

namespace {

// One edit of a layer: a value written at a path inside it, or the member removed.
FieldSpec layerEditSpec() {
  return field::object(
      {{"path", field::array("Keys and indices from the layer down.",
                             field::anyValue("A key (string) or an index (number)."), 1, 64)},
       {"value",
        field::optional(field::anyValue("The value to write; absent removes the member."))}});
}

std::optional<Value::Path> pathOf(const Value& list) {
  Value::Path path;
  for (const Value& step : list.items()) {
    if (step.is_string())
      path.emplace_back(std::string(step.as_string()));
    else if (step.is_integer() && step.as_number() >= 0)
      path.emplace_back(static_cast<std::size_t>(step.as_number()));
    else
      return std::nullopt;
  }
  return path;
}

}  // namespace

void registerLayerCommands(CommandRegistry& r) {
  action(r, "changeLayer",
         "Writes or removes values inside one layer, as one undo step (merged by key).",
         field::object(
             {{"id", field::layerId()},
              {"edits", field::array("The edits, applied in order.", layerEditSpec(), 1, 1000)},
              {"mergeKey", field::mergeKey()}}),
         "{}", [](Instance& in, const Value& input) {
           LayerId id = idOf(input["id"]);
           if (!in.findLayer(id)) return layerNotFound(id);
           std::vector<std::pair<Value::Path, std::optional<Value>>> edits;
           std::size_t i = 0;
           for (const Value& e : input["edits"].items()) {
             auto path = pathOf(e["path"]);
             if (!path)
               return Outcome::fail(kInvalidInput,
                                    "input.edits[" + std::to_string(i) +
                                        "].path must hold keys and non-negative indices.",
                                    "input.edits[" + std::to_string(i) + "].path");
             if (path->front().is_key() && path->front().key() == "ind")
               return Outcome::fail(kInvalidInput, "A layer's id cannot be changed this way.",
                                    "input.edits");
             edits.emplace_back(std::move(*path), e.contains("value")
                                                      ? std::optional<Value>(e["value"])
                                                      : std::nullopt);
             ++i;
           }
           in.changeLayer(id,
                          [&](const Value& layer) -> std::optional<Value> {
                            Value next = layer;
                            for (const auto& [path, value] : edits)
                              next = value ? next.set_in(path, *value) : next.erase_in(path);
                            return next;
                          },
                          {mergeKeyOf(input)});
           return Outcome::ok();
         });
}

}  // namespace qm::core
