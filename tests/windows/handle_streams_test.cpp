// The standard streams through Windows handles: disk files, Windows pipes (which can be looked
// at), the NUL device; only the bytes used taken, byte-exact output, the wait hook before each
// wait, refused writes named as errno values.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/windows/handle_streams.hpp"

namespace torvek::platform {
namespace {

// A temporary file holding `bytes`, open for reading and writing, at offset 0; deleted on close.
HANDLE FileHolding(const std::string& bytes) {
  wchar_t dir[MAX_PATH];
  wchar_t path[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  GetTempFileNameW(dir, L"tvk", 0, path);
  // GetTempFileNameW, given 0 as its number, has already created an empty file under this name, so
  // the open must accept an existing file: CREATE_NEW would fail here. Closing the handle is the
  // only cleanup a test owes.
  HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  DWORD n = 0;
  if (!bytes.empty()) WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  // Writing moved the file offset to the end; without this rewind the first read would meet the
  // end of the file.
  SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_BEGIN);
  return h;
}

// Reads from the handle's present offset, not from the start, so the result also shows where that
// offset stood. A file ends with a read of 0 bytes, a pipe whose write end is closed with a failed
// read; both stop the loop.
std::string ReadRest(HANDLE h) {
  std::string rest;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) rest.append(buffer, n);
  return rest;
}

// Each carriage return is kept and counted, so a count of 1 on "1\r2\r" gives "1\r". A negative
// byte stops it early, and the text is then shorter than asked.
std::string ReadUntilCarriageReturns(HandleStreams& streams, int count) {
  std::string taken;
  while (count > 0) {
    const int byte = streams.read_byte();
    if (byte < 0) break;
    taken.push_back(static_cast<char>(byte));
    if (byte == '\r') --count;
  }
  return taken;
}

TEST(HandleStreamsInput, AFileGivesBackWhatTheRunDidNotUse) {
  const std::string tail(100000, 't');  // more than a block
  HANDLE file = FileHolding("12\r34\r" + tail);
  {
    // The inner scope destroys the streams before the offset is checked. Six bytes are used, so
    // the file must then stand at offset 6.
    HandleStreams streams(file, nullptr);
    EXPECT_EQ(streams.input_kind(), HandleStreams::InputKind::Disk);
    EXPECT_FALSE(streams.input_is_console());
    EXPECT_EQ(ReadUntilCarriageReturns(streams, 2), "12\r34\r");
  }
  EXPECT_TRUE(ReadRest(file) == tail) << "the file offset is not just after the bytes used";
  CloseHandle(file);
}

TEST(HandleStreamsInput, NoTextModeAnywhere) {
  // The length is given because the literal holds a byte 0, where a plain conversion would stop.
  // It is split after \x1A because the c would otherwise be read as another hex digit.
  const std::string bytes = std::string(
      "a\r\nb\x1A"
      "c\0d",
      8);  // CR LF, Ctrl+Z and a byte 0 stay
  HANDLE file = FileHolding(bytes);
  HandleStreams streams(file, nullptr);
  std::string got;
  for (int byte; (byte = streams.read_byte()) >= 0;) got.push_back(static_cast<char>(byte));
  EXPECT_EQ(got, bytes);
  CloseHandle(file);
}

TEST(HandleStreamsInput, APipeIsLookedAtAndOnlyTheUsedBytesAreTaken) {
  HANDLE read_end = nullptr, write_end = nullptr;
  // The 65536-byte buffer has room for all 20017 bytes, so the write below can finish on this same
  // thread before anything reads.
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 1 << 16));
  const std::string tail = "after the run" + std::string(20000, 'x');
  const std::string bytes = "5\r6\r" + tail;
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(write_end, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
  // With the write end closed, ReadRest comes to an end after the last byte instead of blocking.
  CloseHandle(write_end);
  int waits = 0;
  {
    HandleStreams streams(read_end, nullptr);
    streams.set_wait_hook([&] { ++waits; });
    EXPECT_EQ(ReadUntilCarriageReturns(streams, 2), "5\r6\r");
    EXPECT_EQ(streams.input_kind(), HandleStreams::InputKind::Pipe) << "a Windows pipe can be looked at";
  }
  EXPECT_EQ(waits, 0) << "bytes that were there needed no wait";
  EXPECT_TRUE(ReadRest(read_end) == tail);
  CloseHandle(read_end);
}

