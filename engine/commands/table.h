// The engine's command table: every operation the editor page (through
// WebAssembly) or a native tool may call, by name, JSON text in, JSON text out.
//
// Two kinds live here: the stateless document commands (`json.*`, `model.*`,
// `i18n.*`), which take a whole value and answer a new one, and the instance
// commands (engine/core), which act on the one engine instance the page
// creates. run() dispatches to both; every module is registered explicitly in
// table.cpp.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::engine {

struct CommandResult {
  bool ok = true;
  std::string text;  // JSON text on success, an English sentence on failure

  static CommandResult success(std::string json) { return {true, std::move(json)}; }
  static CommandResult failure(std::string message) { return {false, std::move(message)}; }
};

using Command = std::function<CommandResult(std::string_view input)>;

class CommandTable {
 public:
  // A second registration under the same name replaces the first.
  void add(std::string name, Command command) { commands_[std::move(name)] = std::move(command); }

  bool contains(std::string_view name) const { return commands_.find(name) != commands_.end(); }

  // Never throws: a command's exception becomes a failure.
  CommandResult run(std::string_view name, std::string_view input) const {
    auto it = commands_.find(name);
    if (it == commands_.end())
      return CommandResult::failure("Unknown engine command \"" + std::string(name) + "\".");
    try {
      return it->second(input);
    } catch (const std::exception& e) {
      return CommandResult::failure(std::string("Engine command \"") + std::string(name) +
                                    "\" failed: " + e.what());
    } catch (...) {
      return CommandResult::failure("Engine command \"" + std::string(name) + "\" failed.");
    }
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    out.reserve(commands_.size());
    for (const auto& [name, command] : commands_) out.push_back(name);
    return out;
  }

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// The table with every stateless command, built on first use.
const CommandTable& commands();

// Runs a command by name: an instance command on the process's engine
// instance, else a stateless one. A failure's text is the JSON error object
// {code, message, field?}.
CommandResult run(std::string_view name, std::string_view input);

// Drops the engine instance (a fresh one is made on the next instance command).
void resetInstance();

}  // namespace qm::engine
