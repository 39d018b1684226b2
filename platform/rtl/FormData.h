#pragma once

#include "platform/rtl/Component.h"
#include "platform/rtl/PropertyTable.h"

#include <string>
#include <string_view>

namespace sarnel {

// Form data: the published properties of a root component and of the components it
// owns, as text. Each class describes its properties once with TPublished
// (platform/rtl/PropertyTable.h); writer and reader work from that description.
//
//   # A line starting with '#' is a comment; blank lines are ignored.
//   [MainForm: TMainForm]           the root component: its Name and class
//   Tag = 3
//   [Sarnel: TSarnel]               a component the root owns, by Name and class
//   BaudRate = br1200               enumeration: the value's name
//   Port = "COM1"                   text: quoted, escapes \\ \" \n \r \t \xHH
//   EventChar = "\x00"              character: a quoted text of one byte
//   DiscardNull = True              Boolean: True or False
//   Events = [evRxChar, evTxEmpty]  set: member names in brackets, [] when empty
//   Buffer.InputSize = 2048         a property of a nested object: Object.Property
//   [ComLed1: TComLed]
//   Sarnel = Sarnel                 reference: a component of this form by Name, or nil
//
// The first section is the root; every other section names a component the root owns
// (found by Name, ignoring case), each at most once. Property names are spelled exactly
// and appear at most once per section. Spaces around names, '=', values and the section
// punctuation are ignored, and so is a CR before the line end.
//
// Writing emits the root and then each named component it owns, in ownership order,
// with the properties whose stored rule says so, in published order; nested objects
// follow with their own properties in their place.
//
// Reading checks the whole text first and applies nothing if anything is wrong: an
// unknown component, class or property, a malformed value or a repeated name raises
// EFormDataError naming the line. Then it sets csLoading on every component read,
// applies the values through their setters in text order, and calls Loaded() on each
// component read, root first. If a setter raises, loading stops: csLoading is cleared
// on every component read, no Loaded() runs, and the setter's exception travels on.
// If a Loaded() raises, the others still run and the first exception travels on.
std::string WriteFormData(const TComponent& Root);
void ReadFormData(TComponent& Root, std::string_view Text);

} // namespace sarnel
