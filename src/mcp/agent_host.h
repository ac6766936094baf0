// The agent server as the desktop start-up builds it: a multi-threaded async runtime, the
// controller with its editor bridge, the five page commands, and the launch step run to
// completion before the event loop starts.
#pragma once

#include <boost/asio/thread_pool.hpp>
#include <filesystem>
#include <memory>

#include "main/commands.h"
#include "mcp/desktop_mcp.h"

namespace qm::mcp {

class AgentHost {
 public:
  // Builds everything under `data_dir` (the token file is `<data_dir>/mcp-token`), registers the
  // commands with `commands` and blocks until the server has started, unless it is switched off.
  // Never throws for the server's own failures: those are in the status's error.
  AgentHost(const std::filesystem::path& data_dir, CommandRegistry& commands,
            std::uint16_t port = kAgentPort);
  // Stops the runtime; connections and pending calls end with it.
  ~AgentHost();
  AgentHost(const AgentHost&) = delete;
  AgentHost& operator=(const AgentHost&) = delete;

  DesktopMcp& mcp() { return *mcp_; }
  // The runtime, for other asynchronous commands that want to share it.
  boost::asio::any_io_executor executor() { return pool_.get_executor(); }

 private:
  boost::asio::thread_pool pool_;
  std::unique_ptr<DesktopMcp> mcp_;
};

}  // namespace qm::mcp
