/*
 * Builds a platform whose provider, console and file-system calls all record into one global
 * Script, set by scriptedPlatform() before the run, so that events interleave in the order the
 * calls were made. Handles are the addresses of static ints: index 0 belongs to the table's first
 * job and index 1 to its second. Each provider call listed in the table goes through codedCall(),
 * which fails the one whose location code equals failAt. Exports check the buffer they are given,
 * fill it with bytes that vary from call to call, and keep a copy for the tests to compare with
 * the written files.
 */
#include "testing/fakes/scripted_platform.h"

#include <algorithm>

#include "testing/expected/expected_run.h"
#include "testing/fakes/location_codes.h"

namespace {

// Every fake writes here, so one script plays at a time.
Script* script = nullptr;

int providerObjects[2];
int keyObjects[2];

// Each character is simply cast to char. A null pointer prints as "(null)", so the event
// distinguishes an absent name from an empty one.
std::string narrow(const ProviderChar* text) {
  if (text == nullptr) {
    return "(null)";
  }
  std::string result;
  for (; *text != 0; ++text) {
    result += static_cast<char>(*text);
  }
  return result;
}

// Null and any unknown address both print as "?".
std::string handleName(const void* handle) {
  for (int i = 0; i < 2; ++i) {
    if (handle == &providerObjects[i]) {
      return "P" + std::to_string(i + 1);
    }
    if (handle == &keyObjects[i]) {
      return "K" + std::to_string(i + 1);
    }
  }
  return "?";
}

// Every coded call goes through here, with its code from the run's table:
// counts it and says whether it fails.
NTSTATUS codedCall(const std::string& event, LocationCode code) {
  script->events.push_back(event);
  // Failing calls are counted too, and the count also seeds the exported bytes.
  ++script->codedCalls;
  return code == script->failAt ? script->failStatus : 0;
}

// The job of the fake provider or key handle.
const KeyPairJob& jobOf(const void* handle) {
  // Any other address, null included, maps to the first job.
  const bool second = handle == &providerObjects[1] || handle == &keyObjects[1];
  return keyPairJobs()[second ? 1 : 0];
}

std::uint32_t blobSizeOf(const std::string& type) {
  const auto found = std::find_if(keyFiles().begin(), keyFiles().end(),
                                  [&](const KeyFile& file) { return file.blobType == type; });
  // An unknown blob type gives a size of 0.
  return found != keyFiles().end() ? static_cast<std::uint32_t>(found->size) : 0;
}

NTSTATUS fakeOpen(BCRYPT_ALG_HANDLE* provider, const ProviderChar* algorithm,
                  const ProviderChar* implementation, ULONG flags) {
  // The default implementation is asked for by an empty name, not a null one.
  const std::string impl = implementation == nullptr ? "null" : "'" + narrow(implementation) + "'";
  const KeyPairJob* job = jobForAlgorithm(algorithm);
  // A call with no entry in the table is logged under code 0.
  const NTSTATUS status =
      codedCall("open " + narrow(algorithm) + " " + impl + " " + std::to_string(flags),
                job != nullptr ? job->open : 0);
  // Any algorithm other than "RSA" gets the second provider object.
  if (status == 0) {
    *provider = &providerObjects[narrow(algorithm) == "RSA" ? 0 : 1];
  } else {
    *provider = &providerObjects[0];  // garbage the run must not release
  }
  return status;
}

NTSTATUS fakeGenerate(BCRYPT_ALG_HANDLE provider, BCRYPT_KEY_HANDLE* key, ULONG bits, ULONG flags) {
  // The key follows its provider: P1 gives K1, and P2 gives K2.
  const NTSTATUS status = codedCall(
      "generate " + handleName(provider) + " " + std::to_string(bits) + " " + std::to_string(flags),
      jobOf(provider).generate);
  *key = status == 0 ? &keyObjects[provider == &providerObjects[0] ? 0 : 1] : &keyObjects[0];
  return status;
}

NTSTATUS fakeFinalize(BCRYPT_KEY_HANDLE key, ULONG flags) {
  return codedCall("finalize " + handleName(key) + " " + std::to_string(flags),
                   jobOf(key).finalize);
}

// The platform's signature: a handle is a pointer to non-const.
// cppcheck-suppress constParameter
NTSTATUS fakeExport(BCRYPT_KEY_HANDLE key, BCRYPT_KEY_HANDLE exportKey, const ProviderChar* type,
                    PUCHAR output, ULONG outputSize, ULONG* result, ULONG flags) {
  const std::string blobType = narrow(type);
  const bool query = output == nullptr;
  std::string event = (query ? "size " : "export ") + handleName(key) + " " + blobType + " " +
                      std::to_string(outputSize) + " " + std::to_string(flags);
  if (exportKey != nullptr) {
    event += " with export key";
  }
  const BlobExport* blob = exportForBlobType(type);
  const LocationCode code = blob != nullptr ? exportCode(*blob, output) : 0;
  const NTSTATUS status = codedCall(event, code);
  // On failure neither the buffer nor `result` is touched.
  if (status != 0) {
    return status;
  }
  const std::uint32_t size = blobSizeOf(blobType);
  if (query) {
    *result = code == script->zeroSizeAt ? 0 : size;
    return 0;
  }
  // The buffer comes zero-filled and exactly as large as the size query said.
  if (outputSize != size ||
      std::any_of(output, output + outputSize, [](auto b) { return b != 0; })) {
    script->events.push_back("export into a wrong buffer");
    return static_cast<NTSTATUS>(0xC0000023u);
  }
  // Each byte is i*7 plus the calls so far, cut to 8 bits. With codedCalls at 9 the bytes begin 9,
  // 16, 23, so exports made at different points differ.
  for (std::uint32_t i = 0; i < outputSize; ++i) {
    output[i] = static_cast<std::uint8_t>(i * 7 + script->codedCalls);
  }
  script->exported[blobType].assign(output, output + outputSize);
  *result = size - 1;  // a count the run must not use to trim the blob
  return 0;
}

// Releases have no code: they never fail and are not counted.
NTSTATUS fakeClose(BCRYPT_ALG_HANDLE provider, ULONG flags) {
  script->events.push_back("close " + handleName(provider) + " " + std::to_string(flags));
  return 0;
}

NTSTATUS fakeDestroy(BCRYPT_KEY_HANDLE key) {
  script->events.push_back("destroy " + handleName(key));
  return 0;
}

void fakeSetTitle(std::string_view text) {
  script->events.push_back("title " + std::string(text));
}
void fakePlace(int x, int y) {
  script->events.push_back("place " + std::to_string(x) + "," + std::to_string(y));
}
void fakeWriteText(std::string_view text) {
  script->transcript += text;
}
void fakeWriteLine(std::string_view text) {
  script->transcript += text;
  script->transcript += "\r\n";
}
void fakeWait() {
  // Logs how long the transcript was, so tests can see which text came before the wait.
  script->events.push_back("wait after " + std::to_string(script->transcript.size()));
}
double fakeNow() {
  script->events.push_back("clock");
  // Each read takes the next of clockReadings, so the script must supply one for every read the
  // run makes.
  return script->clockReadings[script->clockReads++];
}

}  // namespace

RunPlatform scriptedPlatform(Script& scriptToPlay) {
  script = &scriptToPlay;
  // File-system calls join the same event list with an "fs " prefix.
  script->files.onCall = [](const std::string& call) { script->events.push_back("fs " + call); };
  // The platform's files point into the script, which must outlive the run.
  return {
      .provider = {.openAlgorithmProvider = fakeOpen,
                   .generateKeyPair = fakeGenerate,
                   .finalizeKeyPair = fakeFinalize,
                   .exportKey = fakeExport,
                   .closeAlgorithmProvider = fakeClose,
                   .destroyKey = fakeDestroy},
      .console = {.setTitle = fakeSetTitle,
                  .placeWindowOnTop = fakePlace,
                  .writeText = fakeWriteText,
                  .writeLine = fakeWriteLine,
                  .waitForKeyPress = fakeWait,
                  .nowSeconds = fakeNow},
      .files = &script->files,
  };
}
