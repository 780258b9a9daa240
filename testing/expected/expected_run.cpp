#include "testing/expected/expected_run.h"

#include <map>
#include <sstream>
#include <stdexcept>

#include "testing/expected/expected_run_text.h"

namespace {

struct ExpectedRun {
  std::vector<KeyFile> files;
  std::vector<std::string> names;
  std::map<std::string, std::string> lines;  // by role
};

// Splits off the first field of `rest`.
std::string field(std::string& rest) {
  const std::size_t space = rest.find(' ');
  std::string first = rest.substr(0, space);
  rest = space == std::string::npos ? std::string() : rest.substr(space + 1);
  return first;
}

const ExpectedRun& expectedRun() {
  static const ExpectedRun run = [] {
    ExpectedRun parsed;
    std::istringstream text(kExpectedRunText);
    for (std::string line; std::getline(text, line);) {
      if (line.empty() || line.front() == '#') {
        continue;
      }
      const std::string kind = field(line);
      if (kind == "file") {
        KeyFile file;
        file.name = field(line);
        file.blobType = field(line);
        file.size = std::stoul(field(line));
        file.isPrivate = field(line) == "private";
        file.progress = line;
        parsed.names.push_back(file.name);
        parsed.files.push_back(file);
      } else if (kind == "line") {
        const std::string role = field(line);
        parsed.lines[role] = line;
      } else {
        throw std::runtime_error("testing/expected/expected_run.txt: a line of kind " + kind);
      }
    }
    if (parsed.files.size() != 4) {
      throw std::runtime_error("testing/expected/expected_run.txt: not four key files");
    }
    return parsed;
  }();
  return run;
}

std::string fixedLine(const std::string& role) {
  return expectedRun().lines.at(role);
}

// The fixed line with its placeholders (single capitals) filled in.
std::string filled(const std::string& text, const std::map<char, std::string>& values) {
  std::string out;
  for (const char c : text) {
    const auto value = values.find(c);
    out += value != values.end() ? value->second : std::string(1, c);
  }
  return out;
}

std::string line(const std::string& text) {
  return text + "\r\n";
}

std::string notWritten(std::size_t file, const char* reason) {
  return line(filled(fixedLine("not-written"), {{'F', keyFileNames()[file]}, {'R', reason}}));
}

// The first line, then the progress of the first `blobs` blobs, each followed
// by an empty line. The files of a pair are reported once both of its blobs
// are: a file not written gets the reason and another empty line.
std::string opening(std::size_t blobs, const Reasons& reasons) {
  std::string report = line(fixedLine("first")) + line("");
  for (std::size_t i = 0; i < blobs; ++i) {
    report += line(keyFiles()[i].progress) + line("");
    if (i % 2 == 1) {
      for (const std::size_t file : {i - 1, i}) {
        if (reasons[file] != nullptr) {
          report += notWritten(file, reasons[file]) + line("");
        }
      }
    }
  }
  return report;
}

std::string closing() {
  return line("") + line(fixedLine("last"));
}

}  // namespace

const std::vector<KeyFile>& keyFiles() {
  return expectedRun().files;
}

const std::vector<std::string>& keyFileNames() {
  return expectedRun().names;
}

std::string successReport(const Reasons& reasons, const std::string& milliseconds) {
  // The space after the colon is the number's own: a negative one has none.
  std::string time = fixedLine("time");
  const std::size_t digits = time.find('N');
  if (!milliseconds.empty() && milliseconds.front() == '-' && digits > 0 &&
      time[digits - 1] == ' ') {
    time.erase(digits - 1, 1);
  }
  return opening(4, reasons) + line(filled(time, {{'N', milliseconds}})) + closing();
}

std::string failureReport(int blobsExported, unsigned location, const std::string& status) {
  const auto blobs = static_cast<std::size_t>(blobsExported);
  std::string report =
      opening(blobs, {}) +
      line(filled(fixedLine("failure"), {{'L', std::to_string(location)}, {'S', status}}));
  // A pair whose second blob was not exported keeps both files as they were.
  if (blobs % 2 == 1) {
    const std::string kept = "kept as it was, to match " + keyFileNames()[blobs];
    report += line("") + notWritten(blobs - 1, kept.c_str());
  }
  return report + closing();
}

std::string maskElapsedTime(std::string report) {
  std::string time = fixedLine("time");
  const std::string lead = time.substr(0, time.find('N'));  // "Time taken: "
  const std::size_t start = report.find(lead);
  if (start == std::string::npos) {
    return report;
  }
  const std::size_t digits = start + lead.size();
  std::size_t end = digits;
  while (end < report.size() && report[end] >= '0' && report[end] <= '9') {
    ++end;
  }
  if (end > digits) {
    report.replace(digits, end - digits, "N");
  }
  return report;
}
