#include "tunnel/vpncmd_dialogue.hpp"

namespace vx::tunnel {
namespace {

constexpr std::string_view kPasswordPrompt = "Password: ";
constexpr std::string_view kCommandPrompt = "VPN Server>";

}  // namespace

VpncmdDialogue::Step VpncmdDialogue::on_output(std::string_view piece) {
  if (commands_written_) return Step::wait;
  output_ += piece;
  // A prompt may arrive split over two pieces: the search starts where the last one ended, not
  // where the last piece did.
  const auto password = output_.find(kPasswordPrompt, scanned_);
  const auto command = output_.find(kCommandPrompt, scanned_);
  if (command != std::string::npos && (password == std::string::npos || command < password)) {
    commands_written_ = true;
    output_.clear();
    return Step::write_commands;
  }
  if (password != std::string::npos) {
    scanned_ = password + kPasswordPrompt.size();
    if (password_written_) return Step::refused;
    password_written_ = true;
    return Step::write_password;
  }
  return Step::wait;
}

}  // namespace vx::tunnel
