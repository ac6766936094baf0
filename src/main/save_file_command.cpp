/*
 * Writes contents supplied by the page to a file the user picks. Reading the arguments yields a
 * complete request, with the dialog's parameters and the decoded bytes, before the dialog opens,
 * so malformed contents are refused without asking the user anything. The command body then passes
 * the dialog part to `choose`, and its callback answers an error or a cancel directly or starts a
 * detached thread that writes the bytes and answers. Request and reply are shared pointers so that
 * both last until that thread is done.
 */
#include "main/save_file_command.h"

#include <boost/json/object.hpp>
#include <memory>
#include <thread>

#include "main/file_write.h"
#include "shell/base64.h"
#include "shell/file_names.h"

namespace qm {

namespace {
constexpr std::string_view kDefaultTitle = "Save";

// Takes 1 to 16 ASCII letters, digits, `_` or `-`; "json" passes, while ".json", "tar.gz" and "*"
// do not.
bool plain_extension(std::string_view text) {
  if (text.empty() || text.size() > 16) return false;
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-'))
      return false;
  return true;
}

std::string optional_text(const ArgReader& args, std::string_view name) {
  return args.optional(name) ? args.string(name) : std::string();
}
}  // namespace

SaveFileRequest read_save_file_request(const ArgReader& args) {
  SaveFileRequest request;
  shell::SaveDialogSpec& dialog = request.dialog;
  const std::string suggested = args.string("suggestedName");
  dialog.filter_name = args.string("filterName");
  if (dialog.filter_name.empty()) args.fail("filterName", "it must not be empty");
  const auto& extensions = args.array("extensions");
  if (extensions.empty()) args.fail("extensions", "it must name at least one extension");
  for (const auto& extension : extensions) {
    if (!extension.is_string() || !plain_extension(extension.get_string()))
      args.fail("extensions", "it must list extensions such as \"json\", without dots");
    dialog.extensions.emplace_back(extension.get_string());
  }
  dialog.mime_type = optional_text(args, "mimeType");
  dialog.title = optional_text(args, "title");
  if (dialog.title.empty()) dialog.title = kDefaultTitle;
  // Must follow the loop above: extensions[0] exists because an empty list has already thrown.
  // With "json" first, the fallback passed is "untitled.json".
  dialog.suggested_name = shell::plain_file_name(suggested, "untitled." + dialog.extensions[0]);

  const bool text = args.optional("text") != nullptr, base64 = args.optional("base64") != nullptr;
  // The flags are equal when both arguments or neither came. With both, the error names base64;
  // with neither, it names text.
  if (text == base64)
    args.fail(text ? "base64" : "text",
              text ? "it cannot come with text" : "it is missing (or give base64 instead)");
  if (text) {
    request.bytes = args.string("text");
  } else {
    auto decoded = decode_base64(args.string("base64"));
    if (!decoded) args.fail("base64", "it must be padded standard base64");
    request.bytes = std::move(*decoded);
  }
  return request;
}

void register_save_file_command(CommandRegistry& registry, ChooseSavePath choose) {
  registry.add(std::string(kSaveFileCommand), [choose](ArgReader& args) -> CommandBody {
    auto request = std::make_shared<SaveFileRequest>(read_save_file_request(args));
    return [choose, request](shell::Reply reply) {
      auto shared = std::make_shared<shell::Reply>(std::move(reply));
      choose(request->dialog, [request, shared](shell::SaveChoice choice) {
        if (!choice.error.empty()) return shared->error(choice.error);
        if (!choice.path) return shared->ok(boost::json::object{{"saved", false}});
        std::thread([request, shared, path = *choice.path] {
          // The base name, not the path, goes into both answers, which keeps the folder from the
          // page.
          const std::string name = path.filename().string();
          const std::string failure = write_file_replacing(path, request->bytes);
          if (!failure.empty())
            return shared->error("Could not save " + name + ": " + failure + ".");
          shared->ok(boost::json::object{{"saved", true}, {"name", name}});
        }).detach();
      });
    };
  });
}

}  // namespace qm
