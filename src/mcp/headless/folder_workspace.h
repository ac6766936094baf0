// The engine instance of a headless agent server over a folder of project files: the folder's
// files are its projects, every tool runs on the same engine code as in the editor page, and
// each call that changed a project is saved back to its file before the call is answered.
//
// Files are the truth: before a call, a project whose file changed on disk is reloaded from it
// (and an edit aimed at it is refused, so the agent reads the new content first); a write is
// refused when the file changed while the call ran. Not thread-safe: one caller at a time.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "engine/core/command.h"
#include "engine/core/instance.h"
#include "engine/json/value.h"
#include "mcp/headless/project_folder.h"

namespace qm::mcp::headless {

// The coded error of a tool that only the desktop editor can run here.
inline constexpr std::string_view kDesktopRequired = "DESKTOP_REQUIRED";
// A project file changed on disk under a call (reloaded, edit refused or not saved).
inline constexpr std::string_view kFileChanged = "FILE_CHANGED";
inline constexpr std::string_view kSaveFailed = "SAVE_FAILED";

class FolderWorkspace {
 public:
  explicit FolderWorkspace(ProjectFolder folder);

  // The tool catalogue as the editor registers it: [{name, description, inputSchema,
  // annotations}] in catalogue order.
  json::Value tools() const;

  // One call: {ok: true, data} or {ok: false, error: {code, message}}.
  json::Value call(std::string_view name, const json::Value& input);

  const ProjectFolder& folder() const { return folder_; }
  // Runs just before a changed project is written (tests use it to change the file under a
  // call, which otherwise only another process can do at that moment).
  void set_before_save(std::function<void(const std::string& file)> hook) {
    before_save_ = std::move(hook);
  }
  std::size_t open_count() const { return open_.size(); }

 private:
  struct OpenFile {
    FileFormat format = FileFormat::json;
    FileStamp stamp;          // the file as last read or written
    std::uint64_t saved = 0;  // the document revision that file holds
    std::string package;      // .lottie: the package bytes last read or written
    std::string entry;        // .lottie: the animation's entry in the package
  };

  // The project tools, answered from the folder.
  json::Value newAnimation(const json::Value& input);
  json::Value importAnimation(const json::Value& input);
  json::Value listProjects(const json::Value& input);
  json::Value openProject(const json::Value& input);
  json::Value closeProject(const json::Value& input);

  // Opens a folder file as a project (not made active); the error envelope, or null.
  json::Value load(const std::string& file);
  // Puts a document into the instance under `file`, active; the error envelope, or null.
  json::Value adopt(const std::string& file, std::string_view text, OpenFile record);
  // Writes the project's document to its file; the error envelope, or null.
  json::Value save(const std::string& file, bool create);
  // Drops a project from the instance; the previously active one stays active when it can.
  void forget(const std::string& file);
  // Reloads open projects whose files changed on disk; returns the ids that were reloaded or
  // are gone.
  std::set<std::string> refresh();
  // Saves every open project the call changed; the error envelope, or null.
  json::Value saveChanged();
  bool makeActive(const std::string& file);
  std::string run(std::string_view command, const json::Value& input, bool& ok);

  ProjectFolder folder_;
  core::Instance instance_;
  core::CommandRunner runner_;
  std::map<std::string, OpenFile, std::less<>> open_;
  std::function<void(const std::string&)> before_save_;
};

}  // namespace qm::mcp::headless
