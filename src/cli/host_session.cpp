/*
 * Builds the native services on the caller's thread but destroys them on hostThread_, waiting for
 * that.
 */
#include "cli/host_session.h"

namespace ondrel::cli {

HostSession::HostSession() : services_(std::make_unique<host::NativeServices>(messenger_, platform_, &hostThread_)) {}

HostSession::~HostSession() {
  hostThread_.submit([this] { services_.reset(); }).get();
}

}  // namespace ondrel::cli
