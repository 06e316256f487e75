#pragma once
// A Reader over an open file descriptor, which it owns. Reads block: meant for regular files,
// whose reads are short.
//
// Error texts name the file the way the rest of the agent reports them: "open <path>: <reason>",
// "read <path>: <reason>".
#include <memory>
#include <span>
#include <string>

#include "core/reader.hpp"

namespace vx::core {

class FileReader final : public Reader, public Closer {
 public:
  static Expected<std::unique_ptr<FileReader>> open(const std::string& path);

  // Takes ownership of `fd`; `name` is what error texts call the file.
  FileReader(int fd, std::string name);
  ~FileReader() override;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  ReadResult read(std::span<char> buffer) override;
  // A second close fails with "file already closed", as does any read after the first close.
  Expected<void> close() override;

 private:
  int fd_;
  std::string name_;
};

}  // namespace vx::core
