// The summation loop: bounds, the drifting index, negative and zero bases, the store into Sum,
// Extended intermediates, the site of each failure, and the end of the loop at a stalled index.
#include "series/series.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "arith/extended.hpp"
#include "console/line_editor.hpp"
#include "console/output.hpp"
#include "doubles/memory.hpp"
#include "support/extended_values.hpp"

namespace torvek::series {
namespace {

using endings::Site;
using summation::PassMode;
using summation::SumOptions;
using summation::SumSeries;

std::uint32_t Bits(float x) { return std::bit_cast<std::uint32_t>(x); }

struct Raise {
  endings::ErrorNumber number;
  Site site;
};

struct SeriesCase {
  const char* what;
  float low, high, A, B, C;
  std::optional<float> sum;     // the final Sum, compared bit for bit
  std::optional<Raise> raised;  // or the error that ends the run
};

void PrintTo(const SeriesCase& c, std::ostream* os) { *os << c.what; }

SeriesCase Sums(const char* what, float low, float high, float A, float B, float C, float sum) {
  return {what, low, high, A, B, C, sum, std::nullopt};
}
SeriesCase Fails(const char* what, float low, float high, float A, float B, float C, endings::ErrorNumber number,
                 Site site) {
  return {what, low, high, A, B, C, std::nullopt, Raise{number, site}};
}

class SumSeriesTest : public ::testing::TestWithParam<SeriesCase> {
 protected:
  void SetUp() override { arith::EstablishRunSettings(); }
};

TEST_P(SumSeriesTest, Case) {
  const SeriesCase& c = GetParam();
  SeriesVariables vars;
  vars.LowIndex = c.low;
  vars.HighIndex = c.high;
  vars.A = c.A;
  vars.B = c.B;
  vars.C = c.C;
  std::optional<endings::RunEnding> ending;
  try {
    SumSeries(vars);
  } catch (const endings::RunEnding& e) {
    ending = e;
  }
  EXPECT_EQ(Bits(vars.Limit), Bits(c.high)) << c.what;
  if (c.sum) {
    ASSERT_FALSE(ending) << c.what << ": error " << int(ending->number);
    EXPECT_EQ(Bits(vars.Sum), Bits(*c.sum)) << c.what << ": Sum " << vars.Sum << ", want " << *c.sum;
  } else {
    ASSERT_TRUE(ending) << c.what;
    EXPECT_EQ(ending->kind, endings::EndKind::Error);
    EXPECT_EQ(ending->number, c.raised->number) << c.what;
    EXPECT_EQ(ending->site, c.raised->site) << c.what;
  }
#if !TORVEK_ARITHMETIC_SOFT
  EXPECT_EQ(arith::x87::CurrentControlWord(), arith::x87::kRunControlWord);
#endif
}

constexpr float k2To24 = 16777216.0f;

INSTANTIATE_TEST_SUITE_P(
    Table, SumSeriesTest,
    ::testing::Values(Sums("no pass: 3..1", 3, 1, 2, 1, 0, 0.0f),
                      Sums("no pass, so no power error: 0.5..0.25 with A=-8", 0.5f, 0.25f, -8, 1, 0, 0.0f),
                      Sums("one pass: 5..5", 5, 5, 1, 2, 3, 5.0f), Sums("1..3 with 2,1,0", 1, 3, 2, 1, 0, 14.0f),
                      Sums("fractional bounds 0.5..3, A=4", 0.5f, 3, 4, 1, 0, 42.0f),
                      Sums("fractional upper bound 1..3.9", 1, 3.9f, 2, 1, 0, 14.0f),
                      Sums("negative bounds -2..2", -2, 2, 2, 1, 0, 7.75f),
                      Sums("drifting index 0.003..4.003: four passes", 0.003f, 4.003f, 1, 1, 0, 4.0f),
                      Sums("A=0 with 0..2: 0^0 = 1", 0, 2, 0, 1, 0, 1.0f),
                      Sums("A=-2 with 1..3", 1, 3, -2, 1, 0, -6.0f),
                      Sums("127..127: 2^127", 127, 127, 2, 1, 0, 0x1p127f),
                      Sums("10^50 * 1E-20 stored once", 50, 50, 10, 1e-20f, 0, 9.99999939e+29f),
                      Sums("C alone: 1..3 with A=2, B=0, C=1.5", 1, 3, 2, 0, 1.5f, 4.5f),
                      Fails("A=0 with -1..2: 0^-1", -1, 2, 0, 1, 0, 5, Site::Power),
                      Fails("A=-8 with 0.5..1", 0.5f, 1, -8, 1, 0, 5, Site::Power),
                      Fails("128..128: the store into Sum", 128, 128, 2, 1, 0, 6, Site::StoreSum),
                      Fails("40000..40000: the range rule", 40000, 40000, 2, 1, 0, 6, Site::Power),
                      Fails("20000..20000: the scaling, whatever B", 20000, 20000, 2, 0, 0, 6, Site::Power),
                      Fails("16000..16000: a valid power, the store fails", 16000, 16000, 2, 1, 0, 6, Site::StoreSum),
                      Fails("2^16383 * 2: the multiplication", 16383, 16383, 2, 2, 0, 6, Site::MultiplyB),
                      Fails("an overflow in a later pass: 126..128", 126, 128, 2, 1, 0, 6, Site::StoreSum),
                      Fails("an overflow in the middle of many passes: 100..200", 100, 200, 2, 1, 0, 6, Site::StoreSum),
                      Fails("the power fails after many passes: 16000..16400", 16000, 16400, 2, 0, 0, 6, Site::Power),
                      // The stall rule: the index stops below Limit; the loop ends once Sum stops too.
                      Sums("stalled index, term 1: Sum stops at 2^24", -3e38f, 3e38f, 1, 1, 0, k2To24),
                      Sums("stalled index, term 0: one pass", -3e38f, 3e38f, 1, 0, 0, 0.0f),
                      Sums("stalled index, term 1E-45: Sum stops at 2^-125", -3e38f, 3e38f, 1, 1e-45f, 0, 0x1p-125f),
                      Sums("index that stalls at 2^24 on the way: 2^24-10..3E38", k2To24 - 10, 3e38f, 1, 1, 0, k2To24),
                      Sums("stalled index, negative term: Sum stops at -2^24", 4e7f, 3e38f, 1, -1, 0, -k2To24),
                      Fails("stalled index, term 2^110: Sum overflows first", -3e38f, 3e38f, 1, 0x1p110f, 0, 6,
                            Site::StoreSum)));

TEST(SumSeries, TheIndexDriftsFromItsDecimalValue) {
  arith::EstablishRunSettings();
  SeriesVariables vars;
  vars.LowIndex = 0.003f;
  vars.HighIndex = 4.003f;
  vars.A = 1;
  vars.B = 1;
  SumSeries(vars);
  EXPECT_EQ(Bits(vars.n), Bits(4.00300026f));  // the fifth value, greater than Limit = 4.00299978
  EXPECT_EQ(Bits(vars.Limit), Bits(4.00299978f));
  EXPECT_EQ(vars.Sum, 4.0f);
}

TEST(SumSeries, AStalledIndexStaysWhereItStopped) {
  arith::EstablishRunSettings();
  SeriesVariables vars;
  vars.LowIndex = 16777218.0f;  // 2^24 + 2: n + 1 ties to 2^24 + 4, which then stays
  vars.HighIndex = 3e38f;
  vars.A = 1;
  vars.B = 1;
  SumSeries(vars);
  EXPECT_EQ(vars.n, 16777220.0f);
  EXPECT_EQ(vars.Sum, k2To24);
}

// A brief run (nothing need be shown before it) has no pass or both indices within
// [-1024, 1024]; the passes of the widest such runs are counted (a term of 1 each) against the
// bound the rule promises, and none of them stalls.
TEST(SumSeries, ABriefRunIsOneOfFewPasses) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float low, high;
    bool brief;
  } cases[] = {
      {1, 3, true},
      {3, 1, true},
      {-1024, 1024, true},
      {-1023.999f, 1024, true},
      {1e-30f, 1024, true},
      {nan, 5, true},
      {5, nan, true},
      {1e30f, -1e30f, true},
      {0, 1025, false},
      {-1024.001f, 0, false},
      {1e30f, 1e30f, false},
      {k2To24, k2To24, false},
      {-k2To24, k2To24, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.low << " .. " << c.high);
    SeriesVariables vars;
    vars.LowIndex = c.low;
    vars.HighIndex = c.high;
    EXPECT_EQ(summation::IsBrief(vars), c.brief);
    if (!c.brief) continue;
    arith::EstablishRunSettings();
    vars.A = 1;
    vars.B = 1;
    SumSeries(vars);
    EXPECT_LE(vars.Sum, 2 * summation::kBriefIndex + 2);
    if (vars.Sum > 0) {
      EXPECT_GT(vars.n, vars.HighIndex);  // ended by the test, not stalled
    }
  }
}

