// chainTo: the hand-over from the running module to the next one. Up to the
// open of the target, a failure is trappable and leaves this module as it
// was; from then on every failure is fatal, and success never returns: the
// next module's code replaces this process, with the common block, the
// screen and the terminal carried across in the process state.
#include <unistd.h>

#include <cerrno>

#include "control/handover.hpp"
#include "control/keeper.hpp"
#include "control/module_context.hpp"
#include "control/module_header.hpp"
#include "control/os_errors.hpp"
#include "control/posix_chain.hpp"

namespace zempral {

namespace {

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

}  // namespace

void ModuleContext::chainTo(const Text& name, const CallSite& site) {
  // Name, default extension, open: trappable, nothing changed yet.
  const std::string path = module::moduleFileName(name.bytes());
  const int opened = host_.openForReading(path);
  if (opened < 0) raiseError(host_.errorNumberOf(-opened, path), site);
  Descriptor file(opened);

  // Trap off: from here every failure ends the program with the report.
  removeHandlerForHandOver();

  // Header, identity, memory, and the file's size against the code it
  // announces: all judged before anything is copied.
  const auto size = fileSizeOf(file.get());
  if (!size) raiseError(errorNumberForErrno(errno), site);
  const module::Verdict verdict = module::judgeModule(readerOfDescriptor(file.get()), *size,
                                                      commonSignature, host_.availableMemory());
  if (!verdict.accepted()) raiseError(verdict.error, site);
  const module::Header& header = *verdict.header;

  // Release: nothing of this module outlives the exec but the common block,
  // which moves into the process state.
  // The next module takes the terminal to show exactly the screen it is
  // handed, so whatever this module drew since its last wait goes out now.
  console_.flush();
  ProcessState state;
  state.common = std::move(common_);
  state.chainedStart = true;
  state.screen = console_.screen().state();
  if (terminalHandOver_) state.terminal = terminalHandOver_();

  const CodeImage image =
      loadCodeImage(file.get(), module::imageStart(verdict), header.imageLength, path);
  if (image.error() != 0) raiseError(image.error(), site);
  file.close();  // all of it is in the image: one descriptor fewer for the exec
  state.imageFile = image.path();
  state.keeper = keeper::channel();

  const int failure = host_.execModule(image.fd(), image.path(), path, encodeProcessState(state));
  raiseError(errorNumberForExecErrno(failure), site);
}

}  // namespace zempral
