#include "host/windows/shell_deleter.h"

#include <windows.h>

#include <shobjidl.h>

namespace ondrel::host {

namespace {

// Silent, no confirmation, no error UI, and never the connected files of a web page; the
// Recycle Bin set also warns rather than deleting what cannot be recycled, and records undo.
constexpr DWORD kRecycleFlags = 0x20186414;
constexpr DWORD kPermanentFlags = 0x102414;
static_assert(kPermanentFlags ==
              (FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NO_CONNECTED_ELEMENTS | 0x100000 /* early */));
static_assert(kRecycleFlags == (kPermanentFlags | FOF_WANTNUKEWARNING | 0x80000 /* recycle */ | 0x20000000 /* undo */));

// Releases a COM interface on every path out of the function.
template <typename T>
class ComRef {
public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (pointer_ != nullptr) {
      pointer_->Release();
    }
  }
  T* get() const { return pointer_; }
  T** out() { return &pointer_; }
  void** outVoid() { return reinterpret_cast<void**>(&pointer_); }

private:
  T* pointer_ = nullptr;
};

}  // namespace

bool FileOperationDeleter::deleteItem(const std::wstring& path, bool permanent) {
  ComRef<IFileOperation> operation;
  if (FAILED(CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOperation,
                              operation.outVoid())) ||
      operation.get() == nullptr) {
    return false;
  }
  if (FAILED(operation.get()->SetOperationFlags(permanent ? kPermanentFlags : kRecycleFlags))) {
    return false;
  }
  ComRef<IShellItem> item;
  if (FAILED(SHCreateItemFromParsingName(path.c_str(), nullptr, IID_IShellItem, item.outVoid())) ||
      item.get() == nullptr) {
    return false;
  }
  if (FAILED(operation.get()->DeleteItem(item.get(), nullptr))) {
    return false;
  }
  if (FAILED(operation.get()->PerformOperations())) {
    return false;
  }
  // Assume the worst: a call that fails may leave the flag unwritten.
  BOOL aborted = TRUE;
  if (FAILED(operation.get()->GetAnyOperationsAborted(&aborted))) {
    return false;
  }
  return !aborted;
}

}  // namespace ondrel::host
