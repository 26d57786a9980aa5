/* The least a program can do to hold torvek's dialogue over pipes, with the same reads and
 * writes: the standard input looked at in 64 KiB blocks through tee(2) and taken only as far as
 * it is used, answers ended by carriage returns, one buffered standard output sent before each
 * wait for input and at the end. None of torvek's editing, number syntax or extended arithmetic
 * (the power is a loop of products), and linked the ordinary way, without libm.
 * bench/startup_bench.cpp compiles it at run time and measures torvek against it. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static unsigned char in_buf[65536];
static size_t in_len, in_pos, in_used; /* in_used: bytes of the block returned, not yet taken */
static int in_ended;
static int peek_pipe[2];
static char out_buf[65536];
static size_t out_len;

static void flush_out(void) {
  size_t done = 0;
  while (done < out_len) {
    ssize_t n = write(1, out_buf + done, out_len - done);
    if (n <= 0) break;
    done += (size_t)n;
  }
  out_len = 0;
}

static void take_used(void) {
  while (in_used > 0) {
    ssize_t n = read(0, in_buf, in_used);
    if (n <= 0) break;
    in_used -= (size_t)n;
  }
}

static int next_byte(void) {
  while (in_pos == in_len) {
    ssize_t n;
    if (in_ended) return -1;
    take_used();
    n = tee(0, peek_pipe[1], sizeof in_buf, SPLICE_F_NONBLOCK);
    if (n < 0 && errno == EAGAIN) {
      flush_out();
      n = tee(0, peek_pipe[1], sizeof in_buf, 0);
    }
    if (n <= 0) {
      in_ended = 1;
      return -1;
    }
    in_len = (size_t)read(peek_pipe[0], in_buf, (size_t)n);
    in_pos = 0;
  }
  ++in_used;
  return in_buf[in_pos++];
}

static void put(const char* s) {
  size_t n = strlen(s);
  if (out_len + n > sizeof out_buf) flush_out();
  memcpy(out_buf + out_len, s, n);
  out_len += n;
}

/* One answer up to a carriage return (line feeds skipped); 0 at the end of the input. */
static int read_answer(char* line, size_t cap) {
  size_t len = 0;
  for (;;) {
    int b = next_byte();
    if (b < 0) return 0;
    if (b == '\r') break;
    if (b != '\n' && len + 1 < cap) line[len++] = (char)b;
  }
  line[len] = 0;
  return 1;
}

static float power(float a, float n) {
  float r = 1;
  int k;
  for (k = 0; k < (int)n; ++k) r *= a;
  return r;
}

static int finish(void) {
  flush_out();
  take_used();
  return 0;
}

int main(void) {
  static const char* const prompts[5] = {"LOW INDEX=", "HIGH INDEX=", "A=", "B=", "C="};
  static const char* const sites[5] = {"0047", "006C", "00A2", "00C7", "00EC"};
  float v[5];
  char line[256], text[64];
  float n, sum = 0;
  int i;
  if (pipe2(peek_pipe, O_CLOEXEC) != 0) return 1;
  put("TO CALCULATE THE SUM OF A SERIES.\r\n");
  for (i = 0; i < 5; ++i) {
    if (i == 2) put("FORM: A^n*B+C\r\n");
    put(prompts[i]);
    put("? ");
    if (!read_answer(line, sizeof line)) {
      put("\r\nInput past end of file in line 0 of module TORVEK   at address 0E6B:");
      put(sites[i]);
      put("\r\n");
      return finish();
    }
    put(line);
    put("\r\n");
    v[i] = strtof(line, NULL);
  }
  put(" \r\n");
  for (n = v[0]; n <= v[1]; n += 1.0f) sum = power(v[2], n) * v[3] + v[4] + sum;
  snprintf(text, sizeof text, "SUM= %g \r\n", (double)sum);
  put(text);
  return finish();
}
