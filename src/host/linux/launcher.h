#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace ondrel::host {

class SystemCalls;

// The full path of an installed program found on $PATH, or the empty text.
std::string findProgram(SystemCalls& sys, const std::string& name);

// Starts a program with an argument vector (never through a shell) and does not wait for it;
// a detached thread reaps it when it ends. True when it was started.
bool startDetached(SystemCalls& sys, const std::vector<std::string>& argv);

// Starts a program and waits at most timeout for it: true only when it exited with status 0.
// A program still running then is killed (by its own process id) and counts as failed.
bool runWithTimeout(SystemCalls& sys, const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

}  // namespace ondrel::host
