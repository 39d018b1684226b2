#pragma once
// TSarnel: the port object with its settings published for form data. Only values off
// their declared defaults are written; BaudRate, Port, StopBits, DataBits, Events and the
// flow-control flags without a default are always written. Handlers are bound in code.

#include "serial/CustomSarnel.h"

namespace sarnel {

class TSarnel : public TCustomSarnel {
public:
    using TCustomSarnel::TCustomSarnel;

    const TPropertyTable* PublishedProperties() const override;
};

} // namespace sarnel
