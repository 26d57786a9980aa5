// The real standard streams over pipes, sockets, files and /dev/full: every input byte read once
// and in order across buffer refills, only the bytes returned taken from the input, output held
// until flushed or until the input would wait, the signal handlers' settle step sending each byte
// once, refused writes remembered and survived.
#include "platform/posix/fd_streams.hpp"
#include "platform/stream_keys.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "support/posix_build.hpp"

namespace torvek::platform {
namespace {

struct PipeFds {
  PipeFds() { EXPECT_EQ(::pipe(fds), 0); }
  ~PipeFds() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  void close_end(int i) {
    ::close(fds[i]);
    fds[i] = -1;
  }
  int fds[2] = {-1, -1};
};

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(FdStreams, ReadsEveryByteAcrossRefillsThenEnds) {
  // More than two buffers, with every byte value, so a lost or repeated byte at a refill shows.
  std::string input;
  for (std::size_t i = 0; i < 2 * FdStreams::kBufferSize + 777; ++i) input.push_back(static_cast<char>(i * 7 % 256));
  PipeFds in;
  std::thread writer([&] {
    EXPECT_EQ(::write(in.fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    in.close_end(1);
  });
  const int devnull = ::open("/dev/null", O_WRONLY);
  FdStreams streams(in.fds[0], devnull);
  EXPECT_FALSE(streams.input_is_console());
  EXPECT_FALSE(streams.output_is_console());
  std::string read;
  for (int b; (b = streams.read_byte()) >= 0;) read.push_back(static_cast<char>(b));
  writer.join();
  EXPECT_TRUE(read == input) << "read " << read.size() << " of " << input.size() << " bytes";
  EXPECT_EQ(streams.read_byte(), -1);  // and stays ended
  ::close(devnull);
}

// Reads `count` bytes through FdStreams, gives the input back, and returns what the input still
// holds. `fd` is the read end; `writer` (may be -1) the end to write `bytes` into.
std::string RestAfterReading(int fd, int writer, const std::string& bytes, std::size_t count) {
  std::thread feed;
  if (writer >= 0) {
    feed = std::thread([&] {
      EXPECT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      ::close(writer);
    });
  }
  {
    FdStreams streams(fd, -1);
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(streams.read_byte(), static_cast<std::uint8_t>(bytes[i])) << i;
  }  // the destructor gives the input back
  std::string rest;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) rest.append(buffer, static_cast<std::size_t>(n));
  if (feed.joinable()) feed.join();  // it ends once the rest is read: more than a pipe holds
  return rest;
}

TEST(FdStreams, TakesFromTheInputOnlyTheBytesReturned) {
  std::string bytes;
  for (std::size_t i = 0; i < 3 * FdStreams::kBufferSize; ++i) bytes.push_back(static_cast<char>('a' + i % 23));
  // Inside the first block, at its end, and one block and a bit further.
  for (const std::size_t count : {std::size_t{3}, FdStreams::kBufferSize, FdStreams::kBufferSize + 4321}) {
    SCOPED_TRACE(std::to_string(count) + " bytes read");
    {
      char path[] = "/tmp/torvek_stream_io_XXXXXX";
      const int fd = ::mkstemp(path);
      ::unlink(path);
      ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      ::lseek(fd, 0, SEEK_SET);
      EXPECT_TRUE(RestAfterReading(fd, -1, bytes, count) == bytes.substr(count));
      ::close(fd);
    }
    {
      PipeFds pipe;
      const int writer = pipe.fds[1];
      pipe.fds[1] = -1;
      EXPECT_TRUE(RestAfterReading(pipe.fds[0], writer, bytes, count) == bytes.substr(count));
    }
    {
      int pair[2];
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
      EXPECT_TRUE(RestAfterReading(pair[0], pair[1], bytes, count) == bytes.substr(count));
      ::close(pair[0]);
    }
  }
}

// How the bytes are had: a file in blocks (its offset goes a block ahead, and comes back at the
// end), a pipe or a socket looked at without being taken (what it holds stays until the bytes
// are returned, then only those are taken). So a large input costs a few system calls a block.
// The POSIX build has no call that looks at a pipe: it takes a pipe's bytes one at a time, each
// as it is used, none ahead.
TEST(FdStreams, FilesAreReadInBlocksPipesAndSocketsLookedAtWithoutTaking) {
  const std::string bytes = "1\r3\r2\r1\r0\rREST";
  char path[] = "/tmp/torvek_stream_io_XXXXXX";
  const int file = ::mkstemp(path);
  ::unlink(path);
  ASSERT_EQ(::write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::lseek(file, 0, SEEK_SET);
  PipeFds pipe;
  ASSERT_EQ(::write(pipe.fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_EQ(::write(pair[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  const auto held = [](int fd) {
    int n = -1;
    return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
  };
  const int used = 10;  // the five answers
  {
    FdStreams streams(file, -1);
    for (int i = 0; i < used; ++i) ASSERT_EQ(streams.read_byte(), static_cast<std::uint8_t>(bytes[i]));
    EXPECT_EQ(::lseek(file, 0, SEEK_CUR), static_cast<off_t>(bytes.size())) << "not read as one block";
  }
  EXPECT_EQ(::lseek(file, 0, SEEK_CUR), used);
  for (const int fd : {pipe.fds[0], pair[0]}) {
    SCOPED_TRACE(fd == pair[0] ? "socket" : "pipe");
    const bool looked_at = fd == pair[0] || !testing::kPosixOnly;
    {
      FdStreams streams(fd, -1);
      for (int i = 0; i < used; ++i) ASSERT_EQ(streams.read_byte(), static_cast<std::uint8_t>(bytes[i]));
      if (looked_at) EXPECT_EQ(held(fd), static_cast<int>(bytes.size())) << "taken, not looked at";
      else EXPECT_EQ(held(fd), static_cast<int>(bytes.size()) - used) << "taken ahead";
    }
    EXPECT_EQ(held(fd), static_cast<int>(bytes.size()) - used);
  }
  ::close(file);
  ::close(pair[0]);
  ::close(pair[1]);
}

// Output is sent before the input waits, and only then: with the input already there, it stays
// in the buffer (large writes); with none, it is sent before the read blocks.
TEST(FdStreams, OutputIsSentWhenTheInputWouldWait) {
  PipeFds in, out;
  ::fcntl(out.fds[0], F_SETFL, O_NONBLOCK);
  FdStreams streams(in.fds[0], out.fds[1]);
  char buffer[64];
  streams.write(Bytes("first? "));
  ASSERT_EQ(::write(in.fds[1], "1", 1), 1);
  EXPECT_EQ(streams.read_byte(), '1');
  EXPECT_EQ(::read(out.fds[0], buffer, sizeof buffer), -1) << "sent without a wait";
  streams.write(Bytes("second? "));
  std::string seen;
  std::thread answerer([&] {
    // Answers only once the prompts arrived (or after 10 s, so that a failure ends).
    pollfd p{out.fds[0], POLLIN, 0};
    for (int tries = 0; tries < 100 && seen.size() < 15 && ::poll(&p, 1, 100) >= 0; ++tries) {
      const ssize_t n = ::read(out.fds[0], buffer, sizeof buffer);
      if (n > 0) seen.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(::write(in.fds[1], "2", 1), 1);
  });
  EXPECT_EQ(streams.read_byte(), '2');
  answerer.join();
  EXPECT_EQ(seen, "first? second? ");
}

// The signal handlers' step sends what is buffered; what it sent is not sent again.
TEST(FdStreams, SettleFromSignalSendsEachByteOnce) {
  PipeFds out;
  ::fcntl(out.fds[0], F_SETFL, O_NONBLOCK);
  FdStreams streams(-1, out.fds[1]);
  streams.write(Bytes("written before the signal"));
  FdStreams::SettleFromSignal();  // as a handler calls it
  streams.write(Bytes(", and after"));
  streams.flush();
  char buffer[128];
  const ssize_t n = ::read(out.fds[0], buffer, sizeof buffer);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), "written before the signal, and after");
}

TEST(FdStreams, OutputWaitsForFlush) {
  PipeFds out;
  ::fcntl(out.fds[0], F_SETFL, O_NONBLOCK);
  FdStreams streams(-1, out.fds[1]);
  streams.write(Bytes("SUM= 14 \r\n"));
  char buffer[64];
  EXPECT_EQ(::read(out.fds[0], buffer, sizeof buffer), -1);
  streams.flush();
  ASSERT_EQ(::read(out.fds[0], buffer, sizeof buffer), 10);
  EXPECT_EQ(std::string(buffer, 10), "SUM= 14 \r\n");
  EXPECT_EQ(streams.write_error(), 0);
}

TEST(FdStreams, RefusedWritesAreRememberedNotFatal) {
  {
    const int full = ::open("/dev/full", O_WRONLY);
    FdStreams streams(-1, full);
    streams.write(Bytes(std::string(3 * FdStreams::kBufferSize, 'x')));  // fills and flushes twice
    streams.flush();
    EXPECT_EQ(streams.write_error(), ENOSPC);
    ::close(full);
  }
  {
    PipeFds out;
    out.close_end(0);
    FdStreams streams(-1, out.fds[1]);  // ignores SIGPIPE: the write below must not kill the test
    streams.write(Bytes("lost"));
    streams.flush();
    EXPECT_EQ(streams.write_error(), EPIPE);
    streams.write(Bytes("lost too"));
    streams.flush();
    EXPECT_EQ(streams.write_error(), EPIPE);
  }
}

TEST(StreamKeyboard, BytesAreKeysUntilTheInputEnds) {
  PipeFds in;
  const std::string bytes("7\r\x03\0", 4);
  ASSERT_EQ(::write(in.fds[1], bytes.data(), bytes.size()), 4);
  in.close_end(1);
  FdStreams streams(in.fds[0], -1);
  StreamKeyboard keyboard(streams);
  EXPECT_TRUE(keyboard.key_waiting());
  EXPECT_EQ(keyboard.next_key(), CharacterKey('7'));
  EXPECT_EQ(keyboard.next_key(), PlainKey(KeyKind::Enter));
  EXPECT_EQ(keyboard.next_key(), PlainKey(KeyKind::Break));
  EXPECT_EQ(keyboard.next_key(), CharacterKey(254));
  EXPECT_EQ(keyboard.next_key(), std::nullopt);
  EXPECT_TRUE(keyboard.key_waiting());
  keyboard.wait_for_key();  // returns at once: no key can come
}

}  // namespace
}  // namespace torvek::platform
