// The engine's command table: every operation the editor page (through
// WebAssembly) or a native tool may call, by name, JSON text in, JSON text out.
//
// A module adds its commands with a registration function
//
//   namespace qm::model { void register_commands(qm::engine::CommandTable& table); }
//
// and announces it in its CMakeLists.txt (library, then function):
//
//   set_property(GLOBAL APPEND PROPERTY QM_ENGINE_COMMANDS
//                "qm_engine_model|qm::model::register_commands")
//   target_link_libraries(qm_engine_model PUBLIC qm_engine_command_table)
//
// engine/wasm links every announced library into the WebAssembly module and
// into the native runner, so both expose exactly the same table.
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

// The table with every linked module's commands, built on first use.
const CommandTable& commands();

}  // namespace qm::engine
