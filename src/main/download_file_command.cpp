/*
 * Decodes the page's base64 while the arguments are read, then hands back a body that reserves a
 * name, writes the bytes and replies from a detached thread.
 */
#include "main/download_file_command.h"

#include <boost/json/object.hpp>
#include <memory>
#include <system_error>
#include <thread>

#include "main/file_write.h"
#include "shell/base64.h"

namespace qm {

void register_save_download_command(CommandRegistry& registry, ReserveDownload reserve) {
  registry.add(std::string(kSaveDownloadCommand), [reserve](ArgReader& args) -> CommandBody {
    const std::string suggested = args.string("suggestedName");
    auto decoded = decode_base64(args.string("base64"));
    // The next line dereferences decoded, so this depends on fail() not returning.
    if (!decoded) args.fail("base64", "it must be padded standard base64");
    // Shared, so copying the nested closures does not copy the file's contents.
    auto bytes = std::make_shared<std::string>(std::move(*decoded));
    return [reserve, suggested, bytes](shell::Reply reply) {
      auto shared = std::make_shared<shell::Reply>(std::move(reply));
      std::thread([reserve, suggested, bytes, shared] {
        const auto path = reserve(suggested);
        if (!path) return shared->error("Could not create a file in the download folder.");
        const std::string name = path->filename().string();
        const std::string failure = write_file_replacing(*path, *bytes);
        if (!failure.empty()) {
          // Leave no empty file behind under the reserved name.
          std::error_code ignored;
          // The error_code overload reports a failed removal without throwing; an exception
          // leaving this thread would terminate the process.
          std::filesystem::remove(*path, ignored);
          return shared->error("Could not save " + name + ": " + failure + ".");
        }
        shared->ok(boost::json::object{{"name", name}});
      }).detach();
    };
  });
}

}  // namespace qm
