// Shorthands for declaring instance commands, and readers of the values
// handlers take from their (already validated) input.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/command.h"
#include "engine/core/instance.h"
#include "engine/model/json_access.h"

namespace qm::core {

using Handler = std::function<Outcome(Instance&, const Value& input)>;

// Registers a command with its kind fixed to Action. The arguments come by value and are moved on
// into the entry, so temporaries at the call site aren't copied here.
inline void action(CommandRegistry& r, std::string name, std::string summary, FieldSpec input,
                   std::string resultType, Handler run) {
  r.add({std::move(name), std::move(summary), CommandKind::Action, std::move(input),
         std::move(resultType), std::move(run)});
}

// Same as action, but the kind stays open: a caller may pass another CommandKind as the last
// argument, and Query applies when it is left out.
inline void query(CommandRegistry& r, std::string name, std::string summary, FieldSpec input,
                  std::string resultType, Handler run, CommandKind kind = CommandKind::Query) {
  r.add({std::move(name), std::move(summary), kind, std::move(input), std::move(resultType),
         std::move(run)});
}

// JSON numbers are doubles, so the id is narrowed by a cast with no range check; the command's
// FieldSpec must have checked the value first.
inline LayerId idOf(const Value& v) { return static_cast<LayerId>(v.as_number()); }

// Keeps the input's order and its duplicates; an empty list gives an empty vector.
inline std::vector<LayerId> idsOf(const Value& list) {
  std::vector<LayerId> out;
  for (const Value& v : list.items()) out.push_back(idOf(v));
  return out;
}

inline Value idList(const std::vector<LayerId>& ids) {
  json::ArrayBuilder b(ids.size());
  for (LayerId id : ids) b.push(Value(static_cast<double>(id)));
  return b.build();
}

// Uses find, so an absent key gives nullopt while a present but empty string is still passed on as
// a key.
inline std::optional<std::string> mergeKeyOf(const Value& input) {
  if (const Value* k = input.find("mergeKey")) return std::string(k->as_string());
  return std::nullopt;
}

inline CompositionPath compPathOf(const Value& list) {
  CompositionPath out;
  for (const Value& v : list.items()) out.push_back(std::string(v.as_string()));
  return out;
}

// The key references of an input list [{layerId, prop, time}].
inline std::vector<KeyRef> keyRefsOf(const Value& list) {
  // KeyRef's time is optional, but references read here have it set, because keyRefSpec declares a
  // time for each item.
  std::vector<KeyRef> out;
  for (const Value& v : list.items())
    out.push_back({idOf(v["layerId"]), std::string(v["prop"].as_string()), v["time"].as_number()});
  return out;
}

// The reverse of keyRefsOf. The test is on presence, not value: a key at time 0 is written as 0,
// and only a reference without a time gets null.
inline Value keyRefsJson(const std::vector<KeyRef>& refs) {
  json::ArrayBuilder b(refs.size());
  for (const KeyRef& k : refs)
    b.push(Value::object({{"layerId", static_cast<double>(k.layerId)},
                          {"prop", k.prop},
                          {"time", k.time ? Value(*k.time) : Value()}}));
  return b.build();
}

// The field names must match those keyRefsOf reads and keyRefsJson writes, so a reference answered
// by one command can be sent to another.
inline FieldSpec keyRefSpec() {
  return field::object({{"layerId", field::layerId()},
                        {"prop", field::string("Property path of the track.", 256)},
                        {"time", field::frame("Absolute key time.")}});
}

inline FieldSpec keyRefsSpec() { return field::array("Timeline keys.", keyRefSpec(), 0, 100000); }

inline Outcome layerNotFound(LayerId id) {
  return Outcome::fail(kLayerNotFound,
                       "Layer " + idString(id) + " is not in the active composition.");
}

inline Outcome noDocument() { return Outcome::fail(kNoWorkspace, "No project is open."); }

// An expected refusal: the notice is shown, and the caller learns why.
inline Outcome refuse(Instance& in, std::string key, std::vector<std::string> args = {}) {
  Notice notice{std::move(key), std::move(args)};
  in.setNotice(notice.key, notice.args);
  // The outcome is ok, not a failure, so a caller has to look for `refused` in the result to tell
  // a refusal from success.
  return Outcome::ok(Value::object({{"refused", notice.toJson()}}));
}

}  // namespace qm::core
