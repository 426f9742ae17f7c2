#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ondrel::cli {

// A plain text table: a header row, columns separated by two spaces, numbers aligned right.
class Table {
public:
  enum class Align { left, right };
  struct Column {
    std::string title;
    Align align = Align::left;
  };

  explicit Table(std::vector<Column> columns) : columns_(std::move(columns)) {}
  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  bool empty() const { return rows_.empty(); }
  // For a table of labels and values that needs no titles.
  void hideHeader() { header_ = false; }
  // The footer row is printed after a blank line, in the same columns.
  void footer(std::vector<std::string> row) { footer_ = std::move(row); }
  void print(std::ostream& out) const;

private:
  std::vector<Column> columns_;
  std::vector<std::vector<std::string>> rows_;
  std::vector<std::string> footer_;
  bool header_ = true;
};

// Display width of UTF-8 text: code points, not bytes.
std::size_t displayWidth(const std::string& text);

}  // namespace ondrel::cli
