// A small strict JSON reader for checking the tester's --json output: it refuses anything that
// is not JSON, so a passing parse means a machine can read the report.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace sarnel::test {

struct TJson {
    using TArray = std::vector<TJson>;
    using TObject = std::map<std::string, TJson>;
    std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<TArray>,
                 std::shared_ptr<TObject>>
        Value;

    bool IsNull() const { return std::holds_alternative<std::nullptr_t>(Value); }
    bool Bool() const { return std::get<bool>(Value); }
    double Number() const { return std::get<double>(Value); }
    const std::string& String() const { return std::get<std::string>(Value); }
    const TArray& Array() const { return *std::get<std::shared_ptr<TArray>>(Value); }
    const TObject& Object() const { return *std::get<std::shared_ptr<TObject>>(Value); }
    // Member of an object; throws std::out_of_range naming it when missing.
    const TJson& operator[](const std::string& Key) const {
        const auto& O = Object();
        const auto It = O.find(Key);
        if (It == O.end()) throw std::out_of_range("no member " + Key);
        return It->second;
    }
};

// Throws std::runtime_error with the offset of the first fault.
TJson ParseJson(const std::string& Text);

} // namespace sarnel::test
