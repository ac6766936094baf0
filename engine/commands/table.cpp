/*
 * Routes a command name to one of two places. Names in the instance registry run on a single
 * engine session, which is created on first need and lives until resetInstance drops it; other
 * names go to the stateless table, itself built once. Failures that start here or in the stateless
 * table leave as JSON error text.
 */
#include "engine/commands/table.h"

#include <memory>

#include "engine/core/command.h"
#include "engine/core/instance.h"

namespace qm::i18n {
void register_commands(engine::CommandTable& table);
}
namespace qm::model {
void register_document_commands(engine::CommandTable& table);
void register_anim_commands(engine::CommandTable& table);
void register_package_commands(engine::CommandTable& table);
}  // namespace qm::model

namespace qm::engine {

void register_json_commands(CommandTable& table);

const CommandTable& commands() {
  static const CommandTable table = [] {
    CommandTable t;
    register_json_commands(t);
    i18n::register_commands(t);
    model::register_document_commands(t);
    model::register_anim_commands(t);
    model::register_package_commands(t);
    return t;
  }();
  return table;
}

namespace {

// The order of the members matters: the runner is constructed from the instance, so the instance
// must be declared first.
struct EngineSession {
  core::Instance instance;
  core::CommandRunner runner{instance};
};

std::unique_ptr<EngineSession>& session() {
  static std::unique_ptr<EngineSession> s;
  return s;
}

std::string errorText(std::string code, std::string message) {
  return json::write(core::Error{std::move(code), std::move(message), {}}.toJson());
}

}  // namespace

void resetInstance() { session().reset(); }

CommandResult run(std::string_view name, std::string_view input) {
  // Only an instance command creates the session, so stateless commands can run without one.
  if (core::instanceCommands().find(name)) {
    if (!session()) session() = std::make_unique<EngineSession>();
    core::CommandAnswer answer = session()->runner.run(name, input);
    return {answer.ok, std::move(answer.text)};
  }
  if (!commands().contains(name))
    return CommandResult::failure(
        errorText(core::kInvalidInput, "Unknown engine command \"" + std::string(name) + "\"."));
  CommandResult r = commands().run(name, input);
  // A stateless command fails with a plain sentence, which is wrapped here into the JSON error
  // object that callers of run expect.
  if (!r.ok) r.text = errorText("ENGINE_ERROR", r.text);
  return r;
}

}  // namespace qm::engine
