#include "platform/SystemMessage.h"

// The C library's words (strerror), as the C++ library keeps them.
std::string systemMessage(unsigned long code) { return std::generic_category().message(static_cast<int>(code)); }
