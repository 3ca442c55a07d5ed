/*
 * Reads a state file from a path or standard input, hands state text to the instance's own loader,
 * and picks the learned input peak out of the text the instance saves. The functions share no
 * state; learnedPeak depends on the saved text holding the peak on a line that starts with
 * STATE_PEAK_KEY and "=".
 */
#include "statefile.h"

#include "fail.h"
#include "plugin/state.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace mvtool {

bool readStateFile(const std::string &path, std::string &text, std::string *error) {
  const std::string name = path == "-" ? "standard input" : path;
  if (path == "-" && ::isatty(STDIN_FILENO) == 1)
    return fail(error, "standard input is a terminal: redirect a state file into it");
  const int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(error, "cannot read " + name + ": " + std::strerror(errno));
  text.clear();
  char buf[4096];
  ssize_t n = 0;
  // Reading stops once the text exceeds STATE_MAX_BYTES, so an oversized input costs at most one
  // buffer beyond the limit; reads interrupted by a signal are retried.
  while (text.size() <= STATE_MAX_BYTES && ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)))
    if (n > 0) text.append(buf, size_t(n));
  const int readErrno = n < 0 ? errno : 0;
  // Standard input is left open.
  if (fd != STDIN_FILENO) ::close(fd);
  if (readErrno) return fail(error, "cannot read " + name + ": " + std::strerror(readErrno));
  if (text.size() > STATE_MAX_BYTES)
    return fail(error, name + ": larger than a plugin state can be (" + std::to_string(STATE_MAX_BYTES) + " bytes)");
  // A NUL byte marks binary data, and text without any '=' cannot hold a single id=value line.
  if (text.find('\0') != std::string::npos || text.find('=') == std::string::npos)
    return fail(error, name + ": not a plugin state (lines of id=value)");
  return true;
}

bool loadState(mvhost::Instance &inst, const std::string &text, std::string *error) {
  if (!inst.loadText(text)) return fail(error, "the plugin refused the state");
  return true;
}

double learnedPeak(const mvhost::Instance &inst) {
  auto text = inst.saveText();
  if (!text) return 0;
  const std::string key = std::to_string(STATE_PEAK_KEY) + "=";
  // Only a key at the very start of a line matches: key 2 finds "2=0.5" but not "12=0.5".
  for (size_t at = 0; at < text->size();) {
    size_t end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    if (text->compare(at, key.size(), key) == 0) return std::strtod(text->c_str() + at + key.size(), nullptr);
    at = end + 1;
  }
  return 0;
}

}  // namespace mvtool
