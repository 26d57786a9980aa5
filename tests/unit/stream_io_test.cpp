// The real standard streams over pipes and /dev/full: every input byte read once and in order
// across buffer refills, output held until flushed, refused writes remembered and survived.
#include "platform/stream_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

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