// The loop makes passes with a positive A the fast way (batches checked by one look at the
// failure flags) unless it is told to check every pass: the two must agree on every sum, every
// index and every error.
TEST(SumSeries, FastPassesAgreeWithCheckedPasses) {
  const float bounds[][2] = {{1, 300},       {-200, 200}, {0.25f, 50.25f}, {-16500, -16300},
                             {16300, 16500}, {127, 130},  {-1e-3f, 20}};
  const float bases[] = {1e-30f, 0.1f, 0.5f, 0.999f, 1.0f, 1.0000001f, 1.01f, 1.5f, 2.0f, 10.0f, 3e38f};
  const float factors[][2] = {{1, 0}, {1e-20f, 0}, {3.5f, -1e10f}, {1e-45f, 1e-45f}};
  int cases = 0, errors = 0;
  for (const auto& bound : bounds) {
    for (const float A : bases) {
      for (const auto& factor : factors) {
        std::optional<endings::RunEnding> ending[2];
        SeriesVariables vars[2];
        for (int k = 0; k < 2; ++k) {
          arith::EstablishRunSettings();
          vars[k].LowIndex = bound[0];
          vars[k].HighIndex = bound[1];
          vars[k].A = A;
          vars[k].B = factor[0];
          vars[k].C = factor[1];
          try {
            SumSeries(vars[k], SumOptions{k == 0 ? PassMode::Fast : PassMode::Checked});
          } catch (const endings::RunEnding& e) {
            ending[k] = e;
          }
        }
        arith::EstablishRunSettings();
        ++cases;
        ASSERT_EQ(ending[0].has_value(), ending[1].has_value()) << bound[0] << ".." << bound[1] << " A=" << A;
        if (ending[0]) {
          ++errors;
          EXPECT_EQ(ending[0]->number, ending[1]->number);
          EXPECT_EQ(ending[0]->site, ending[1]->site) << bound[0] << ".." << bound[1] << " A=" << A;
        }
        EXPECT_EQ(Bits(vars[0].Sum), Bits(vars[1].Sum)) << bound[0] << ".." << bound[1] << " A=" << A;
        EXPECT_EQ(Bits(vars[0].n), Bits(vars[1].n)) << bound[0] << ".." << bound[1] << " A=" << A;
      }
    }
  }
  // Both kinds of end are in the sweep.
  EXPECT_GT(errors, 10);
  EXPECT_LT(errors, cases - 10);
}

