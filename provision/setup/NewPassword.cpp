/*
 * Turns random bytes into a 32-character password, 48 bytes at a time, and draws another batch
 * whenever too many of them were rejected to fill it.
 */
#include "provision/setup/NewPassword.h"

#include "provision/system/SystemRandom.h"

std::string newPassword()
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string password;
    while (password.size() < 32) {
        for (unsigned char c : systemRandomBytes(48)) {
            // 248 = 4 * 62: taking only bytes below it keeps every character
            // equally likely.
            if (c < 248 && password.size() < 32)
                password += alphabet[c % 62];
        }
    }
    return password;
}
