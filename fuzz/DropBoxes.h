#pragma once
// The message-box policy of the fuzz targets whose code raises boxes (a 401
// answer, for one): every box is dropped, where the default policy would keep
// each one for the whole run.
#include "platform/MessageBoxes.h"

#include <memory>

namespace tavrel::fuzz {

class DropBoxes final : public platform::MessageBoxPolicy {
  public:
    void Show(const platform::BoxRecord&, void*) override {}

    // Installs it for the process; later calls do nothing.
    static void Install() {
        static const bool installed = [] {
            platform::SetMessageBoxPolicy(std::make_shared<DropBoxes>());
            return true;
        }();
        (void)installed;
    }
};

} // namespace tavrel::fuzz