TEST(SumSeries, AFlagStandingBeforeTheLoopChangesNothing) {
  arith::EstablishRunSettings();
  // Leaves the overflow flag standing (made at run time: CompleteHere keeps a compiler from
  // folding the product, and its flag, away).
  arith::Extended largest = test::Make(false, 0x7FFE, ~std::uint64_t{0});
  arith::CompleteHere(largest);
  ASSERT_TRUE(arith::IsInfinite(arith::Multiply(largest, test::X(2))));
  ASSERT_NE(arith::FailureFlags(), 0);
  SeriesVariables vars;
  vars.LowIndex = 1;
  vars.HighIndex = 100;
  vars.A = 1;
  vars.B = 1;
  SumSeries(vars);
  EXPECT_EQ(vars.Sum, 100.0f);
}

// A screen that marks one cell right after it is cleared. The line of one blank is blank on a
// cleared screen whether or not its blank was written; with its first cell marked, only the
// written blank makes it blank again.
class MarkAfterClear final : public platform::Screen {
 public:
  MarkAfterClear(doubles::MemoryScreen& screen, int row, int col) : screen_(screen), row_(row), col_(col) {}
  platform::ScreenSize size() override { return screen_.size(); }
  void put(int row, int col, std::uint8_t code) override { screen_.put(row, col, code); }
  void clear() override {
    screen_.clear();
    screen_.put(row_, col_, '#');
  }
  void set_last_line(std::string_view codes) override { screen_.set_last_line(codes); }
  int shift_rows(int n) override { return screen_.shift_rows(n); }
  void scroll_up(int top, int bottom) override { screen_.scroll_up(top, bottom); }
  void show_cursor(int row, int col, platform::CursorShape shape) override { screen_.show_cursor(row, col, shape); }
  void hide_cursor() override { screen_.hide_cursor(); }
  void bell() override { screen_.bell(); }
  void flush() override { screen_.flush(); }
  void finish(int row, int col) override { screen_.finish(row, col); }

