// For tests of command code: a Reply that records how, and how often, it was answered.
#pragma once

#include <boost/json/value.hpp>
#include <string>
#include <utility>

#include "shell/host_api.h"

namespace qm::shell::testing {

struct Answer {
  int calls = 0;
  bool ok = false;
  boost::json::value result;
  std::string error;
};

inline Reply recording(Answer& answer) {
  return Reply::from_callback([&answer](bool ok, boost::json::value result, std::string error) {
    ++answer.calls;
    answer.ok = ok;
    answer.result = std::move(result);
    answer.error = std::move(error);
  });
}

}  // namespace qm::shell::testing
