// The application's command surface: the one place where page commands are looked up, their
// arguments read and the main-window rule applied, before a command's own code runs.
//
// A module registers each of its commands with a reader and gets the body back from it:
//
//   registry.add("set_mcp_enabled", [&mcp](qm::ArgReader& args) -> qm::CommandBody {
//     bool enabled = args.boolean("enabled");          // argument errors are thrown here
//     return [&mcp, enabled](qm::shell::Reply reply) { // runs only for the main window
//       mcp.set_enabled_async(enabled, std::move(reply));
//     };
//   });
//
// Order of an invocation, fixed here so no command can get it wrong:
//   1. the name selects the command; an unknown name is not handled (dispatch returns false
//      and the shell answers with its not-found error);
//   2. the reader runs and reads every argument it needs; a missing or malformed argument
//      answers with an argument error naming the argument and the command, nothing runs;
//   3. unless the invoking window's label is exactly "main", the call fails with
//      kMainWindowOnly and nothing runs;
//   4. the body runs on the dispatching (main) thread with the call's Reply. It may answer at
//      once or move the Reply to any thread and answer later; a Reply dropped unanswered
//      rejects the call. Bodies must not block the main thread for long: asynchronous
//      commands hand their work to their own runtime.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "shell/host_api.h"

namespace qm {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kMainWindowOnly =
    "The command belongs to the main editor window.";

// A missing or malformed argument; what() is the full text the page receives.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Turns a channel id from the page into a channel handle (supplied by the shell).
using ChannelFactory = std::function<shell::Channel(std::uint64_t id)>;

// Typed access to one invocation's arguments. Every getter throws ArgumentError, with a text
// naming the argument and the command, when the argument is missing or has the wrong type.
class ArgReader {
 public:
  ArgReader(std::string_view command, const boost::json::object& args,
            const ChannelFactory& channels);

  std::string string(std::string_view name) const;
  bool boolean(std::string_view name) const;
  double number(std::string_view name) const;
  const boost::json::array& array(std::string_view name) const;
  const boost::json::object& object(std::string_view name) const;
  // Any JSON value, but present (null counts as present).
  const boost::json::value& value(std::string_view name) const;
  // A channel created by the page with `new Channel()`.
  shell::Channel channel(std::string_view name) const;
  // Null when absent.
  const boost::json::value* optional(std::string_view name) const;

  // For readers that check a value's shape themselves: an ArgumentError for `name` with the
  // given reason ("must be ...", "has no member ok"...).
  [[noreturn]] void fail(std::string_view name, std::string_view reason) const;

  std::string_view command() const { return command_; }
  const boost::json::object& all() const { return args_; }

 private:
  const boost::json::value& require(std::string_view name) const;

  std::string_view command_;
  const boost::json::object& args_;
  const ChannelFactory& channels_;
};

using CommandBody = std::function<void(shell::Reply reply)>;
using CommandReader = std::function<CommandBody(ArgReader& args)>;

class CommandRegistry {
 public:
  // Registers `name`; a second registration of the same name replaces the first. Register
  // before the event loop runs (the registry is not locked: it is used on the main thread).
  void add(std::string name, CommandReader reader);
  bool contains(std::string_view name) const;

  // Where channel arguments come from; without one, channel arguments are refused.
  void set_channel_factory(ChannelFactory factory) { channels_ = std::move(factory); }

  // Runs one invocation as described at the top of this file. Returns false, leaving `reply`
  // untouched, when no command has that name.
  bool dispatch(std::string_view name, const boost::json::object& args,
                std::string_view window_label, shell::Reply& reply) const;

 private:
  std::map<std::string, CommandReader, std::less<>> commands_;
  ChannelFactory channels_;
};

}  // namespace qm
