/*
 * Delivers the single answer to a call from the page. A Reply owns its sink until it answers, and
 * a null sink means nothing is left to answer. Destroying or overwriting a pending Reply rejects
 * its call.
 */
#include "shell/host_api.h"

namespace qm::shell {

namespace {
// The reason a call gets when its command dropped the reply without answering.
constexpr const char* kNoAnswer = "The command ended without an answer.";

class CallbackSink final : public ReplySink {
 public:
  explicit CallbackSink(Reply::Callback done) : done_(std::move(done)) {}
  void resolve(boost::json::value result) override { done_(true, std::move(result), {}); }
  void reject(std::string message) override { done_(false, nullptr, std::move(message)); }

 private:
  Reply::Callback done_;
};
}  // namespace

Reply Reply::from_callback(Callback done) {
  return Reply(std::make_unique<CallbackSink>(std::move(done)));
}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    if (sink_) sink_->reject(kNoAnswer);
    sink_ = std::move(other.sink_);
  }
  return *this;
}

Reply::~Reply() {
  if (sink_) sink_->reject(kNoAnswer);
}

void Reply::ok(boost::json::value result) {
  // The sink is moved out before it is called, so pending() is already false during the call and a
  // second answer does nothing.
  if (auto sink = std::move(sink_)) sink->resolve(std::move(result));
}

void Reply::error(std::string message) {
  if (auto sink = std::move(sink_)) sink->reject(std::move(message));
}

}  // namespace qm::shell
