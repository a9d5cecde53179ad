#pragma once

#include <memory>
#include <optional>
#include <stdexcept>

#include "support/event_wait.h"
#include "web/request_gate.h"

namespace grelvane::testing {

// Dispatches the request and runs events until the gate has answered: the answer, or none when the route ended the
// program. Throws when no answer comes within `timeoutMs`.
inline std::optional<grelvane::HttpAnswer> gateAnswer(RequestGate& gate, const WebRequest& request, int timeoutMs = 30000) {
  struct Received {
    bool replied = false;
    std::optional<grelvane::HttpAnswer> answer;
  };
  const auto received = std::make_shared<Received>();  // a reply after the time-out finds it still there
  gate.dispatch(request, [received](std::optional<grelvane::HttpAnswer> given) {
    received->replied = true;
    received->answer = std::move(given);
  });
  if (!runEventsUntil([&] { return received->replied; }, timeoutMs)) throw std::runtime_error("the gate gave no answer");
  return received->answer;
}

}  // namespace grelvane::testing
