/*
 * Turns a component tree's published properties into text and back. Writing walks the property
 * tables recursively, starting with the root. Reading has two phases: ParseLine resolves each
 * section and property and stores the parsed values as actions, then Apply runs those actions and
 * calls Loaded. Since no setter runs before the last line has been parsed, an error in the text
 * leaves the components unchanged. The same name lookup serves both directions for references
 * between components.
 */
#include "platform/rtl/FormData.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/SameText.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <set>
#include <vector>

namespace sarnel {

namespace {

// The result is a view into the caller's text, so it lasts only as long as that text. A CR counts
// as space and goes too.
std::string_view trim(std::string_view S) {
    while (!S.empty() && std::isspace(static_cast<unsigned char>(S.front())))
        S.remove_prefix(1);
    while (!S.empty() && std::isspace(static_cast<unsigned char>(S.back())))
        S.remove_suffix(1);
    return S;
}

// The root and the components it owns, by name; the root wins a clash.
class TFormComponents final : public TFormScope {
public:
    explicit TFormComponents(const TComponent& ARoot) : Root(ARoot) {}

    TComponent* Find(std::string_view Name) const override {
        if (Name.empty()) return nullptr;
        if (SameText(Root.Name(), Name)) return const_cast<TComponent*>(&Root);
        return Root.FindComponent(std::string(Name));
    }

private:
    const TComponent& Root;
};

// ---- writing ----

void writeProperties(std::string& Out, TPersistent& Obj, const std::string& Prefix,
                     const TFormScope& Scope) {
    // Recurses into nested objects with a growing prefix: "Buffer." plus "InputSize" is written as
    // Buffer.InputSize. A nested object that is null writes nothing.
    const TPropertyTable* Table = Obj.PublishedProperties();
    if (!Table) return;
    for (const TPropertyInfo* Info : Table->All()) {
        const std::string Path = Prefix + Info->Name();
        if (Info->Kind() == TPropertyInfo::pkObject) {
            if (TPersistent* Nested = Info->Object(Obj))
                writeProperties(Out, *Nested, Path + ".", Scope);
            continue;
        }
        if (!Info->IsStored(Obj)) continue;
        try {
            Out += Path + " = " + Info->ValueText(Obj, Scope) + "\n";
        } catch (const EConvertError& E) {
            throw EFormDataError(0, "cannot write " + Obj.ClassName() + " property '" + Path +
                                        "': " + E.Message());
        }
    }
}

void writeSection(std::string& Out, const TComponent& C, const TFormScope& Scope) {
    Out += "[" + C.Name() + ": " + C.ClassName() + "]\n";
    // Getters of nested objects take a non-const object; writing changes nothing.
    writeProperties(Out, const_cast<TComponent&>(C), "", Scope);
}

// ---- reading ----

class TFormParser {
public:
    explicit TFormParser(TComponent& ARoot) : Root(ARoot), Scope(ARoot) {}

    void ParseLine(int Line, std::string_view Text) {
        Text = trim(Text);
        if (Text.empty() || Text.front() == '#') return;
        if (Text.front() == '[')
            section(Line, Text);
        else
            property(Line, Text);
    }

    void Finish(int LastLine) const {
        if (Read.empty()) throw EFormDataError(LastLine, "form data holds no component");
    }

    // Sets csLoading, applies every value, then runs Loaded() on each component read.
    void Apply() {
        // All flags are set before the first setter runs, so a setter that reaches another
        // component of the form finds it loading too.
        for (TComponent* C : Read)
            C->SetLoading(true);
        try {
            for (const auto& Apply : Values)
                Apply();
        } catch (...) {
            // Values applied before the failure stay applied; only the loading flags are taken
            // back.
            for (TComponent* C : Read)
                C->SetLoading(false);
            throw;
        }
        std::exception_ptr First;
        for (TComponent* C : Read) {
            try {
                C->Loaded();
            } catch (...) {
                // An override may raise before it reaches the inherited Loaded, which would leave
                // csLoading set.
                C->SetLoading(false);
                if (!First) First = std::current_exception();
            }
        }
        if (First) std::rethrow_exception(First);
    }

private:
    void section(int Line, std::string_view Text) {
        // Text starts with '[', so a lone "[" fails here and the size is at least 2 for the
        // subtraction below.
        if (Text.back() != ']') throw EFormDataError(Line, "expected [Name: Class]");
        // For "[ComLed1: TComLed]" this leaves "ComLed1: TComLed", which splits at the colon into
        // the name and the class.
        const std::string_view Inner = Text.substr(1, Text.size() - 2);
        const auto Colon = Inner.find(':');
        if (Colon == std::string_view::npos) throw EFormDataError(Line, "expected [Name: Class]");
        const std::string_view Name = trim(Inner.substr(0, Colon));
        const std::string_view Class = trim(Inner.substr(Colon + 1));

        TComponent* C = nullptr;
        if (Read.empty()) {
            if (!SameText(Name, Root.Name()) || Class != Root.ClassName())
                throw EFormDataError(Line, "the first section must be the root [" + Root.Name() +
                                               ": " + Root.ClassName() + "]");
            C = &Root;
        } else {
            // The root's name is caught before the lookup, because FindComponent searches only the
            // owned components.
            if (SameText(Name, Root.Name()))
                throw EFormDataError(Line, "component '" + std::string(Name) + "' appears twice");
            C = Name.empty() ? nullptr : Root.FindComponent(std::string(Name));
            if (!C)
                throw EFormDataError(Line, "no component named '" + std::string(Name) + "' in " +
                                               Root.ClassName());
            if (Class != C->ClassName())
                throw EFormDataError(Line, "component '" + std::string(Name) + "' is a " +
                                               C->ClassName() + ", not a " + std::string(Class));
            // Comparing addresses rather than names also catches a repeat spelled in different
            // case.
            if (std::find(Read.begin(), Read.end(), C) != Read.end())
                throw EFormDataError(Line, "component '" + std::string(Name) + "' appears twice");
        }
        Read.push_back(C);
        Seen.clear();
    }

