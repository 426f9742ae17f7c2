#include "cli/table.h"

#include <algorithm>

namespace ondrel::cli {

std::size_t displayWidth(const std::string& text) {
  std::size_t width = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) {
      ++width;
    }
  }
  return width;
}

void Table::print(std::ostream& out) const {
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
  if (header_) {
    measure(header);
  }
  for (const auto& row : rows_) {
    measure(row);
  }
  measure(footer_);

  auto printRow = [&](const std::vector<std::string>& row) {
    std::string line;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      std::string cell = i < row.size() ? row[i] : "";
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
    while (!line.empty() && line.back() == ' ') {
      line.pop_back();
    }
    out << line << '\n';
  };
  if (header_) {
    printRow(header);
  }
  for (const auto& row : rows_) {
    printRow(row);
  }
  if (!footer_.empty()) {
    out << '\n';
    printRow(footer_);
  }
}

}  // namespace ondrel::cli
