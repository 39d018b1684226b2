#include "serial/SettingsTypes.h"

#include "platform/comm/Comm.h"

#include <array>
#include <utility>

namespace sarnel {

namespace {

// Set ordinal to device bit: the two orders differ, so this is a table, not a shift.
constexpr std::array<std::pair<TComEvent, std::uint32_t>, 10> eventBits{{
    {evRxChar, win::EV_RXCHAR},
    {evTxEmpty, win::EV_TXEMPTY},
    {evRxFlag, win::EV_RXFLAG},
    {evRing, win::EV_RING},
    {evBreak, win::EV_BREAK},
    {evCTS, win::EV_CTS},
    {evDSR, win::EV_DSR},
    {evError, win::EV_ERR},
    {evRLSD, win::EV_RLSD},
    {evRx80Full, win::EV_RX80FULL},
}};

} // namespace

TComEvents AllComEvents() {
    return TComEvents::All();
}

std::uint32_t EventsToMask(TComEvents Events) {
    std::uint32_t Mask = 0;
    for (const auto& [Event, Bit] : eventBits)
        if (Events.Contains(Event)) Mask |= Bit;
    return Mask;
}

TComEvents MaskToEvents(std::uint32_t Mask) {
    TComEvents Events;
    for (const auto& [Event, Bit] : eventBits)
        if ((Mask & Bit) != 0) Events.Include(Event);
    return Events;
}

} // namespace sarnel
