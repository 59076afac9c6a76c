// The run mode that a process reports for its whole command line, on both
// backends: the Win32 side starts real processes with each command line.
#include "tests/conformance/support.h"

namespace {

using app::RunMode;

struct Case {
  const char* commandLine;
  RunMode expected;
};

class RunModeTest : public ::testing::TestWithParam<Case> {};

TEST_P(RunModeTest, ProcessCommandLineSelectsMode) {
  const Case& c = GetParam();
  EXPECT_EQ(conformance::RunModeOfProcess(c.commandLine), c.expected)
      << "command line [" << c.commandLine << "] on " << conformance::BackendName();
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, RunModeTest,
    ::testing::Values(
        Case{"C:\\Program Files\\VariridaUpdate.exe", RunMode::Normal},
        Case{"\"C:\\Program Files\\VariridaUpdate.exe\"", RunMode::Normal},
        Case{"C:\\Upd\\VariridaUpdate.exe /r", RunMode::Resume},
        Case{"\"C:\\Program Files\\VariridaUpdate.exe\" /r", RunMode::Resume},
        Case{"\"C:\\Upd\\VariridaUpdate.exe\"/r", RunMode::Resume},
        Case{"C:\\Upd\\VariridaUpdate.exe /R", RunMode::Normal},
        Case{"C:\\Upd\\VariridaUpdate.exe /r ", RunMode::Normal},
        Case{"C:\\Upd\\VariridaUpdate.exe /r x", RunMode::Normal},
        Case{"C:\\Upd\\VariridaUpdate.exe /r /r2", RunMode::Normal},
        Case{"C:\\Upd\\VariridaUpdate.exe -r", RunMode::Normal},
        Case{"C:\\Upd\\VariridaUpdate.exe \\r", RunMode::Normal},
        Case{"C:\\Upd\\VariridaUpdate.exe x/r", RunMode::Resume},
        Case{"/r", RunMode::Normal},
        Case{"x/r", RunMode::Resume},
        Case{"r", RunMode::Normal}));

// Lines that only a direct call can give (no process has them).
TEST(RunModeOf, MissingOrTooShortLinesAreNormal) {
  EXPECT_EQ(app::RunModeOf(nullptr), RunMode::Normal);
  EXPECT_EQ(app::RunModeOf(""), RunMode::Normal);
  EXPECT_EQ(app::RunModeOf("/"), RunMode::Normal);
  EXPECT_EQ(app::RunModeOf("/r"), RunMode::Normal);
  EXPECT_EQ(app::RunModeOf(" /r"), RunMode::Resume);
}

}  // namespace
