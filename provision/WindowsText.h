#pragma once
// UTF-8 and the wide text of the Windows API, for the Windows sides of this
// layer only.
#include <string>

std::wstring widened(const std::string& text);
std::string narrowed(const std::wstring& text);
// The system's text for an error code (GetLastError), in UTF-8.
std::string systemMessage(unsigned long code);
