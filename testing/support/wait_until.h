// Waiting for a condition rather than for time: what a test needs to have
// happened is checked every few milliseconds, up to a limit that is reached
// only when something is wrong.
#pragma once

#include <chrono>
#include <functional>

// Checks `condition` every few milliseconds; false when `limit` passes first.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);
