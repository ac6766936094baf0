/*
 * Reads the arguments of page commands and runs the command bodies. In dispatch, a registered
 * reader pulls values through an ArgReader and returns a body to call; a getter that rejects its
 * argument throws, and dispatch turns that into the error reply. Reading thus finishes before a
 * command has any effect, provided readers only read.
 */
#include "main/commands.h"

#include <exception>

namespace qm {

namespace {
std::string argument_text(std::string_view command, std::string_view name,
                          std::string_view reason) {
  std::string text = "Invalid argument `";
  text.append(name)
      .append("` of command `")
      .append(command)
      .append("`: ")
      .append(reason)
      .append(".");
  return text;
}
}  // namespace

// Keeps references and a view, not copies, so the command name, arguments and factory must outlive
// the reader.
ArgReader::ArgReader(std::string_view command, const boost::json::object& args,
                     const ChannelFactory& channels)
    : command_(command), args_(args), channels_(channels) {}

void ArgReader::fail(std::string_view name, std::string_view reason) const {
  throw ArgumentError(argument_text(command_, name, reason));
}

const boost::json::value& ArgReader::require(std::string_view name) const {
  const auto* found = args_.if_contains(name);
  if (!found) fail(name, "it is missing");
  return *found;
}

// Unlike require, treats an explicit null as absent.
const boost::json::value* ArgReader::optional(std::string_view name) const {
  const auto* found = args_.if_contains(name);
  return found && !found->is_null() ? found : nullptr;
}

std::string ArgReader::string(std::string_view name) const {
  const auto& v = require(name);
  if (!v.is_string()) fail(name, "it must be text");
  return std::string(v.get_string());
}

bool ArgReader::boolean(std::string_view name) const {
  const auto& v = require(name);
  if (!v.is_bool()) fail(name, "it must be a boolean");
  return v.get_bool();
}

double ArgReader::number(std::string_view name) const {
  const auto& v = require(name);
  if (!v.is_number()) fail(name, "it must be a number");
  // Integers are accepted and converted; beyond 2^53 they may be rounded.
  return v.to_number<double>();
}

const boost::json::array& ArgReader::array(std::string_view name) const {
  const auto& v = require(name);
  if (!v.is_array()) fail(name, "it must be a list");
  return v.get_array();
}

const boost::json::object& ArgReader::object(std::string_view name) const {
  const auto& v = require(name);
  if (!v.is_object()) fail(name, "it must be an object");
  return v.get_object();
}

const boost::json::value& ArgReader::value(std::string_view name) const { return require(name); }

shell::Channel ArgReader::channel(std::string_view name) const {
  const auto& v = require(name);
  const auto* id = v.is_object() ? v.get_object().if_contains("$channel") : nullptr;
  // Boost.JSON parses 5 as int64 and uses uint64 only for values above the int64 range, so both
  // kinds are accepted; -1 and 5.0 are refused. The object may hold nothing else:
  // {"$channel":5,"x":1} is refused too.
  if (!id || !(id->is_uint64() || (id->is_int64() && id->get_int64() >= 0)) ||
      v.get_object().size() != 1)
    fail(name, "it must be a channel");
  if (!channels_) fail(name, "channels are not available here");
  auto channel = channels_(id->to_number<std::uint64_t>());
  if (!channel) fail(name, "it names no channel of this page");
  return channel;
}

void CommandRegistry::add(std::string name, CommandReader reader) {
  commands_.insert_or_assign(std::move(name), std::move(reader));
}

bool CommandRegistry::contains(std::string_view name) const {
  return commands_.find(name) != commands_.end();
}

// True means the call was handled, even if with an error; false is kept for an unknown name.
bool CommandRegistry::dispatch(std::string_view name, const boost::json::object& args,
                               std::string_view window_label, shell::Reply& reply) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) return false;
  CommandBody body;
  try {
    // This reader is gone before the body runs, so a body must capture the values it needs, not
    // the reader.
    ArgReader reader(it->first, args, channels_);
    body = it->second(reader);
  } catch (const ArgumentError& e) {
    reply.error(e.what());
    return true;
  } catch (const std::exception& e) {
    // Other exceptions don't say which argument was at fault, so a general label stands in.
    // ArgumentError has to be caught first, as it is itself a std::exception.
    reply.error(argument_text(it->first, "(arguments)", e.what()));
    return true;
  }
  if (window_label != kMainWindowLabel) {
    reply.error(std::string(kMainWindowOnly));
    return true;
  }
  // A reader may return an empty body when there is nothing to run; the page then gets null,
  // whereas calling an empty std::function would throw.
  if (!body) {
    reply.ok(nullptr);
    return true;
  }
  try {
    body(std::move(reply));
  } catch (const std::exception& e) {
    // A body that throws has not answered; a reply it already moved away answers itself.
    if (reply.pending()) reply.error(e.what());
  }
  return true;
}

}  // namespace qm
