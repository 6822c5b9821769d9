#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

namespace {

std::string reasonOf(int error) {
  return std::strerror(error);
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string megabytes(size_t bytes) {
  return std::to_string(bytes / (size_t{1} << 20)) + " MiB";
}

// --- Temporary files removed on a signal ---------------------------------------------------
// The handler may only use what is safe in a signal handler: fixed arrays, unlink, raise.
constexpr int kSlots = 16;
constexpr size_t kSlotPath = 4096;
char g_tempPath[kSlots][kSlotPath];
volatile sig_atomic_t g_tempUsed[kSlots];

// Returns -1 when the path is too long or all 16 slots are taken; the output then still works, but
// a signal leaves its temporary file behind.
int rememberTemp(const std::string& path) {
  if (path.size() >= kSlotPath) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (g_tempUsed[i]) continue;
    std::memcpy(g_tempPath[i], path.c_str(), path.size() + 1);
    // Set after the copy, because a signal may arrive between the two and the handler reads every
    // slot marked as used.
    g_tempUsed[i] = 1;
    return i;
  }
  return -1;
}

void forgetTemp(int slot) {
  if (slot >= 0) g_tempUsed[slot] = 0;
}

extern "C" void removeTempsAndDie(int sig) {
  for (int i = 0; i < kSlots; ++i) {
    if (g_tempUsed[i]) unlink(g_tempPath[i]);
  }
  // With the default action back in place, raising the signal again ends the process as killed by
  // it, which is what a parent process sees.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// A single write may take fewer bytes than asked, so the loop advances by what was accepted; a
// result of zero is reported as EIO instead of being tried forever.
bool writeAll(int fd, const char* data, size_t size, int& error) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, size_t maxBytes, std::string& contents) {
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // A missing file returns here with contents untouched.
    if (errno == ENOENT) return false;
    throw TFileError(path, reasonOf(errno));
  }
  struct stat st {};
  // Refusals are collected here rather than thrown at once, so the descriptor is closed before a
  // TFileError leaves.
  std::string reason;
  if (fstat(fd, &st) != 0) {
    reason = reasonOf(errno);
  } else if (S_ISDIR(st.st_mode)) {
    reason = "is a directory";
  } else if (!S_ISREG(st.st_mode)) {
    reason = "is not a regular file";
  } else if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    reason = "is larger than " + megabytes(maxBytes);
  }
  contents.clear();
  if (reason.empty()) {
    contents.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        reason = reasonOf(errno);
        break;
      }
      if (n == 0) break;
      contents.append(buf, static_cast<size_t>(n));
      if (contents.size() > maxBytes) {  // it grew while being read
        reason = "is larger than " + megabytes(maxBytes);
        break;
      }
    }
  }
  close(fd);
  if (!reason.empty()) {
    contents.clear();
    throw TFileError(path, reason);
  }
  return true;
}

std::string FollowSymlinks(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    // Some links report size 0, so 4096 is used instead; the string is cut to the real length
    // afterwards.
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = readlink(p.c_str(), link.data(), link.size());
    if (n < 0) throw TFileError(path, reasonOf(errno));
    link.resize(static_cast<size_t>(n));
    // A relative link counts from the folder of the link itself: /a/b pointing to c becomes /a/c.
    if (link.empty() || link[0] != '/') link.insert(0, folderOf(p) + "/");
    p = std::move(link);
  }
  throw TFileError(path, reasonOf(ELOOP));
}

TFileOutput::TFileOutput(const std::string& path) : path_(path) {
  if (path_ == "-") {
    fd_ = STDOUT_FILENO;
    target_ = path_;
    return;
  }
  target_ = FollowSymlinks(path_);
  struct stat st {};
  const bool exists = stat(target_.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) throw TFileError(path_, reasonOf(errno));
  if (exists && S_ISDIR(st.st_mode)) throw TFileError(path_, "is a directory");
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a FIFO: what is written goes to it, and it stays what it is.
    fd_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) throw TFileError(path_, reasonOf(errno));
    return;
  }
  // A read-only file stays protected even though a rename could replace it, also for
  // root, whom the permissions do not stop: as cp and editors do, no write bit, no write.
  if (exists && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    throw TFileError(path_, "is read-only (it has no write permission)");
  if (exists && access(target_.c_str(), W_OK) != 0) throw TFileError(path_, reasonOf(errno));
  inPlace_ = exists && st.st_nlink > 1;
  const std::string stem =
      folderOf(target_) + "/" + nameOf(target_) + ".tmp-" + std::to_string(getpid()) + "-";
  // Exclusive and without following a symlink: a name planted beforehand is passed by.
  for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
    temp_ = stem + std::to_string(attempt);
    fd_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    const int error = errno;
    temp_.clear();
    throw TFileError(path_, reasonOf(error));
  }
  slot_ = rememberTemp(temp_);
  if (exists) {
    // The new file keeps what the user set up on the old one.
    if (fchmod(fd_, st.st_mode & 07777) != 0) fail(reasonOf(errno));
    if (geteuid() == 0 && (st.st_uid != 0 || st.st_gid != 0)) {
      if (fchown(fd_, st.st_uid, st.st_gid) != 0) fail(reasonOf(errno));
    }
  }
}

