// SPDX-License-Identifier: MIT
#include "control/chain/chain.hpp"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "control/chain/handover.hpp"
#include "control/chain/module_file.hpp"
#include "control/chain/module_header.hpp"
#include "control/chain/private_files.hpp"
#include "control/host/os_errors.hpp"
#include "control/host/system_process_host.hpp"
#include "control/keeper/keeper.hpp"
#include "control/run/error_report.hpp"
#include "terminal/host_words.hpp"

namespace zempral {

namespace {

std::string failureCause;

// Raises the error of an image that could not be made, with its cause
// kept where no folder could hold its private file.
[[noreturn]] void raiseImageError(const CodeImage& image, std::string_view path,
                                  const CallSite& site) {
  const std::string& refused = private_files::refusal();
  if (!refused.empty()) {
    failureCause =
        complaintLine(path, filledIn(hostWords("no folder to run it from (%s)"), {refused}));
  }
  raiseError(image.error(), site);
}

// Closes a descriptor when the hand-over fails; a successful one never
// comes back to close it.
class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  [[nodiscard]] int get() const noexcept { return fd_; }
  void close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The image for the module file open in `file`: the prepared one when it
// was loaded from this very file, as it is now, from the same place; else
// loaded now, after the prepared one is gone.
CodeImage imageFor(std::unique_ptr<PreparedImage> prepared, int file, const FileIdentity& identity,
                   std::uint64_t offset, std::uint32_t length, std::string_view path) {
  if (prepared && prepared->file == identity && prepared->offset == offset &&
      prepared->length == length) {
    return std::move(prepared->image);
  }
  prepared.reset();
  return loadCodeImage(file, offset, length, path);
}

// The hand-over to the module file `path` made ready up to its exec, or
// nullptr when any step fails: the image is loaded only for a file that
// the hand-over would accept as it is now.
std::unique_ptr<PreparedImage> prepareImage(ProcessHost& host, const std::string& path) {
  const int opened = host.openForReading(path);
  if (opened < 0) return nullptr;
  const Descriptor file(opened);
  const auto identity = identityOf(file.get());
  if (!identity) return nullptr;
  const module::Verdict verdict = module::judgeModule(
      readerOfDescriptor(file.get()), identity->size, commonSignature, host.availableMemory());
  if (!verdict.accepted()) return nullptr;
  const std::uint64_t offset = module::imageStart(verdict);
  const std::uint32_t length = verdict.header->imageLength;
  CodeImage image = loadCodeImage(file.get(), offset, length, path);
  if (image.error() != 0) return nullptr;
  return std::make_unique<PreparedImage>(
      PreparedImage{*identity, offset, length, std::move(image)});
}

}  // namespace

std::unique_ptr<PreparedImage> prepareHandOver(ProcessHost& host, std::string_view name) noexcept {
  if (!handOversCanBePrepared()) return nullptr;
  try {
    auto prepared = prepareImage(host, module::moduleFileName(name));
    if (prepared) prepareExec();
    return prepared;
  } catch (...) {
    // Out of memory on the way: the hand-over does it all itself and
    // reports it.
    return nullptr;
  }
}

const std::string& handOverFailureCause() noexcept {
  return failureCause;
}

void handOver(const LeavingModule& leaving, const Text& name, const CallSite& site) {
  ProcessHost& host = leaving.host;
  failureCause.clear();  // a cause of an earlier hand-over is no cause of this one
  // Name, default extension, open: trappable, nothing changed yet.
  const std::string path = module::moduleFileName(name.bytes());
  const int opened = host.openForReading(path);
  if (opened < 0) raiseError(host.errorNumberOf(opened, path), site);
  Descriptor file(opened);

  // Trap off: from here every failure ends the program with the report.
  leaving.removeHandler();

  // Header, identity, memory, and the file's size against the code it
  // announces: all judged before anything is copied.
  const auto identity = identityOf(file.get());
  if (!identity) raiseError(errorNumberForErrno(errno), site);
  const module::Verdict verdict = module::judgeModule(
      readerOfDescriptor(file.get()), identity->size, commonSignature, host.availableMemory());
  if (!verdict.accepted()) raiseError(verdict.error, site);
  const module::Header& header = *verdict.header;

  // Release: nothing of this module outlives the exec but the common block,
  // which moves into the process state.
  // The next module takes the terminal to show exactly the screen it is
  // handed, so whatever this module drew since its last wait goes out now.
  leaving.console.flush();
  ProcessState state;
  state.common = std::move(leaving.common);
  state.chainedStart = true;
  state.screen = leaving.console.screen().state();
  if (leaving.terminalHandOver) state.terminal = leaving.terminalHandOver();

  const CodeImage image = imageFor(std::move(leaving.prepared), file.get(), *identity,
                                   module::imageStart(verdict), header.imageLength, path);
  if (image.error() != 0) raiseImageError(image, path, site);
  file.close();  // all of it is in the image: one descriptor fewer for the exec
  state.imageFile = image.path();
  state.signalsHeld = awaitsHeldSignals(image);
  state.keeper = keeper::channel();
  bindToThisRun(state);

  int failure = host.execModule(image.fd(), image.path(), path, encodeProcessState(state));
  if (const auto retry = imageToRetry(image, header.imageLength, failure, path)) {
    if (retry->error() != 0) raiseImageError(*retry, path, site);
    state.imageFile = retry->path();
    state.signalsHeld = awaitsHeldSignals(*retry);
    failure = host.execModule(retry->fd(), retry->path(), path, encodeProcessState(state));
  }
  if (const std::string text = host.failureText(failure); !text.empty()) {
    failureCause = complaintLine(path, filledIn(hostWords("not started: %s"), {text}));
  }
  raiseError(errorNumberForExecFailure(failure), site);
}

}  // namespace zempral
