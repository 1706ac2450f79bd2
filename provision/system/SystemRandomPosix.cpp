/*
 * Fills a string from getrandom, asking again until every byte asked for is there.
 */
#include "provision/system/SystemRandom.h"

#include "platform/SystemMessage.h"

#include <cerrno>
#include <sys/random.h>
#include <system_error>

std::string systemRandomBytes(std::size_t count)
{
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        // The call may give fewer than asked: if 300 are wanted and 256 come, the next asks for 44
        // at offset 256.
        const ssize_t n = getrandom(bytes.data() + got, count - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw systemError(errno, "getrandom");
        }
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}
