/*
 * Bridges the command surface to the sign-in coroutine. The url argument is read first; the
 * returned body then spawns the attempt on the runtime, and its completion handler sends the
 * reply. The state is held by reference, so it must outlive the attempts.
 */
#include "sign_in/sign_in_command.h"

#include <boost/asio/co_spawn.hpp>
#include <exception>
#include <memory>

namespace qm::sign_in {

void register_sign_in_command(CommandRegistry& registry, SignInState& state,
                              boost::asio::any_io_executor runtime, Desktop desktop) {
  registry.add("desktop_sign_in", [&state, runtime, desktop](ArgReader& args) -> CommandBody {
    std::string url = args.string("url");
    return [&state, runtime, desktop, url = std::move(url)](shell::Reply reply) {
      auto shared = std::make_shared<shell::Reply>(std::move(reply));
      boost::asio::co_spawn(runtime, desktop_sign_in(state, url, desktop),
                            [shared](std::exception_ptr failure, Result result) {
                              // An exception that escapes the coroutine becomes the general
                              // failure text, so the caller still gets an answer.
                              if (failure) return shared->error(std::string(kFailed));
                              if (auto* handoff = std::get_if<Handoff>(&result))
                                return shared->ok(handoff->to_json());
                              shared->error(std::get<std::string>(std::move(result)));
                            });
    };
  });
}

}  // namespace qm::sign_in
