/*
 * Builds the tables that let form data read and write a port and its four settings groups by
 * property name. Each function pairs names with getters and setters in a function-local static,
 * fills it on the first call and returns its address from then on. The port's table reaches the
 * groups through accessor lambdas, and each group describes its own values in its own table. A
 * declared default decides whether a value is written at all, so it has to match what a newly
 * constructed object holds: a differing value would be left out and then lost on loading.
 */
#include "serial/Published.h"

#include "platform/rtl/PropertyTable.h"

namespace sarnel {

const TPropertyTable* TSarnel::PublishedProperties() const {
    using C = TSarnel;
    // The base table is fetched with a qualified call, which bypasses virtual dispatch; an
    // unqualified one would re-enter this function while its static is still being initialised.
    // The lambdas spell out their reference return types because a deduced type would drop the
    // reference and yield a copy, so edits would miss the port's own object.
    static const TPublished<C> Table =
        TPublished<C>(TCustomSarnel::PublishedProperties())
            .Property("Connected", &C::Connected, &C::SetConnected, Default(false))
            .Property("BaudRate", &C::BaudRate, &C::SetBaudRate)
            .Property("Port", &C::Port, &C::SetPort)
            .Object("Parity", [](C& Port) -> TComParity& { return Port.Parity(); })
            .Property("StopBits", &C::StopBits, &C::SetStopBits)
            .Property("DataBits", &C::DataBits, &C::SetDataBits)
            .Property("DiscardNull", &C::DiscardNull, &C::SetDiscardNull, Default(false))
            .Property("EventChar", &C::EventChar, &C::SetEventChar, Default('\0'))
            .Property("Events", &C::Events, &C::SetEvents)
            .Object("Buffer", [](C& Port) -> TComBuffer& { return Port.Buffer(); })
            .Object("FlowControl", [](C& Port) -> TComFlowControl& { return Port.FlowControl(); })
            .Object("Timeouts", [](C& Port) -> TComTimeouts& { return Port.Timeouts(); })
            .Property("SyncMethod", &C::SyncMethod, &C::SetSyncMethod, Default(smThreadSync))
            .Property("AutoReopen", &C::AutoReopen, &C::SetAutoReopen, Default(false));
    // The table is shared by all instances and lives until the program ends, so callers must not
    // delete it.
    return &Table;
}

const TPropertyTable* TComTimeouts::PublishedProperties() const {
    using C = TComTimeouts;
    // With these defaults a WriteTotalConstant of 1000 is left out of the form data, while 500 is
    // written.
    static const TPublished<C> Table =
        TPublished<C>()
            .Property("ReadInterval", &C::ReadInterval, &C::SetReadInterval, Default(-1))
            .Property("ReadTotalMultiplier", &C::ReadTotalMultiplier, &C::SetReadTotalMultiplier,
                      Default(0))
            .Property("ReadTotalConstant", &C::ReadTotalConstant, &C::SetReadTotalConstant,
                      Default(0))
            .Property("WriteTotalMultiplier", &C::WriteTotalMultiplier, &C::SetWriteTotalMultiplier,
                      Default(100))
            .Property("WriteTotalConstant", &C::WriteTotalConstant, &C::SetWriteTotalConstant,
                      Default(1000));
    return &Table;
}

// FlowControl is a reading of the flags below it, so the flags carry the setting.
const TPropertyTable* TComFlowControl::PublishedProperties() const {
    using C = TComFlowControl;
    // The six flags without a default are written even when they are off. XonChar and XoffChar
    // default to the usual DC1 and DC3 control characters, 17 and 19 in decimal.
    static const TPublished<C> Table =
        TPublished<C>()
            .Property("FlowControl", &C::FlowControl, &C::SetFlowControl, NeverStored)
            .Property("OutCTSFlow", &C::OutCTSFlow, &C::SetOutCTSFlow)
            .Property("OutDSRFlow", &C::OutDSRFlow, &C::SetOutDSRFlow)
            .Property("ControlDTR", &C::ControlDTR, &C::SetControlDTR)
            .Property("ControlRTS", &C::ControlRTS, &C::SetControlRTS)
            .Property("XonXoffOut", &C::XonXoffOut, &C::SetXonXoffOut)
            .Property("XonXoffIn", &C::XonXoffIn, &C::SetXonXoffIn)
            .Property("DSRSensitivity", &C::DSRSensitivity, &C::SetDSRSensitivity, Default(false))
            .Property("TxContinueOnXoff", &C::TxContinueOnXoff, &C::SetTxContinueOnXoff,
                      Default(false))
            .Property("XonChar", &C::XonChar, &C::SetXonChar, Default('\x11'))
            .Property("XoffChar", &C::XoffChar, &C::SetXoffChar, Default('\x13'));
    return &Table;
}

const TPropertyTable* TComParity::PublishedProperties() const {
    using C = TComParity;
    // Bits declares no default, so it is written whatever its value, while a zero ReplaceChar is
    // left out.
    static const TPublished<C> Table =
        TPublished<C>()
            .Property("Bits", &C::Bits, &C::SetBits)
            .Property("Check", &C::Check, &C::SetCheck, Default(false))
            .Property("Replace", &C::Replace, &C::SetReplace, Default(false))
            .Property("ReplaceChar", &C::ReplaceChar, &C::SetReplaceChar, Default('\0'));
    return &Table;
}

const TPropertyTable* TComBuffer::PublishedProperties() const {
    using C = TComBuffer;
    // An InputSize of 4096 beside an OutputSize of 1024 stores InputSize alone.
    static const TPublished<C> Table =
        TPublished<C>()
            .Property("InputSize", &C::InputSize, &C::SetInputSize, Default(1024))
            .Property("OutputSize", &C::OutputSize, &C::SetOutputSize, Default(1024));
    return &Table;
}

} // namespace sarnel
