// The host window, its message order and the program entry, with the stand-in engine: a plain
// Win32 child window that reports a first frame. Runs under Wine with the null graphics
// driver, where hidden windows work without a display.

#include <gtest/gtest.h>

#include <windows.h>

#include <winver.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "channel/contract.h"
#include "channel/method_channel.h"
#include "host/native_services.h"
#include "host/windows/engine_window.h"
#include "host/windows/host_entry.h"
#include "host/windows/monitor_dpi.h"
#include "host/windows/win32_paths.h"
#include "host/windows/win32_text.h"
#include "standin_engine.h"
#include "test_folder.h"

namespace ondrel::host {
namespace {

namespace wire = channel::contract;
using channel::Value;
using testing::EventLog;
using testing::StandInEngine;
using testing::StandInOptions;

// Only what the window tests need of the host; the removal can be made slow.
class QuietPlatform final : public HostPlatform {
public:
  // Keeps a reference, so the log must outlive the platform.
  explicit QuietPlatform(EventLog& log) : log_(log) {}
  Value paths() override { return Value::map({}); }
  std::string localStatePath() override { return {}; }
  std::optional<Value> storage() override { return std::nullopt; }
  std::optional<Value> inspect(const std::string&) override { return std::nullopt; }
  bool reveal(const std::string&) override { return false; }
  bool openTool(const std::string&) override { return false; }
  RemovalOutcome performRemoval(const Value&) override {
    // Raised before the sleep, so a test can tell that the removal is under way and act while it
    // still runs. It is atomic because the test may poll it from another thread.
    started = true;
    std::this_thread::sleep_for(removalTime);
    log_.add("removal finished");
    return {true, {}};
  }

  std::atomic<bool> started{false};
  std::chrono::milliseconds removalTime{0};

private:
  EventLog& log_;
};

// Runs the window thread's messages until done(); the generous deadline only ends a test that
// would never get there.
bool pumpUntil(const std::function<bool()>& done) {
  // A steady clock keeps the limit right even if the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The condition is checked between rounds, each of which empties the queue, so done() may see
  // the effect of several messages at once.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // PeekMessageW has already taken the quit message off the queue, so it is posted again
        // with the same exit code. Pumping stops here, and the result is whatever done() says at
        // this moment.
        PostQuitMessage(static_cast<int>(message.wParam));  // for the test that waits for it
        return done();
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Gives other threads time to work instead of spinning on an empty queue.
    Sleep(1);
  }
  return true;
}

// Records what the host's top-level window is created with, before any clamping to the screen.
class CreationWatch {
public:
  // The hook covers only the calling thread, so the watch must be made on the thread that creates
  // the window, and before it does.
  CreationWatch() { hook_ = SetWindowsHookExW(WH_CBT, onEvent, nullptr, GetCurrentThreadId()); }
  ~CreationWatch() { UnhookWindowsHookEx(hook_); }
  CreationWatch(const CreationWatch&) = delete;
  CreationWatch& operator=(const CreationWatch&) = delete;
  // Only the plain values are useful later: the pointers inside the copy belonged to the creation
  // call.
  CREATESTRUCTW created() const { return last; }

private:
  static LRESULT CALLBACK onEvent(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_CREATEWND) {
      const CREATESTRUCTW* creation = reinterpret_cast<CBT_CREATEWNDW*>(lparam)->lpcs;
      // WS_OVERLAPPEDWINDOW is several bits combined, so all of them are compared. A child view
      // lacks some of them and is passed over.
      if ((creation->style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW) {
        last = *creation;
      }
    }
    // Passing the event on lets the creation proceed; a nonzero answer to HCBT_CREATEWND would
    // prevent the window.
    return CallNextHookEx(nullptr, code, wparam, lparam);
  }

