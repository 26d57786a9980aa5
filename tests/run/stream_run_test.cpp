// Whole runs of the program with both standard streams redirected (StreamMode, bytes as keys):
// the exact bytes of the standard output for given answers, the exit status, and the ends the
// program must reach whatever its input is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "arith/extended.hpp"
#include "emulation.hpp"
#include "run_binary.hpp"

namespace torvek::testing {
namespace {

const std::string kBanner = "TO CALCULATE THE SUM OF A SERIES.\r\n";
const std::string kForm = "FORM: A^n*B+C\r\n";
const std::string kRedo = "\r\nRedo from start\r\n";

// One whole run: what the standard input holds and the bytes the standard output must hold.
struct Case {
  std::string name;
  std::string input;
  std::string expected;
  std::vector<std::string> environment = {};
  bool shows_power_last_bit = false;  // the bytes need correctly rounded FYL2X and F2XM1
};
// Failures name the case, not the bytes of the object (the inputs run to megabytes).
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The error report that ends a run, with the line ends around it.
std::string Report(const std::string& message, const std::string& offset) {
  return "\r\n" + message + " in line 0 of module TORVEK   at address 0E6B:" + offset + "\r\n";
}

// The five answers given and echoed as typed, up to the blank line before the loop.
std::string Dialogue(const std::string& low, const std::string& high, const std::string& a, const std::string& b,
                     const std::string& c) {
  return kBanner + "LOW INDEX=? " + low + "\r\nHIGH INDEX=? " + high + "\r\n" + kForm + "A=? " + a + "\r\nB=? " + b +
         "\r\nC=? " + c + "\r\n \r\n";
}
std::string Answers(const std::string& low, const std::string& high, const std::string& a, const std::string& b,
                    const std::string& c) {
  return low + "\r" + high + "\r" + a + "\r" + b + "\r" + c + "\r";
}

// A run that prints its sum; `sum` is the number item, sign position and trailing blank included.
Case Sum(std::string name, std::string low, std::string high, std::string a, std::string b, std::string c,
         std::string sum) {
  return {std::move(name), Answers(low, high, a, b, c), Dialogue(low, high, a, b, c) + "SUM=" + sum + "\r\n"};
}

// A run whose loop ends in a run-time error at the given code offset.
Case Fails(std::string name, std::string low, std::string high, std::string a, std::string b, std::string c,
           std::string message, std::string offset) {
  return {std::move(name), Answers(low, high, a, b, c), Dialogue(low, high, a, b, c) + Report(message, offset)};
}

// Bounds 1..1, A = 1, C = 0: one pass, so the printed sum is the single that B's answer gave.
// `b_input` is everything typed for B (retries included), `b_output` what the stream shows for it.
Case ThroughB(std::string name, std::string b_input, std::string b_output, std::string sum) {
  return {std::move(name), "1\r1\r1\r" + b_input + "0\r",
          kBanner + "LOW INDEX=? 1\r\nHIGH INDEX=? 1\r\n" + kForm + "A=? 1\r\n" + b_output +
              "C=? 0\r\n \r\nSUM=" + sum + "\r\n"};
}
// B's answer accepted as typed (and echoed as typed).
Case Accepts(std::string name, std::string answer, std::string sum) {
  return ThroughB(std::move(name), answer + "\r", "B=? " + answer + "\r\n", std::move(sum));
}
// B's answer refused (with `message` before "Redo from start" when not empty), then 5 accepted.
Case Refuses(std::string name, std::string answer, std::string message = "") {
  std::string shown = "B=? " + answer + "\r\n" + (message.empty() ? kRedo : "\r\n" + message + kRedo);
  return ThroughB(std::move(name), answer + "\r5\r", shown + "B=? 5\r\n", " 5 ");
}
// Typed keys (bytes) for B whose line is `line`, accepted; `bells` are rung while it is typed.
Case Keys(std::string name, std::string typed, std::string line, std::string sum, std::string bells = "") {
  return ThroughB(std::move(name), typed + "\r", "B=? " + bells + line + "\r\n", std::move(sum));
}

const std::string kTypicalOutput =
    "TO CALCULATE THE SUM OF A SERIES.\r\nLOW INDEX=? 1\r\nHIGH INDEX=? 3\r\nFORM: A^n*B+C\r\n"
    "A=? 2\r\nB=? 1\r\nC=? 0\r\n \r\nSUM= 14 \r\n";

std::vector<Case> Cases() {
  const std::string low_past_end = kBanner + "LOW INDEX=? " + Report("Input past end of file", "0047");
  // A megabyte-sized line without a carriage return: 15 groups of 16 fill 240 characters, every
  // later full group is refused with a bell, the short last group is still pending at the end.
  const std::size_t kLong = 4 * 1024 * 1024 + 5;
  // Many refused answers: every one costs a redo, the input then ends at the same prompt.
  const int kRetries = 100000;
  std::string retries_in, retries_out = kBanner + "LOW INDEX=? ";
  for (int i = 0; i < kRetries; ++i) {
    retries_in += "x\r";
    retries_out += "x\r\n" + kRedo + "LOW INDEX=? ";
  }
  retries_out += Report("Input past end of file", "0047");

  std::vector<Case> cases = {
      // The typical run, and the same answers ended by CR LF (the LF is Ctrl+J: nothing).
      {"Typical", "1\r3\r2\r1\r0\r", kTypicalOutput},
      {"TypicalCrLf", "1\r\n3\r\n2\r\n1\r\n0\r\n", kTypicalOutput},
      {"TrailingInputIgnored", "1\r3\r2\r1\r0\rgarbage\r\x03", kTypicalOutput},

      // The loop: bounds, passes and the arithmetic of a pass.
      Sum("NoPassWhenLowAboveHigh", "3", "1", "-8", "1", "1", " 0 "),
      Sum("EqualBoundsOnePass", "5", "5", "1", "2", "3", " 5 "),
      Sum("FractionalBounds", ".5", "3", "4", "1", "0", " 42 "),
      Sum("FractionalUpperBound", "1", "3.9", "2", "1", "0", " 14 "),
      Sum("NegativeBounds", "-2", "2", "2", "1", "0", " 7.75 "),
      Sum("DriftingIndexFourPasses", ".003", "4.003", "1", "1", "0", " 4 "),
      Sum("ZeroToThePowerZero", "0", "2", "0", "1", "0", " 1 "),
      Sum("NegativeBaseIntegralIndex", "1", "3", "-2", "1", "0", "-6 "),
      Sum("LargestPowerOfTwoSum", "127", "127", "2", "1", "0", " 1.701412E+38 "),
      Sum("ExtendedIntermediate", "50", "50", "10", "1E-20", "0", " 9.999999E+29 "),
      Sum("PowerBelowRangeIsZero", "-40000", "-40000", "2", "1", "0", " 0 "),
      Sum("NegativeBasePowerBelowRangeIsZero", "40001", "40001", "-.5", "1", "0", " 0 "),
      Sum("LargestSingleStored", "1", "1", "1", "3.4028235E38", "0", " 3.402823E+38 "),

      // Run-time errors of a pass, each at its own code offset.
      Fails("ZeroToNegativePower", "-1", "2", "0", "1", "0", "Illegal function call", "0141"),
      Fails("NegativeBaseFractionalIndex", ".5", "1", "-8", "1", "0", "Illegal function call", "0141"),
      Fails("NegativeBaseHugeIndex", "18446744073709551616", "18446744073709551616", "-1", "1", "0",
            "Illegal function call", "0141"),
      Fails("PowerOverflowByRange", "40000", "40000", "2", "1", "0", "Overflow", "0141"),
      Fails("PowerOverflowBeyondExtended", "20000", "20000", "2", "0", "0", "Overflow", "0141"),
      Fails("NegativeBasePowerOverflow", "40001", "40001", "-2", "1", "0", "Overflow", "0141"),
      Fails("ProductOverflow", "16383", "16383", "2", "2", "0", "Overflow", "0149"),
      Fails("StoreOverflow", "128", "128", "2", "1", "0", "Overflow", "0158"),
      Fails("StoreOverflowOfLargePower", "16000", "16000", "2", "1", "0", "Overflow", "0158"),
      Fails("StoreRoundsAboveLargestSingle", "1", "1", "1", "3.4028235E38", "1.5E31", "Overflow", "0158"),

      // The end of the input at each input statement, whole or in the middle of a line.
      {"InputEndsAtLowIndex", "", low_past_end},
      {"InputEndsAtHighIndex", "1\r",
       kBanner + "LOW INDEX=? 1\r\nHIGH INDEX=? " + Report("Input past end of file", "006C")},
      {"InputEndsAtA", "1\r3\r",
       kBanner + "LOW INDEX=? 1\r\nHIGH INDEX=? 3\r\n" + kForm + "A=? " + Report("Input past end of file", "00A2")},
      {"InputEndsAtB", "1\r3\r2\r",
       kBanner + "LOW INDEX=? 1\r\nHIGH INDEX=? 3\r\n" + kForm + "A=? 2\r\nB=? " +
           Report("Input past end of file", "00C7")},
      {"InputEndsInsideC", "1\r3\r2\r1\r0",
       kBanner + "LOW INDEX=? 1\r\nHIGH INDEX=? 3\r\n" + kForm + "A=? 2\r\nB=? 1\r\nC=? " +
           Report("Input past end of file", "00EC")},
      {"LineFeedsOnly", "1\n3\n2\n1\n0\n", low_past_end},
      // The end of the input is no key: the group still pending (8 characters after 248 placed)
      // is never refused, so no bell comes before the report.
      {"InputEndsWithUnfittingGroupPending", "1\r3\r2\r1\r" + std::string(240, '0') + "\t12345678",
       kBanner + "LOW INDEX=? 1\r\nHIGH INDEX=? 3\r\n" + kForm + "A=? 2\r\nB=? 1\r\nC=? " +
           Report("Input past end of file", "00EC")},

      // The break key (byte 3): "*Break*" with no line end on either side, and no end prompt.
      {"BreakAtFirstPrompt", "\x03", kBanner + "LOW INDEX=? *Break*"},
      {"BreakAfterDigits", "12\x03", kBanner + "LOW INDEX=? *Break*"},
      {"BreakAtC", "1\r3\r2\r1\r\x03",
       kBanner + "LOW INDEX=? 1\r\nHIGH INDEX=? 3\r\n" + kForm + "A=? 2\r\nB=? 1\r\nC=? *Break*"},

      // Number texts of the printed sum.
      Accepts("PrintsZero", "0", " 0 "),
      Accepts("PrintsNegativeZeroAsZero", "-0", " 0 "),
      Accepts("PrintsMinusOne", "-1", "-1 "),
      Accepts("PrintsHalfWithoutLeadingZero", "0.5", " .5 "),
      Accepts("PrintsNegativeHalf", "-.5", "-.5 "),
      Accepts("PrintsFiveHundredths", ".05", " .05 "),
      Accepts("PrintsSevenIntegerDigits", "1234567", " 1234567 "),
      Accepts("PrintsTenMillionExponential", "10000000", " 1E+07 "),
      Accepts("PrintsRoundedExponential", "12345678", " 1.234568E+07 "),
      Accepts("PrintsHalfRoundedUp", "12345665", " 1.234567E+07 "),
      Accepts("PrintsSmallHalfRoundedUp", "0.080078125", " 8.007813E-02 "),
      Accepts("PrintsSevenDecimals", "0.0000001", " .0000001 "),
      Accepts("PrintsEightDecimalsExponential", "0.00000012", " 1.2E-07 "),
      Accepts("PrintsNinesCarried", "1E-5", " .00001 "),
      Accepts("PrintsSmallestSubnormal", "1E-45", " 1.401298E-45 "),
      Accepts("PrintsNegativeLarge", "-3.4E38", "-3.4E+38 "),

      // Answers accepted, shown through the sum.
      Accepts("BlanksAroundSign", "  -  5", "-5 "),
      Accepts("BlanksInsideNumber", "1 2 3", " 123 "),
      Accepts("SuffixAfterBlank", "12 !", " 12 "),
      Accepts("EmptyAnswerIsZero", "", " 0 "),
      Accepts("SignAloneIsZero", "-", " 0 "),
      Accepts("TwoPointsAreZero", "..", " 0 "),
      Accepts("ExponentAloneIsZero", "E5", " 0 "),
      Accepts("UnderflowIsZero", "1E-50", " 0 "),
      Accepts("HugeNegativeExponentIsZero", "1E-99999", " 0 "),
      Accepts("ExponentWithoutDigits", "1E+", " 1 "),
      Accepts("ExponentLetterD", "1d3", " 1000 "),
      Accepts("PercentSuffix", "12%", " 12 "),
      Accepts("AmpersandSuffix", "12&", " 12 "),
      Accepts("HexLowerCase", "&h1f", " 31 "),
      Accepts("OctalWithoutLetter", "&17", " 15 "),
      Accepts("HexSixteenBitsSigned", "&HFFFF", "-1 "),
      Accepts("HexWithLongSuffix", "&HFFFF&", " 65535 "),
      Accepts("HexBeyondSixteenBits", "&H10000", " 65536 "),
      Accepts("HexNegated", "&H-1", "-1 "),
      Accepts("HexWithoutDigits", "&H", " 0 "),
      // Two roundings (to double, then to single) seen through a sum with C cancelling the
      // nearest whole part: 0 when the answer gave exactly 1 (or 2^24), not the next single up.
      Sum("DoubleRoundingToOne", "1", "1", "1", "1.0000000596046448", "-1", " 0 "),
      Sum("DoubleRoundingToPowerOfTwo", "1", "1", "1", "16777217.000000000000000001", "-16777216", " 0 "),

      // Answers refused, then 5 accepted.
      Refuses("LettersAfterNumber", "12abc"),
      Refuses("TwoItems", "1,2"),
      Refuses("ThirdPoint", "..."),
      Refuses("SecondPointAfterDigit", "1.2.3"),
      Refuses("TwoSigns", "--5"),
      Refuses("TwoExponents", "1E5E5"),
      Refuses("HexEndsAtBlank", "&H 1F"),
      Refuses("OctalEndsAtEight", "&18"),
      Refuses("AboveSingleRange", "1E39", "Overflow"),
      Refuses("JustAboveLargestSingle", "3.40282357E38", "Overflow"),
      Refuses("AboveDoubleRange", "1E309", "Overflow"),
      Refuses("HugeExponent", "1E99999", "Overflow"),
      Refuses("PercentOnFraction", "1.5%", "Type mismatch"),
      Refuses("PercentOutOfRange", "40000%", "Type mismatch"),
      Refuses("AmpersandOutOfRange", "2147483648&", "Type mismatch"),
      {"RefusedTwiceThenAccepted", "1\r1\r1\rx\r1E39\r5\r0\r",
       kBanner + "LOW INDEX=? 1\r\nHIGH INDEX=? 1\r\n" + kForm + "A=? 1\r\nB=? x\r\n" + kRedo +
           "B=? 1E39\r\n\r\nOverflow" + kRedo + "B=? 5\r\nC=? 0\r\n \r\nSUM= 5 \r\n"},

      // Bytes as keys.
      Keys("Backspace", "12\b3", "13", " 13 "),
      Keys("BackspaceAtStartDeletesUnderCursor", "123\x0b\b", "23", " 23 "),
      Keys("LeftThenOverwrite",
           "1234\x1d\x1d"
           "9",
           "1294", " 1294 "),
      Keys("LeftThenInsert",
           "1234\x1d\x1d\x12"
           "9",
           "12934", " 12934 "),
      Keys("HomeEndsInsertMode",
           "1234\x12"
           "9\x0b"
           "8",
           "82349", " 82349 "),
      Keys("RightAtEndAddsBlank", "12\x1c", "12 ", " 12 "),
      Keys("EraseToEnd", "1234\x1d\x1d\x05", "12", " 12 "),
      Keys("WordLeft",
           "12 34\x02"
           "5",
           "12 54", " 1254 "),
      Keys("WordRight",
           "12 34\x0b\x06"
           "9",
           "12 94", " 1294 "),
      Keys("End",
           "12\x0b\x0e"
           "3",
           "123", " 123 "),
      Keys("EscapeErasesLine",
           "12.5\x1b"
           "7",
           "7", " 7 "),
      Keys("CtrlUErasesLine",
           "12.5\x15"
           "7",
           "7", " 7 "),
      Keys("TabPlacesBlanksToNextStop", "1\t2", "1       2", " 12 "),
      Keys("LineFeedDoesNothing", "1\n2", "12", " 12 "),
      Keys("Byte253Ignored",
           "1\xfd"
           "2",
           "12", " 12 "),
      Keys("KeyLineSwitchInvisibleInStream",
           "1\x14"
           "2\x14",
           "12", " 12 "),
      Keys("BellKeysRingInStream", "\a5\x0c\x1e\x1f", "5", " 5 ", "\a\a\a\a"),
      Keys("LineOf255Fits", std::string(254, '0') + "9", std::string(254, '0') + "9", " 9 "),
      Keys("GroupPastLimitRefused", std::string(255, '0') + "9", std::string(240, '0'), " 0 ", "\a"),
      // 300 characters: 1..240 placed, the groups 241..288 refused (three bells), 289..300 placed.
      Keys("LineOf300Characters", std::string(299, '0') + "7", std::string(251, '0') + "7", " 7 ", "\a\a\a"),
      {"ByteZeroIsCharacter254", "1\r1\r1\r" + std::string(1, '\0') + "\r5\r0\r",
       kBanner + "LOW INDEX=? 1\r\nHIGH INDEX=? 1\r\n" + kForm + "A=? 1\r\nB=? \xFE\r\n" + kRedo +
           "B=? 5\r\nC=? 0\r\n \r\nSUM= 5 \r\n"},
      Refuses("Byte255", "\xFF"),
      Refuses("CtrlAIsCharacter", "\x01"),
      {"EscapeSequenceBytes", "1\r1\r1\r\x1b[A5\r5\r0\r",
       kBanner + "LOW INDEX=? 1\r\nHIGH INDEX=? 1\r\n" + kForm + "A=? 1\r\nB=? [A5\r\n" + kRedo +
           "B=? 5\r\nC=? 0\r\n \r\nSUM= 5 \r\n"},

      // Large inputs: a defined end, in the time of an ordinary run.
      {"MegabytesWithoutCarriageReturn", std::string(kLong, '1'),
       kBanner + "LOW INDEX=? " + std::string(kLong / 16 - 15, '\a') + Report("Input past end of file", "0047")},
      {"ManyRefusedAnswers", retries_in, retries_out},

      // NO87: its value echoed first, leading blanks removed; nothing for an empty or blank value.
      {"No87Echoed", "1\r3\r2\r1\r0\r", "on\r\n" + kTypicalOutput, {"NO87=on"}},
      {"No87LeadingBlanksRemoved", "1\r3\r2\r1\r0\r", "word \r\n" + kTypicalOutput, {"NO87=  word "}},
      // Written as set: control characters as their own bytes (on Windows too, not as glyphs).
      {"No87ControlsAsSet",
       "1\r3\r2\r1\r0\r",
       "a\tb\x01"
       "c\x1b"
       "d\ne\r\n" +
           kTypicalOutput,
       {"NO87=a\tb\x01"
        "c\x1b"
        "d\ne"}},
      {"No87Empty", "1\r3\r2\r1\r0\r", kTypicalOutput, {"NO87="}},
      {"No87BlanksOnly", "1\r3\r2\r1\r0\r", kTypicalOutput, {"NO87=   "}},
      {"No87LowerCaseIgnored", "1\r3\r2\r1\r0\r", kTypicalOutput, {"no87=x", "NO87X=y"}},
      {"No87FirstEntryCounts", "1\r3\r2\r1\r0\r", "a\r\n" + kTypicalOutput, {"PATH=/bin", "NO87=a", "NO87=b"}},
      {"No87BeforeErrorReport", "", "x\r\n" + low_past_end, {"NO87=x"}},
  };
  // Runs whose printed sum shows the power's last bit, so that only correctly rounded FYL2X and
  // F2XM1 give these bytes on every computer (run/last_bit_runs.inc; each row proved against the
  // exact model by unit/last_bit_runs_model_test).
  const struct {
    const char *low, *high, *a, *b, *c, *sum;
  } last_bit[] = {
#include "run/last_bit_runs.inc"
  };
  int row = 0;
  for (const auto& r : last_bit) {
    Case c = Sum("PowersLastBit" + std::to_string(++row), r.low, r.high, r.a, r.b, r.c, std::string(r.sum) + " ");
    c.shows_power_last_bit = true;
    cases.push_back(std::move(c));
  }
  return cases;
}

class StreamRun : public ::testing::TestWithParam<Case> {};

// Whether two entries of `environment` have the same name.
bool RepeatsAName(const std::vector<std::string>& environment) {
  std::vector<std::string> names;
  for (const std::string& entry : environment) names.push_back(entry.substr(0, entry.find('=')));
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) != names.end();
}

TEST_P(StreamRun, WritesExactlyTheseBytesAndExitsWithZero) {
  const Case& c = GetParam();
  if (kUnderEmulator && RepeatsAName(c.environment))
    GTEST_SKIP() << "the emulator gives the program one environment entry per name (the last)";
  if (c.shows_power_last_bit && !arith::kCorrectTranscendentals)
    GTEST_SKIP() << "built with the processor's own FYL2X and F2XM1, which may print other bytes here";
  RunOptions options;
  options.environment = c.environment;
  const RunResult run = RunBinary(c.input, options);
  ASSERT_FALSE(run.hung) << "the run did not end";
  ASSERT_TRUE(run.exited) << "ended by signal " << run.signal;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out == c.expected) << FirstDifference(c.expected, run.out);
}

