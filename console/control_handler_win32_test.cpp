// The control handler against a wait in progress. Wine cannot deliver close,
// logoff or shutdown to a console process, so the handler is called here as
// the system would call it: on a thread of its own while the run waits.
#include "console/control_handler_win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "console/console.h"
#include "testing/support/wait_until.h"

namespace {

using namespace std::chrono_literals;

// The wait needs console input: a console of the test's own.
void useConsoleOfOurOwn() {
  // Under Wine a program started without a terminal has a console that
  // takes no input; whatever there is, it is left for one of our own.
  FreeConsole();
  ASSERT_TRUE(AllocConsole());
  const HANDLE input =
      CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(input, INVALID_HANDLE_VALUE);
  SetStdHandle(STD_INPUT_HANDLE, input);
}

// Queues a record that is no key press (a key let go) and waits until the
// wait has read it: proof that the wait is polling the console.
bool waitHasPolled() {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = FALSE;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = 'Q';
  record.Event.KeyEvent.uChar.AsciiChar = 'q';
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD written = 0;
  if (!WriteConsoleInputA(input, &record, 1, &written) || written != 1) {
    return false;
  }
  return waitUntil(
      [&] {
        DWORD queued = 1;
        return GetNumberOfConsoleInputEvents(input, &queued) && queued == 0;
      },
      5s);
}

TEST(ConsoleControlHandler, CloseLogoffAndShutdownEndTheWaitCtrlCAndBreakDoNot) {
  useConsoleOfOurOwn();
  for (const DWORD event :
       {DWORD{CTRL_CLOSE_EVENT}, DWORD{CTRL_LOGOFF_EVENT}, DWORD{CTRL_SHUTDOWN_EVENT}}) {
    std::atomic<bool> waitEnded{false};
    std::thread waiting([&] {
      waitForKeyPress();
      waitEnded = true;
    });
    ASSERT_TRUE(waitHasPolled()) << "the wait does not read the console";

    for (const DWORD leftToTheSystem : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}}) {
      BOOL handled = TRUE;
      std::thread([&] { handled = consoleControlHandler(leftToTheSystem); }).join();
      EXPECT_FALSE(handled) << leftToTheSystem;
    }
    // Two polls after the events: the first may be the one whose round
    // would end a wrong wait, the second comes only if it went on.
    EXPECT_TRUE(waitHasPolled() && waitHasPolled() && !waitEnded)
        << "Ctrl+C or Ctrl+Break ended the wait";

    std::atomic<bool> handlerReturned{false};
    BOOL handled = FALSE;
    std::thread system([&] {
      handled = consoleControlHandler(event);
      handlerReturned = true;
    });
    waitUntil([&] { return waitEnded.load(); }, 5s);
    // The wait ends at its next poll, while the handler still holds the event
    // and so before the system would end the process.
    EXPECT_FALSE(handlerReturned) << event;
    system.join();
    if (!waitEnded) {
      waiting.detach();  // it never ends; the process's exit ends it
      FAIL() << "event " << event << " did not end the wait";
    }
    waiting.join();
    EXPECT_TRUE(handled) << event;
  }
}

}  // namespace
