// `desktop_sign_in` on the application's command surface.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include "main/commands.h"
#include "sign_in/sign_in.h"

namespace qm::sign_in {

// Registers the command; each call runs as a task on `runtime` and answers with the Handoff or
// the failure text.
void register_sign_in_command(CommandRegistry& registry, SignInState& state,
                              boost::asio::any_io_executor runtime, Desktop desktop);

}  // namespace qm::sign_in
