#pragma once
// Replies echoed to the log at debug level: a user's reply (GetUser) carries the hashes of the
// user's password, which stand in for the password itself in a login. They are masked in a copy.
#include "vpnrpc/pack.hpp"

namespace vx::vpnrpc {

Response mask_secrets(Response reply);

}  // namespace vx::vpnrpc