  // Static because a hook procedure gets no pointer to its owner. All watches share it, and it
  // keeps the last match until another window replaces it.
  static inline CREATESTRUCTW last{};
  HHOOK hook_;
};

// Runs the window thread's messages for a while, so that every posted message has its turn.
void pumpFor(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  // The result is ignored: true after the time is up, or an early end when a quit message arrives.
  pumpUntil([end] { return std::chrono::steady_clock::now() > end; });
}

// Holds the log and the platform for the window tests. The log is declared first because the
// platform refers to it, and members are destroyed in reverse order.
class EngineWindowTest : public ::testing::Test {
protected:
  // The engine stays with the test, which declares it before the window so that the window goes
  // first.
  std::unique_ptr<EngineWindow> makeWindow(StandInEngine& engine) {
    return std::make_unique<EngineWindow>(
        engine, platform_, [this](void*) { log_.add("folder picker registered"); },
        makeEngineProject(L"assets", {"one"}));
  }

  EventLog log_;
  QuietPlatform platform_{log_};
};

TEST_F(EngineWindowTest, CreatedHiddenAndScaledThenShownByTheFirstFrame) {
  struct Case {
    UINT dpi;
    RECT expected;
  };
  // Position and size both scale with dpi / 96. At 144 that is 1.5: the origin 10 becomes 15, the
  // width 1280 becomes 1920 and the height 720 becomes 1080, so the right edge is 15 + 1920 = 1935
  // and the bottom 15 + 1080 = 1095.
  for (const Case& c : {Case{96, {10, 10, 1290, 730}}, Case{144, {15, 15, 1935, 1095}}}) {
    EventLog log;
    StandInOptions options;
    options.dpi = c.dpi;
    StandInEngine engine(options, log);
    EngineWindow window(
        engine, platform_, [&log](void*) { log.add("folder picker registered"); }, makeEngineProject(L"assets", {}));
    // In place before create(), which is when the hook sees the requested size.
    CreationWatch watch;
    ASSERT_TRUE(window.create(L"Ondrel", POINT{10, 10}, SIZE{1280, 720}));
    const CREATESTRUCTW creation = watch.created();
    HWND handle = window.windowHandle();
    RECT frame{};
    GetWindowRect(handle, &frame);
    EXPECT_EQ(frame.left, c.expected.left) << c.dpi;
    EXPECT_EQ(frame.top, c.expected.top) << c.dpi;
    // The screen of a display-less run is smaller than the window and clamps its size, so the
    // size asked for is read where the window is created.
    EXPECT_EQ(creation.cx, c.expected.right - c.expected.left) << c.dpi;
    EXPECT_EQ(creation.cy, c.expected.bottom - c.expected.top) << c.dpi;
    EXPECT_FALSE(IsWindowVisible(handle));

    wchar_t text[64] = {};
    GetWindowTextW(handle, text, 64);
    EXPECT_STREQ(text, L"Ondrel");
    GetClassNameW(handle, text, 64);
    EXPECT_STREQ(text, L"ENGINE_RUNNER_WIN32_WINDOW");
    EXPECT_EQ(GetWindowLongW(handle, GWL_STYLE) & WS_OVERLAPPEDWINDOW, LONG{WS_OVERLAPPEDWINDOW});

    // The view is the child content and fills the client area.
    HWND view = engine.controller()->viewWindow();
    EXPECT_TRUE(IsChild(handle, view));
    RECT client = window.clientArea();
    RECT viewFrame{};
    GetClientRect(view, &viewFrame);
    EXPECT_EQ(viewFrame.right, client.right);
    EXPECT_EQ(viewFrame.bottom, client.bottom);
    EXPECT_NE(log.indexOf("view " + std::to_string(client.right) + "x" + std::to_string(client.bottom)), -1);

    // The window was still hidden after create(); it appears only while messages run, once the
    // engine has reported its first frame.
    ASSERT_TRUE(pumpUntil([&] { return IsWindowVisible(handle) != FALSE; }));
    // indexOf gives -1 for an entry that was not logged. The two entries show the window hidden at
    // the frame and visible after it.
    EXPECT_NE(log.indexOf("first frame, window hidden"), -1);
    EXPECT_NE(log.indexOf("after first frame, window visible"), -1);
    EXPECT_NE(log.indexOf("registrar FolderPicker"), -1);
    // The registrar has to be obtained before the callback can register the picker with it.
    EXPECT_GT(log.indexOf("folder picker registered"), log.indexOf("registrar FolderPicker"));
  }
}

TEST_F(EngineWindowTest, RemovalFinishedMessageGoesToTheServicesNotTheEngine) {
  StandInEngine engine({}, log_);
  auto window = makeWindow(engine);
  ASSERT_TRUE(window->create(L"Ondrel", POINT{10, 10}, SIZE{1280, 720}));
  auto* controller = engine.controller();

  // The module's side calls from its own thread; this thread runs the window's messages.
  auto removal = std::async(std::launch::async, [controller] {
    // invokeAndWait blocks its thread until the reply comes. The reply depends on messages this
    // test's thread pumps, so making the call here would leave both waiting.
    return channel::MethodChannel(controller->messenger(), wire::kWindowsChannel)
        .invokeAndWait(wire::method::kRemove, Value::map({{"path", "C:\\x"}}));
  });
  // A wait of zero only asks whether the result is there, so the pump never blocks on it.
  ASSERT_TRUE(pumpUntil([&] { return removal.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(removal.get(), Value(true));

  // A stray removal-finished message with nothing pending is the services' too.
  PostMessageW(window->windowHandle(), NativeServices::kRemovalFinishedMessage, 0, 0);
  // SendMessageW is handled before it returns, while the posted message above waits in the queue.
  // The pumping that follows gives that one its turn.
  SendMessageW(window->windowHandle(), WM_FONTCHANGE, 0, 0);
  pumpFor(std::chrono::milliseconds(200));

  const std::vector<UINT>& offered = controller->offeredMessages();
  EXPECT_FALSE(offered.empty());
  EXPECT_EQ(std::count(offered.begin(), offered.end(), NativeServices::kRemovalFinishedMessage), 0);
  // The counterpart to the zero above: an ordinary message is offered to the engine exactly once,
  // so the missing one was held back and the record itself works.
  EXPECT_EQ(std::count(offered.begin(), offered.end(), UINT{WM_FONTCHANGE}), 1);
  EXPECT_NE(log_.indexOf("fonts reloaded"), -1);
}

TEST_F(EngineWindowTest, ClosingWaitsForTheRemovalThenDestroysServicesBeforeTheEngine) {
  // Long enough for the window to be destroyed while the removal is still running.
  platform_.removalTime = std::chrono::milliseconds(300);
  {
    StandInEngine engine({}, log_);
    auto window = makeWindow(engine);
    ASSERT_TRUE(window->create(L"Ondrel", POINT{10, 10}, SIZE{1280, 720}));
    window->setQuitOnClose(true);
    std::promise<channel::CallOutcome> outcome;
    // Unlike invokeAndWait this returns at once, so it can be called on the window's own thread.
    // The outcome arrives later through the callback.
    channel::MethodChannel(engine.controller()->messenger(), wire::kWindowsChannel)
        .invoke(wire::method::kRemove, Value::map({}),
                [&](channel::CallOutcome o) { outcome.set_value(std::move(o)); });
    ASSERT_TRUE(pumpUntil([&] { return platform_.started.load(); }));

    // No messages are pumped after this call, so everything checked next must have happened before
    // DestroyWindow returned, including the wait for the removal.
    DestroyWindow(window->windowHandle());  // what closing the window ends in

    const int finished = log_.indexOf("removal finished");
    const int servicesGone = log_.indexOf("handler removed app.ondrel/windows");
    const int engineGone = log_.indexOf("engine destroyed");
    ASSERT_NE(finished, -1);
    // As finished is not -1, a larger index also proves that the later entry exists. The same
    // holds for the engine's entry after it.
    EXPECT_LT(finished, servicesGone);
    EXPECT_LT(servicesGone, engineGone);
    // The pending reply was dropped unanswered.
    auto future = outcome.get_future();
    // Checked with a zero wait first, because get() on an outcome that never came would hang the
    // test.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_TRUE(future.get().missingNativeSide);
    MSG quit;
    // setQuitOnClose made the closing post a quit message. Taking it out here also keeps it from
    // ending the pumping of a later test on this thread.
    ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 0u);
  }
  // No window object is left: the class is gone too.
  WNDCLASSEXW info{};
  info.cbSize = sizeof info;
  // The lookup fails only when the class is no longer registered, which is why the engine and the
  // window live in the inner block that has just ended.
  EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), Win32Window::kWindowClassName, &info));
}

