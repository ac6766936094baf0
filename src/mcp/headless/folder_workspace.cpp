/*
 * Runs the animation engine over a folder of project files, so an agent can edit them without the
 * desktop app. A tool call has its input checked, the open files are compared with the disk, then
 * the call goes to one of the project tools here or to the engine, and changed documents are
 * written back before the answer is returned. A file's name is also its document id in the engine,
 * and `open_` keeps under that name what the disk is known to hold: the stamp, the saved revision
 * and, for a .lottie file, the package bytes. Comparing with the disk must come before the tool
 * runs and saving after it, because the stamps decide whose content wins.
 */
#include "mcp/headless/folder_workspace.h"

#include <chrono>
#include <cmath>

#include "engine/agent/catalogue.h"
#include "engine/agent/kinds.h"
#include "engine/core/workspace_rules.h"
#include "engine/model/acceptance.h"
#include "engine/model/document.h"
#include "engine/model/dotlottie.h"
#include "engine/model/messages.h"
#include "mcp/headless/lottie_package.h"
#include "shell/base64.h"

namespace qm::mcp::headless {

using json::Value;

namespace {

// 15 * 1024 * 1024 bytes. Imports are measured after base64 decoding, so the encoded text itself
// may be about a third longer.
constexpr std::size_t kMaxFileBytes = 15728640;

// The error shape every refusal here takes. The helpers that load, adopt and save return it as
// well, and a null Value from them means success, so callers test `is_null()`.
Value failure(std::string_view code, std::string message) {
  return Value::object(
      {{"ok", false},
       {"error", Value::object({{"code", std::string(code)}, {"message", std::move(message)}})}});
}
Value success(Value data) { return Value::object({{"ok", true}, {"data", std::move(data)}}); }

const std::string kCloudNeedsDesktop =
    "Cloud projects need the QuillMote desktop app, signed in to an account.";

// The tools a folder cannot run: the platform work they need is the desktop editor's.
const std::map<std::string, std::string, std::less<>>& desktopOnly() {
  // `std::less<>` lets `find` take the tool name as a string_view without building a string first.
  static const std::map<std::string, std::string, std::less<>> tools = {
      {"list_cloud_projects", kCloudNeedsDesktop},
      {"save_project_to_cloud", kCloudNeedsDesktop},
      {"add_image_layer",
       "Importing images needs the QuillMote desktop app, which decodes and prepares them."},
      {"replace_image",
       "Importing images needs the QuillMote desktop app, which decodes and prepares them."},
      {"import_svg",
       "Importing SVG needs the QuillMote desktop app, which reads the SVG with its browser "
       "engine."}};
  return tools;
}

const std::string kCaptureNeedsDesktop =
    "Capturing a preview needs the QuillMote desktop app, which draws the canvas. This server "
    "can play, pause, seek and step.";

// Text of nothing but blanks comes back empty, which the callers treat as having no name.
std::string trimmed(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Changes ASCII letters only; the bytes of multi-byte UTF-8 characters pass through untouched.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The length test has to come first: with a shorter `s` the unsigned subtraction would wrap and
// `substr` would throw.
bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The part of a file name before its extension, without any folder part.
std::string stemOf(std::string_view name) {
  auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // Only the last dot counts: "a/walk.v2.json" gives "walk.v2". Without a dot `rfind` returns npos
  // and the whole name is kept.
  return std::string(name.substr(0, name.rfind('.')));
}

// Steady time does not jump when the system clock is set. Its starting point is arbitrary, so only
// differences between two readings mean anything.
double clockMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// The runner works on `instance_`, so what a command changes can be read from `instance_` directly
// afterwards; the methods below rely on that.
FolderWorkspace::FolderWorkspace(ProjectFolder folder)
    : folder_(std::move(folder)), instance_(clockMs), runner_(instance_) {}

Value FolderWorkspace::tools() const { return agent::toolList(); }

// Commands take and return JSON text. When `ok` comes back false, the text is an error object
// whose `message`, and for tool calls `code`, the callers unpack.
std::string FolderWorkspace::run(std::string_view command, const Value& input, bool& ok) {
  core::CommandAnswer answer = runner_.run(command, json::write(input));
  ok = answer.ok;
  return answer.text;
}

// Returns false when the engine refuses the switch; the active project is then whatever the engine
// left.
bool FolderWorkspace::makeActive(const std::string& file) {
  if (instance_.activeProjectId == file) return true;
  bool ok = false;
  run("switchProject", Value::object({{"id", file}}), ok);
  return ok;
}

// Opens the text as a document and only then files its record, so a refused import leaves `open_`
// without an entry for it.
Value FolderWorkspace::adopt(const std::string& file, std::string_view text, OpenFile record) {
  bool ok = false;
  std::string answer =
      run("openDocumentText", Value::object({{"id", file}, {"text", std::string(text)}}), ok);
  if (!ok) {
    json::ParseResult error = json::parse(answer);
    std::string message(error.value["message"].as_string());
    return failure("IMPORT_FAILED", message.empty() ? "Could not import the animation." : message);
  }
  // Taken after opening, so the revision the opening itself produced counts as saved and a project
  // that was merely read is not written back.
  record.saved = instance_.findDocument(file)->revision;
  open_[file] = std::move(record);
  return Value();
}

// Expects a name with a known project extension, since the result of `format_of` is used
// unchecked. Callers pass names already in `open_` or ones that `valid_name` accepted.
Value FolderWorkspace::load(const std::string& file) {
  std::string error;
  auto read = folder_.read(file, error);
  if (!read) return failure("PROJECT_NOT_FOUND", "No local project matches that ID.");
  OpenFile record;
  record.format = *ProjectFolder::format_of(file);
  // The stamp comes with the bytes that were read, so a later change to the file shows up as a
  // difference in `refresh` or `save`.
  record.stamp = read->stamp;
  if (record.format == FileFormat::json) return adopt(file, read->bytes, std::move(record));
  if (!lottie_packages_supported())
    return failure("IMPORT_FAILED", "This build of quillmote-mcp cannot read .lottie packages.");
  auto animations = read_lottie_package(read->bytes, error);
  if (animations.empty()) return failure("IMPORT_FAILED", error);
  // Only the first animation of a package is edited. Its entry name and the whole package are
  // kept, because `save` puts the edited animation back into those bytes.
  record.entry = animations.front().entry;
  record.package = std::move(read->bytes);
  return adopt(file, animations.front().json, std::move(record));
}

// Drops the document and its record without saving; the file on disk stays as it is. The document
// may already be missing from the engine, in which case only the record goes.
void FolderWorkspace::forget(const std::string& file) {
  bool ok = false;
  if (instance_.findDocument(file)) run("closeProject", Value::object({{"id", file}}), ok);
  open_.erase(file);
}

// Writes the document to its file. With `create` the file is new and there is no stamp to compare;
// otherwise the write goes ahead only while the disk still holds what was last read or written.
// The name must be in `open_` and its document open in the engine.
Value FolderWorkspace::save(const std::string& file, bool create) {
  // A reference into `open_`: `reloadFromDisk` erases this entry, so `record` and `doc` must not
  // be used after it has run.
  OpenFile& record = open_.at(file);
  const core::Document* doc = instance_.findDocument(file);
  std::string text = json::write(doc->project);
  std::string bytes;
  std::string error;
  if (record.format == FileFormat::lottie) {
    auto package = replace_packaged_animation(record.package, record.entry, text, error);
    if (!package) return failure(kSaveFailed, "Could not save the project file: " + error);
    bytes = std::move(*package);
  } else {
    bytes = std::move(text);
  }
  // Copied, because closing and reopening the file can change the engine's active project.
  std::string active = instance_.activeProjectId;
  // Puts the file's own content back in place of the edit that could not be written.
  auto reloadFromDisk = [this, file, active] {
    forget(file);
    if (folder_.stamp(file)) load(file);
    // Goes back to the project that was active before, unless that was this file or it is no
    // longer open.
    if (active != file && instance_.findDocument(active)) makeActive(active);
  };
  if (!create) {
    // The hook runs just before the stamp is read again, so a change it makes to the file is
    // caught by the comparison below.
    if (before_save_) before_save_(file);
    auto now = folder_.stamp(file);
    // A deleted file counts as changed too. There is then nothing to reload, and the project stays
    // closed.
    if (!now || *now != record.stamp) {
      reloadFromDisk();
      return failure(kFileChanged,
                     "The project file changed on disk while the call ran, so its edit was not "
                     "saved. The project now holds the file's content: read it again before "
                     "retrying.");
    }
  }
  FileStamp stamp;
  if (!folder_.write(file, bytes, create, stamp, error)) {
    // A failed creation has no earlier content to return to; the caller closes the document
    // instead.
    if (!create) reloadFromDisk();
    return failure(kSaveFailed, "Could not save the project file: " + error);
  }
  // Without the new stamp the next `refresh` would take this server's own write for a change by
  // someone else.
  record.stamp = stamp;
  record.saved = doc->revision;
  // The next save builds on the package just written, not on the one first read.
  if (record.format == FileFormat::lottie) record.package = std::move(bytes);
  return Value();
}

// Brings open projects in line with the disk and returns the names that differed, including files
// that are gone or could not be loaded again. Whatever the engine held for them is replaced.
std::set<std::string> FolderWorkspace::refresh() {
  std::set<std::string> changed;
  std::string active = instance_.activeProjectId;
  std::vector<std::string> names;
  // The names are copied first because `forget` and `load` erase and insert entries in `open_`,
  // which would invalidate the loop's iterator.
  for (const auto& [name, record] : open_) names.push_back(name);
  for (const std::string& name : names) {
    auto now = folder_.stamp(name);
    if (now && *now == open_.at(name).stamp) continue;
    changed.insert(name);
    forget(name);
    // A file that cannot be read now stays closed; naming it again tries once more.
    if (now) load(name);
  }
  if (!changed.empty() && instance_.findDocument(active)) makeActive(active);
  return changed;
}

// Finds edits by revision rather than by tool, so a tool needs no mark saying that it writes.
// Names are collected first, since a failing `save` alters `open_`.
Value FolderWorkspace::saveChanged() {
  std::vector<std::string> names;
  for (const auto& [name, record] : open_) {
    const core::Document* doc = instance_.findDocument(name);
    if (doc && doc->revision != record.saved) names.push_back(name);
  }
  for (const std::string& name : names) {
    Value error = save(name, false);
    // Stops at the first failure. Later projects still differ from their saved revision, so the
    // next call that gets this far tries them again.
    if (!error.is_null()) return error;
  }
  return Value();
}

// Handles one tool call from start to end. The early returns are refusals made before any tool has
// run; everything else passes through `saveChanged` at the bottom.
Value FolderWorkspace::call(std::string_view name, const Value& raw) {
  const agent::ToolDef* tool = agent::findTool(name);
  if (!tool)
    return failure("UNKNOWN_TOOL", "This editor does not provide " + std::string(name) + ".");
  // Missing arguments are read as an empty object, so a tool without required input can be called
  // with null.
  Value input;
  if (auto e = tool->input.readInput(raw.is_null() ? Value::object() : raw, input))
    return failure(e->code, e->message);

  // Done before the tool runs so that it sees the files' present content; the returned set is
  // needed further down to refuse edits based on the old content.
  std::set<std::string> changed = refresh();
  if (auto it = desktopOnly().find(name); it != desktopOnly().end())
    return failure(kDesktopRequired, it->second);
  if (name == "open_project" && input["source"].as_string() == "cloud")
    return failure(kDesktopRequired, kCloudNeedsDesktop);

  Value answer;
  if (name == "new_animation") {
    answer = newAnimation(input);
  } else if (name == "import_animation") {
    answer = importAnimation(input);
  } else if (name == "list_projects") {
    answer = listProjects(input);
  } else if (name == "open_project") {
    answer = openProject(input);
  } else if (name == "close_project") {
    answer = closeProject(input);
  } else {
    // A call for another project of the folder works on that one: the folder's files are all
    // this server's projects, whichever was used last.
    if (const Value* id = input.find("projectId"); id && id->is_string()) {
      std::string file(id->as_string());
      if (file != instance_.activeProjectId) {
        if (open_.count(file)) {
          makeActive(file);
        } else if (ProjectFolder::valid_name(file) && folder_.stamp(file)) {
          // The name is checked before it is used to look at the disk. An id that matches no file
          // falls through, and the engine answers for it.
          Value error = load(file);
          if (!error.is_null()) return error;
        }
      }
    }
    const std::string& target = instance_.activeProjectId;
    // An edit was planned against content that has just been replaced, so it is refused once.
    // Reading tools go through, and on the next call the stamps match again, so the same edit is
    // accepted.
    if (changed.count(target) && !tool->readOnly)
      return failure(kFileChanged,
                     "The project file changed on disk and was reloaded. Read get_editor_state "
                     "or get_layer_detail again before editing.");
    bool ok = false;
    std::string text =
        run("callTool", Value::object({{"name", std::string(name)}, {"input", input}}), ok);
    json::ParseResult parsed = json::parse(text);
    // The engine's `revision` and `changed` fields are left out of the answer. Its flat error is
    // rewrapped in the shape that `failure` gives.
    answer = ok ? parsed.value.erase("revision").erase("changed")
                : failure(parsed.value["code"].as_string(),
                          std::string(parsed.value["message"].as_string()));
    // `platform` marks an answer that still expects work from the surrounding application, which
    // does not exist here. Such an answer becomes a refusal unless the engine's part was the whole
    // job.
    if (answer["ok"].as_bool() && answer["platform"].as_bool()) {
      // The engine did the whole of preview but the capture, which needs the drawn canvas.
      if (name == "preview" && input["action"].as_string() != "capture")
        answer = success(answer["data"]);
      else if (name == "preview")
        answer = failure(kDesktopRequired, kCaptureNeedsDesktop);
      else
        answer = failure(kDesktopRequired, std::string(name) + " needs the QuillMote desktop app.");
    }
  }
  // Runs even when the tool's answer is a failure, since the document may have changed before it.
  // A save error replaces the answer, so an agent is never told that an unsaved edit succeeded.
  Value error = saveChanged();
  return error.is_null() ? answer : error;
}

// ---- project tools

Value FolderWorkspace::newAnimation(const Value& input) {
  if (instance_.activeDocument() && !input["createAnother"].as_bool())
    return failure("PROJECT_ALREADY_OPEN",
                   "Use get_editor_state to edit the open project. Set createAnother only if the "
                   "user explicitly requests a separate project.");
  std::string nm = trimmed(input["name"].as_string());
  // An untitled name is picked against both the file names in the folder and the titles of open
  // projects, as the two can differ.
  if (nm.empty()) {
    std::vector<std::string> taken;
    for (const std::string& file : folder_.list()) taken.push_back(stemOf(file));
    for (const core::Document& d : instance_.documents)
      taken.emplace_back(d.project["nm"].as_string());
    nm = core::rules::untitledName(taken);
  }
  // The end frame is the rounded product of rate and duration: the defaults give 60 * 2 = 120. A
  // very short one, such as 30 * 0.01 = 0.3, rounds to 0 and is raised to 1 so that the animation
  // has a frame.
  double fps = input["fps"].as_number(60);
  double duration = input["durationSec"].as_number(2);
  Value project = model::createProject()
                      .set("nm", nm)
                      .set("w", input["width"].as_number(512))
                      .set("h", input["height"].as_number(512))
                      .set("fr", fps)
                      .set("op", std::max(1.0, std::round(fps * duration)));
  std::string file = folder_.unused_name(nm, ".json");
  bool ok = false;
  std::string answer = run("openDocument", Value::object({{"id", file}, {"project", project}}), ok);
  if (!ok)
    return failure("INVALID_INPUT", std::string(json::parse(answer).value["message"].as_string()));
  // The empty stamp and zero revision only hold the place: `save` with `create` does not compare
  // the stamp and fills in both once the file is written.
  open_[file] = OpenFile{FileFormat::json, {}, 0, {}, {}};
  Value error = save(file, true);
  // Without this the engine would keep a project that has no file behind it.
  if (!error.is_null()) {
    forget(file);
    return error;
  }
  return agent::callTool(instance_, "get_editor_state", Value::object());
}

Value FolderWorkspace::importAnimation(const Value& input) {
  std::string fileName = trimmed(input["fileName"].as_string());
  // Holds the whole file name in lower case, so "Walk.JSON" is accepted; the original spelling is
  // kept for naming the project.
  std::string extension = lower(fileName);
  bool lottie = endsWith(extension, ".lottie");
  bool hasJson = input.contains("json"), hasBase64 = input.contains("base64");
  // `hasJson == hasBase64` is true when both or neither are given, so exactly one source gets
  // through, and a .lottie file must come as base64.
  if ((!lottie && !endsWith(extension, ".json")) || hasJson == hasBase64 || (lottie && hasJson))
    return failure("INVALID_FILE",
                   "Use a .json or .lottie file name. Supply json for a JSON file or base64 for "
                   "either format.");
  std::string bytes;
  if (hasJson) {
    bytes = std::string(input["json"].as_string());
    if (bytes.size() > kMaxFileBytes)
      return failure("INVALID_FILE", "The project file must contain at most 15 MB.");
  } else {
    auto decoded = decode_base64(input["base64"].as_string());
    if (!decoded) return failure("INVALID_FILE", "Supply valid base64-encoded file bytes.");
    if (decoded->empty() || decoded->size() > kMaxFileBytes)
      return failure("INVALID_FILE", "The file must contain at most 15 MB.");
    bytes = std::move(*decoded);
  }
  // Every animation is read before any file is written, so a bad one adds nothing. Names and
  // repairs are the engine's, as when the editor imports the same file.
  std::vector<Value> projects;
  if (lottie) {
    if (!lottie_packages_supported())
      return failure("IMPORT_FAILED", "This build of quillmote-mcp cannot read .lottie packages.");
    std::string error;
    std::vector<Value> animations;
    for (auto& animation : read_lottie_package(bytes, error)) {
      json::ParseResult parsed = json::parse(animation.json);
      // Animations in the package that do not parse are passed over; the import is refused only
      // when none is left.
      if (parsed) animations.push_back(parsed.value);
    }
    if (animations.empty())
      return failure("IMPORT_FAILED", error.empty() ? "Could not import the animation." : error);
    projects = model::importPackageAnimations(animations, fileName).projects;
    if (projects.empty()) return failure("IMPORT_FAILED", "Could not import the animation.");
  } else {
    model::LottieImport imported = model::importLottieText(bytes);
    if (!imported.ok())
      return failure("IMPORT_FAILED",
                     imported.notice.empty() ? "Could not import the animation." : imported.notice);
    projects.push_back(imported.project->set(
        "nm", model::importedProjectName((*imported.project)["nm"], fileName, 1, 1)));
  }
  // Each animation becomes a .json project of its own, also when it came from a .lottie package.
  std::string stem = stemOf(fileName);
  json::ArrayBuilder ids;
  std::string first;
  for (const Value& project : projects) {
    // Asked anew for each project, after the previous file was written, so animations sharing one
    // stem get different file names.
    std::string file = folder_.unused_name(stem, ".json");
    bool ok = false;
    std::string answer =
        run("openDocument", Value::object({{"id", file}, {"project", project}}), ok);
    if (!ok)
      return failure("IMPORT_FAILED",
                     std::string(json::parse(answer).value["message"].as_string()));
    open_[file] = OpenFile{FileFormat::json, {}, 0, {}, {}};
    Value error = save(file, true);
    if (!error.is_null()) {
      forget(file);
      return error;
    }
    if (first.empty()) first = file;
    ids.push(Value(file));
  }
  // Each opening can move the active project, so the first animation is chosen explicitly at the
  // end.
  makeActive(first);
  const Value& nm = instance_.documentProject()["nm"];
  return success(agent::withScope(instance_, {{Value("projectIds"), ids.build()},
                                              {Value("name"), nm.is_string() ? nm : Value("")}}));
}

// Lists the open projects in the engine's order, then the folder's files that are not open. Names
// are looked up only for the requested page, so closed files outside it are not read.
Value FolderWorkspace::listProjects(const Value& input) {
  std::vector<std::string> order;
  for (const core::Document& d : instance_.documents) order.push_back(d.id);
  for (const std::string& file : folder_.list())
    if (!open_.count(file)) order.push_back(file);
  agent::Page page = agent::page(order.size(), agent::offsetOf(input, "offset"));
  json::ArrayBuilder projects;
  for (std::size_t i = page.begin; i < page.end; ++i) {
    const std::string& file = order[i];
    std::string name;
    bool open = open_.count(file) > 0;
    if (const core::Document* d = instance_.findDocument(file)) {
      name = std::string(d->project["nm"].as_string());
    } else {
      // A closed file's name is read from it; one that cannot be read shows untitled.
      std::string error;
      if (auto read = folder_.read(file, error)) {
        std::string text = std::move(read->bytes);
        if (*ProjectFolder::format_of(file) == FileFormat::lottie) {
          auto animations = read_lottie_package(text, error);
          text = animations.empty() ? std::string() : animations.front().json;
        }
        json::ParseResult parsed = json::parse(text);
        if (parsed) name = std::string(parsed.value["nm"].as_string());
      }
    }
    // Covers unreadable files as well as titles that are empty or all blanks.
    if (trimmed(name).empty()) name = model::tr("\u672a\u547d\u540d\u9879\u76ee");
    projects.push(Value::object({{"projectId", file},
                                 {"name", name},
                                 {"open", open},
                                 {"syncState", "local"},
                                 {"cloudProjectId", Value()},
                                 {"cloudVersion", Value()}}));
  }
  std::string active = instance_.activeProjectId;
  // `projectCount` counts every project, not just this page's, and `activeProjectId` is null when
  // nothing is open.
  return success(Value::object({{"activeProjectId", active.empty() ? Value() : Value(active)},
                                {"projectCount", static_cast<double>(order.size())},
                                {"nextOffset", page.next},
                                {"projects", projects.build()}}));
}

Value FolderWorkspace::openProject(const Value& input) {
  std::string id(input["id"].as_string());
  // A project that is already open is not read again: `refresh` has compared it with the disk
  // earlier in the same call.
  if (!open_.count(id)) {
    if (!ProjectFolder::valid_name(id) || !folder_.stamp(id))
      return failure("PROJECT_NOT_FOUND", "No local project matches that ID.");
    Value error = load(id);
    if (!error.is_null()) return error;
  }
  makeActive(id);
  // An open project may still have a composition path set from earlier work; opening it by name
  // starts with an empty one.
  if (!instance_.state.compPath.empty()) instance_.setCompPath({});
  const Value& nm = instance_.documentProject()["nm"];
  return success(agent::withScope(instance_, {{Value("name"), nm.is_string() ? nm : Value("")}}));
}

Value FolderWorkspace::closeProject(const Value& input) {
  std::string id(input["projectId"].as_string());
  if (!open_.count(id))
    return failure("PROJECT_NOT_OPEN", "Choose an open tab from list_projects.");
  // Every change is on disk already: each call is saved before it is answered.
  forget(id);
  // Read after closing, so it names the project the engine moved to, or null if that was the last
  // one.
  std::string active = instance_.activeProjectId;
  return success(Value::object({{"projectId", id},
                                {"kept", true},
                                {"activeProjectId", active.empty() ? Value() : Value(active)}}));
}

}  // namespace qm::mcp::headless
