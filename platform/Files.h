#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <streambuf>
#include <string>

/// A file that could not be read or written: "<path>: <reason>".
class TFileError : public std::runtime_error {
 public:
  TFileError(const std::string& path, const std::string& reason)
      : std::runtime_error(path + ": " + reason), path_(path), reason_(reason) {}
  const std::string& Path() const { return path_; }
  const std::string& Reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

/// Reads a whole regular file of at most `maxBytes`. Anything else (a folder, a device,
/// a FIFO, a larger file) is refused without reading it, so that no input can be read
/// forever. Returns false when the file does not exist; throws TFileError otherwise.
bool ReadWholeFile(const std::string& path, size_t maxBytes, std::string& contents);

/// The file a path names once symlinks are followed (the path itself when it names no
/// symlink, also when nothing exists there yet). Throws TFileError for a loop.
std::string FollowSymlinks(const std::string& path);

/// An output file that appears complete or not at all.
///
/// "-" is standard output. Anything that is not a regular file once symlinks are followed
/// (a device such as /dev/null, a FIFO) is written directly. A regular file, or one not
/// there yet, is written to a new temporary file beside the target (created exclusively,
/// never through a symlink), and Commit puts it in place: by a rename, keeping the old
/// file's permissions, or, for a file with more than one hard link, by copying it into
/// the file so that every link sees the new contents. Without Commit the temporary file
/// is removed, also when the process is ended by a signal once
/// RemoveTemporaryFilesOnSignals has been called.
class TFileOutput {
 public:
  /// Opens the output; throws TFileError naming the path.
  explicit TFileOutput(const std::string& path);
  ~TFileOutput();
  TFileOutput(const TFileOutput&) = delete;
  TFileOutput& operator=(const TFileOutput&) = delete;

  /// Writes everything; throws TFileError.
  void Write(const char* data, size_t size);
  void Write(const std::string& text) { Write(text.data(), text.size()); }
  /// Makes the output final; throws TFileError, and then leaves the old file as it was.
  void Commit();

  const std::string& Path() const { return path_; }
  /// Where the contents go once committed: the path with symlinks followed.
  const std::string& Target() const { return target_; }
  bool IsStandardOutput() const { return path_ == "-"; }

 private:
  void fail(const std::string& reason);

  std::string path_;
  std::string target_;
  std::string temp_;  // empty when writing directly
  int fd_ = -1;
  int slot_ = -1;  // in the list of temporary files removed on a signal
  bool inPlace_ = false;
  bool committed_ = false;
};

/// Installs handlers that remove the open temporary files of TFileOutput when a signal
/// that would end the process arrives (SIGINT, SIGTERM, SIGPIPE, SIGSEGV, ...), then end
/// the process as the signal would.
void RemoveTemporaryFilesOnSignals();

/// A stream buffer that hands what it gathers to a TFileOutput. A failed write sets the
/// stream's bad bit; the error is kept for the message.
class TFileOutputBuf : public std::streambuf {
 public:
  explicit TFileOutputBuf(TFileOutput& out) : out_(out) { setp(buf_, buf_ + sizeof buf_); }
  ~TFileOutputBuf() override { sync(); }
  const std::string& Error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool flush();
  TFileOutput& out_;
  char buf_[1 << 16];
  std::string error_;
};

/// Whether two paths name the same file once symlinks are followed (the same device and
/// inode when both exist, else the same path).
bool SameFile(const std::string& a, const std::string& b);
