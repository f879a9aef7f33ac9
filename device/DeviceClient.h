#pragma once

#include "device/DeviceClientListener.h"
#include "device/DeviceTarget.h"
#include "device/HidPort.h"
#include "device/StatusMailbox.h"

#include <atomic>
#include <juce_events/juce_events.h>

/**
    What both device clients share: a thread that does all HID traffic, and two
    timers on the message thread.

    Timer 0 waits two seconds for the device to settle and then starts the work.
    The thread then looks for the device every 100 ms until it opens it; timer 1
    ticks every 50 ms, gives the device a number of ticks to appear, forwards
    status lines, steps and progress, and reports the end of the client's job.

    A client reports its finish or its failure once, as the last act of a tick,
    after stopping its timers and its thread: nothing of a finished client can
    reach the device or the listener afterwards.
*/
class DeviceClient : public juce::MultiTimer,
                     public juce::Thread
{
public:
    ~DeviceClient() override;

    void timerCallback (int timerID) override;

    /** Replaces the status line that the next tick forwards. Either thread may call it. */
    void setStatus (juce::String text);

    /** Asks the client to end its job early, at the next point where the device is left
        in a known state: a command on its way is answered (or runs out of tries) first.
        The client then fails with DeviceFailure::stoppedOnRequest. Message thread. */
    void requestStop();

    const DeviceTarget& getTarget() const noexcept { return target; }

protected:
    DeviceClient (DeviceClientListener* listener, const DeviceTarget& target, int connectTicks);

    /** The thread's work once the device is open; returns when it is asked to exit or has
        nothing left to do. The device is closed afterwards. */
    virtual void talkToDevice() = 0;
    /** One tick of timer 1, after the steps every tick takes (see tick()). */
    virtual void tickWithDevice() = 0;
    /** Called by the tick that first finds the device open. */
    virtual void deviceAppeared() = 0;
    /** Tried by the thread each time the device is not found, before it looks again;
        returns what it found instead, so that a device this user may not open is told apart
        from no device at all. */
    virtual HidPort::OpenResult deviceNotFound() { return HidPort::OpenResult::notFound; }

    /** Stops both timers and the thread. The thread is woken and waited for, never
        killed: it may be inside a hidapi call, and killing it there could leave the
        device open and locks held. Every hidapi call it makes is bounded. */
    void stopWorking();

    /** Records why the job cannot go on; the next tick stops everything and reports
        it. Only the first failure counts. Either thread may call it. */
    void flagFailure (DeviceFailure failure);
    /** Tick: stops everything and reports the success. Must be the tick's last act. */
    void finishJob();

    /** Announces that a step has begun; the next tick forwards it. Either thread may
        call it, and each step is forwarded once, in order, however close they come. */
    void startStep (UpdateStep step);

    bool isStopRequested() const noexcept { return stopRequested; }

    DeviceClientListener* listener;
    hid_device* deviceHandle = nullptr;

private:
    void run() override;
    void tick();
    /** The thread's first act: looks for the device until it is opened, the tick gives up
        on it, or the thread is asked to exit. */
    bool connectToDevice();
    void disconnectFromDevice();

    void watchForDevice();
    void forwardStatus();
    void forwardSteps();
    /** Tick: if a failure is flagged, stops everything and reports it, and returns true. */
    bool reportFailure();

    enum Connection
    {
        looking,
        connected,
        gaveUp
    };

    static constexpr int noFailure = -1;

    StatusMailbox status;
    DeviceTarget target;
    std::atomic<int> connection { looking };
    std::atomic<HidPort::OpenResult> lastOpenResult { HidPort::OpenResult::notFound };
    std::atomic<int> pendingFailure { noFailure };
    std::atomic<int> stepsStarted { 0 }; // one bit per UpdateStep
    int stepsForwarded = 0;
    std::atomic<bool> stopRequested { false };
    int connectCountdown;
    bool jobEnded = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceClient)
};
