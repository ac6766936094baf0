/*
 * Decides whether a project operation may go ahead and reports what it needs to know. Projects
 * come from two places, the open documents and the recent entries, and an id found in both counts
 * as open, so the document's current data wins. List, open, close and save pass through
 * workspaceAccess first, while creating a project has its own gate. The results are plain facts:
 * no project is opened, closed or saved here.
 */
#include "engine/agent/project_workspace.h"

#include <cmath>

#include "engine/agent/kinds.h"
#include "engine/core/instance.h"
#include "engine/i18n/catalogue.h"
#include "engine/model/json_access.h"

namespace qm::agent {

namespace {

ToolOutcome failed(const Error& e) { return toolError(e.code, e.message); }

bool editorShown(const Instance& in) {
  return !in.state.launcherShown && in.workspaceReady && in.activeDocument() != nullptr;
}

const core::Document* openDocument(const Instance& in, std::string_view id) {
  for (const core::Document& d : in.documents)
    if (d.id == id) return &d;
  return nullptr;
}

// An entry whose project is open is passed over, so callers must look among the open documents
// first.
const Value* keptEntry(const Instance& in, std::string_view id) {
  for (const Value& r : in.recentDocuments.items())
    if (r["id"].as_string() == id && !openDocument(in, id)) return &r;
  return nullptr;
}

// One project as list_projects shows it; `cloud` is the stored link (with
// `dirty` inside).
Value projectEntry(std::string_view id, const Value& name, bool open, const Value& cloud) {
  std::string shown(name.as_string());
  if (shown.empty()) shown = i18n::active().translate("未命名项目");
  // A link counts only with a string id; without one the project is local even if dirty is set.
  bool linked = cloud.is_object() && cloud["id"].is_string();
  std::string sync = !linked ? "local" : cloud["dirty"].as_bool() ? "cloud-dirty" : "cloud";
  return Value::object({{"projectId", Value(id)},
                        {"name", Value(shown)},
                        {"open", open},
                        {"syncState", Value(sync)},
                        {"cloudProjectId", linked ? cloud["id"] : Value()},
                        {"cloudVersion", linked ? cloud["version"] : Value()}});
}

// Documents hold the dirty flag beside the link, while recent entries hold it inside. Putting it
// into a copy lets projectEntry read both alike.
Value storedLink(const core::Document& d) {
  if (!d.cloud.is_object()) return Value();
  return d.cloudDirty ? d.cloud.set("dirty", true) : d.cloud;
}

}  // namespace

std::optional<Error> workspaceAccess(const Instance& in, bool busy) {
  // Comes before the launcher test, so an open dialog blocks an operation there too. Listing
  // passes busy as false and skips both this test and the cloud save test below.
  if (busy && in.state.modalOpen)
    return Error{"EDITOR_BUSY",
                 "Finish the active workspace operation or close the dialog, then try again.", ""};
  if (in.state.launcherShown) return std::nullopt;
  if (auto e = resolveEditor(in, nullptr, busy)) return e;
  if (busy && in.state.cloudSaving)
    return Error{"EDITOR_BUSY", "Wait for the current cloud save to finish.", ""};
  return std::nullopt;
}

ToolOutcome listProjects(Instance& in, const Value& input) {
  if (auto e = workspaceAccess(in, false)) return failed(*e);
  std::vector<Value> all;
  for (const core::Document& d : in.documents)
    all.push_back(projectEntry(d.id, d.project["nm"], true, storedLink(d)));
  for (const Value& r : in.recentDocuments.items())
    if (!openDocument(in, r["id"].as_string()))
      all.push_back(projectEntry(r["id"].as_string(), r["name"], false, r["cloud"]));
  // Offsets run over the joined list: with 3 open and 5 kept projects, projectCount is 8 and the
  // kept ones start at offset 3.
  Page p = page(all.size(), offsetOf(input, "offset"));
  json::ArrayBuilder list(p.end - p.begin);
  for (std::size_t i = p.begin; i < p.end; ++i) list.push(all[i]);
  return ToolOutcome::ok(Value::object(
      {{"activeProjectId", in.activeProjectId.empty() ? Value() : Value(in.activeProjectId)},
       {"projectCount", static_cast<double>(all.size())},
       {"nextOffset", p.next},
       {"projects", list.build()}}));
}

ToolOutcome newAnimationPart(Instance& in, const Value& input) {
  // From the launcher a new project needs no further check. Otherwise a shown editor needs
  // createAnother, and resolveEditor must then accept the state.
  if (!in.state.launcherShown) {
    if (editorShown(in) && !input["createAnother"].as_bool())
      return toolError("PROJECT_ALREADY_OPEN",
                       "Use get_editor_state to edit the open project. Set createAnother only if "
                       "the user explicitly requests a separate project.");
    if (auto e = resolveEditor(in, nullptr, true)) return failed(*e);
  }
  double fps = input["fps"].as_number(60);
  double seconds = input["durationSec"].as_number(2);
  std::vector<json::Member> members;
  if (const Value* name = input.find("name")) {
    std::string_view n = name->as_string();
    while (!n.empty() && std::isspace(static_cast<unsigned char>(n.front()))) n.remove_prefix(1);
    while (!n.empty() && std::isspace(static_cast<unsigned char>(n.back()))) n.remove_suffix(1);
    // A name of only spaces is still passed on, as an empty string; a name left out adds no
    // member.
    members.push_back({Value("name"), Value(n)});
  }
  members.push_back({Value("width"), Value(input["width"].as_number(512))});
  members.push_back({Value("height"), Value(input["height"].as_number(512))});
  members.push_back({Value("fps"), Value(fps)});
  // At 60 fps and 2 seconds this is 120 frames. 24 fps for 0.01 seconds rounds to 0 and is raised
  // to 1, so there is at least one frame.
  members.push_back({Value("totalFrames"), Value(std::max(1.0, std::round(fps * seconds)))});
  return ToolOutcome::ok(Value::object(std::move(members)));
}

ToolOutcome openProjectPart(Instance& in, const Value& input) {
  if (auto e = workspaceAccess(in, true)) return failed(*e);
  if (input["source"].as_string() == "cloud") return ToolOutcome::ok(Value::object());
  std::string_view id = input["id"].as_string();
  bool open = openDocument(in, id) != nullptr;
  if (!open && !keptEntry(in, id))
    return toolError("PROJECT_NOT_FOUND", "No local project matches that ID.");
  return ToolOutcome::ok(Value::object({{"open", open}}));
}

ToolOutcome closeProjectPart(Instance& in, const Value& input) {
  if (auto e = workspaceAccess(in, true)) return failed(*e);
  // workspaceAccess also passes in the launcher, so the editor has to be tested separately.
  if (!editorShown(in) || !openDocument(in, input["projectId"].as_string()))
    return toolError("PROJECT_NOT_OPEN", "Choose an open tab from list_projects.");
  return ToolOutcome::ok(Value::object());
}

ToolOutcome saveProjectPart(Instance& in, const Value& input) {
  if (auto e = workspaceAccess(in, true)) return failed(*e);
  std::string_view id = input["projectId"].as_string();
  const core::Document* doc = openDocument(in, id);
  const Value* kept = doc ? nullptr : keptEntry(in, id);
  if (!doc && !kept) return toolError("PROJECT_NOT_FOUND", "No local project matches that ID.");
  // Differing contains results mean that only one of the pair was given. createCopy is refused
  // together with a cloud target but allowed alone.
  if (input.contains("cloudProjectId") != input.contains("expectedVersion") ||
      (input.contains("cloudProjectId") && input["createCopy"].as_bool()))
    return invalidInput(
        "Use cloudProjectId and expectedVersion together, or request a separate copy.");
  // One of doc and kept is non-null by now, so the dereference holds.
  Value name = doc ? doc->project["nm"] : (*kept)["name"];
  return ToolOutcome::ok(Value::object({{"name", name.is_string() ? name : Value("")},
                                        {"open", doc != nullptr},
                                        {"cloud", doc ? storedLink(*doc) : (*kept)["cloud"]}}));
}

}  // namespace qm::agent
