// The release's static program at a terminal, in a root that holds nothing but the program and,
// in each case, one terminal description where a distribution keeps it: the program finds the
// description of its TERM there (the controls of that entry are sent), and with none anywhere it
// runs as at a terminal that cannot move its cursor (not one control sequence, the answers typed
// on the lines as at a teletype), as for TERM=dumb.
//
//   TORVEK_STATIC_BINARY=build/static-amd64/torvek static_terminal_test
//
// Each run is `chroot ROOT /torvek` (so as root), typed into as a person would. The description
// is this machine's xterm-256color, copied from its terminfo (infocmp -D lists the folders). The
// program's own terminfo search is libtinfo's: TERMINFO, then ~/.terminfo, then TERMINFO_DIRS,
// then /etc/terminfo, /lib/terminfo and /usr/share/terminfo, each entry in the folder of its
// first letter (x/xterm-256color).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pty_terminal.hpp"

namespace torvek::testing {
namespace {

namespace fs = std::filesystem;

struct Place {
  const char* name;
  const char* folder;  // where the entry's folder goes in the root ("": nowhere)
  std::vector<std::string> environment;
};
void PrintTo(const Place& p, std::ostream* os) { *os << p.name; }

// This machine's compiled xterm-256color.
fs::path HostEntry() {
  for (const char* folder : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"}) {
    const fs::path entry = fs::path(folder) / "x" / "xterm-256color";
    if (fs::exists(entry)) return entry;
  }
  return {};
}

class StaticTerminalTest : public ::testing::TestWithParam<Place> {
 protected:
  void SetUp() override {
    const char* binary = std::getenv("TORVEK_STATIC_BINARY");
    if (binary == nullptr || *binary == '\0') GTEST_SKIP() << "TORVEK_STATIC_BINARY names no program";
    if (::geteuid() != 0) GTEST_SKIP() << "chroot needs root";
    char root[] = "/tmp/torvek-static-root-XXXXXX";
    ASSERT_NE(::mkdtemp(root), nullptr);
    root_ = root;
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(binary, root_ / "torvek");
    // The program's start: through /bin/sh outside the root, then chroot, each exec'ing the next,
    // so that the process the terminal watches is the program itself.
    wrapper_ = root_.string() + ".run";
    std::ofstream(wrapper_) << "#!/bin/sh\nexec /usr/sbin/chroot '" << root_.string() << "' /torvek \"$@\"\n";
    fs::permissions(wrapper_, fs::perms::owner_all);
    ::setenv("TORVEK_TEST_BINARY", wrapper_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TORVEK_TEST_BINARY");
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
    if (!wrapper_.empty()) fs::remove(wrapper_, ignored);
  }
  fs::path root_;
  std::string wrapper_;
};

TEST_P(StaticTerminalTest, FindsTheDescriptionWhereItIsKept) {
  const Place& place = GetParam();
  const bool described = *place.folder != '\0';
  if (described) {
    const fs::path entry = HostEntry();
    ASSERT_FALSE(entry.empty()) << "this machine has no xterm-256color description";
    const fs::path folder = root_ / (std::string(place.folder).substr(1)) / "x";
    fs::create_directories(folder);
    fs::copy_file(entry, folder / "xterm-256color");
  }
  PtyOptions options;
  options.term = "xterm-256color";
  options.environment = place.environment;
  PtyTerminal t(options);
  const VirtualTerminal& vt = t.screen();
  // Each answer when the program waits for it, after its prompt.
  const std::pair<const char*, const char*> answers[] = {
      {"LOW INDEX=? ", "1"}, {"HIGH INDEX=? ", "3"}, {"A=? ", "2"}, {"B=? ", "1"}, {"C=? ", "0"}};
  int row = 2;
  for (const auto& answer_after : answers) {
    const std::string prompt = answer_after.first;
    const char* answer = answer_after.second;
    if (prompt == "A=? ") ++row;  // after FORM: A^n*B+C
    ASSERT_TRUE(t.wait_until([&] { return vt.row_trimmed(row) + " " == prompt && t.blocked_on_input(); }))
        << prompt << "\n"
        << vt.dump();
    t.type(answer);
    t.type(keys::kEnter);
    ++row;
  }
  ASSERT_EQ(t.wait_exit(), 0) << vt.dump();
  const char* rows[] = {"TO CALCULATE THE SUM OF A SERIES.",
                        "LOW INDEX=? 1",
                        "HIGH INDEX=? 3",
                        "FORM: A^n*B+C",
                        "A=? 2",
                        "B=? 1",
                        "C=? 0",
                        "",
                        "SUM= 14"};
  for (int r = 1; r <= 9; ++r) EXPECT_EQ(vt.row_trimmed(r), rows[r - 1]) << vt.dump();
  const std::string& out = t.output();
  if (described) {
    // xterm-256color's own controls: cursor addressing, its colours (vt100, the fallback for an
    // unknown name, has none), the screen cleared.
    for (const char* control : {"\x1b[2;1H", "\x1b[37m\x1b[40m", "\x1b[H\x1b[2J"})
      EXPECT_NE(out.find(control), std::string::npos) << "not sent: " << control + 1;
    EXPECT_EQ(GivenBackProblems(t), "");
  } else {
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "a control sequence sent";
  }
}

const Place kPlaces[] = {
    {"usr_share_terminfo", "/usr/share/terminfo", {}},
    {"lib_terminfo", "/lib/terminfo", {}},
    {"etc_terminfo", "/etc/terminfo", {}},
    {"TERMINFO", "/opt/descriptions", {"TERMINFO=/opt/descriptions"}},
    {"TERMINFO_DIRS", "/opt/second", {"TERMINFO_DIRS=/opt/first:/opt/second"}},
    {"home_terminfo", "/home/user/.terminfo", {"HOME=/home/user"}},
    {"nowhere", "", {"HOME=/home/user"}},
};

INSTANTIATE_TEST_SUITE_P(Terminfo, StaticTerminalTest, ::testing::ValuesIn(kPlaces),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace torvek::testing
