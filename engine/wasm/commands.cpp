/*
 * Builds the process-wide command table on first use, JSON commands before module commands, and
 * returns it read-only afterwards.
 */
#include "engine/wasm/commands.h"

#include "engine/wasm/command_modules.h"

namespace qm::engine {

void register_json_commands(CommandTable& table);

const CommandTable& commands() {
  static const CommandTable table = [] {
    CommandTable t;
    register_json_commands(t);
    register_module_commands(t);
    return t;
  }();
  return table;
}

}  // namespace qm::engine
