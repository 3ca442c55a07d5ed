// Where mv520tx writes a file, and how, so that nothing but the named destination changes:
//
//   a regular file (new, or replaced with --force) is written to a temporary file in the
//     same directory and renamed over the destination when complete; a replaced file's
//     permissions (and, where allowed, owner) carry over;
//   a symbolic link is followed, and its target is written in the same way;
//   anything else that exists (a FIFO, a device) is opened and written in place: it is
//     never removed or replaced by a regular file;
//   "-" (where the command allows it) is standard output.
//
// Temporary files are removed on every error, when the object goes away uncommitted, and
// when SIGINT, SIGTERM or SIGHUP ends the program.
#pragma once

#include <string>

namespace mvtool {

class OutputFile {
 public:
  enum class Kind { NewFile, Replace, InPlace, Stdout };

  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  // Decides how `path` is written without changing anything. False with a reason in
  // *error when it is a directory, when it is a regular file (or a block device) that
  // exists and `force` is false, or when its directory cannot be reached.
  bool prepare(const std::string &path, bool force, bool allowStdout, std::string *error);

  // Creates the temporary file, or opens the destination, or takes standard output.
  // A FIFO's open waits for its reader. False with a reason in *error.
  bool open(std::string *error);

  Kind kind() const { return kind_; }
  const std::string &name() const { return name_; }  // as given, for messages
  int fd() const { return fd_; }
  // Whether the file under fd can seek (the temporary file of a regular destination).
  bool seekable() const { return kind_ == Kind::NewFile || kind_ == Kind::Replace; }
  // The path a path-based writer writes to: the temporary file or the destination.
  const std::string &writePath() const { return temp_.empty() ? target_ : temp_; }

  // Closes the file; a temporary file takes its permissions and is renamed over the
  // destination. False with a reason in *error (and the temporary file removed).
  bool commit(std::string *error);
  // Drops an uncommitted result: closes and removes the temporary file.
  void discard();

 private:
  Kind kind_ = Kind::NewFile;
  std::string name_, target_, temp_;
  int fd_ = -1;
  bool keepMode_ = false;  // Replace: the replaced file's permissions and owner
  unsigned mode_ = 0, uid_ = 0, gid_ = 0;
  int slot_ = -1;          // the temporary file's entry in the signal clean-up list
};

}  // namespace mvtool
