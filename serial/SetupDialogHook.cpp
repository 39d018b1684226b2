/*
 * Keeps one process-wide function that shows the setup dialog for a port; running it before one is
 * set raises an Exception.
 */
#include "platform/rtl/Exception.h"
#include "serial/CustomSarnel.h"

#include <utility>

namespace sarnel {

namespace {

TSetupDialogRunner setupDialogRunner = nullptr;

} // namespace

TSetupDialogRunner SetSetupDialogRunner(TSetupDialogRunner Runner) {
    // Returns the previous runner, so a caller can put it back.
    return std::exchange(setupDialogRunner, Runner);
}

void TCustomSarnel::RunSetupDialog() {
    if (!setupDialogRunner) throw Exception("No setup dialog is linked into this program");
    setupDialogRunner(*this);
}

} // namespace sarnel
