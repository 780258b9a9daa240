// The signals that the console services take over on a POSIX terminal, and
// what each does. Plain decisions over signal numbers; console_posix.cpp
// installs the handlers.
#pragma once

#include <vector>

// What a signal does to a process that neither catches nor ignores it, as
// POSIX defines it.
enum class DefaultAction { End, Ignore, Stop, Continue };
DefaultAction defaultActionOf(int signal);

// Every signal, 1 to NSIG - 1, whose default action ends the process and that
// can be caught: the terminal's settings must come back before any of them
// ends it.
std::vector<int> signalsThatEndTheProcess();

// True for a signal that, during the wait, counts as a key press and ends
// the wait normally: the terminal closing (SIGHUP) or the session ending
// (SIGTERM). Ctrl+C (SIGINT) and Ctrl+\ (SIGQUIT) end the process, as does
// every other signal that ends it by default.
bool signalIsKeyPress(int signal);