INSTANTIATE_TEST_SUITE_P(Table, StreamRun, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// A standard output that refuses every byte: the run still ends, one line on standard error
// names the error, and the status says the output was lost.
TEST(StreamRunOutput, RefusedWritesAreReportedWithStatusOne) {
  RunOptions options;
  options.sink = OutputSink::DevFull;
  const RunResult run = RunBinary("1\r3\r2\r1\r0\r", options);
  ASSERT_FALSE(run.hung);
  ASSERT_TRUE(run.exited) << "ended by signal " << run.signal;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, std::string("torvek: standard output: ") + std::strerror(ENOSPC) + "\n");
}

// A reader that closed the pipe, before the first byte or in the middle of about a megabyte of
// output (sixteen times a pipe's buffer, so the run is still writing when the reader goes): no
// SIGPIPE death, no message (the reader wanted no more), status 1 for the output lost. The input
// stays at 60 KB: under Wine a Linux pipe is read a byte at a time, about 80 us each.
TEST(StreamRunOutput, ClosedReaderEndsQuietly) {
  std::string many_refusals;
  std::string first_bytes = kBanner + "LOW INDEX=? ";
  for (int i = 0; i < 30000; ++i) {
    many_refusals += "x\r";
    if (first_bytes.size() < 1000) first_bytes += "x\r\n" + kRedo + "LOW INDEX=? ";
  }
  // The same whether SIGPIPE starts with its default action or ignored (nohup-like callers).
  for (const bool ignored : {false, true}) {
    for (const std::size_t read_limit : {std::size_t{0}, std::size_t{1000}}) {
      SCOPED_TRACE("reader closes after " + std::to_string(read_limit) + " bytes" +
                   (ignored ? ", SIGPIPE ignored at the start" : ""));
      RunOptions options;
      options.sink = OutputSink::ClosedPipe;
      options.read_limit = read_limit;
      if (ignored) options.ignored = {SIGPIPE};
      const RunResult run = RunBinary(many_refusals, options);
      ASSERT_FALSE(run.hung);
      ASSERT_TRUE(run.exited) << "ended by signal " << run.signal;
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.out, first_bytes.substr(0, read_limit));
    }
  }
}

}  // namespace
}  // namespace torvek::testing