 private:
  doubles::MemoryScreen& screen_;
  int row_, col_;
};

// The statements of a run on the in-memory console, each answer typed and ended with Enter.
struct ConsoleRun {
  explicit ConsoleRun(std::initializer_list<const char*> answers)
      : streams("", true, true),
        model(marked),
        out(console::OutputMode::ScreenMode, streams, model),
        editor(out, keyboard, true) {
    for (const char* a : answers) keyboard.type_bytes(std::string(a) + "\r");
    screen.put(25, 80, 'X');  // left from before the run: statement 1 clears the whole screen
    model.set_position({20, 5, false});
    arith::EstablishRunSettings();
    try {
      RunSeries(out, editor, vars);
    } catch (const endings::RunEnding& e) {
      ending = e;
    }
  }

  doubles::MemoryScreen screen;
  MarkAfterClear marked{screen, 8, 1};  // where the line of one blank begins
  doubles::MemoryStreams streams;
  doubles::MemoryKeyboard keyboard;
  console::ScreenModel model;
  console::Output out;
  console::LineEditor editor;
  SeriesVariables vars;
  endings::RunEnding ending;
};

TEST(RunSeries, TheWholeDialogueOnTheScreen) {
  ConsoleRun run({"1", "3", "2", "1", "0"});
  EXPECT_EQ(run.ending.kind, endings::EndKind::Normal);
  const char* want[] = {"TO CALCULATE THE SUM OF A SERIES.",
                        "LOW INDEX=? 1",
                        "HIGH INDEX=? 3",
                        "FORM: A^n*B+C",
                        "A=? 2",
                        "B=? 1",
                        "C=? 0",
                        "",
                        "SUM= 14"};
  for (int row = 1; row <= 9; ++row) EXPECT_EQ(run.screen.row_trimmed(row), want[row - 1]) << "row " << row;
  EXPECT_EQ(run.screen.row_text(8).substr(0, 2), "  ");  // the line of one blank (marked at the clear)
  EXPECT_EQ(run.screen.row_text(9).substr(0, 9), "SUM= 14  ");
  EXPECT_EQ(run.model.position(), (console::ScreenPosition{10, 1, false}));
  EXPECT_EQ(run.vars.Sum, 14.0f);
  EXPECT_EQ(run.screen.cell(25, 80), ' ');
}

TEST(RunSeries, AnErrorInAPassEndsTheRunBeforeTheSumLine) {
  ConsoleRun run({"128", "128", "2", "1", "0"});
  EXPECT_EQ(run.ending.kind, endings::EndKind::Error);
  EXPECT_EQ(run.ending.number, endings::kOverflow);
  EXPECT_EQ(run.ending.site, Site::StoreSum);
  EXPECT_EQ(run.screen.row_trimmed(8), "");
  EXPECT_EQ(run.screen.row_trimmed(9), "");
  EXPECT_EQ(run.model.position(), (console::ScreenPosition{9, 1, false}));
}

}  // namespace
}  // namespace torvek::series
