#pragma once
// The vocabulary of a port: enumerations, sets and handler types shared by the whole
// serial layer and the controls above it. Every enumeration is one byte, numbered from 0
// in declaration order; device values come from tables (see Configuration.cpp and
// EventsToMask), never from the ordinals.

#include "platform/rtl/EnumNames.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Set.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace sarnel {

// Line speed. brCustom sends the port's CustomBaudRate.
enum TBaudRate : std::uint8_t {
    brCustom,
    br110,
    br300,
    br600,
    br1200,
    br2400,
    br4800,
    br9600,
    br14400,
    br19200,
    br38400,
    br56000,
    br57600,
    br115200,
    br128000,
    br256000
};

enum TStopBits : std::uint8_t { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };

enum TDataBits : std::uint8_t { dbFive, dbSix, dbSeven, dbEight };

enum TParityBits : std::uint8_t { prNone, prOdd, prEven, prMark, prSpace };

enum TDTRFlowControl : std::uint8_t { dtrDisable, dtrEnable, dtrHandshake };

enum TRTSFlowControl : std::uint8_t { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };

// Composite reading of a TComFlowControl; it has no device value of its own.
enum TFlowControl : std::uint8_t { fcHardware, fcSoftware, fcNone, fcCustom };

// How a batch of device events reaches the handlers: on the GUI thread while the event
// thread waits, through the port's hidden window, or on the event thread itself.
enum TSyncMethod : std::uint8_t { smThreadSync, smWindowSync, smNone };

enum TComEvent : std::uint8_t {
    evRxChar,
    evTxEmpty,
    evRxFlag,
    evRing,
    evBreak,
    evCTS,
    evDSR,
    evError,
    evRLSD,
    evRx80Full
};
using TComEvents = Set<TComEvent, 10>;

enum TComError : std::uint8_t {
    ceFrame,
    ceRxParity,
    ceOverrun,
    ceBreak,
    ceIO,
    ceMode,
    ceRxOver,
    ceTxFull
};
using TComErrors = Set<TComError, 8>;

// Modem input lines; bit 0 CTS, bit 1 DSR, bit 3 RLSD.
enum TModemSignal : std::uint8_t { msCTS, msDSR, msRing, msRLSD };
using TModemSignals = Set<TModemSignal, 4>;

// Which link hook a notification selects. The first seven follow the lamp signals.
enum TLinkNotice : std::uint8_t {
    lnConnected,
    lnCTS,
    lnDSR,
    lnRLSD,
    lnRing,
    lnRx,
    lnTx,
    lnTxEmpty,
    lnRxFlag
};

// Settings persistence: where settings go, and which groups of them.
enum TSettingsStore : std::uint8_t { ssRegistry, ssIniFile };

enum TSettingsGroup : std::uint8_t {
    sgBasic,
    sgFlowDetails,
    sgBuffer,
    sgTimeouts,
    sgParityDetails,
    sgOther
};
using TSettingsGroups = Set<TSettingsGroup, 6>;

// Handlers beside TNotifyEvent. Sender is always the port. A handler counts as assigned
// when it holds a callable.
using TRxCharEvent = std::function<void(TObject* Sender, int Count)>;
// Buffer points at Count received bytes, valid only during the call.
using TRxBufEvent = std::function<void(TObject* Sender, const void* Buffer, int Count)>;
using TComErrorEvent = std::function<void(TObject* Sender, TComErrors Errors)>;
using TComSignalEvent = std::function<void(TObject* Sender, bool OnOff)>;

// Value names in ordinal order, for form data and anyone else who needs them.
template <> struct TEnumNames<TBaudRate> {
    static constexpr std::string_view Names[] = {
        "brCustom", "br110",   "br300",   "br600",   "br1200",  "br2400",   "br4800",   "br9600",
        "br14400",  "br19200", "br38400", "br56000", "br57600", "br115200", "br128000", "br256000"};
};
template <> struct TEnumNames<TStopBits> {
    static constexpr std::string_view Names[] = {"sbOneStopBit", "sbOne5StopBits", "sbTwoStopBits"};
};
template <> struct TEnumNames<TDataBits> {
    static constexpr std::string_view Names[] = {"dbFive", "dbSix", "dbSeven", "dbEight"};
};
template <> struct TEnumNames<TParityBits> {
    static constexpr std::string_view Names[] = {"prNone", "prOdd", "prEven", "prMark", "prSpace"};
};
template <> struct TEnumNames<TDTRFlowControl> {
    static constexpr std::string_view Names[] = {"dtrDisable", "dtrEnable", "dtrHandshake"};
};
template <> struct TEnumNames<TRTSFlowControl> {
    static constexpr std::string_view Names[] = {"rtsDisable", "rtsEnable", "rtsHandshake",
                                                 "rtsToggle"};
};
template <> struct TEnumNames<TFlowControl> {
    static constexpr std::string_view Names[] = {"fcHardware", "fcSoftware", "fcNone", "fcCustom"};
};
template <> struct TEnumNames<TSyncMethod> {
    static constexpr std::string_view Names[] = {"smThreadSync", "smWindowSync", "smNone"};
};
template <> struct TEnumNames<TComEvent> {
    static constexpr std::string_view Names[] = {"evRxChar", "evTxEmpty", "evRxFlag", "evRing",
                                                 "evBreak",  "evCTS",     "evDSR",    "evError",
                                                 "evRLSD",   "evRx80Full"};
};
template <> struct TEnumNames<TComError> {
    static constexpr std::string_view Names[] = {"ceFrame", "ceRxParity", "ceOverrun", "ceBreak",
                                                 "ceIO",    "ceMode",     "ceRxOver",  "ceTxFull"};
};
template <> struct TEnumNames<TModemSignal> {
    static constexpr std::string_view Names[] = {"msCTS", "msDSR", "msRing", "msRLSD"};
};
template <> struct TEnumNames<TLinkNotice> {
    static constexpr std::string_view Names[] = {"lnConnected", "lnCTS",     "lnDSR",
                                                 "lnRLSD",      "lnRing",    "lnRx",
                                                 "lnTx",        "lnTxEmpty", "lnRxFlag"};
};
template <> struct TEnumNames<TSettingsStore> {
    static constexpr std::string_view Names[] = {"ssRegistry", "ssIniFile"};
};
template <> struct TEnumNames<TSettingsGroup> {
    static constexpr std::string_view Names[] = {"sgBasic",    "sgFlowDetails",   "sgBuffer",
                                                 "sgTimeouts", "sgParityDetails", "sgOther"};
};

// All ten events: a new port watches every one of them.
TComEvents AllComEvents();

// Device event mask (EV_... bits) of a set of events: all ten give 0x05FF.
std::uint32_t EventsToMask(TComEvents Events);
// Events whose device bit is in Mask; bits no event maps to (EV_PERR, higher) are ignored.
TComEvents MaskToEvents(std::uint32_t Mask);

} // namespace sarnel
