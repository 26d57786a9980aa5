/* The least a program can do to hold torvek's dialogue over pipes: the same reads (the standard
 * input through one 64 KiB buffer, answers ended by carriage returns) and the same writes (one
 * buffered standard output, flushed at the end), with none of torvek's editing, number syntax or
 * extended arithmetic. bench/startup_bench.cpp compiles it at run time and measures torvek's
 * start-up and whole run against it. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static unsigned char in_buf[65536];
static size_t in_len, in_pos;
static int in_ended;
static char out_buf[65536];
static size_t out_len;

static int next_byte(void) {
  while (in_pos == in_len) {
    ssize_t n;
    if (in_ended) return -1;
    n = read(0, in_buf, sizeof in_buf);
    if (n <= 0) { in_ended = 1; return -1; }
    in_len = (size_t)n;
    in_pos = 0;
  }
  return in_buf[in_pos++];
}

static void flush_out(void) {
  size_t done = 0;
  while (done < out_len) {
    ssize_t n = write(1, out_buf + done, out_len - done);
    if (n <= 0) break;
    done += (size_t)n;
  }
  out_len = 0;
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

int main(void) {
  static const char* const prompts[5] = {"LOW INDEX=", "HIGH INDEX=", "A=", "B=", "C="};
  static const char* const sites[5] = {"0047", "006C", "00A2", "00C7", "00EC"};
  float v[5];
  char line[256], text[64];
  float n, sum = 0;
  int i;
  put("TO CALCULATE THE SUM OF A SERIES.\r\n");
  for (i = 0; i < 5; ++i) {
    if (i == 2) put("FORM: A^n*B+C\r\n");
    put(prompts[i]);
    put("? ");
    if (!read_answer(line, sizeof line)) {
      put("\r\nInput past end of file in line 0 of module TORVEK   at address 0E6B:");
      put(sites[i]);
      put("\r\n");
      flush_out();
      return 0;
    }
    put(line);
    put("\r\n");
    v[i] = strtof(line, NULL);
  }
  put(" \r\n");
  for (n = v[0]; n <= v[1]; n += 1.0f) sum = powf(v[2], n) * v[3] + v[4] + sum;
  snprintf(text, sizeof text, "SUM= %g \r\n", (double)sum);
  put(text);
  flush_out();
  return 0;
}