TEST_F(EngineWindowTest, NoEngineOrNoViewFailsTheCreation) {
  // One round has no engine at all, the other an engine without a view.
  for (bool noEngine : {true, false}) {
    StandInOptions options;
    options.noEngine = noEngine;
    options.noView = !noEngine;
    StandInEngine engine(options, log_);
    auto window = makeWindow(engine);
    EXPECT_FALSE(window->create(L"Ondrel", POINT{10, 10}, SIZE{1280, 720}));
    // A failed creation may leave no window or a hidden one; what must not happen is a visible
    // empty frame.
    EXPECT_TRUE(window->windowHandle() == nullptr || !IsWindowVisible(window->windowHandle()));
  }
}

TEST(HostEntry, ReadsAMonitorsDpi) {
  const UINT dpi = readMonitorDpi(MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONEAREST));
  // 96 is the unscaled value, and 960 is ten times that.
  EXPECT_GE(dpi, 96u);
  EXPECT_LE(dpi, 960u);
}

TEST(HostEntry, CommandLineBecomesUtf8EntryArgumentsInOrder) {
  // The program's own path is dropped and quotes only group words, yet an empty pair still counts
  // as an argument. The accented letter becomes two bytes; the last character, a surrogate pair in
  // UTF-16, becomes four.
  EXPECT_EQ(entryArgumentsFrom(L"\"C:\\Program Files\\Ondrel\\Ondrel.exe\" one \"two words\" \u00E9t\u00E9 \"\" "
                               L"\U0001F4C1"),
            (std::vector<std::string>{"one", "two words", "\xC3\xA9t\xC3\xA9", "", "\xF0\x9F\x93\x81"}));
  EXPECT_EQ(entryArgumentsFrom(L"Ondrel.exe"), std::vector<std::string>{});
  // A lone surrogate has no UTF-8 form: that argument becomes empty, the others stay.
  const std::wstring broken = std::wstring(L"Ondrel.exe a b") + wchar_t(0xDC00) + L" c";
  EXPECT_EQ(entryArgumentsFrom(broken.c_str()), (std::vector<std::string>{"a", "", "c"}));
  const EngineProject project = makeEngineProject(L"assets", {"x"});
  // The paths are relative and start in data, with the assets name joined to it. The entry point
  // is left empty.
  EXPECT_EQ(project.assetsPath, L"data\\assets");
  EXPECT_EQ(project.icuDataPath, L"data\\icudtl.dat");
  EXPECT_EQ(project.modulePath, L"data\\app.so");
  EXPECT_EQ(project.entryPoint, "");
}

