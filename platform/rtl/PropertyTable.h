#pragma once

#include "platform/rtl/Component.h"
#include "platform/rtl/TextCodec.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace sarnel {

// The components a form holds, found by name (for reference properties).
class TFormScope {
public:
    virtual ~TFormScope() = default;
    virtual TComponent* Find(std::string_view Name) const = 0;
};

// One published property of a class, without its types: what the form-data writer and
// reader need.
class TPropertyInfo {
public:
    enum TKind : std::uint8_t { pkValue, pkObject, pkReference };
    using TApply = std::function<void()>;

    TPropertyInfo(std::string AName, TKind AKind) : FName(std::move(AName)), FKind(AKind) {}
    virtual ~TPropertyInfo() = default;

    const std::string& Name() const noexcept { return FName; }
    TKind Kind() const noexcept { return FKind; }

    // Values and references: whether the stored rule writes the current value, and
    // its text; Parse checks a text and gives the action that applies it through the
    // setter (EConvertError with a reason when the text is not a value).
    virtual bool IsStored(const TPersistent&) const { return false; }
    virtual std::string ValueText(const TPersistent&, const TFormScope&) const { return {}; }
    virtual TApply Parse(TPersistent&, std::string_view, const TFormScope&) const { return {}; }

    // Nested objects: the object the property holds (null when none).
    virtual TPersistent* Object(TPersistent&) const { return nullptr; }

private:
    std::string FName;
    TKind FKind;
};

// Stored rules. Without a rule a value is always written.
struct TAlwaysStored {};
struct TNeverStored {};
template <class T> struct TDefaultValue { T Value; };
template <class P> struct TStoredWhen { P Predicate; };

// Written only when the value differs from V.
template <class T> TDefaultValue<T> Default(T V) {
    return {std::move(V)};
}
// Written only when Predicate(object) is true.
template <class P> TStoredWhen<P> StoredWhen(P Predicate) {
    return {std::move(Predicate)};
}
inline constexpr TNeverStored NeverStored{};

// The published properties of one class, in published order, after those of the class
// it inherits from (Inherited). Names are unique within the whole chain.
class TPropertyTable {
public:
    explicit TPropertyTable(const TPropertyTable* Inherited = nullptr) : FInherited(Inherited) {}

    const TPropertyInfo* Find(std::string_view Name) const;
    std::vector<const TPropertyInfo*> All() const;

protected:
    void add(std::shared_ptr<const TPropertyInfo> Info);

private:
    const TPropertyTable* FInherited;
    std::vector<std::shared_ptr<const TPropertyInfo>> FOwn;
};

namespace detail {

template <class C> const C& objectAs(const TPersistent& Obj) {
    const auto* Typed = dynamic_cast<const C*>(&Obj);
    if (!Typed) throw std::logic_error("property table used with an object of another class");
    return *Typed;
}
template <class C> C& objectAs(TPersistent& Obj) {
    return const_cast<C&>(objectAs<C>(static_cast<const TPersistent&>(Obj)));
}

template <class R, class C, class T> bool isStored(const R& Rule, const C& Obj, const T& Value) {
    if constexpr (std::is_same_v<R, TAlwaysStored>)
        return true;
    else if constexpr (std::is_same_v<R, TNeverStored>)
        return false;
    else if constexpr (requires { Rule.Value; })
        return !(Value == Rule.Value);
    else
        return static_cast<bool>(std::invoke(Rule.Predicate, Obj));
}

template <class C, class Getter, class Setter, class Rule>
class TValueProperty final : public TPropertyInfo {
public:
    using T = std::remove_cvref_t<std::invoke_result_t<const Getter&, const C&>>;
    static_assert(HasTextCodec<T>, "no text form for this property type: specialise TTextCodec");

    TValueProperty(std::string AName, Getter G, Setter S, Rule R)
        : TPropertyInfo(std::move(AName), pkValue), FGet(std::move(G)), FSet(std::move(S)),
          FRule(std::move(R)) {}

