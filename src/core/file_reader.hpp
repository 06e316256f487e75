#pragma once
// A Reader over an open file descriptor, which it owns. Reads block: meant for regular files,
// whose reads are short.
//
// Anyone on the gateway may write the files the agent reads, so what is read into memory is
// bounded by what the file's format needs, and opening never waits: a FIFO left at a path reads
// as empty, or fails, instead of holding the reader until some writer comes.
//
// Error texts name the file the way the rest of the agent reports them: "open <path>: <reason>",
// "read <path>: <reason>".
#include <cstddef>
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

  // Everything up to the end of the file. When more than `limit` bytes are left, nothing is
  // returned: "read <name>: file larger than <limit> bytes".
  Expected<std::string> read_rest(std::size_t limit);
  // The end of the file: its last whole lines within `limit` bytes. Anything but a regular file
  // is read from where it stands, up to `limit` bytes.
  Expected<std::string> read_tail(std::size_t limit);

 private:
  // Appends up to `count` bytes; stops early at the end of the file.
  Expected<void> read_up_to(std::size_t count, std::string& text);

  int fd_;
  std::string name_;
};

// The whole file at `path`, when it holds at most `limit` bytes (see read_rest).
Expected<std::string> read_file(const std::string& path, std::size_t limit);
// The end of the file at `path` (see read_tail).
Expected<std::string> read_file_tail(const std::string& path, std::size_t limit);

}  // namespace vx::core
