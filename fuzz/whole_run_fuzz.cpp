// Whole runs in-process with the fuzz bytes as a redirected standard input (StreamMode, bytes as
// keys), against an independent model of the run that writes out the bytes the run must send:
//   - the answers: the input's bytes as keys (1 to 31 the Ctrl keys, 0 the character 254, the
//     rest characters), through the small editor model (groups of 16, as waiting bytes never
//     place a group early; the 255 limit with its bell; every editing key), with the bells in
//     the stream where they ring and the answer at Enter;
//   - each answer checked by the independent reading of the number text: accepted, or refused
//     with "Redo from start" (and "Overflow" or "Type mismatch" first) and asked again;
//   - the passes in exact arithmetic (GMP, MPFR): the power by the power model (every step as
//     the Extended format rounds it), the product, the two sums each rounded once to a 64-bit
//     significand within the Extended range (Overflow beyond it), the store rounded once to a
//     single (Overflow from (2 - 2^-24) * 2^127), the step n + 1 rounded to a single; an index
//     that stops advancing ends the loop once a pass leaves Sum as it was;
//   - the result line "SUM=" with the number text of the exact reference, or the report of the
//     first failing operation with its message and site, or "Input past end of file" at the
//     input the bytes ran out in, or "*Break*".
// The output must be those bytes exactly, and the exit status 0. A run whose loop would take
// more passes than the model makes (kModelPasses) is held to everything up to the blank line and
// to a result line or a report of the loop after it.
#include <gmpxx.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "../tests/model/number_scan_model.hpp"
#include "../tests/model/power_model.hpp"
#include "../tests/unit/format_single_reference.hpp"
#include "app/program.hpp"
#include "doubles/memory.hpp"
#include "endings/ending.hpp"
#include "line_editor_model.hpp"
#include "number_text_model.hpp"
#include "platform/stream_keys.hpp"

