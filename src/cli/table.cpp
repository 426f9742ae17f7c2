/*
 * Lays out rows of text in columns. Printing takes two passes: the first escapes the cells and
 * finds the widest one of each column, the second pads and writes the lines. Widths count code
 * points, so accented names line up.
 */
#include "cli/table.h"

#include <algorithm>

#include "cli/text_helpers.h"

namespace ondrel::cli {

std::size_t displayWidth(const std::string& text) {
  std::size_t width = 0;
  for (unsigned char c : text) {
    // Continuation bytes have the form 10xxxxxx and are skipped: "é" takes two bytes and counts as
    // one.
    if ((c & 0xC0) != 0x80) {
      ++width;
    }
  }
  return width;
}

void Table::print(std::ostream& out) const {
  // Cells may hold names: shown escaped, so that each row stays one line.
  auto escaped = [](std::vector<std::string> row) {
    for (std::string& cell : row) {
      cell = escapedName(cell);
    }
    return row;
  };
  const std::vector<std::vector<std::string>> rows = [&] {
    std::vector<std::vector<std::string>> all;
    for (const auto& row : rows_) {
      all.push_back(escaped(row));
    }
    return all;
  }();
  const std::vector<std::string> footer = escaped(footer_);
  std::vector<std::size_t> widths(columns_.size(), 0);
  auto measure = [&](const std::vector<std::string>& row) {
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      widths[i] = std::max(widths[i], displayWidth(row[i]));
    }
  };
  std::vector<std::string> header;
  for (const auto& column : columns_) {
    header.push_back(column.title);
  }
  // A hidden header must not widen the columns.
  if (header_) {
    measure(header);
  }
  for (const auto& row : rows) {
    measure(row);
  }
  measure(footer);

  auto printRow = [&](const std::vector<std::string>& row) {
    std::string line;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      std::string cell = i < row.size() ? row[i] : "";
      // Every row printed has been measured before, so this unsigned subtraction cannot wrap below
      // zero.
      std::string pad(widths[i] - displayWidth(cell), ' ');
      bool last = i + 1 == columns_.size();
      if (columns_[i].align == Align::right) {
        line += pad + cell;
      } else {
        line += cell + (last ? "" : pad);
      }
      if (!last) {
        line += "  ";
      }
    }
    // Empty cells at the end of a row would otherwise leave their padding and separators behind.
    while (!line.empty() && line.back() == ' ') {
      line.pop_back();
    }
    out << line << '\n';
  };
  if (header_) {
    printRow(header);
  }
  for (const auto& row : rows) {
    printRow(row);
  }
  // An empty footer row means none was set, so the blank line is left out too.
  if (!footer.empty()) {
    out << '\n';
    printRow(footer);
  }
}

}  // namespace ondrel::cli