    bool IsStored(const TPersistent& Obj) const override {
        const C& O = objectAs<C>(Obj);
        return isStored(FRule, O, std::invoke(FGet, O));
    }
    std::string ValueText(const TPersistent& Obj, const TFormScope&) const override {
        return TTextCodec<T>::Write(std::invoke(FGet, objectAs<C>(Obj)));
    }
    TApply Parse(TPersistent& Obj, std::string_view Text, const TFormScope&) const override {
        C* O = &objectAs<C>(Obj);
        return [Set = FSet, O, V = TTextCodec<T>::Read(Text)] { std::invoke(Set, *O, V); };
    }

private:
    Getter FGet;
    Setter FSet;
    Rule FRule;
};

template <class C, class Getter> class TObjectProperty final : public TPropertyInfo {
public:
    TObjectProperty(std::string AName, Getter G)
        : TPropertyInfo(std::move(AName), pkObject), FGet(std::move(G)) {}

    TPersistent* Object(TPersistent& Obj) const override {
        decltype(auto) Held = std::invoke(FGet, objectAs<C>(Obj));
        if constexpr (std::is_pointer_v<std::remove_cvref_t<decltype(Held)>>)
            return const_cast<TPersistent*>(static_cast<const TPersistent*>(Held));
        else
            return const_cast<TPersistent*>(static_cast<const TPersistent*>(&Held));
    }

private:
    Getter FGet;
};

template <class C, class Getter, class Setter, class Rule>
class TReferenceProperty final : public TPropertyInfo {
public:
    using P = std::remove_cvref_t<std::invoke_result_t<const Getter&, const C&>>;
    static_assert(std::is_pointer_v<P>, "a reference property's getter returns a pointer");
    using T = std::remove_cv_t<std::remove_pointer_t<P>>;
    static_assert(std::is_base_of_v<TComponent, T>, "a reference property refers to a component");

    TReferenceProperty(std::string AName, Getter G, Setter S, Rule R)
        : TPropertyInfo(std::move(AName), pkReference), FGet(std::move(G)), FSet(std::move(S)),
          FRule(std::move(R)) {}

    bool IsStored(const TPersistent& Obj) const override {
        const C& O = objectAs<C>(Obj);
        return isStored(FRule, O, std::invoke(FGet, O));
    }
    std::string ValueText(const TPersistent& Obj, const TFormScope& Scope) const override {
        const TComponent* Target = std::invoke(FGet, objectAs<C>(Obj));
        if (!Target) return "nil";
        if (Target->Name().empty() || Scope.Find(Target->Name()) != Target)
            throw EConvertError("refers to a component outside the form");
        return Target->Name();
    }
    TApply Parse(TPersistent& Obj, std::string_view Text, const TFormScope& Scope) const override {
        C* O = &objectAs<C>(Obj);
        T* Target = nullptr;
        if (Text != "nil") {
            TComponent* Found = Scope.Find(Text);
            if (!Found)
                throw EConvertError("no component named '" + std::string(Text) + "' in the form");
            Target = dynamic_cast<T*>(Found);
            if (!Target)
                throw EConvertError("component '" + std::string(Text) + "' is a " +
                                    Found->ClassName() + ", not a component of the right class");
        }
        return [Set = FSet, O, Target] { std::invoke(Set, *O, Target); };
    }

private:
    Getter FGet;
    Setter FSet;
    Rule FRule;
};

} // namespace detail

// Builds the property table of class C. Getters are called with a const C& and
// setters with (C&, value); member function pointers and lambdas both serve, so a
// plain store can be a lambda. A class returns one static table from
// PublishedProperties():
//
//   const TPropertyTable* TComParity::PublishedProperties() const {
//       static const TPublished<TComParity> Table =
//           TPublished<TComParity>()
//               .Property("Bits", &TComParity::Bits, &TComParity::SetBits)
//               .Property("Check", &TComParity::Check, &TComParity::SetCheck, Default(false));
//       return &Table;
//   }
template <class C> class TPublished : public TPropertyTable {
public:
    explicit TPublished(const TPropertyTable* Inherited = nullptr) : TPropertyTable(Inherited) {}

    // A value with a text form (see TTextCodec).
    template <class Getter, class Setter, class Rule = TAlwaysStored>
    TPublished& Property(std::string Name, Getter Get, Setter Put, Rule R = {}) {
        add(std::make_shared<detail::TValueProperty<C, Getter, Setter, Rule>>(
            std::move(Name), std::move(Get), std::move(Put), std::move(R)));
        return *this;
    }

    // An object the class holds (a TPersistent returned by reference or pointer from a
    // getter taking C&), streamed through its own published properties as Name.Sub.
    template <class Getter> TPublished& Object(std::string Name, Getter Get) {
        add(std::make_shared<detail::TObjectProperty<C, Getter>>(std::move(Name), std::move(Get)));
        return *this;
    }

    // A pointer to another component of the same form, written as its Name or nil.
    template <class Getter, class Setter, class Rule = TAlwaysStored>
    TPublished& Reference(std::string Name, Getter Get, Setter Put, Rule R = {}) {
        add(std::make_shared<detail::TReferenceProperty<C, Getter, Setter, Rule>>(
            std::move(Name), std::move(Get), std::move(Put), std::move(R)));
        return *this;
    }
};

} // namespace sarnel
