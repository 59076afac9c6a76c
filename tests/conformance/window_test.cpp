// Another program's top-level window: found by its class, asked to close
// with WM_CLOSE, gone some time later (or never, for one that ignores it).
#include <string>

#include "platform/shell.h"
#include "platform/ui.h"
#include "tests/conformance/other_programs.h"
#include "tests/conformance/support.h"

namespace {

using conformance::OtherProgramsTest;
using conformance::WaitFor;
using namespace platform;

class WindowTest : public OtherProgramsTest {
 protected:
  void SetUp() override {
    OtherProgramsTest::SetUp();
    // A window left by an earlier test would be found instead of ours.
    ASSERT_TRUE(WaitFor([] { return FindWindowA("NvLantern", nullptr) == nullptr; }, 150));
  }
  // Starts the Lantern fixture closing closeMs after WM_CLOSE (-1: never) and
  // returns its window once it is up.
  WindowHandle StartLantern(int closeMs) {
    const std::string program =
        conformance::ProgramFixturePath(conformance::ProgramFixture::Lantern);
    EXPECT_GT(ShellExecuteA(nullptr, "open", program.c_str(), std::to_string(closeMs).c_str(),
                            nullptr, sw::kShow),
              se::kLastError);
    WindowHandle window = nullptr;
    WaitFor([&] { return (window = FindWindowA("NvLantern", nullptr)) != nullptr; });
    return window;
  }
};

TEST_F(WindowTest, FoundByClassAndTitleWithoutRegardToCase) {
  WindowHandle window = StartLantern(0);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(FindWindowA("nvlantern", nullptr), window);
  EXPECT_EQ(FindWindowA("NvLantern", conformance::kLanternTitle), window);
  EXPECT_EQ(FindWindowA("NVLANTERN", "lantern FIXTURE"), window);
  EXPECT_EQ(FindWindowA("NvLantern", "Another title"), nullptr);
  EXPECT_EQ(FindWindowA("VariridaNoSuchClass", nullptr), nullptr);
  char title[64] = {};
  EXPECT_EQ(GetWindowTextA(window, title, sizeof title),
            static_cast<int>(std::string(conformance::kLanternTitle).size()));
  EXPECT_STREQ(title, conformance::kLanternTitle);
  conformance::EndFixtureWindow(window);
}

TEST_F(WindowTest, ClosesSomeTimeAfterWmClose) {
  WindowHandle window = StartLantern(1200);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(SendMessageA(window, wm::kClose, 0, 0), 0);
  EXPECT_TRUE(IsWindow(window)) << "it takes its time to close";
  EXPECT_NE(FindWindowA("NvLantern", nullptr), nullptr);
  EXPECT_TRUE(WaitFor([] { return FindWindowA("NvLantern", nullptr) == nullptr; }, 50));
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(WindowTest, PostedWmCloseClosesItToo) {
  WindowHandle window = StartLantern(300);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(PostMessageA(window, wm::kClose, 0, 0));
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(window); }, 50));
}

TEST_F(WindowTest, WindowThatIgnoresWmCloseStays) {
  WindowHandle window = StartLantern(-1);
  ASSERT_NE(window, nullptr);
  SendMessageA(window, wm::kClose, 0, 0);
  Sleep(1500);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(FindWindowA("NvLantern", nullptr), window);
  conformance::EndFixtureWindow(window);
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(window); }, 50));
}

}  // namespace
