// The document value's own commands, and the engine's version.
#include "engine/commands/table.h"
#include "engine/json/value.h"

#ifndef QM_ENGINE_VERSION
// Used only when the build does not define the version itself; the "version" command reports it.
#define QM_ENGINE_VERSION "0.0.0"
#endif

namespace qm::engine {

namespace {

CommandResult roundtrip(std::string_view input, int indent) {
  json::ParseResult parsed = json::parse(input);
  if (!parsed) return CommandResult::failure(parsed.error->message);
  json::WriteOptions options;
  options.indent = indent;
  std::string out;
  // A size guess to avoid regrowing the string. For 800 bytes of input, compact output reserves
  // 800 + 100 + 16 = 916 and indented output 800 + 800 + 16 = 1616.
  out.reserve(input.size() + input.size() / (indent ? 1 : 8) + 16);
  json::write_to(out, parsed.value, options);
  return CommandResult::success(std::move(out));
}

}  // namespace

void register_json_commands(CommandTable& table) {
  table.add("version", [](std::string_view) {
    json::Value v = json::Value::object({{"engine", QM_ENGINE_VERSION}});
    return CommandResult::success(json::write(v));
  });
  // Input: any JSON text. Output: the same value as JSON.stringify writes it.
  table.add("json.roundtrip", [](std::string_view input) { return roundtrip(input, 0); });
  table.add("json.pretty", [](std::string_view input) { return roundtrip(input, 2); });
  // commands() is called when the command runs, not while it is being registered. Calling it
  // during registration would re-enter the initialisation of the very table being built. The list
  // covers the stateless commands only.
  table.add("commands", [](std::string_view) {
    json::ArrayBuilder names;
    for (const std::string& name : commands().names()) names.push(json::Value(name));
    return CommandResult::success(json::write(names.build()));
  });
}

}  // namespace qm::engine
