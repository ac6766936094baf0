/*
 * Connects the page's update commands to one shared Updater. Registration gives each command a
 * function that reads any arguments and returns a body, which does the work once it has a Reply.
 * Check, download and install run on detached threads through off_main, while closing a handle and
 * restarting run on the calling thread. The lambdas share ownership of the updater, so it outlives
 * any thread still using it.
 */
#include "main/update_commands.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace qm {

namespace json = boost::json;

namespace {

// Numbers arrive as doubles, so only whole values from 1 to 2^53 - 1 pass, the range in which each
// integer is exact. The negated comparison also turns away NaN; 2.5 fails the floor test.
std::uint64_t handle(const ArgReader& args, std::string_view name) {
  const double value = args.number(name);
  if (!(value >= 1) || value > 9007199254740991.0 || std::floor(value) != value)
    args.fail(name, "must be a handle from the updater");
  return static_cast<std::uint64_t>(value);
}

// A missing or null value means the fallback; a fraction is cut off, so 1500.7 becomes 1500 ms.
std::chrono::milliseconds timeout(const ArgReader& args, std::chrono::milliseconds fallback) {
  const auto* value = args.optional("timeout");
  if (!value || value->is_null()) return fallback;
  if (!value->is_number()) args.fail("timeout", "must be a number of milliseconds");
  const double ms = value->to_number<double>();
  if (!(ms > 0) || ms > 3'600'000) args.fail("timeout", "must be between 1 and 3600000");
  return std::chrono::milliseconds(static_cast<long long>(ms));
}

// Runs `work` off the main thread and answers with its result or its error.
template <typename Work>
void off_main(shell::Reply reply, Work work) {
  // The thread is detached, so it must own all it uses. An exception leaving it would end the
  // process, hence the catch.
  std::thread([reply = std::move(reply), work = std::move(work)]() mutable {
    try {
      reply.ok(work());
    } catch (const std::exception& e) {
      reply.error(e.what());
    }
  }).detach();
}

}  // namespace

void register_update_commands(CommandRegistry& registry, std::shared_ptr<shell::Updater> updater,
                              RestartInto restart) {
  registry.add("updater_check", [updater](ArgReader& args) -> CommandBody {
    const auto limit = timeout(args, std::chrono::milliseconds(15000));
    return [updater, limit](shell::Reply reply) {
      off_main(std::move(reply), [updater, limit] { return updater->check(limit); });
    };
  });
  registry.add("updater_download", [updater](ArgReader& args) -> CommandBody {
    const auto rid = handle(args, "rid");
    auto channel = args.channel("onEvent");
    const auto limit = timeout(args, std::chrono::milliseconds(120000));
    return [updater, rid, channel, limit](shell::Reply reply) {
      off_main(std::move(reply), [updater, rid, channel, limit]() -> json::value {
        // `channel` is captured by reference, so events must be sent before `download` returns.
        return updater->download(rid, limit,
                                 [&](json::object event) { channel.send(std::move(event)); });
      });
    };
  });
  registry.add("updater_install", [updater](ArgReader& args) -> CommandBody {
    const auto rid = handle(args, "rid");
    const auto bytes_rid = handle(args, "bytesRid");
    return [updater, rid, bytes_rid](shell::Reply reply) {
      off_main(std::move(reply), [updater, rid, bytes_rid]() -> json::value {
        updater->install(rid, bytes_rid);
        return nullptr;
      });
    };
  });
  registry.add("resource_close", [updater](ArgReader& args) -> CommandBody {
    const auto rid = handle(args, "rid");
    return [updater, rid](shell::Reply reply) {
      updater->close(rid);
      reply.ok();
    };
  });
  registry.add("process_restart", [updater, restart](ArgReader&) -> CommandBody {
    return [updater, restart](shell::Reply reply) {
      auto program = updater->restart_program();
      if (!program) return reply.error("There is no installed update to restart into.");
      std::string why;
      if (!restart(*program, &why)) return reply.error(why);
      // The page goes with the process; the call is left to end with it.
      reply.ok();
    };
  });
}

}  // namespace qm