// The host program built with the stand-in engine, started as a process of its own.
class HostProgram : public ::testing::Test {
protected:
  static std::wstring programPath() { return joinPath(parentPath(executablePath()), L"ondrel_win32_standin_host.exe"); }

  // The exit code; the report file holds the entry arguments and the events.
  DWORD run(const std::wstring& arguments, const wchar_t* failure) {
    // The report path travels in the environment, which the child inherits, so the command line
    // carries nothing but the arguments under test.
    SetEnvironmentVariableW(L"ONDREL_STANDIN_REPORT", report_.c_str());
    // A null value deletes the variable, so a normal run is not affected by a failure asked for
    // earlier.
    SetEnvironmentVariableW(L"ONDREL_STANDIN_FAIL", failure);
    // The quotes keep a path with spaces in one piece. CreateProcessW may write to this buffer, so
    // it has to be a modifiable string.
    std::wstring commandLine = L"\"" + programPath() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(programPath().c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
      ADD_FAILURE() << "cannot start " << toUtf8(programPath());
      return 255;
    }
    // Stays 255 when the program cannot be waited for, which no test here expects as an exit code.
    DWORD code = 255;
    if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0) {
      GetExitCodeProcess(process.hProcess, &code);
    } else {
      ADD_FAILURE() << "the host program did not end";
      TerminateProcess(process.hProcess, 255);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
  }