namespace {

using namespace torvek;
using model::Bits80;

// The passes the model makes at most; beyond them the run is not modelled.
constexpr int kModelPasses = 64;

[[noreturn]] void Fail(const char* what, std::string_view out, std::string_view want = {}) {
  std::size_t at = 0;
  while (at < out.size() && at < want.size() && out[at] == want[at]) ++at;
  const std::size_t from = at > 60 ? at - 60 : 0;
  std::fprintf(stderr, "whole run: %s; output from byte %zu: \"%.*s\"\n   the model's from there: \"%.*s\"\n", what,
               from, static_cast<int>(std::min<std::size_t>(out.size() - from, 160)), out.data() + from,
               static_cast<int>(std::min<std::size_t>(want.size() - std::min(from, want.size()), 160)),
               want.data() + std::min(from, want.size()));
  std::abort();
}

// The report line of error `message` at `site`, written out.
std::string Report(const char* message, endings::Site site) {
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", endings::kCodeSegment, static_cast<unsigned>(site));
  return std::string("\r\n") + message + " in line 0 of module TORVEK   at address " + address + "\r\n";
}

// An exact value with the sign of a zero.
struct Exact {
  mpq_class q;
  bool negative = false;
};

Exact OfSingle(float f) { return {mpq_class(static_cast<double>(f)), std::signbit(f)}; }

Exact OfExtended(Bits80 b) {
  return {model::ExactValue(b.significand, b.sign_exponent), (b.sign_exponent & 0x8000) != 0};
}

Bits80 ExtendedOf(float f) {
  model::detail::Number x(64);
  mpfr_set_flt(x.get(), f, MPFR_RNDN);  // exact
  return model::detail::Store(x.get());
}

float SingleOf(const mpq_class& magnitude, bool negative) {
  const float f = static_cast<float>(magnitude.get_d());  // exact: the magnitude is a single
  return negative ? -f : f;
}

// The result of an operation rounded to a 64-bit significand within the Extended range
// (subnormals below 2^-16382); nothing when it lies beyond the largest Extended value.
std::optional<Exact> RoundExtended(const mpq_class& exact, bool zero_negative) {
  static const mpq_class kBeyond = model::PowerOfTwo(16384);
  if (exact == 0) return Exact{0, zero_negative};
  const mpq_class r = model::RoundToBits(abs(exact), 64, -16445);
  if (r >= kBeyond) return std::nullopt;
  return Exact{exact < 0 ? mpq_class(-r) : r, exact < 0};
}

std::optional<Exact> Multiply(const Exact& x, const Exact& y) {
  return RoundExtended(x.q * y.q, x.negative != y.negative);
}

// An exact zero sum is -0 only when both operands are -0 (rounding to nearest).
std::optional<Exact> Add(const Exact& x, const Exact& y) { return RoundExtended(x.q + y.q, x.negative && y.negative); }

// The store into a single: nothing when it overflows.
std::optional<float> Store(const Exact& x) {
  static const mpq_class kOverflow = (2 - model::PowerOfTwo(-24)) * model::PowerOfTwo(127);
  if (abs(x.q) >= kOverflow) return std::nullopt;
  return SingleOf(model::RoundSingle(abs(x.q)), x.negative);
}

float Step(float n) {
  const mpq_class next = mpq_class(static_cast<double>(n)) + 1;
  return SingleOf(model::RoundSingle(abs(next)), next < 0);
}

// The end of the loop: the Sum, or the error and its site; nothing when the model gives up.
struct LoopEnd {
  bool modelled = true;
  float sum = 0.0f;
  const char* message = nullptr;
  endings::Site site = endings::Site::None;
};

LoopEnd Summation(float low, float high, float A, float B, float C) {
  LoopEnd end;
  const float limit = high;
  float n = low;
  float sum = 0.0f;
  int passes = 0;
  const auto fails = [&](const char* message, endings::Site site) {
    end.message = message;
    end.site = site;
    return end;
  };
  while (n <= limit) {
    // One pass: the term, then the sum; with an index that stopped, the same pass again until
    // Sum stays as it was.
    const float this_n = n;
    for (;;) {
      if (++passes > kModelPasses) return LoopEnd{false};
      const model::PowerOutcome power = model::ModelPower(ExtendedOf(A), ExtendedOf(this_n));
      if (power.error == 5) return fails("Illegal function call", endings::Site::Power);
      if (power.error == 6) return fails("Overflow", endings::Site::Power);
      const std::optional<Exact> product = Multiply(OfExtended(power.value), OfSingle(B));
      if (!product) return fails("Overflow", endings::Site::MultiplyB);
      const std::optional<Exact> term = Add(*product, OfSingle(C));
      if (!term) return fails("Overflow", endings::Site::AddC);
      const std::optional<Exact> total = Add(*term, OfSingle(sum));
      if (!total) return fails("Overflow", endings::Site::AddSum);
      const std::optional<float> stored = Store(*total);
      if (!stored) return fails("Overflow", endings::Site::StoreSum);
      const bool sum_stayed = std::bit_cast<std::uint32_t>(*stored) == std::bit_cast<std::uint32_t>(sum);
      sum = *stored;
      const float next = Step(this_n);
      if (std::bit_cast<std::uint32_t>(next) != std::bit_cast<std::uint32_t>(this_n)) {
        n = next;
        break;
      }
      if (sum_stayed) {  // a stalled index whose pass changes nothing: the loop ends
        end.sum = sum;
        return end;
      }
    }
  }
  end.sum = sum;
  return end;
}

// The run as the model sees it: the bytes it must send, and whether its loop was modelled.
struct ModelRun {
  std::string out;
  bool modelled = true;
  std::size_t loop_output_from = 0;  // where the loop's result or report starts
};

ModelRun Model(std::string_view input) {
  ModelRun run;
  std::string& out = run.out;
  out = "TO CALCULATE THE SUM OF A SERIES.\r\n";
  struct Input {
    const char* prompt;
    endings::Site site;
  };
  const Input inputs[] = {{"LOW INDEX=", endings::Site::InputLowIndex},
                          {"HIGH INDEX=", endings::Site::InputHighIndex},
                          {"A=", endings::Site::InputA},
                          {"B=", endings::Site::InputB},
                          {"C=", endings::Site::InputC}};
  float values[5] = {};
  std::size_t pos = 0;
  for (int k = 0; k < 5; ++k) {
    for (;;) {
      out += inputs[k].prompt;
      out += "? ";
      fuzz_model::EditorModel editor;
      while (editor.end == fuzz_model::EditorModel::End::None && pos < input.size()) {
        const int bells = editor.bells;
        editor.Take(fuzz_model::KeyOfByte(static_cast<std::uint8_t>(input[pos++])));
        out.append(static_cast<std::size_t>(editor.bells - bells), '\a');
      }
      if (editor.end == fuzz_model::EditorModel::End::Break) {
        out += "*Break*";
        run.modelled = true;
        return run;
      }
      if (editor.end == fuzz_model::EditorModel::End::None) {
        out += Report("Input past end of file", inputs[k].site);
        return run;
      }
      out += editor.line;
      out += "\r\n";
      const fuzz_model::Expected item = fuzz_model::Model(editor.line, 0);
      std::size_t after = item.end;
      while (after < editor.line.size() && fuzz_model::Blank(editor.line[after])) ++after;
      if (item.error == number::ScanError::Overflow) {
        out += "\r\nOverflow\r\nRedo from start\r\n";
      } else if (item.error == number::ScanError::TypeMismatch) {
        out += "\r\nType mismatch\r\nRedo from start\r\n";
      } else if (after != editor.line.size()) {
        out += "\r\nRedo from start\r\n";
      } else {
        values[k] = std::bit_cast<float>(item.bits);
        break;
      }
    }
    if (k == 1) out += "FORM: A^n*B+C\r\n";
  }
  out += " \r\n";
  run.loop_output_from = out.size();
  const LoopEnd end = Summation(values[0], values[1], values[2], values[3], values[4]);
  if (!end.modelled) {
    run.modelled = false;
    return run;
  }
  if (end.message) {
    out += Report(end.message, end.site);
  } else {
    static test::FormatReference reference;
    out += "SUM=" + reference.Format(end.sum).text + " \r\n";
  }
  return run;
}

// A loop the model did not follow ends with a result line or a report of one of its operations.
bool IsLoopEnd(std::string_view tail) {
  if (tail.starts_with("SUM=")) {
    const std::string_view item = tail.substr(4);
    if (item.size() < 5 || item.size() > 16 || !item.ends_with(" \r\n")) return false;
    if (item.front() != ' ' && item.front() != '-') return false;
    for (const char c : item.substr(1, item.size() - 4))
      if (std::string_view("0123456789.E+-").find(c) == std::string_view::npos) return false;
    return true;
  }
  const endings::Site loop[] = {endings::Site::Power, endings::Site::MultiplyB, endings::Site::AddC,
                                endings::Site::AddSum, endings::Site::StoreSum};
  for (const endings::Site site : loop)
    if (tail == Report("Overflow", site) ||
        (site == endings::Site::Power && tail == Report("Illegal function call", site)))
      return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  doubles::MemoryStreams streams(std::string(input), false, false);
  doubles::MemoryScreen screen;
  platform::StreamKeyboard keyboard(streams);
  doubles::MemoryProcess process;
  const int status = app::RunProgram(screen, keyboard, streams, process);
  const std::string_view out = streams.output();
  if (status != 0) Fail("exit status not 0", out);
  if (process.restores() != 1) Fail("console not restored exactly once", out);

  const ModelRun want = Model(input);
  if (want.modelled) {
    if (out != want.out) Fail("the output is not the model's", out, want.out);
    return 0;
  }
  const std::string_view dialogue = std::string_view(want.out).substr(0, want.loop_output_from);
  if (!out.starts_with(dialogue)) Fail("the dialogue is not the model's", out, dialogue);
  if (!IsLoopEnd(out.substr(dialogue.size()))) Fail("no result line or loop report after the blank line", out);
  return 0;
}
