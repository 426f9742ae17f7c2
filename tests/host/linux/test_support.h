#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/linux/system_calls.h"

namespace ondrel::host::test {

// A fresh folder for one test, removed at the end. Under $ONDREL_TEST_TMP unless that lies
// where the host refuses to work (a build tree under /var or /opt), then under /tmp.
class TempFolder {
public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
  std::string path_;
};

// System calls with an environment of the test's own: HOME and the XDG variables never reach
// the real home folder. Tests derive from it to inject failures.
class IsolatedCalls : public SystemCalls {
public:
  explicit IsolatedCalls(std::map<std::string, std::string> environment);
  const char* getenv(const char* name) override;
  void set(const std::string& name, const std::string& value) { environment_[name] = value; }

private:
  std::map<std::string, std::string> environment_;
};

// Reports one folder as lying on a file system of another type (a network mount, say), whether
// the host asks by path or through a descriptor. The folder is known by its identity: it keeps
// the type when moved, and a path through a link to it has it too, as with a real mount.
class RemoteFolderCalls : public IsolatedCalls {
public:
  using IsolatedCalls::IsolatedCalls;
  void markRemote(const std::string& folder, long type);
  int statfs(const char* path, struct statfs* out) override;
  int fstatfs(int fd, struct statfs* out) override;

private:
  void report(const struct stat& status, struct statfs* out) const;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  long type_ = 0;
};

void makeFolder(const std::string& path);
void writeFile(const std::string& path, const std::string& contents = "data");
bool exists(const std::string& path);

// Runs a program with extra environment entries and gives its standard output.
std::string runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment);

}  // namespace ondrel::host::test
