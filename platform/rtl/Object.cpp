/*
 * Derives a readable class name from the dynamic type and copies values by double dispatch: Assign
 * hands the work to the source's AssignTo, whose default calls AssignError on the destination, so
 * the message can name both classes.
 */
#include "platform/rtl/Object.h"

#include "platform/rtl/Exception.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace sarnel {

std::string TObject::ClassName() const {
    const char* Mangled = typeid(*this).name();
    int Status = 0;
    const std::unique_ptr<char, decltype(&std::free)> Demangled(
        abi::__cxa_demangle(Mangled, nullptr, nullptr, &Status), &std::free);
    std::string Name = Status == 0 && Demangled ? Demangled.get() : Mangled;
    // Drop the namespaces of the outermost name only; template arguments keep theirs.
    const auto Template = Name.find('<');
    // Without a '<', Template is npos and the whole name is searched: sarnel::TObject gives
    // TObject, and a::TBox<b::T> gives TBox<b::T>.
    const auto Scope = Name.rfind("::", Template);
    if (Scope != std::string::npos) Name.erase(0, Scope + 2);
    return Name;
}

void TPersistent::Assign(const TPersistent* Source) {
    if (!Source) AssignError(nullptr);
    Source->AssignTo(*this);
}

void TPersistent::AssignTo(TPersistent& Dest) const {
    Dest.AssignError(this);
}

void TPersistent::AssignError(const TPersistent* Source) const {
    const std::string SourceName = Source ? Source->ClassName() : "nil";
    throw EConvertError("Cannot assign a " + SourceName + " to a " + ClassName());
}

} // namespace sarnel
