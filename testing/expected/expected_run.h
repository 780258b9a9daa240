// The program's report and key files as the tests expect them, from the data
// file that the shell tests read too (testing/expected/expected_run.txt): the
// texts, their order, the CR LF line ends, the files' names and sizes.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

struct KeyFile {
  std::string name;
  std::string blobType;
  std::size_t size = 0;
  bool isPrivate = false;
  std::string progress;  // the report's line for its blob
};

// The four key files, in the order in which the run writes them.
const std::vector<KeyFile>& keyFiles();

// Their names alone, in that order.
const std::vector<std::string>& keyFileNames();

// Why each file was not written, in that order; null for a file written. The
// two files of a pair are reported after the pair's second progress line.
using Reasons = std::array<const char*, 4>;

// A run in which every provider call succeeded. `milliseconds` is the time's
// digits, with a minus sign if negative: "N" matches a report passed through
// maskElapsedTime.
std::string successReport(const Reasons& reasons = {}, const std::string& milliseconds = "N");

// A run that failed at `location` with `status` (its hexadecimal text), after
// `blobsExported` blobs had been exported; a pair stopped half-way is kept.
std::string failureReport(int blobsExported, unsigned location, const std::string& status);

// The report with the one part that varies from run to run, the digits of
// the time, replaced by "N".
std::string maskElapsedTime(std::string report);
