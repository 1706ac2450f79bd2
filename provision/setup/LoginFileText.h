#pragma once
// The texts of the two login files: the setup writes them, the launcher and
// the check read them.
#include <optional>
#include <string>
#include <string_view>

// A login file's text as the setup writes it and the launcher reads it.
std::string credentialsText(bool forStation, const std::string& user, const std::string& password);
// The password in such a text when it names `user`; absent otherwise.
std::optional<std::string> passwordIn(std::string_view text, const std::string& user);