// After a commit the temporary name is no longer this object's to remove, so unlink runs only for
// an uncommitted output.
TFileOutput::~TFileOutput() {
  if (fd_ >= 0 && fd_ != STDOUT_FILENO) close(fd_);
  if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
  forgetTemp(slot_);
}

// Does the whole cleanup itself because the constructor calls it too, and a destructor does not
// run for an object whose constructor throws. Callers build the reason first, before close and
// unlink can change errno.
void TFileOutput::fail(const std::string& reason) {
  if (fd_ >= 0 && fd_ != STDOUT_FILENO) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  forgetTemp(slot_);
  slot_ = -1;
  temp_.clear();
  throw TFileError(path_, reason);
}

void TFileOutput::Write(const char* data, size_t size) {
  if (fd_ < 0 || committed_) throw TFileError(path_, "is closed");
  int error = 0;
  if (!writeAll(fd_, data, size, error)) fail(reasonOf(error));
}

void TFileOutput::Commit() {
  if (committed_) return;
  if (fd_ < 0) throw TFileError(path_, "is closed");
  if (temp_.empty()) {
    // Written directly: nothing to put in place. Standard output is flushed by its owner.
    if (fd_ != STDOUT_FILENO) close(fd_);
    fd_ = -1;
    committed_ = true;
    return;
  }
  if (fsync(fd_) != 0) fail(reasonOf(errno));
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) fail(reasonOf(errno));
  if (inPlace_) {
    // Hard links share the file: its contents are replaced, not the name.
    std::string contents;
    try {
      ReadWholeFile(temp_, SIZE_MAX, contents);
    } catch (const TFileError& e) {
      fail(e.Reason());
    }
    // The new contents must fit before the old are touched: the space is reserved first
    // (beyond the end too, without changing the file), and only then is the file
    // overwritten and cut to its new length. Where nothing can be reserved, the file is
    // left as it was. The temporary copy goes first, so that its space counts.
    unlink(temp_.c_str());
    const int out = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (out < 0) fail(reasonOf(errno));
    int error = 0;
    if (!contents.empty() &&
        fallocate(out, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(contents.size())) != 0) {
      error = errno;
      close(out);
      fail(reasonOf(error));
    }
    const bool ok = writeAll(out, contents.data(), contents.size(), error) &&
                    ftruncate(out, static_cast<off_t>(contents.size())) == 0 && fsync(out) == 0;
    if (!ok && error == 0) error = errno;
    close(out);
    if (!ok) fail(reasonOf(error));
  } else if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    fail(reasonOf(errno));
  }
  // The rename itself is made durable with its folder.
  const int dir = open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  forgetTemp(slot_);
  slot_ = -1;
  committed_ = true;
}

void RemoveTemporaryFilesOnSignals() {
  struct sigaction action {};
  action.sa_handler = removeTempsAndDie;
  sigemptyset(&action.sa_mask);
  // Stopping a run: always, as the run has always answered these.
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  // Every other signal whose default action ends the process (a closed pipe, a timer, a
  // crash), unless whoever started the process ignores it: then it would not end it.
  for (const int sig : {
         SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
             SIGPROF, SIGIO, SIGPWR,
#if !defined(__SANITIZE_ADDRESS__)
             // Under the sanitizers a crash is theirs to report.
             SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS
#endif
       }) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
}

// The count is taken before setp empties the buffer. After the first failed write the error stays,
// and later bytes are dropped with false returned.
bool TFileOutputBuf::flush() {
  const size_t n = static_cast<size_t>(pptr() - pbase());
  setp(buf_, buf_ + sizeof buf_);
  if (n == 0 || !error_.empty()) return error_.empty();
  try {
    out_.Write(buf_, n);
  } catch (const TFileError& e) {
    error_ = e.Reason();
    return false;
  }
  return true;
}

// The flush has made room, so the character that did not fit goes first into the emptied buffer;
// eof only asks for the flush, and not_eof keeps that from looking like a failure.
TFileOutputBuf::int_type TFileOutputBuf::overflow(int_type c) {
  if (!flush()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int TFileOutputBuf::sync() {
  return flush() ? 0 : -1;
}

// A path whose links cannot be resolved is compared as given. When just one of the two exists they
// differ; when neither does, the absolute normalised paths decide, so /x/a/../b matches /x/b.
bool SameFile(const std::string& a, const std::string& b) {
  if (a == "-" || b == "-") return a == b;
  auto resolved = [](const std::string& p) {
    try {
      return FollowSymlinks(p);
    } catch (const TFileError&) {
      return p;
    }
  };
  const std::string ra = resolved(a), rb = resolved(b);
  struct stat sa {
  }, sb{};
  const bool ea = stat(ra.c_str(), &sa) == 0, eb = stat(rb.c_str(), &sb) == 0;
  if (ea && eb) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (ea != eb) return false;
  std::error_code error;
  const auto ca = std::filesystem::weakly_canonical(std::filesystem::absolute(ra, error), error);
  const auto cb = std::filesystem::weakly_canonical(std::filesystem::absolute(rb, error), error);
  return ca == cb;
}
