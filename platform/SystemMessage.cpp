/*
 * Lets standard error objects word their codes through systemMessage.
 */
#include "platform/SystemMessage.h"

namespace {

class SystemErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "system"; }
    std::string message(int code) const override { return systemMessage(static_cast<unsigned long>(code)); }
};

} // namespace

const std::error_category& systemErrorCategory()
{
    // Categories are compared by address, so every error must refer to this one object.
    static const SystemErrorCategory category;
    return category;
}
