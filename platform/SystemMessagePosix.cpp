#include "platform/SystemMessage.h"

// The C library's words (strerror), as the C++ library keeps them.
std::string systemMessage(unsigned long code)
{
    return std::generic_category().message(static_cast<int>(code));
}

namespace {

class SystemErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "system"; }
    std::string message(int code) const override { return systemMessage(static_cast<unsigned long>(code)); }
};

} // namespace

const std::error_category& systemErrorCategory()
{
    static const SystemErrorCategory category;
    return category;
}
