#include "outfile.h"

#include "fail.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mvtool {

namespace {

std::string sysError(const std::string &what, const std::string &path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// The temporary files a signal must not leave behind. A slot is claimed, filled and then
// armed; the handler only reads armed slots, so it never sees half a path.
constexpr int N_SLOTS = 256;
enum SlotState : int { FREE, FILLING, ARMED };
struct Slot {
  std::atomic<int> state{FREE};
  char path[PATH_MAX];
};
Slot g_slots[N_SLOTS];

extern "C" void removeTempsAndDie(int sig) {
  for (Slot &s : g_slots)
    if (s.state.load() == ARMED) ::unlink(s.path);
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered when the handler returns: the usual death by this signal
}

void installHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction old {};
      ::sigaction(sig, nullptr, &old);
      if (old.sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup stays ignored
      struct sigaction sa {};
      sa.sa_handler = removeTempsAndDie;
      sigemptyset(&sa.sa_mask);
      ::sigaction(sig, &sa, nullptr);
    }
  });
}

int arm(const std::string &path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < N_SLOTS; ++i) {
    int expected = FREE;
    if (g_slots[i].state.compare_exchange_strong(expected, FILLING)) {
      std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
      g_slots[i].state.store(ARMED);
      return i;
    }
  }
  return -1;  // the list is full: the file is still removed on errors, just not on signals
}

void disarm(int &slot) {
  if (slot >= 0) g_slots[slot].state.store(FREE);
  slot = -1;
}

// Signals that remove temporary files are held back while one is created and listed.
class HoldSignals {
 public:
  HoldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~HoldSignals() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

std::string dirOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path with symbolic links in its last component followed (those in the directories
// above are the kernel's business). False at a loop or an unreadable link.
bool followLinks(std::string path, std::string &out, std::string *error) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      out = path;
      return true;
    }
    char buf[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    if (n < 0) return fail(error, sysError("cannot follow", path));
    std::string to(buf, size_t(n));
    path = to.front() == '/' || path.find('/') == std::string::npos ? to : dirOf(path) + "/" + to;
  }
  return fail(error, "cannot write " + path + ": too many levels of symbolic links");
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::prepare(const std::string &path, bool force, bool allowStdout, std::string *error) {
  discard();
  name_ = path;
  target_.clear();
  keepMode_ = false;
  if (path == "-" && allowStdout) {
    if (::isatty(STDOUT_FILENO) == 1) return fail(error, "standard output is a terminal: redirect it or pipe it");
    kind_ = Kind::Stdout;
    return true;
  }
  if (path.empty()) return fail(error, "no output file name");
  if (!followLinks(path, target_, error)) return false;
  struct stat st;
  if (::stat(target_.c_str(), &st) != 0) {
    if (errno != ENOENT) return fail(error, sysError("cannot write", path));
    struct stat dir;
    const std::string d = dirOf(target_);
    if (::stat(d.c_str(), &dir) != 0) return fail(error, sysError("cannot write", path));
    if (!S_ISDIR(dir.st_mode)) return fail(error, "cannot write " + path + ": " + d + " is not a directory");
    kind_ = Kind::NewFile;
    return true;
  }
  const std::string exists = path + " exists (use --force to overwrite it)";
  if (S_ISDIR(st.st_mode)) return fail(error, path + " is a directory");
  if (S_ISREG(st.st_mode)) {
    if (!force) return fail(error, exists);
    kind_ = Kind::Replace;
    keepMode_ = true;
    mode_ = st.st_mode & 07777;
    uid_ = st.st_uid;
    gid_ = st.st_gid;
    return true;
  }
  // A device or FIFO is written, never replaced. Its earlier contents are only at stake
  // on a block device, which therefore needs --force like a file.
  if (S_ISBLK(st.st_mode) && !force) return fail(error, exists);
  if (S_ISSOCK(st.st_mode)) return fail(error, "cannot write " + path + ": it is a socket");
  kind_ = Kind::InPlace;
  return true;
}

bool OutputFile::open(std::string *error) {
  discard();
  if (kind_ == Kind::Stdout) {
    fd_ = STDOUT_FILENO;
    return true;
  }
  if (kind_ == Kind::InPlace) {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return fail(error, sysError("cannot write", name_));
    struct stat st;
    if (::fstat(fd_, &st) != 0 || S_ISREG(st.st_mode)) {  // replaced by a file meanwhile
      discard();
      return fail(error, "cannot write " + name_ + ": it changed while being opened");
    }
    return true;
  }
  installHandlers();
  std::string temp = target_ + ".XXXXXX";
  {
    HoldSignals hold;
    fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd_ < 0) return fail(error, sysError("cannot write", name_));
    temp_ = temp;
    slot_ = arm(temp_);
  }
  if (keepMode_) {
    // The owner first: a change of owner clears set-id bits that fchmod then restores.
    if (::fchown(fd_, uid_, gid_) != 0) { /* not ours to give away: the file stays the user's */ }
    ::fchmod(fd_, mode_);
  } else {
    // mkstemp makes the file private; a new file gets the usual permissions.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
  }
  return true;
}

bool OutputFile::commit(std::string *error) {
  if (fd_ < 0) return fail(error, "cannot write " + name_ + ": not open");
  if (kind_ == Kind::Stdout) {
    fd_ = -1;
    return true;
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    std::string why = sysError("cannot write", name_);
    discard();
    return fail(error, why);
  }
  if (temp_.empty()) return true;
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    std::string why = sysError("cannot write", name_);
    discard();
    return fail(error, why);
  }
  disarm(slot_);
  temp_.clear();
  return true;
}

void OutputFile::discard() {
  if (fd_ >= 0 && kind_ != Kind::Stdout) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  disarm(slot_);
  temp_.clear();
}

}  // namespace mvtool
