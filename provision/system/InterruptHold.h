#pragma once
// Holding back the interrupts that would end the setup (INT, TERM, HUP and
// PIPE on POSIX systems; Ctrl+C, Ctrl+Break and the console's close on
// Windows)
// while a password is changed: from the moment the server may have the new
// password until its file is in place, the staged file holds the only copy
// of it, and an end there would leave every station on a password that no
// longer works.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

class InterruptHold {
public:
    // From here on, interrupts wait.
    InterruptHold();
    // Lets them through again, as release() does, saying nothing.
    ~InterruptHold();
    InterruptHold(const InterruptHold&) = delete;
    InterruptHold& operator=(const InterruptHold&) = delete;

    // Lets interrupts through again. One that arrived meanwhile ends the
    // program now, as it would have, once `say` has been told which it was;
    // this call then does not return.
    void release(const std::function<void(const std::string&)>& say);

private:
    bool held_ = true;
};

// The moment by which the system will end the program whatever it does,
// once it has said so while interrupts are held (the console closing, a
// sign-out or a shutdown on Windows, some five seconds after); none
// otherwise, and always none on POSIX systems. What is still to be done in
// the hold (the login file's move) gives up before it, so that what could
// not be done is said while there is time.
std::optional<std::chrono::steady_clock::time_point> interruptDeadline();

// Interrupts end the program at once, as they end any console program. The
// database client, once loaded, sets up its own handling of INT and TERM
// (an orderly shutdown of its connections, which the database layer
// declines for the station's sake), and the setup would then go on through
// Ctrl+C at its prompt; called once the client has made its first
// attachment (when it sets that up), this undoes it.
void endOnInterrupt();
