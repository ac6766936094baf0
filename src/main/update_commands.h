// The updater and restart on the application's command surface (main window only):
//
//   updater_check     {timeout?}                      -> update handle or null
//   updater_download  {rid, onEvent: channel, timeout?} -> bytes handle (number)
//   updater_install   {rid, bytesRid}                 -> null
//   resource_close    {rid}                           -> null (unknown handles are ignored)
//   process_restart   {}                              -> no answer when it succeeds
//
// Time-outs are in milliseconds (defaults 15 000 for the check, 120 000 for the download).
// The network and disk work runs on threads of its own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "main/commands.h"
#include "shell/updater.h"

namespace qm {

// Ends the event loop and starts `program` in this process's place; returns false (with the
// reason) when that cannot be done.
using RestartInto = std::function<bool(const std::filesystem::path& program, std::string* why)>;

void register_update_commands(CommandRegistry& registry, std::shared_ptr<shell::Updater> updater,
                              RestartInto restart);

}  // namespace qm
