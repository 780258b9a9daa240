#include "testing/report.h"

namespace {

constexpr std::array<const char*, 4> kProgress = {
    "RSA public key generated", "RSA private key generated", "ECDSA public key generated",
    "ECDSA private key generated"};

std::string line(const std::string& text) {
  return text + "\r\n";
}

std::string notWritten(std::size_t file, const char* reason) {
  return line(std::string("Could not write ") + kKeyFiles[file] + ": " + reason) + line("");
}

// "Please wait", then the progress of the first `blobs` blobs, each followed
// by an empty line. The files of a pair are reported once both of its blobs
// are: a file not written gets the reason and another empty line.
std::string opening(std::size_t blobs, const Reasons& reasons) {
  std::string report = line("Please wait") + line("");
  for (std::size_t i = 0; i < blobs; ++i) {
    report += line(kProgress[i]) + line("");
    if (i % 2 == 1) {
      for (const std::size_t file : {i - 1, i}) {
        if (reasons[file] != nullptr) {
          report += notWritten(file, reasons[file]);
        }
      }
    }
  }
  return report;
}

std::string closing() {
  return line("") + line("Press any key");
}

}  // namespace

std::string successReport(const Reasons& reasons, const std::string& milliseconds) {
  // The space after the colon is the number's own: a negative one has none.
  const std::string space = !milliseconds.empty() && milliseconds.front() == '-' ? "" : " ";
  return opening(4, reasons) + line("Time taken:" + space + milliseconds + "ms") + closing();
}

std::string failureReport(int blobsExported, unsigned location, const std::string& status) {
  const auto blobs = static_cast<std::size_t>(blobsExported);
  std::string report = opening(blobs, {}) + line("Error at location " + std::to_string(location) +
                                                 ", Windows error code " + status);
  // A pair whose second blob was not exported keeps both files as they were.
  if (blobs % 2 == 1) {
    const std::string kept = std::string("kept as it was, to match ") + kKeyFiles[blobs];
    report += line("") + line(std::string("Could not write ") + kKeyFiles[blobs - 1] + ": " + kept);
  }
  return report + closing();
}

std::string maskElapsedTime(std::string report) {
  static const std::string kTimeLine = "Time taken: ";
  const std::size_t start = report.find(kTimeLine);
  if (start == std::string::npos) {
    return report;
  }
  const std::size_t digits = start + kTimeLine.size();
  std::size_t end = digits;
  while (end < report.size() && report[end] >= '0' && report[end] <= '9') {
    ++end;
  }
  if (end > digits) {
    report.replace(digits, end - digits, "N");
  }
  return report;
}
