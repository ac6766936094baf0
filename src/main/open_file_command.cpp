/*
 * Lets the user pick a file and answers the page with its name, size and base64 contents. The
 * arguments are parsed into a dialog spec before a command body exists, so a bad one is refused
 * without a dialog opening. The body passes the spec to `choose`, whose callback answers a dialog
 * error or a cancel directly and otherwise starts a detached thread to read and encode the file.
 * The reply is held in a shared pointer because the callback and that thread can outlive the body.
 */
#include "main/open_file_command.h"

#include <boost/json/object.hpp>
#include <fstream>
#include <memory>
#include <system_error>
#include <thread>

#include "shell/base64.h"

namespace qm {

namespace {
constexpr std::string_view kDefaultTitle = "Open";

// Accepts 1 to 64 ASCII letters, digits and `_ - . +`, and `/` when `slash` is set. Spaces, `*`
// and `;` are refused, so a value cannot act as a pattern or a separator in a dialog filter.
bool plain_word(std::string_view text, bool slash) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-' || c == '.' || c == '+' || (slash && c == '/')))
      return false;
  return true;
}

std::string size_text(std::uintmax_t bytes) {
  // Whole megabytes are rounded down: 100 gives "100 bytes", 64 * 1024 * 1024 gives "64 MB".
  if (bytes < 1024 * 1024) return std::to_string(bytes) + " bytes";
  return std::to_string(bytes / (1024 * 1024)) + " MB";
}

// The file's bytes, or an error sentence; the size is checked before anything is read, and
// again while reading (the file may grow meanwhile).
std::string read_limited(const std::filesystem::path& path, std::uintmax_t limit,
                         std::string& bytes) {
  const std::string name = path.filename().string();
  std::error_code ec;
  // The error_code overloads report through `ec` instead of throwing; an exception escaping the
  // detached thread would end the process. A missing path and a directory both stop here.
  if (!std::filesystem::is_regular_file(path, ec)) return name + " is not a file.";
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return "Could not read " + name + ": " + ec.message() + ".";
  if (size > limit) return name + " is larger than " + size_text(limit) + " and cannot be opened.";
  std::ifstream in(path, std::ios::binary);
  if (!in) return "Could not read " + name + ".";
  bytes.resize(static_cast<std::size_t>(size));
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  // Fewer bytes than measured means the file shrank or a read failed; a partial file is not handed
  // on.
  if (static_cast<std::uintmax_t>(in.gcount()) != size) return "Could not read " + name + ".";
  if (in.peek() != std::char_traits<char>::eof())
    return name + " is larger than " + size_text(limit) + " and cannot be opened.";
  return {};
}
}  // namespace

shell::OpenDialogSpec read_open_file_request(const ArgReader& args) {
  shell::OpenDialogSpec spec;
  spec.filter_name = args.string("filterName");
  if (spec.filter_name.empty()) args.fail("filterName", "it must not be empty");
  const auto& extensions = args.array("extensions");
  if (extensions.empty()) args.fail("extensions", "it must name at least one extension");
  for (const auto& extension : extensions) {
    // plain_word lets dots through for MIME types, so they are ruled out here: "tar.gz" passes
    // that test and fails the search for a dot.
    if (!extension.is_string() || !plain_word(extension.get_string(), false) ||
        extension.get_string().find('.') != boost::json::string::npos)
      args.fail("extensions", "it must list extensions such as \"json\", without dots");
    spec.extensions.emplace_back(extension.get_string());
  }
  if (args.optional("mimeTypes")) {
    for (const auto& mime : args.array("mimeTypes")) {
      if (!mime.is_string() || !plain_word(mime.get_string(), true))
        args.fail("mimeTypes", "it must list types such as \"application/json\"");
      spec.mime_types.emplace_back(mime.get_string());
    }
  }
  if (args.optional("title")) spec.title = args.string("title");
  if (spec.title.empty()) spec.title = kDefaultTitle;
  return spec;
}

void register_open_file_command(CommandRegistry& registry, ChooseOpenPath choose,
                                std::uintmax_t limit) {
  registry.add(std::string(kOpenFileCommand), [choose, limit](ArgReader& args) -> CommandBody {
    auto spec = std::make_shared<shell::OpenDialogSpec>(read_open_file_request(args));
    return [choose, spec, limit](shell::Reply reply) {
      auto shared = std::make_shared<shell::Reply>(std::move(reply));
      choose(*spec, [shared, limit](shell::SaveChoice choice) {
        if (!choice.error.empty()) return shared->error(choice.error);
        if (!choice.path) return shared->ok(boost::json::object{{"opened", false}});
        // The path is copied because `choice` ends with the callback.
        std::thread([shared, limit, path = *choice.path] {
          std::string bytes;
          const std::string failure = read_limited(path, limit, bytes);
          if (!failure.empty()) return shared->error(failure);
          shared->ok(boost::json::object{{"opened", true},
                                         {"name", path.filename().string()},
                                         {"size", static_cast<std::uint64_t>(bytes.size())},
                                         {"base64", encode_base64(bytes)}});
        }).detach();
      });
    };
  });
}

}  // namespace qm
