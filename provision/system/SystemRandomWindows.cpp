#include "provision/system/SystemRandom.h"

#include "platform/SystemMessage.h"

#include <windows.h>
#include <bcrypt.h>
#include <winternl.h>

std::string systemRandomBytes(std::size_t count)
{
    std::string bytes(count, '\0');
    const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(count),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // The status in the system's words, as every other failure: the C++
    // library's own category would give them in the system's code page.
    if (status < 0)
        throw systemError(RtlNtStatusToDosError(status), "BCryptGenRandom");
    return bytes;
}
