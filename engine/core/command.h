// Engine commands on the instance: each is declared once, with its name, its
// input (a field spec), its handler and the TypeScript type of its result.
// The page's typed facade is generated from these declarations, so the page
// cannot call a command with the wrong shape.
//
// Actions answer {revision, changed, ...result}: `changed` says whether any
// state moved, and a change that changes nothing records no undo step. An
// expected refusal answers `refused` (the notice key) with `changed` false.
// Queries answer their value and are memoised per revision.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/fields.h"

namespace qm::core {

class Instance;

enum class CommandKind {
  Action,  // may change state
  Query,   // reads state; memoised per revision
  Scene,   // reads the shown composition; memoised per content revision
};

struct CommandDef {
  std::string name;
  std::string summary;  // one line for the generated declarations
  CommandKind kind = CommandKind::Action;
  FieldSpec input = field::object({});
  // The TypeScript type of the result (for actions: the fields beside
  // `revision` and `changed`), e.g. "{ ids: number[] }".
  std::string resultType = "{}";
  std::function<Outcome(Instance&, const Value& input)> run;
};

class CommandRegistry {
 public:
  void add(CommandDef def);
  const CommandDef* find(std::string_view name) const;
  const std::vector<CommandDef>& all() const { return defs_; }
  // [{name, kind, summary, input (JSON Schema), result (TypeScript)}], in registration order.
  Value describe() const;

 private:
  std::vector<CommandDef> defs_;
  std::map<std::string, std::size_t, std::less<>> index_;
};

// Every instance command, registered explicitly by each family. Assembled in
// engine/commands, which also adds the families built on the core (the agent
// tools), so the core depends on none of them.
const CommandRegistry& instanceCommands();

// The families (one file each under engine/core/commands/).
void registerWorkspaceCommands(CommandRegistry& registry);
void registerHistoryCommands(CommandRegistry& registry);
void registerSelectionCommands(CommandRegistry& registry);
void registerQueryCommands(CommandRegistry& registry);
void registerLayerCommands(CommandRegistry& registry);
void registerStructureCommands(CommandRegistry& registry);
void registerKeyframeCommands(CommandRegistry& registry);
void registerPathCommands(CommandRegistry& registry);
void registerImportCommands(CommandRegistry& registry);
void registerCanvasCommands(CommandRegistry& registry);
void registerPersistenceCommands(CommandRegistry& registry);
void registerTimelineCommands(CommandRegistry& registry);
void registerPanelCommands(CommandRegistry& registry);
void registerTimelineKeyCommands(CommandRegistry& registry);
void registerEasingCommands(CommandRegistry& registry);
void registerExportCommands(CommandRegistry& registry);
void registerPanelContentCommands(CommandRegistry& registry);
void registerPanelTextCommands(CommandRegistry& registry);
void registerPanelGradientCommands(CommandRegistry& registry);
void registerPanelGeometryCommands(CommandRegistry& registry);
void registerPanelPaintCommands(CommandRegistry& registry);
void registerPanelShapeEffectCommands(CommandRegistry& registry);
void registerPanelMaskCommands(CommandRegistry& registry);
void registerLauncherCommands(CommandRegistry& registry);
void registerPanelEffectCommands(CommandRegistry& registry);
void registerTextOverlayCommands(CommandRegistry& registry);

// Runs a command on the instance: JSON text in; the answer text and whether it
// succeeded out (on failure the text is the error object {code, message, field?}).
struct CommandAnswer {
  bool ok = true;
  std::string text;
};

class CommandRunner {
 public:
  explicit CommandRunner(Instance& instance, const CommandRegistry& registry = instanceCommands())
      : instance_(instance), registry_(registry) {}
  bool handles(std::string_view name) const { return registry_.find(name) != nullptr; }
  CommandAnswer run(std::string_view name, std::string_view inputText);

 private:
  struct Memo {
    std::uint64_t revision = 0;
    std::string input;
    std::string text;
  };
  Instance& instance_;
  const CommandRegistry& registry_;
  std::map<std::string, Memo, std::less<>> memo_;
};

}  // namespace qm::core