    void property(int Line, std::string_view Text) {
        if (Read.empty()) throw EFormDataError(Line, "property outside a section");
        // The first '=' splits the line, so a quoted value may contain more of them: Port = "a=b"
        // gives the path Port and the value "a=b".
        const auto Equals = Text.find('=');
        if (Equals == std::string_view::npos) throw EFormDataError(Line, "expected Name = value");
        const std::string Path(trim(Text.substr(0, Equals)));
        const std::string_view Value = trim(Text.substr(Equals + 1));
        if (!Seen.insert(Path).second)
            throw EFormDataError(Line, "property '" + Path + "' is set twice");

        // The newest entry in Read is the current section; resolve moves Obj on from there when
        // the path is dotted.
        TPersistent* Obj = Read.back();
        const TPropertyInfo* Info = resolve(Line, Path, Obj);
        try {
            // Parsing happens now and reports bad values with their line; the returned action
            // waits for Apply. Nested objects are looked up at this point too, not when the values
            // are applied.
            Values.push_back(Info->Parse(*Obj, Value, Scope));
        } catch (const EConvertError& E) {
            throw EFormDataError(Line, "'" + Path + "': " + E.Message());
        }
    }

    // Walks Path's dotted segments through nested objects; leaves Obj at the object
    // that holds the last one.
    const TPropertyInfo* resolve(int Line, const std::string& Path, TPersistent*& Obj) const {
        // For "Buffer.InputSize" the first round finds Buffer and moves Obj to that object; the
        // second finds no dot, looks up InputSize there and returns it.
        std::string_view Rest = Path;
        while (true) {
            const auto Dot = Rest.find('.');
            const std::string_view Segment = Rest.substr(0, Dot);
            const TPropertyTable* Table = Obj->PublishedProperties();
            const TPropertyInfo* Info = Table ? Table->Find(Segment) : nullptr;
            if (!Info)
                throw EFormDataError(Line, "unknown property '" + std::string(Segment) + "' of " +
                                               Obj->ClassName());
            if (Dot == std::string_view::npos) {
                if (Info->Kind() == TPropertyInfo::pkObject)
                    throw EFormDataError(Line, "'" + Path +
                                                   "' is an object: set its properties as " + Path +
                                                   ".Name");
                return Info;
            }
            // The assignment inside the condition steps into the nested object. When it yields
            // null, Obj is null as well, so the message uses only the segment.
            if (Info->Kind() != TPropertyInfo::pkObject || !(Obj = Info->Object(*Obj)))
                throw EFormDataError(Line, "'" + std::string(Segment) + "' holds no object");
            Rest.remove_prefix(Dot + 1);
        }
    }

    TComponent& Root;
    TFormComponents Scope;
    // Components in section order, root first; not owned. Apply loads them in this order.
    std::vector<TComponent*> Read;
    // One pending action per property line, in text order across all sections.
    std::vector<TPropertyInfo::TApply> Values;
    std::set<std::string> Seen; // property paths of the current section
};

} // namespace

std::string WriteFormData(const TComponent& Root) {
    const TFormComponents Scope(Root);
    std::string Out;
    writeSection(Out, Root, Scope);
    // Unnamed components are left out because a section is matched by name when read.
    for (int I = 0; I < Root.ComponentCount(); ++I)
        if (const TComponent* C = Root.Components(I); !C->Name().empty())
            writeSection(Out, *C, Scope);
    return Out;
}

void ReadFormData(TComponent& Root, std::string_view Text) {
    TFormParser Parser(Root);
    int Line = 0;
    while (!Text.empty() || Line == 0) {
        ++Line;
        const auto End = Text.find('\n');
        Parser.ParseLine(Line, Text.substr(0, End));
        // The last line may lack a line end; npos + 1 would wrap to 0, remove nothing and loop
        // forever.
        Text.remove_prefix(End == std::string_view::npos ? Text.size() : End + 1);
    }
    Parser.Finish(Line);
    Parser.Apply();
}

} // namespace sarnel
