/*
 * Keeps the properties of a class chain, where each table owns its entries and points to the
 * inherited table for the rest.
 */
#include "platform/rtl/PropertyTable.h"

namespace sarnel {

const TPropertyInfo* TPropertyTable::Find(std::string_view Name) const {
    for (const auto& Info : FOwn)
        if (Info->Name() == Name) return Info.get();
    return FInherited ? FInherited->Find(Name) : nullptr;
}

std::vector<const TPropertyInfo*> TPropertyTable::All() const {
    // Inherited entries come first, at every level of the chain; the pointers are borrowed from
    // the tables' shared ownership.
    std::vector<const TPropertyInfo*> List = FInherited ? FInherited->All() : decltype(List){};
    for (const auto& Info : FOwn)
        List.push_back(Info.get());
    return List;
}

void TPropertyTable::add(std::shared_ptr<const TPropertyInfo> Info) {
    // Tables are built once from code, so a clash is a programming error.
    if (Find(Info->Name()))
        throw std::logic_error("property '" + Info->Name() + "' published twice");
    // A dot would be ambiguous, since nested properties are addressed as Name.Sub.
    if (Info->Name().empty() || Info->Name().find_first_of(".=[]# \t") != std::string::npos)
        throw std::logic_error("property name '" + Info->Name() + "' cannot be written");
    FOwn.push_back(std::move(Info));
}

} // namespace sarnel
