// CSV parameter tables for tests and the demo data: rows of cells joined by a separator
// ("," or ";"), cells quoted when they hold a separator or a quote (quotes doubled; the
// engine reads a doubled quote as nothing, so a cell cannot carry one), lines
// ended by LF or CR LF.
#pragma once
#include <string>
#include <vector>

namespace datakit {

struct CsvOptions {
  char separator = ';';
  bool crlf = false;
  bool finalLineEnd = false;  // a line end after the last row too
};

class CsvWriter {
 public:
  explicit CsvWriter(CsvOptions options = CsvOptions()) : options_(options) {}
  void Row(const std::vector<std::string>& cells);
  // A line of text as it is, for malformed files.
  void RawLine(const std::string& line);

  std::string Text() const;
  bool Save(const std::string& systemPath) const;

 private:
  CsvOptions options_;
  std::vector<std::string> lines_;
};

// One cell as the writer puts it in a line.
std::string CsvQuote(const std::string& cell, char separator);

}  // namespace datakit
