// A provider, console and clock that play a script and record what the run
// asked of them, in order, with the key files in a folder in memory: the run's
// table for its tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/key_generation_run.h"
#include "testing/fakes/fake_file_system.h"

struct Script {
  unsigned failAt = 0;  // location code of the call that fails; 0: none fails
  NTSTATUS failStatus = 0;
  unsigned zeroSizeAt = 0;  // size query that reports 0 bytes
  double clockReadings[2] = {10.0, 10.5};
  FakeFileSystem files;

  unsigned codedCalls = 0;
  int clockReads = 0;
  // Provider calls, clock readings, the file system's calls ("fs rename ..."),
  // the wait.
  std::vector<std::string> events;
  std::string transcript;                                     // console bytes
  std::map<std::string, std::vector<std::uint8_t>> exported;  // by blob type
};

// The run's table, playing `script`; one script at a time.
RunPlatform scriptedPlatform(Script& script);
