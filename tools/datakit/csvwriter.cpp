/*
 * Collects finished lines and joins them into CSV text only when asked. Row quotes and joins its
 * cells, RawLine stores text untouched, and Save writes what Text returns.
 */
#include "tools/datakit/csvwriter.h"

#include <cstdio>

namespace datakit {

// With ',' as separator, a;b is still quoted. A line break alone does not cause quoting.
std::string CsvQuote(const std::string& cell, char separator) {
  // The engine ends a field at either separator, so both need quotes.
  bool quote = cell.find_first_of(std::string(",;\"") + separator) != std::string::npos;
  if (!quote) return cell;
  std::string out = "\"";
  for (char c : cell) {
    if (c == '"')
      out += "\"\"";
    else
      out += c;
  }
  return out + "\"";
}

void CsvWriter::Row(const std::vector<std::string>& cells) {
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i) line += options_.separator;
    line += CsvQuote(cells[i], options_.separator);
  }
  lines_.push_back(line);
}

void CsvWriter::RawLine(const std::string& line) { lines_.push_back(line); }

std::string CsvWriter::Text() const {
  const char* end = options_.crlf ? "\r\n" : "\n";
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i];
    if (i + 1 < lines_.size() || options_.finalLineEnd) out += end;
  }
  return out;
}

bool CsvWriter::Save(const std::string& systemPath) const {
  std::string text = Text();
  // Binary mode keeps the chosen line ends from being translated.
  FILE* f = std::fopen(systemPath.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first so that the file is closed even after a short write; its own failure counts
  // too, since buffered data may be written only then.
  return std::fclose(f) == 0 && ok;
}

}  // namespace datakit
