#include "cfgsvc/password_crypto.hpp"

#include <utility>
#include <vector>

#include "cfgsvc/base64.hpp"
#include "sys/execute_cmd.hpp"

namespace vx::cfgsvc {

namespace asio = boost::asio;

asio::awaitable<Expected<std::string>> decrypt_password(core::ToolRunner& tools, std::string script,
                                                        std::string stored) {
  std::vector<std::string> args{"dec", std::move(stored)};
  auto clear = co_await sys::execute_cmd_quiet(tools, std::move(script), std::move(args));
  if (!clear) co_return tl::unexpected(clear.error());
  co_return base64_encode(*clear);
}

asio::awaitable<Expected<std::string>> encrypt_password(core::ToolRunner& tools, std::string script,
                                                        std::string exchanged) {
  auto clear = base64_decode(exchanged);
  if (!clear) co_return tl::unexpected(clear.error());
  // A program argument ends at the first NUL byte: the script would encrypt a shorter password.
  if (clear->find('\0') != std::string::npos) {
    co_return fail("a password cannot hold a NUL byte");
  }
  std::vector<std::string> args{"enc", std::move(*clear)};
  co_return co_await sys::execute_cmd_quiet(tools, std::move(script), std::move(args));
}

}  // namespace vx::cfgsvc
