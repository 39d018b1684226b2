#pragma once

#include <functional>
#include <string>

namespace sarnel {

class TPropertyTable;

// Root of the class tree: a virtual destructor and the class's own name.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = default;
    TObject& operator=(const TObject&) = default;
    virtual ~TObject() = default;

    // The unqualified name of the object's dynamic class, e.g. "TComParity".
    std::string ClassName() const;
};

// A plain notification: the object that raised it, nothing else. Assigned when it holds
// a callable.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// An object whose values can be copied from another object and streamed as form data.
class TPersistent : public TObject {
public:
    // Copies Source's values into this object by asking Source to assign itself here.
    // A null Source, or a Source that does not know this class, raises EConvertError
    // "Cannot assign a <source class or nil> to a <this class>".
    virtual void Assign(const TPersistent* Source);

    // Copies this object's values into Dest. The default knows no destination and raises
    // the EConvertError above; classes override it for the destinations they support and
    // pass every other one on to the inherited version.
    virtual void AssignTo(TPersistent& Dest) const;

    // The published properties of this object's class, for form data; null when it has
    // none. See platform/rtl/FormData.h.
    virtual const TPropertyTable* PublishedProperties() const { return nullptr; }

protected:
    [[noreturn]] void AssignError(const TPersistent* Source) const;
};

} // namespace sarnel
