// The command window of code that a test calls directly, outside a model.
#pragma once

#include <string>

#include "host/mexLibrary.hpp"

namespace qor::test {

struct Console {
    Console() {
        const host::MexServices services = {
            this, [](void* self, const char* message) { static_cast<Console*>(self)->text += message; }};
        qorSetMexServices(&services);
    }
    ~Console() {
        const host::MexServices none;
        qorSetMexServices(&none);
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    std::string text;
};

}  // namespace qor::test