TEST(HandleStreamsInput, AnEmptyPipeRunsTheWaitHookFirstAndAZeroLengthWriteIsNoEnd) {
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  HandleStreams streams(read_end, nullptr);
  int waits = 0;
  std::thread writer;
  streams.set_wait_hook([&] {
    // Only the first wait starts the writer: assigning to a std::thread that is still joinable
    // would terminate the program.
    if (waits++ > 0) return;
    writer = std::thread([&] {
      DWORD n = 0;
      WriteFile(write_end, "", 0, &n, nullptr);  // a reader sees a read of no bytes
      // The pause gives the reader time to meet the empty write by itself, before the data
      // arrives.
      Sleep(50);
      WriteFile(write_end, "7\r", 2, &n, nullptr);
      CloseHandle(write_end);
    });
  });
  EXPECT_EQ(ReadUntilCarriageReturns(streams, 1), "7\r");
  // How often the hook runs depends on timing, so only the lower bound is fixed.
  EXPECT_GE(waits, 1);
  EXPECT_EQ(streams.read_byte(), -1) << "a closed pipe ends the input";
  writer.join();
  CloseHandle(read_end);
}

TEST(HandleStreamsInput, TheNulDeviceEndsAtOnceAndIsNoConsole) {
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(nul, INVALID_HANDLE_VALUE);
  HandleStreams streams(nul, nul);
  EXPECT_FALSE(streams.input_is_console());
  EXPECT_FALSE(streams.output_is_console());
  EXPECT_EQ(streams.read_byte(), -1);
  const std::uint8_t bytes[] = {'x', '\n'};
  streams.write(bytes);
  streams.flush();
  EXPECT_EQ(streams.write_error(), 0) << "NUL takes every byte";
  CloseHandle(nul);
}

TEST(HandleStreamsInput, NoHandleIsAnInputThatHasEnded) {
  HandleStreams streams(nullptr, nullptr);
  EXPECT_EQ(streams.read_byte(), -1);
}

TEST(HandleStreamsOutput, BytesGoOutExactlyAsWritten) {
  HANDLE file = FileHolding("");
  const std::string bytes = "SUM= 14 \r\n\n\x1A\x07";
  {
    HandleStreams streams(nullptr, file);
    streams.write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }  // the destructor sends it
  // The streams wrote through this same handle and left its offset after the bytes.
  SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN);
  EXPECT_EQ(ReadRest(file), bytes);
  CloseHandle(file);
}

TEST(HandleStreamsOutput, RefusedWritesAreNamedAsErrnoValues) {
  const std::uint8_t byte[] = {'x'};
  {  // a reader that closed the pipe
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    // The read end has to be closed before the write, or the pipe would accept the byte.
    CloseHandle(read_end);
    HandleStreams streams(nullptr, write_end);
    streams.write(byte);
    streams.flush();
    EXPECT_EQ(streams.write_error(), EPIPE);
    CloseHandle(write_end);
  }
  {  // no standard output at all
    HandleStreams streams(nullptr, nullptr);
    streams.write(byte);
    streams.flush();
    EXPECT_EQ(streams.write_error(), EBADF);
  }
  EXPECT_EQ(WriteErrorNumber(ERROR_DISK_FULL), ENOSPC);
  EXPECT_EQ(WriteErrorNumber(ERROR_NO_DATA), EPIPE);
  EXPECT_EQ(WriteErrorNumber(ERROR_PIPE_NOT_CONNECTED), EPIPE);
  EXPECT_EQ(WriteErrorNumber(ERROR_GEN_FAILURE), EIO);
}

TEST(HandleStreamsSettle, SendsTheOutputAndGivesTheInputBackThenMovesNothing) {
  HANDLE in = FileHolding("1\r2\rrest");
  HANDLE out = FileHolding("");
  HandleStreams streams(in, out);
  EXPECT_EQ(ReadUntilCarriageReturns(streams, 1), "1\r");
  const std::uint8_t text[] = {'o', 'k'};
  streams.write(text);
  // The join makes sure settling is over before the next write.
  std::thread([&] { streams.settle(); }).join();  // as a control handler does, on its own thread
  // This second write must be dropped: the file ends up with "ok", not "okok".
  streams.write(text);
  streams.flush();
  EXPECT_EQ(streams.read_byte(), -1);
  SetFilePointerEx(out, LARGE_INTEGER{}, nullptr, FILE_BEGIN);
  EXPECT_EQ(ReadRest(out), "ok");
  // No rewind here, unlike for the output: the offset itself is under test and must be 2, just
  // after "1\r".
  EXPECT_EQ(ReadRest(in), "2\rrest");
  CloseHandle(in);
  CloseHandle(out);
}

}  // namespace
}  // namespace torvek::platform
