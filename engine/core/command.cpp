/*
 * Keeps command definitions in registration order with an index by name, and runs one of them on
 * an instance, JSON text in and JSON text out. A run finds the definition, tries the memo for
 * anything but an action, parses and checks the input, then calls the handler and writes its
 * answer. A failing step returns at once with the error as JSON and leaves the memo as it was.
 */
#include "engine/core/command.h"

#include "engine/core/instance.h"

namespace qm::core {

void CommandRegistry::add(CommandDef def) {
  auto it = index_.find(def.name);
  if (it != index_.end()) {
    // A repeated name replaces the definition in its old slot, so the order and the index stay
    // valid.
    defs_[it->second] = std::move(def);
    return;
  }
  // The index entry goes first: the move below may empty def.name, and the size before the push is
  // the new element's position.
  index_.emplace(def.name, defs_.size());
  defs_.push_back(std::move(def));
}

const CommandDef* CommandRegistry::find(std::string_view name) const {
  auto it = index_.find(name);
  // The pointer leads into defs_, so it must not be kept across a later add, which may move the
  // elements.
  return it == index_.end() ? nullptr : &defs_[it->second];
}

Value CommandRegistry::describe() const {
  json::ArrayBuilder list(defs_.size());
  for (const CommandDef& d : defs_) {
    const char* kind = d.kind == CommandKind::Action  ? "action"
                       : d.kind == CommandKind::Query ? "query"
                                                      : "scene";
    list.push(Value::object({{"name", d.name},
                             {"kind", kind},
                             {"summary", d.summary},
                             {"input", d.input.schema()},
                             {"result", d.resultType}}));
  }
  return list.build();
}

CommandAnswer CommandRunner::run(std::string_view name, std::string_view inputText) {
  const CommandDef* def = registry_.find(name);
  if (!def) {
    Error e{kInvalidInput, "Unknown engine command \"" + std::string(name) + "\".", ""};
    return {false, json::write(e.toJson())};
  }
  // Memoised queries answer from the memo when nothing they read has moved.
  std::uint64_t revision =
      def->kind == CommandKind::Scene ? instance_.contentRevision() : instance_.revision();
  if (def->kind != CommandKind::Action) {
    auto it = memo_.find(name);
    // Inputs are compared as text, so the same JSON with other spacing misses and runs the handler
    // again.
    if (it != memo_.end() && it->second.revision == revision && it->second.input == inputText)
      return {true, it->second.text};
  }
  Value raw = Value::object();
  if (!inputText.empty()) {
    json::ParseResult parsed = json::parse(inputText);
    if (!parsed) {
      Error e{kInvalidInput, "input is not JSON: " + parsed.error->message, "input"};
      return {false, json::write(e.toJson())};
    }
    raw = parsed.value;
  }
  Value input;
  if (auto e = def->input.readInput(raw, input)) return {false, json::write(e->toJson())};
  std::uint64_t before = instance_.revision();
  Outcome out = def->run(instance_, input);
  if (out.failed()) return {false, json::write(out.error->toJson())};
  if (def->kind == CommandKind::Action) {
    // The revision fields need an object to sit in, so a bare 5 becomes {"value": 5} first.
    Value result = out.value.is_object() ? out.value : Value::object({{"value", out.value}});
    // Both revisions, so the page learns what moved without asking again.
    result = result.set("revision", static_cast<double>(instance_.revision()))
                 .set("contentRevision", static_cast<double>(instance_.contentRevision()))
                 .set("changed", instance_.revision() != before && !result.contains("refused"));
    return {true, json::write(result)};
  }
  std::string text = out.text ? std::move(*out.text) : json::write(out.value);
  // One entry per name: a call with other input overwrites the last answer.
  memo_[std::string(name)] = Memo{revision, std::string(inputText), text};
  return {true, std::move(text)};
}

}  // namespace qm::core
