#pragma once
// The bridge's admin operations over one session: each builds one request, runs one query and
// checks the reply (replies.hpp).
#include <memory>
#include <string>

#include "vpnrpc/api.hpp"
#include "vpnrpc/session.hpp"

namespace vx::vpnrpc {

std::unique_ptr<Api> make_api(std::unique_ptr<Session> session, std::string password);

}  // namespace vx::vpnrpc
