/*
 * Builds the RunPlatform for a real run. The six provider calls are the BCrypt functions
 * themselves, and the console calls come from console/console.h and console/clock.h. files points
 * at what systemFileSystem() returns.
 */
#include "app/system_platform.h"

#include "console/clock.h"
#include "console/console.h"
#include "output/file_system.h"

RunPlatform systemPlatform() {
  // The designated initializers must follow the fields' declaration order, and each function's
  // signature must match its field's type.
  return {
      .provider = {.openAlgorithmProvider = BCryptOpenAlgorithmProvider,
                   .generateKeyPair = BCryptGenerateKeyPair,
                   .finalizeKeyPair = BCryptFinalizeKeyPair,
                   .exportKey = BCryptExportKey,
                   .closeAlgorithmProvider = BCryptCloseAlgorithmProvider,
                   .destroyKey = BCryptDestroyKey},
      .console = {.setTitle = setTitle,
                  .placeWindowOnTop = placeWindowOnTop,
                  .writeText = writeText,
                  .writeLine = writeLine,
                  .waitForKeyPress = waitForKeyPress,
                  .nowSeconds = nowSeconds},
      .files = &systemFileSystem(),
  };
}
