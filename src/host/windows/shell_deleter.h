#pragma once

#include <string>

namespace ondrel::host {

// The one step of a removal that only the Windows shell can do: delete an item, to the
// Recycle Bin or permanently. Behind an interface so that every check around it can be
// exercised where the shell cannot delete.
class ShellDeleter {
public:
  virtual ~ShellDeleter() = default;
  // Worker thread, inside its COM apartment. True only when the shell reports the deletion
  // done with nothing aborted; whether the item is really gone is checked by the caller.
  virtual bool deleteItem(const std::wstring& path, bool permanent) = 0;
};

// The shell file operation (IFileOperation). Every failure, including an operation the system
// does not implement, is a refusal.
class FileOperationDeleter final : public ShellDeleter {
public:
  bool deleteItem(const std::wstring& path, bool permanent) override;
};

}  // namespace ondrel::host
