#pragma once

/** The rhythm shared by both device clients. */
namespace DeviceClientTiming
{
constexpr int startTimerId = 0; // fires once, after startDelayMs
constexpr int pollTimerId = 1; // every pollIntervalMs, on the message thread

constexpr int startDelayMs = 2000; // a freshly (re)started device needs time to enumerate
constexpr int pollIntervalMs = 50;
constexpr int openRetryIntervalMs = 100; // how often the thread looks for the device meanwhile

inline const char* const workerThreadName = "Vantorel bootloader";
} // namespace DeviceClientTiming
