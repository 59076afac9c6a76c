// The suite fixtures and other programs' handles on the real API. The fixture
// DLLs (tests/fixtures/win32) answer from and record into environment
// variables of this process, which they share with the test, as hex digits:
// Wine 8 cuts double-byte values of such variables short.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/windows_support.h"
#include "tests/conformance/support.h"

namespace conformance {

namespace {

// The folder of the running test executable, ending in "\".
std::string ExecutableFolder() {
  char self[MAX_PATH] = {};
  const DWORD n = ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self, n);
  const auto slash = path.find_last_of("\\/");
  // A path without a slash gives an empty folder, and the fixture paths then become relative.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

const char* FixtureFileName(Fixture fixture) {
  switch (fixture) {
    case Fixture::Control: return "fx_control.dll";
    case Fixture::ControlWithoutMp3IsEnable: return "fx_control_no_isenable.dll";
    case Fixture::ControlWithoutInit: return "fx_control_no_init.dll";
    case Fixture::Filter2: return "fx_filter2.dll";
    case Fixture::Filter3: return "fx_filter3.dll";
    case Fixture::Filter4: return "fx_filter4.dll";
    case Fixture::FilterWithoutGetNum: return "fx_filter_no_getnum.dll";
    case Fixture::FilterLoadFails: return "fx_filter_load_fails.dll";
    case Fixture::SelfRegistering: return "fx_selfreg.dll";
  }
  // Only reached for a value outside the enumerators.
  return "";
}

std::string Variable(const char* name) {
  char value[4096] = {};
  const DWORD n = ::GetEnvironmentVariableA(name, value, sizeof value);
  // A value that fills the whole buffer or more reads as empty, as does a missing variable.
  return n > 0 && n < sizeof value ? std::string(value) : std::string();
}

// Returns the bytes a fixture recorded as hex digits (see the fixtures).
std::string Record(const char* name) {
  const std::string hex = Variable(name);
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  return bytes;
}

void SetVariable(const char* name, const char* value) { ::SetEnvironmentVariableA(name, value); }

// Stores value (or nothing, for null) as hex digits, as the fixtures read it.
void SetAnswer(const char* name, const char* value) {
  // A null value removes the variable, which is how the fixtures learn that the call should fail
  // or return null.
  if (!value) return SetVariable(name, nullptr);
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (const char* p = value; *p; ++p) {
    // Each byte becomes two uppercase digits, high nibble first; e.g. "C:" is stored as "433A".
    hex.push_back(digits[static_cast<unsigned char>(*p) >> 4]);
    hex.push_back(digits[static_cast<unsigned char>(*p) & 15]);
  }
  SetVariable(name, hex.c_str());
}

}  // namespace

bool InstallFixture(Fixture fixture, const std::string& path) {
  const std::string source = ExecutableFolder() + "fixtures\\" + FixtureFileName(fixture);
  // FALSE lets the copy overwrite a file already at path.
  const bool copied = ::CopyFileA(source.c_str(), path.c_str(), FALSE) != FALSE;
  if (!copied) ADD_FAILURE() << "cannot copy " << source << " (" << ::GetLastError() << ")";
  return copied;
}

std::string ProgramFixturePath(ProgramFixture fixture) {
  switch (fixture) {
    case ProgramFixture::Lantern: return ExecutableFolder() + "fixtures\\fx_lantern.exe";
    case ProgramFixture::ServiceSetup: return ExecutableFolder() + "fixtures\\fx_svcsetup.exe";
  }
  return "";
}

void EndFixtureWindow(void* window) {
  // The fixture closes at once on this message of its own.
  ::PostMessageA(static_cast<HWND>(window), WM_USER + 0x100, 0, 0);
}

// Only the exact value "1" allows a restart.
bool RestartAllowed() { return Variable("UPD_ALLOW_RESTART") == "1"; }

void CompleteRestart() {}

void SetControlAnswers(const char* commonPath, const char* folder17) {
  SetAnswer("UPD_FX_COMMON_PATH", commonPath);
  SetAnswer("UPD_FX_FOLDER17", folder17);
}

FixtureRecord ReadFixtureRecord() {
  FixtureRecord record;
  record.attachDirectory = Record("UPD_FX_ATTACH_DIR");
  record.filterRegistryKey = Record("UPD_FX_FILTER_KEY");
  record.filterTempFolder = Record("UPD_FX_FILTER_TEMP");
  // Unlike the other fields, this one is not decoded from hex; the call count is the number of
  // characters in the variable.
  record.filterFreeCalls = static_cast<int>(Variable("UPD_FX_FILTER_FREE").size());
  return record;
}

void ClearFixtureRecord() {
  // Removing the variables makes the next ReadFixtureRecord give empty texts and a count of 0.
  for (const char* name :
       {"UPD_FX_ATTACH_DIR", "UPD_FX_FILTER_KEY", "UPD_FX_FILTER_TEMP", "UPD_FX_FILTER_FREE"})
    SetVariable(name, nullptr);
}

OtherProgramHold::OtherProgramHold(const std::string& path, std::uint32_t access,
                                   std::uint32_t share) {
  // OPEN_EXISTING means a missing file leaves token_ at 0, so IsHeld reports false.
  HANDLE h = ::CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  token_ = h == INVALID_HANDLE_VALUE ? 0 : reinterpret_cast<std::uintptr_t>(h);
}

OtherProgramHold::~OtherProgramHold() {
  if (token_) ::CloseHandle(reinterpret_cast<HANDLE>(token_));
}

// The answering thread and what it saw.
struct MessageBoxAnswers::State {
  CRITICAL_SECTION lock;
  std::vector<int> answers;
  std::vector<Box> boxes;
  volatile LONG stop = 0;
  HANDLE thread = nullptr;
};

namespace {

// Finds a visible message box (a dialog of class "#32770") of this process.
BOOL CALLBACK FindBox(HWND window, LPARAM found) {
  char cls[16] = {};
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  if (process == ::GetCurrentProcessId() && ::IsWindowVisible(window) &&
      ::GetClassNameA(window, cls, sizeof cls) && std::string(cls) == "#32770") {
    *reinterpret_cast<HWND*>(found) = window;
    // FALSE ends EnumWindows at the first match; a 16-byte buffer fits "#32770".
    return FALSE;
  }
  return TRUE;
}

// Takes the box's message: the first static control with a text (the icon
// has none).
BOOL CALLBACK FindText(HWND child, LPARAM text) {
  char cls[16] = {};
  char buffer[1024] = {};
  if (::GetClassNameA(child, cls, sizeof cls) && lstrcmpiA(cls, "Static") == 0 &&
      ::GetWindowTextA(child, buffer, sizeof buffer) > 0) {
    *reinterpret_cast<std::string*>(text) = buffer;
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI AnswerBoxes(void* parameter) {
  auto* state = static_cast<MessageBoxAnswers::State*>(parameter);
  while (!state->stop) {
    HWND box = nullptr;
    ::EnumWindows(FindBox, reinterpret_cast<LPARAM>(&box));
    if (!box) {
      ::Sleep(50);
      continue;
    }
    MessageBoxAnswers::Box seen;
    char caption[512] = {};
    ::GetWindowTextA(box, caption, sizeof caption);
    seen.caption = caption;
    ::EnumChildWindows(box, FindText, reinterpret_cast<LPARAM>(&seen.text));
    ::EnterCriticalSection(&state->lock);
    const std::size_t n = state->boxes.size();
    // The n-th box gets the n-th answer, and boxes beyond the list get IDCANCEL.
    seen.answer = n < state->answers.size() ? state->answers[n] : IDCANCEL;
    state->boxes.push_back(seen);
    ::LeaveCriticalSection(&state->lock);
    ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(seen.answer, BN_CLICKED), 0);
    // Waits up to 250 × 20 ms = 5 s for the box to go, so the same box is not recorded twice; a
    // box still open after that is found again and counted as the next one.
    for (int i = 0; i < 250 && ::IsWindow(box); ++i) ::Sleep(20);
  }
  return 0;
}

}  // namespace

MessageBoxAnswers::MessageBoxAnswers(std::vector<int> answers) : state_(std::make_unique<State>()) {
  ::InitializeCriticalSection(&state_->lock);
  state_->answers = std::move(answers);
  state_->thread = ::CreateThread(nullptr, 0, AnswerBoxes, state_.get(), 0, nullptr);
}

MessageBoxAnswers::~MessageBoxAnswers() {
  ::InterlockedExchange(&state_->stop, 1);
  // The thread sees stop on its next turn, after at most its 50 ms sleep or its 5 s wait for a
  // box; the lock is deleted only after the thread has ended.
  if (state_->thread) {
    ::WaitForSingleObject(state_->thread, INFINITE);
    ::CloseHandle(state_->thread);
  }
  ::DeleteCriticalSection(&state_->lock);
}

std::vector<MessageBoxAnswers::Box> MessageBoxAnswers::Boxes() const {
  ::EnterCriticalSection(&state_->lock);
  // A copy is taken under the lock, so the caller never reads while the thread appends.
  std::vector<Box> boxes = state_->boxes;
  ::LeaveCriticalSection(&state_->lock);
  return boxes;
}

void PrepareSystemUnderTest() {}

bool SystemFileExistsNatively(const std::string& relative, bool wow64Folder, bool* known) {
  // Wine keeps its prefix on the host drive, outside the redirected view.
  const std::string prefix = Variable("WINEPREFIX");
  *known = !prefix.empty();
  if (!*known) return false;
  // Wine's Z: drive maps the host root, so a WINEPREFIX of "/p" with "drivers\x.sys" gives
  // Z:\p\drive_c\windows\system32\drivers\x.sys once the slashes are turned.
  std::string path = "Z:" + prefix + (wow64Folder ? "/drive_c/windows/syswow64/" : "/drive_c/windows/system32/") + relative;
  for (char& c : path)
    if (c == '/') c = '\\';
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  // A folder of that name counts as no file.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace conformance
