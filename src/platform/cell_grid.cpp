/*
 * Stores the screen as one row-major byte vector and finds visible row r at storage row above_ + r
 * - 1, so moving the view changes an offset instead of copying cells. Scrolling relies on
 * kept_rows_ being at least above_ + size_.rows; resize() restores this after the view moves or
 * grows, and scroll_up() preserves it by changing both row counters together.
 */
#include "platform/cell_grid.hpp"

#include <algorithm>
#include <cstddef>

namespace torvek::platform {

namespace {
constexpr std::uint8_t kBlank = 32;
}

CellGrid::CellGrid(ScreenSize size)
    : size_(size),
      kept_rows_(std::max(size.rows, 0)),
      kept_cols_(std::max(size.cols, 0)),
      cells_(static_cast<std::size_t>(kept_rows_) * static_cast<std::size_t>(kept_cols_), kBlank) {}

void CellGrid::resize(ScreenSize size) {
  size.rows = std::max(size.rows, 0);
  size.cols = std::max(size.cols, 0);
  const int rows = std::max(kept_rows_, above_ + size.rows);
  const int cols = std::max(kept_cols_, size.cols);
  if (rows != kept_rows_ || cols != kept_cols_) {
    std::vector<std::uint8_t> grown(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), kBlank);
    // Rows are copied one at a time because a new width changes the stride: going from 80 to 132
    // columns, storage row 2 moves from offset 160 to 264.
    for (int r = 0; r < kept_rows_; ++r)
      std::copy_n(cells_.begin() + static_cast<std::ptrdiff_t>(r) * kept_cols_, kept_cols_,
                  grown.begin() + static_cast<std::ptrdiff_t>(r) * cols);
    cells_ = std::move(grown);
    kept_rows_ = rows;
    kept_cols_ = cols;
  }
  size_ = size;
}

int CellGrid::shift(int n) {
  // With above_ at 2, a request of -5 becomes -2, so above_ cannot drop below zero here.
  if (n < 0) n = -std::min(-n, above_);
  above_ += n;
  resize(size_);  // room below for rows moved up
  return n;
}

std::uint8_t* CellGrid::cell(int row, int col) {
  if (above_ + row < 1 || col < 1 || col > kept_cols_ || above_ + row > kept_rows_) return nullptr;
  return &cells_[static_cast<std::size_t>(above_ + row - 1) * static_cast<std::size_t>(kept_cols_) +
                 static_cast<std::size_t>(col - 1)];
}

std::uint8_t CellGrid::at(int row, int col) const {
  const std::uint8_t* c = const_cast<CellGrid*>(this)->cell(row, col);
  return c == nullptr ? kBlank : *c;
}

bool CellGrid::put(int row, int col, std::uint8_t code) {
  std::uint8_t* c = cell(row, col);
  if (c == nullptr) return false;
  *c = code == 0 ? kBlank : code;
  return true;
}

void CellGrid::scroll_up(int top, int bottom) {
  top = std::max(top, 1);
  bottom = std::min(bottom, size_.rows);
  if (top > bottom) return;
  // Unchecked, unlike cell(): the clamps above keep rows in storage, and bottom + 1 may give the
  // end iterator.
  const auto row_begin = [&](int row) {
    return cells_.begin() + static_cast<std::ptrdiff_t>(above_ + row - 1) * kept_cols_;
  };
  if (top > 1) {
    std::copy(row_begin(top + 1), row_begin(bottom + 1), row_begin(top));
    std::fill(row_begin(bottom), row_begin(bottom + 1), kBlank);
    return;
  }
  // From the top: row 1 goes above the top, kept; a blank row comes in below row `bottom`, and the
  // rows kept below it stay below it.
  cells_.insert(row_begin(bottom + 1), static_cast<std::size_t>(kept_cols_), kBlank);
  ++kept_rows_;
  // Offsets the inserted row: with bottom 24, row 25 moves one storage row down yet is still
  // addressed as row 25.
  ++above_;
  if (above_ > kMaxRowsAbove) {
    cells_.erase(cells_.begin(), cells_.begin() + kept_cols_);
    --kept_rows_;
    --above_;
  }
}

void CellGrid::clear() {
  above_ = 0;
  kept_rows_ = size_.rows;
  kept_cols_ = size_.cols;
  cells_.assign(static_cast<std::size_t>(kept_rows_) * static_cast<std::size_t>(kept_cols_), kBlank);
}

}  // namespace torvek::platform
