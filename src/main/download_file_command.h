// `save_download` on the application's command surface: the page hands over a file and its
// name, the host writes it into the user's download folder under a name no other file has
// ("clip (2).mp4" ...) and answers only once the file is completely written, so the page can
// say it is done. The page never sees or sends a path.
//
//   arguments  suggestedName (text; reduced to a base name), base64 (the file's bytes)
//   result     {name: <the written file's base name>}
//   failure    one sentence: no name could be reserved, or the file could not be written
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "main/commands.h"

namespace qm {

inline constexpr std::string_view kSaveDownloadCommand = "save_download";

// Reserves a free file for a suggested name (the shell's reserve_download_path into the
// download folder, or a stand-in in tests); nullopt when none could be created.
using ReserveDownload = std::function<std::optional<std::filesystem::path>(std::string_view)>;

// Registers the command. Writing happens on a thread of its own.
void register_save_download_command(CommandRegistry& registry, ReserveDownload reserve);

}  // namespace qm