  std::vector<std::string> reportLines() const {
    std::ifstream in(std::filesystem::path(report_), std::ios::binary);
    std::vector<std::string> lines;
    // A report that was never written simply gives no lines.
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
    }
    return lines;
  }

  testing::TestFolder folder_;
  // Built from folder_, which must therefore be declared before it.
  std::wstring report_ = folder_ / L"report.txt";
};

TEST_F(HostProgram, ArgumentsArriveInOrderAndANormalCloseExitsWithZero) {
  EXPECT_EQ(run(L"first \"two words\" \u00E9t\u00E9 last", nullptr), 0u);
  const std::vector<std::string> lines = reportLines();
  // Stops the test before four lines are taken from a shorter report. The arguments come first in
  // it, the events after them.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"first", "two words", "\xC3\xA9t\xC3\xA9", "last"}));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "event: first frame, window hidden"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "event: folder picker registered"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "event: engine destroyed"), lines.end());
}

TEST_F(HostProgram, NoViewOrNoEngineExitsWithOne) {
  EXPECT_EQ(run(L"", L"view"), 1u);
  EXPECT_EQ(run(L"", L"engine"), 1u);
}

TEST_F(HostProgram, CarriesTheIconVersionRecordAndManifest) {
  const std::wstring program = programPath();
  // Loaded as data only: the resources can be read, but no code of the program runs.
  HMODULE image = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr);

  // Icon group 101 with three images.
  HRSRC group = FindResourceW(image, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
  ASSERT_NE(group, nullptr);
  const auto* directory = static_cast<const WORD*>(LockResource(LoadResource(image, group)));
  ASSERT_NE(directory, nullptr);
  EXPECT_EQ(directory[1], 1);  // icons
  EXPECT_EQ(directory[2], 3);  // images

  HRSRC manifest = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
  ASSERT_NE(manifest, nullptr);
  // A resource has no closing zero, so the length comes from SizeofResource. The text is a copy
  // and stays valid after FreeLibrary.
  const std::string text(static_cast<const char*>(LockResource(LoadResource(image, manifest))),
                         SizeofResource(image, manifest));
  for (const char* needle :
       {"level=\"asInvoker\"", "uiAccess=\"false\"", "PerMonitorV2", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
    EXPECT_NE(text.find(needle), std::string::npos) << needle;
  }
  FreeLibrary(image);

  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
  // A size of zero means the program has no version record to read.
  ASSERT_GT(size, 0u);
  std::vector<char> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, data.data()));
  const std::pair<const wchar_t*, const wchar_t*> entries[] = {
      {L"ProductName", L"Ondrel"},       {L"FileDescription", L"Ondrel"},      {L"CompanyName", L"Ondrel"},
      {L"InternalName", L"ondrel"},      {L"OriginalFilename", L"Ondrel.exe"}, {L"FileVersion", L"0.13.0+16"},
      {L"ProductVersion", L"0.13.0+16"},
  };
  for (const auto& [name, expected] : entries) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
    // The query returns a pointer into data instead of a copy, so the buffer must live as long as
    // value is used.
    ASSERT_TRUE(VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) << toUtf8(name);
    EXPECT_STREQ(value, expected) << toUtf8(name);
  }
}

}  // namespace
}  // namespace ondrel::host
