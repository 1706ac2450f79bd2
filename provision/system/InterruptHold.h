#pragma once
// Holding back the interrupts that would end the setup (INT, TERM and HUP on
// POSIX systems; Ctrl+C, Ctrl+Break and the console's close on Windows)
// while a password is changed: from the moment the server may have the new
// password until its file is in place, the staged file holds the only copy
// of it, and an end there would leave every station on a password that no
// longer works.
#include <functional>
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

// Interrupts end the program at once, as they end any console program. The
// database client, once loaded, sets up its own handling of INT and TERM
// (an orderly shutdown of its connections, which the database layer
// declines for the station's sake), and the setup would then go on through
// Ctrl+C at its prompt; called once the client has made its first
// attachment (when it sets that up), this undoes it.
void endOnInterrupt();
