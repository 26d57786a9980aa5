// TerminalKeyboard over a socket pair: SOCK_SEQPACKET keeps each write one record and each read
// returns one record, so a test fixes exactly how the bytes are split between reads. One test
// runs on a pseudo-terminal for what only a terminal does (its input queue, its hangup).
#include "platform/posix/terminal_keyboard.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace torvek::platform {

void PrintTo(const Key& key, std::ostream* os) {
  *os << "{kind " << static_cast<int>(key.kind) << ", code " << static_cast<int>(key.code) << "}";
}

namespace {

class TerminalKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    reader_ = fds[0];
    writer_ = fds[1];
  }
  void TearDown() override {
    close(reader_);
    if (writer_ >= 0) close(writer_);
  }
  // One record: read in one piece, never joined with the next.
  void Send(const std::string& bytes) const {
    ASSERT_EQ(write(writer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void Hangup() {
    close(writer_);
    writer_ = -1;
  }

  int reader_ = -1;
  int writer_ = -1;
};

constexpr Key kErase = PlainKey(KeyKind::Erase);

TEST_F(TerminalKeyboardTest, SequencesAndCharactersSplitAcrossReads) {
  TerminalKeyboard kb(reader_);
  Send("\x1b");
  Send("[1;");
  Send("5D");
  Send("\xe2\x96");
  Send(
      "\x88"
      "a");
  EXPECT_EQ(kb.next_key(), PlainKey(KeyKind::WordLeft));
  EXPECT_EQ(kb.next_key(), CharacterKey(0xDB));
  EXPECT_EQ(kb.next_key(), CharacterKey('a'));
}

TEST_F(TerminalKeyboardTest, LoneEscapeIsTheEscapeKeyOnceNothingFollows) {
  TerminalKeyboard kb(reader_);
  Send("\x1b");
  EXPECT_EQ(kb.next_key(), kErase);
  Send("x");
  EXPECT_EQ(kb.next_key(), CharacterKey('x'));
}

// A clock of the test's own behind poll(2): each record is sent at a fixed time (milliseconds),
// and a wait takes no real time. It moves the clock to the next record when that one is due
// within the wait's bound (sending it), else by the whole bound (a timeout). A wait without bound
// once every record is sent hangs the writer up, so the keys end.
struct ScriptedTime {
  int writer;
  std::deque<std::pair<int, std::string>> records;
  int now = 0;

  int poll(pollfd* fds, nfds_t count, int timeout_ms) {
    if (const int ready = ::poll(fds, count, 0); ready != 0) return ready;
    if (records.empty()) {
      if (timeout_ms < 0) shutdown(writer, SHUT_WR);
      else now += timeout_ms;
      return ::poll(fds, count, 0);
    }
    const auto& [due, bytes] = records.front();
    if (timeout_ms >= 0 && due > now + timeout_ms) {
      now += timeout_ms;
      return 0;
    }
    now = std::max(now, due);
    EXPECT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    records.pop_front();
    return ::poll(fds, count, 0);
  }
};

// A lone ESC, and ESC with an introducer alone ([, O, ], P, ...), wait 40 ms for the byte that
// makes them a sequence (or the ESC an Alt key): a terminal sends a sequence's bytes together,
// a person types a key after Alt+[ later than that. Further inside a sequence or a control
// string the wait is 400 ms for each byte. A byte that comes within the wait is part of the key,
// one that comes after it is a key of its own.
TEST_F(TerminalKeyboardTest, EscapeAndSequenceWaitsDecideWhatIsOneKey) {
  constexpr Key kBell = PlainKey(KeyKind::Bell);
  constexpr Key kIgnored = PlainKey(KeyKind::Ignored);
  struct Case {
    const char* name;
    std::deque<std::pair<int, std::string>> records;  // at which millisecond, what
    std::vector<Key> keys;
  };
  const Case cases[] = {
      {"AltA", {{0, "\x1b"}, {40, "a"}}, {kBell}},
      {"EscapeThenA", {{0, "\x1b"}, {41, "a"}}, {kErase, CharacterKey('a')}},
      {"UpSplitAfterEsc", {{0, "\x1b"}, {40, "[A"}}, {kBell}},
      {"EscapeThenBracketA", {{0, "\x1b"}, {41, "[A"}}, {kErase, CharacterKey('['), CharacterKey('A')}},
      {"UpSplitAfterIntroducer", {{0, "\x1b["}, {40, "A"}}, {kBell}},
      {"AltBracketThenA", {{0, "\x1b["}, {41, "A"}}, {kIgnored, CharacterKey('A')}},
      {"AltBracketThenDigitsAQuarterSecondApart",
       {{0, "\x1b["}, {250, "1"}, {500, "2"}, {750, "\r"}},
       {kIgnored, CharacterKey('1'), CharacterKey('2'), PlainKey(KeyKind::Enter)}},
      {"F1SplitAfterIntroducer", {{0, "\x1bO"}, {40, "P"}}, {Key{KeyKind::Function, 1}}},
      {"AltShiftOThenP", {{0, "\x1bO"}, {100, "P"}}, {kBell, CharacterKey('P')}},
      {"AltBracketRightAlone", {{0, "\x1b]"}}, {kIgnored}},
      {"AltShiftPThenOne", {{0, "\x1bP"}, {60, "1"}}, {kBell, CharacterKey('1')}},
      {"SequenceSplitLate", {{0, "\x1b[1;"}, {400, "5D"}}, {PlainKey(KeyKind::WordLeft)}},
      {"SequenceStalled", {{0, "\x1b[1;"}, {401, "5D"}}, {CharacterKey('5'), CharacterKey('D')}},
      {"StalledThenALetter", {{0, "\x1b[1;"}, {500, "y"}}, {CharacterKey('y')}},
      {"OscReplySplit", {{0, "\x1b]11;rgb:00"}, {300, "00/0000/0000\x1b\\"}, {301, "x"}}, {CharacterKey('x')}},
      {"OscReplyStalled", {{0, "\x1b]11;rgb:00"}, {401, "x"}}, {CharacterKey('x')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();  // a fresh socket pair for each case
    SetUp();
    ScriptedTime time{writer_, c.records};
    TerminalKeyboard kb(reader_, {}, -1,
                        [&](pollfd* fds, nfds_t count, int timeout_ms) { return time.poll(fds, count, timeout_ms); });
    std::vector<Key> keys;
    while (const std::optional<Key> key = kb.next_key()) keys.push_back(*key);
    EXPECT_EQ(keys, c.keys);
  }
}

// A key whose bytes are not all there is not waited for by key_waiting(): the editor shows the
// character before it at once (a cut-off UTF-8 byte after an é), and next_key() waits.
TEST_F(TerminalKeyboardTest, KeyWaitingDoesNotWaitForAKeyHalfThere) {
  ScriptedTime time{writer_, {{0, "\xc3\xa9\xc3"}, {1000, "x"}}};
  TerminalKeyboard kb(reader_, {}, -1,
                      [&](pollfd* fds, nfds_t count, int timeout_ms) { return time.poll(fds, count, timeout_ms); });
  EXPECT_EQ(kb.next_key(), CharacterKey(0x82));  // é
  EXPECT_FALSE(kb.key_waiting());
  EXPECT_EQ(time.now, 0) << "key_waiting() waited";
  EXPECT_EQ(kb.next_key(), CharacterKey('x'));  // the broken character dropped
}

TEST_F(TerminalKeyboardTest, KeyWaitingSeesWholeKeysOnly) {
  TerminalKeyboard kb(reader_);
  EXPECT_FALSE(kb.key_waiting());
  Send("ab");
  EXPECT_TRUE(kb.key_waiting());
  EXPECT_TRUE(kb.key_waiting());  // asking again keeps the key
  EXPECT_EQ(kb.next_key(), CharacterKey('a'));
  EXPECT_TRUE(kb.key_waiting());
  EXPECT_EQ(kb.next_key(), CharacterKey('b'));
  EXPECT_FALSE(kb.key_waiting());

  Send("\x1b[200~");  // a paste marker is no key
  EXPECT_FALSE(kb.key_waiting());

  Send("\x1b[");  // a sequence under way is completed before the answer
  Send("A");
  EXPECT_TRUE(kb.key_waiting());
  EXPECT_EQ(kb.next_key(), PlainKey(KeyKind::Bell));
}

TEST_F(TerminalKeyboardTest, DiscardTypeaheadDropsDecodedAndUnreadInput) {
  TerminalKeyboard kb(reader_);
  Send("abc");
  Send("\x1b[A");
  Send("\x1b");
  ASSERT_TRUE(kb.key_waiting());  // 'a' decoded, the rest held or unread
  kb.discard_typeahead();
  EXPECT_FALSE(kb.key_waiting());
  Send("z");
  EXPECT_EQ(kb.next_key(), CharacterKey('z'));
}

TEST_F(TerminalKeyboardTest, EndOfInputEndsKeysForGood) {
  TerminalKeyboard kb(reader_);
  Send("q");
  Send("\x1b");
  Hangup();
  EXPECT_EQ(kb.next_key(), CharacterKey('q'));
  EXPECT_EQ(kb.next_key(), kErase);  // what was held is decoded first
  EXPECT_EQ(kb.next_key(), std::nullopt);
  EXPECT_EQ(kb.next_key(), std::nullopt);
  EXPECT_TRUE(kb.key_waiting());  // next_key() would not block
  kb.wait_for_key();              // returns at once
  kb.discard_typeahead();
  EXPECT_EQ(kb.next_key(), std::nullopt);
}

TEST_F(TerminalKeyboardTest, WaitForKeyTakesOneWholeKey) {
  TerminalKeyboard kb(reader_);
  Send("\x1b[I");     // focus report: no key
  Send("\x1b[1;5C");  // one key of six bytes
  Send("k");
  kb.wait_for_key();
  EXPECT_EQ(kb.next_key(), CharacterKey('k'));
}

void IgnoreSignal(int) {}

TEST_F(TerminalKeyboardTest, InterruptedWaitCallsTheHookAndGoesOn) {
  struct sigaction action = {};
  action.sa_handler = IgnoreSignal;  // no SA_RESTART: poll and read fail with EINTR
  struct sigaction old = {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);

  std::atomic<int> hooks{0};
  const int writer = writer_;
  // The hook sends the key, so the wait can only end after an interruption reached it.
  TerminalKeyboard kb(reader_, [&] {
    if (hooks++ == 0) {
      const char k = 'k';
      (void)!write(writer, &k, 1);
    }
    return false;  // nothing changed on the screen: the wait goes on
  });
  const pthread_t waiter = pthread_self();
  std::atomic<bool> done{false};
  std::thread interrupter([&] {
    while (!done) {
      pthread_kill(waiter, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const std::optional<Key> key = kb.next_key();
  done = true;
  interrupter.join();
  sigaction(SIGUSR1, &old, nullptr);

  EXPECT_EQ(key, CharacterKey('k'));
  EXPECT_GE(hooks.load(), 1);
}

// A wake-up that is already waiting when the key wait begins (a resize signal that came just
// before it) is served at once, not after the next key.
TEST_F(TerminalKeyboardTest, PendingWakeUpCallsTheHookBeforeAnyKey) {
  int wake[2];
  ASSERT_EQ(pipe2(wake, O_NONBLOCK), 0);
  ASSERT_EQ(write(wake[1], "w", 1), 1);
  int hooks = 0;
  const int writer = writer_;
  TerminalKeyboard kb(
      reader_,
      [&] {
        char drain[8];
        while (read(wake[0], drain, sizeof drain) > 0) {
        }
        // The key comes only from the hook: the wait ends only if the wake-up reached it.
        if (hooks++ == 0) (void)!write(writer, "k", 1);
        return false;
      },
      wake[0]);
  EXPECT_EQ(kb.next_key(), CharacterKey('k'));
  EXPECT_EQ(hooks, 1);
  close(wake[0]);
  close(wake[1]);
}

// A hook that says the screen changed ends the wait with KeyKind::ScreenChanged at once (the
// editor lays its line out again), not after the next key; the end prompt's wait for one key
// does not take it for a key press.
TEST_F(TerminalKeyboardTest, ScreenChangedEndsTheWaitButIsNoKeyPress) {
  int wake[2];
  ASSERT_EQ(pipe2(wake, O_NONBLOCK), 0);
  int hooks = 0;
  TerminalKeyboard kb(
      reader_,
      [&] {
        char drain[8];
        while (read(wake[0], drain, sizeof drain) > 0) {
        }
        // The third change brings the key: the wait for one key must go on past the change.
        if (++hooks == 3) (void)!write(writer_, "kz", 2);
        return true;
      },
      wake[0]);
  ASSERT_EQ(write(wake[1], "w", 1), 1);
  EXPECT_EQ(kb.next_key(), PlainKey(KeyKind::ScreenChanged));
  ASSERT_EQ(write(wake[1], "w", 1), 1);
  EXPECT_TRUE(kb.key_waiting());
  EXPECT_EQ(kb.next_key(), PlainKey(KeyKind::ScreenChanged));
  // During the wait for one key: the change is served, and the key still awaited.
  ASSERT_EQ(write(wake[1], "w", 1), 1);
  kb.wait_for_key();
  EXPECT_EQ(hooks, 3);
  EXPECT_EQ(kb.next_key(), CharacterKey('z'));
  close(wake[0]);
  close(wake[1]);
}

// A key the session hands over from a signal handler (Ctrl+C typed before raw mode, which the
// terminal made SIGINT of) ends the wait the hook interrupted: it is the next key at once, not
// once another byte comes from the terminal.
TEST_F(TerminalKeyboardTest, KeyHandedOverByTheHookEndsTheWait) {
  int wake[2];
  ASSERT_EQ(pipe2(wake, O_NONBLOCK), 0);
  ASSERT_EQ(write(wake[1], "w", 1), 1);
  ScriptedTime time{writer_, {{500, "z"}}};
  TerminalKeyboard* keyboard = nullptr;
  TerminalKeyboard kb(
      reader_,
      [&] {
        char drain[8];
        while (read(wake[0], drain, sizeof drain) > 0) {
        }
        keyboard->add_typed("\x03");
        return false;
      },
      wake[0], [&](pollfd* fds, nfds_t count, int timeout_ms) { return time.poll(fds, count, timeout_ms); });
  keyboard = &kb;
  EXPECT_EQ(kb.next_key(), PlainKey(KeyKind::Break));
  EXPECT_EQ(time.now, 0) << "the key waited for a byte from the terminal";
  EXPECT_EQ(kb.next_key(), CharacterKey('z'));
  close(wake[0]);
  close(wake[1]);
}

// Bytes typed while the terminal still turned CR into LF: the LF among them is Enter, a later
// LF is Ctrl+J.
TEST_F(TerminalKeyboardTest, CookedTypeAheadLineFeedIsEnter) {
  TerminalKeyboard kb(reader_);
  kb.set_cooked_typeahead(4);
  ASSERT_EQ(write(writer_, "1\n3\n\n", 5), 5);
  EXPECT_EQ(kb.next_key(), CharacterKey('1'));
  EXPECT_EQ(kb.next_key(), PlainKey(KeyKind::Enter));
  EXPECT_EQ(kb.next_key(), CharacterKey('3'));
  EXPECT_EQ(kb.next_key(), PlainKey(KeyKind::Enter));
  EXPECT_EQ(kb.next_key(), PlainKey(KeyKind::CtrlJ));
}

// The same keyboard on a pseudo-terminal in raw mode: type-ahead in the kernel's queue is dropped,
// and the terminal going away (its master closed) ends the input.
TEST(TerminalKeyboardPty, DiscardsTypeaheadAndEndsWhenTheTerminalGoes) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);

  TerminalKeyboard kb(slave);
  ASSERT_EQ(write(master, "abc", 3), 3);
  pollfd pfd{slave, POLLIN, 0};
  ASSERT_EQ(poll(&pfd, 1, 5000), 1);  // the bytes reached the terminal's input queue
  kb.discard_typeahead();
  EXPECT_FALSE(kb.key_waiting());

  ASSERT_EQ(write(master, "\x1b[3~", 4), 4);
  EXPECT_EQ(kb.next_key(), PlainKey(KeyKind::Delete));
  close(master);
  EXPECT_EQ(kb.next_key(), std::nullopt);
  close(slave);
}

}  // namespace
}  // namespace torvek::platform
