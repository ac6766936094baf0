#include "mcp/agent_host.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <algorithm>
#include <thread>

#include "mcp/access_token.h"
#include "mcp/agent_commands.h"

namespace qm::mcp {

namespace {
// Enough threads that a slow request cannot starve the others, without one per core on big
// machines: the server mostly waits on the editor.
std::size_t runtime_threads() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
}
}  // namespace

AgentHost::AgentHost(const std::filesystem::path& data_dir, CommandRegistry& commands,
                     std::uint16_t port)
    : pool_(runtime_threads()),
      mcp_(std::make_unique<DesktopMcp>(data_dir / kTokenFileName, pool_.get_executor(), port)) {
  register_agent_commands(commands, *mcp_);
  boost::asio::co_spawn(pool_, mcp_->start_on_launch(), boost::asio::use_future).get();
}

AgentHost::~AgentHost() {
  pool_.stop();
  pool_.join();
  mcp_.reset();
}

}  // namespace qm::mcp
